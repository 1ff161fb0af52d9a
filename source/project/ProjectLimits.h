#pragma once

#include <juce_data_structures/juce_data_structures.h>

// How much a project description may ask for: what the engine holds and a session can load in a
// few seconds within a few hundred megabytes. A description that asks for more is refused whole,
// before anything is unpacked or the session is reset.
class ProjectLimits
{
public:
    static constexpr int maxAudioTracks = 64;
    static constexpr int maxMidiTracks = 64;
    static constexpr int maxLoopsPerTrack = 64;
    static constexpr int maxLayersPerLoop = 100;
    static constexpr int maxLayersInProject = 2000;
    static constexpr int maxNotesPerLayer = 100000;
    static constexpr int maxNotesInProject = 200000;
    static constexpr int maxGroups = 10;
    static constexpr int maxGroupMembers = maxAudioTracks;
    static constexpr int maxPluginsPerChain = 16;

    static constexpr juce::int64 maxDescriptionBytes = juce::int64 (32) << 20;
    static constexpr int maxDescriptionDepth = 32;
    static constexpr int maxDescriptionElements = 400000;

    // Empty when the project fits, else the one message that says what it asks for.
    static juce::String check (const juce::ValueTree& project);

private:
    struct Count;
    static juce::String tooMany (int count, const juce::String& what, int limit);
};
