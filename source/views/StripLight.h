#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

// What a strip's state light shows, chosen from the copies of its track's flags. A colour slot
// a choice leaves empty keeps the colour it had, so a blinking light alternates between the new
// colour and that of an earlier state.
class StripLight
{
public:
    struct Flags
    {
        bool soloed = false, soloArmed = false;
        bool recording = false, recordArmed = false;
        bool muted = false, muteArmed = false;
        bool playing = false, playArmed = false;
    };

    struct Choice
    {
        std::optional<juce::Colour> on, off;
        // 0 off, 1 blinking, 2 on.
        int state = 0;
    };

    static const juce::Colour orange, green, red, blue, idle;

    // The audio strip: an armed change blinks against the colour of what the track does now.
    static Choice forAudioTrack (const Flags& flags);
    // The MIDI strip sets only the on colour, except when idle.
    static Choice forMidiTrack (const Flags& flags);

private:
    static Choice armedAgainst (const juce::Colour& colour, bool showAsOff);
};
