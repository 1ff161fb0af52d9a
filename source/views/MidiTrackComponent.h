#pragma once

#include "look/CustomButton.h"
#include "look/Label.h"
#include "views/Blinker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

class MidiTrack;

// The strip of one MIDI track: the audio strip's first row, then a small preview of the notes of
// the current loop with a moving playhead. Its buttons arm the track, and act at once only when
// the track's snap mode is "No Sync".
class MidiTrackComponent : public juce::Component,
                           public juce::Label::Listener
{
public:
    MidiTrackComponent (int index, bool& horizontalLayout, MidiTrack* track);
    ~MidiTrackComponent() override;

    // What the note preview draws, in strip coordinates.
    struct Preview
    {
        juce::Rectangle<float> panel;
        std::vector<std::pair<juce::Rectangle<float>, juce::Colour>> notes;
        std::optional<float> playheadX;
        std::vector<juce::Rectangle<float>> glow;
        bool hasPanel = false;
    };

    Preview computePreview() const;
    // Copies the track's recording, playing, muted and soloed flags and its four armed flags.
    void copyStateFromTrack();
    StripLight::Flags lightFlags() const;

    void mouseDown (const juce::MouseEvent& event) override;
    void labelTextChanged (juce::Label* label) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentSizeChanged() override { resized(); }

    static const juce::String lightTooltip;
    static const juce::Colour currentLayerNote, lowerLayerNote, glowColour;

    std::function<void (MidiTrackComponent&)> onSelect;
    MidiTrack* track;
    Blinker blinker;
    CustomButton recordButton { "R", true }, playButton { "P", true }, muteButton { "M", true }, resetButton { "X", true };
    int itemHeight = 15;
    int margin = 3;
    bool selected = false;
    bool muted = false, recording = false, soloed = false, recordArmed = false;
    bool muteArmed = false, soloArmed = false, playArmed = false, playing = false;
    int index;
    bool horizontalLayout;
    juce::String groupName;
    juce::Colour groupColour { 0x00000000 };
    vuno::Label indexLabel, nameLabel, groupLabel;

private:
    void setUpLabels();
    void setUpButtons();
    // Arms or disarms; under "No Sync" the change happens at once.
    void toggle (bool isOn, void (MidiTrack::*arm) (bool), void (MidiTrack::*start)(), void (MidiTrack::*stop)());
    void addGlow (Preview& preview, float x0, float width, float height) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiTrackComponent)
};
