#pragma once

#include "look/CustomButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class ControlBandEditor;

// The twelve transport buttons of the current track under the heading "ACTIVE TRACK". Each
// button acts through its parameter attachment; the handler keeps the editor's view state in
// step for Record, Play, Stop, Clear and Revrs.
class TransportControlArea : public juce::Component, public juce::Button::Listener
{
public:
    TransportControlArea();
    ~TransportControlArea() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void buttonClicked (juce::Button* button) override;

    CustomButton recordButton { "Record", false };
    CustomButton playButton { "Play", false };
    CustomButton stopButton { "Stop", true };
    CustomButton clearButton { "Clear", true };
    CustomButton muteButton { "Mute", false };
    CustomButton soloButton { "Solo", false };
    CustomButton monitoringButton { "Monitor", false };
    CustomButton reverseButton { "Revrs", false };
    CustomButton undoButton { "Undo", true };
    CustomButton redoButton { "Redo", true };
    CustomButton bounceButton { "Bounce", true };
    CustomButton triggerButton { "Trigger", false };
    juce::Label activeTrackLabel { "Active Track", {} };
    juce::Label subtitleLabel;
    ControlBandEditor* editor = nullptr;

    // The buttons in their grid order, which is also their member order.
    std::array<CustomButton*, 12> getButtons();

private:
    void stopPlayhead();

    JUCE_DECLARE_NON_COPYABLE (TransportControlArea)
};
