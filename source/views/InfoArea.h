#pragma once

#include "look/CustomButton.h"
#include "look/Label.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <memory>

class OpenGLClickWitness;

// Holder of the metronome controls and of readouts the editor writes. It always has zero
// size: the editor moves the beat flash and the metronome button into the button control area.
class InfoArea : public juce::Component
{
public:
    InfoArea();
    ~InfoArea() override;

    // The metronome drawn in white, struck through in red for the off state.
    static juce::Image makeMetronomeIcon (bool struckThrough);

    std::shared_ptr<OpenGLClickWitness> clickWitness;
    CustomButton clickButton { {}, false, true };
    juce::Slider clickLevelSlider;
    vuno::Label timeSignatureLabel;
    vuno::Label tempoLabel;
    vuno::Label positionLabel;
    vuno::Label trackLabel;
    vuno::Label loopLabel;
    vuno::Label layerLabel;
    vuno::Label groupInfoLabel;
    std::shared_ptr<juce::OpenGLContext> openGLContext;

private:
    JUCE_DECLARE_NON_COPYABLE (InfoArea)
};
