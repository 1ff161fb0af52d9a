/*
 * Picks a light by testing the flags in a fixed priority, solo, record, mute, play, and returning
 * at the first match. The audio variant also weighs a pending change against the present state,
 * while the MIDI variant shows one pair of flags at a time. Neither keeps state between calls, so
 * equal flags give equal choices.
 */
#include "views/StripLight.h"

const juce::Colour StripLight::orange { 0xFFFFBB33 };
const juce::Colour StripLight::green { 0xFF39C70D };
const juce::Colour StripLight::red { 0xFFFF1919 };
const juce::Colour StripLight::blue { 0xFF0077B3 };
const juce::Colour StripLight::idle { 0x6FFFFFFF };

StripLight::Choice StripLight::armedAgainst (const juce::Colour& colour, bool showAsOff)
{
    Choice choice;
    (showAsOff ? choice.off : choice.on) = colour;
    choice.state = 1;
    return choice;
}

StripLight::Choice StripLight::forAudioTrack (const Flags& f)
{
    const auto steadyUnlessPlayArmed = [&f] (const juce::Colour& colour) {
        Choice choice;
        choice.on = colour;
        choice.state = 2;

        if (f.playArmed && ! f.playing)
        {
            choice.off = green;
            choice.state = 1;
        }

        return choice;
    };

    if (f.soloed)
    {
        auto choice = steadyUnlessPlayArmed (orange);

        // State 2 means that no play is pending, so a pending record comes next and a pending mute
        // last: with both armed, orange blinks against red.
        if (choice.state == 2 && f.recordArmed && ! f.recording)
            choice = { orange, red, 1 };
        else if (choice.state == 2 && f.muteArmed && ! f.muted)
            choice = { orange, blue, 1 };

        return choice;
    }

    if (f.soloArmed)
        return armedAgainst (orange, f.recording || f.playing || f.muted);

    if (f.recording)
        return steadyUnlessPlayArmed (red);

    if (f.recordArmed)
        return armedAgainst (red, f.playing || f.muted);

    if (f.muted)
        return steadyUnlessPlayArmed (blue);

    if (f.muteArmed)
        return armedAgainst (blue, f.playing);

    if (f.playing || f.playArmed)
        return { green, std::nullopt, f.playing ? 2 : 1 };

    return { std::nullopt, idle, 0 };
}

StripLight::Choice StripLight::forMidiTrack (const Flags& f)
{
    if (f.soloed || f.soloArmed)
        return { orange, std::nullopt, f.soloed ? 2 : 1 };

    if (f.recording || f.recordArmed)
        return { red, std::nullopt, f.recording ? 2 : 1 };

    if (f.muted || f.muteArmed)
        return { blue, std::nullopt, f.muted ? 2 : 1 };

    if (f.playing || f.playArmed)
        return { green, std::nullopt, f.playing ? 2 : 1 };

    return { std::nullopt, idle, 0 };
}
