#pragma once

#include "look/CustomButton.h"
#include "look/Label.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class ControlBandEditor;

// The controls that act on the whole engine: tempo and metre steps, the active track's pitch
// steps, the strip layout pair, the MIDI Learn button and the all-tracks buttons. The button
// control area shows most of them; the panel itself always has zero size.
class GlobalControlArea : public juce::Component, public juce::Button::Listener
{
public:
    static constexpr std::array<int, 13> kTsNumerators { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 };
    static constexpr std::array<int, 11> kTsPrimes { 2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31 };
    static constexpr std::array<int, 5> kTsDenominators { 1, 2, 4, 8, 16 };

    GlobalControlArea();
    ~GlobalControlArea() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    void updateTimeSigReadout();

    // One tempo step from a tempo, and one pitch step from a pitch scale, within their limits.

    vuno::Label titleLabel { "Global", {} };
    CustomButton muteAllButton { "Mute", false };
    CustomButton stopAllButton { "Stop", true };
    CustomButton startAllButton { "Start", true };
    CustomButton pauseAllButton { "Pause", false };
    CustomButton clearAllButton { "Clear", true };
    CustomButton tempoDownButton { "Tempo-", true };
    CustomButton tempoUpButton { "Tempo+", true };
    juce::Label tempoLabel;
    CustomButton pitchDownButton { "Pitch-", true };
    CustomButton pitchUpButton { "Pitch+", true };
    juce::Label pitchLabel;
    CustomButton midiLearnButton { "MIDI Learn", false };
    CustomButton layoutRowsButton { "Layout-Left", false };
    CustomButton layoutColumnsButton { "Layout-Right", false };
    juce::Label timeSigCaption;
    juce::Image timeSigEmblem;
    CustomButton numeratorStepButton { "4", true };
    CustomButton subdivisionStepButton { "4", true };
    CustomButton denominatorStepButton { "4", true };
    juce::Label timeSigLabel;
    ControlBandEditor* editor = nullptr;
    int numeratorIndex = 3;
    int subdivisionIndex = 2;
    int denominatorIndex = 2;

private:
    void stepTempo (bool up);
    void stepPitch (bool up);
    void setNumerator (int numerator);
    void setDenominator (int denominator);
    void toggleMidiMapMode();
    void chooseLayout (bool horizontal);
    void setUpReadout (juce::Label& label, const juce::String& text);

    juce::Component layoutPlaceholder;
    // A popup press on MIDI Learn opens the mappings menu; the click it ends in is no toggle.
    bool popupPressOnMidiLearn = false;

    JUCE_DECLARE_NON_COPYABLE (GlobalControlArea)
};
