#pragma once

#include <juce_core/juce_core.h>

// What saving and the loop mixdown read of one of the editor's audio track strips, in display
// order: the track it shows, the name on it and the loops of its loop buttons.
struct ProjectTrackStrip
{
    // The audio track's index; negative for a strip that shows no track.
    int trackIndex = -1;
    juce::String name;
    juce::Array<int> loopIndices;
};
