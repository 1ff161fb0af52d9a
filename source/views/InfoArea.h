#pragma once

#include "look/CustomButton.h"
#include "look/Label.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <memory>

class OpenGLClickWitness;

// Holder of the metronome controls, the logo and of readouts the editor writes. It always has
// zero size: the editor moves the beat flash and the metronome button into the button control area.
class InfoArea : public juce::Component
{
public:
    static constexpr float projectNameFontHeight = 18.0f;

    InfoArea();
    ~InfoArea() override;

    void paint (juce::Graphics& g) override;

    // "Kavrel 0.11.0" over "By vuno".
    static juce::String logoTooltip();

    // The metronome drawn in white, struck through in red for the off state.
    static juce::Image makeMetronomeIcon (bool struckThrough);

    std::shared_ptr<OpenGLClickWitness> clickWitness;
    CustomButton clickButton { {}, false, true };
    juce::Slider clickLevelSlider;
    vuno::Label projectNameLabel;
    vuno::Label timeSignatureLabel;
    vuno::Label tempoLabel;
    vuno::Label positionLabel;
    vuno::Label trackLabel;
    vuno::Label loopLabel;
    vuno::Label layerLabel;
    vuno::Label groupInfoLabel;
    juce::ImageComponent logo;
    std::shared_ptr<juce::OpenGLContext> openGLContext;

private:
    JUCE_DECLARE_NON_COPYABLE (InfoArea)
};
