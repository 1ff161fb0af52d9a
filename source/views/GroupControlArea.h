#pragma once

#include "look/CustomButton.h"
#include "look/Label.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class ControlBandEditor;

// The group controls: pick one of the ten groups, put the current track into it or take it
// out, and the picked group's bus (gain, pan, mute, solo). The holder always has zero size; the
// button control area shows the controls, the holder keeps owning them and their events.
class GroupControlArea : public juce::Component, public juce::Button::Listener, public juce::ComboBox::Listener
{
public:
    GroupControlArea();
    ~GroupControlArea() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    // Binds the four bus controls to the picked group's parameters.
    void updateBusAttachments();

    CustomButton addToGroupButton { "Group", true, false };
    CustomButton removeFromGroupButton { "UnGroup", true, false };
    CustomButton previousGroupButton { "<", true, true };
    CustomButton nextGroupButton { ">", true, true };
    vuno::Label groupTitleLabel;
    juce::Label groupNameLabel;
    juce::ComboBox groupSelector;
    juce::Slider gainSlider;
    juce::Slider panSlider;
    CustomButton muteButton { "M", false, true };
    CustomButton soloButton { "S", false, true };
    vuno::Label gainLabel;
    vuno::Label panLabel;
    ControlBandEditor* editor = nullptr;
    juce::AudioProcessorValueTreeState* parameters = nullptr;
    int attachedGroupIndex = -1;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> gainAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> panAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> muteAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> soloAttachment;

private:
    void setUpBusSlider (juce::Slider& slider, const juce::String& tooltip);
    void refreshTracksLater();

    JUCE_DECLARE_NON_COPYABLE (GroupControlArea)
};
