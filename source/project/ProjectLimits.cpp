/*
 * Measures a project's value tree against the fixed limits and answers with a sentence about the
 * first excess found. One Count object carries that refusal through the whole walk, while the
 * project-wide totals are passed by reference from track to track and compared last. Counting goes
 * on after a refusal but cannot change it. A missing element counts as zero, because looking it up
 * gives an invalid tree without children.
 */
#include "project/ProjectLimits.h"

struct ProjectLimits::Count
{
    juce::String refusal;

    void atMost (int count, const juce::String& what, int limit)
    {
        // A count equal to the limit fits: 64 audio tracks pass, 65 are refused. Later excesses
        // are dropped, so the order of the calls decides which one is told.
        if (refusal.isEmpty() && count > limit)
            refusal = tooMany (count, what, limit);
    }

    void loops (const juce::ValueTree& track, const juce::Identifier& layerType, int& layersInProject, int& notesInProject)
    {
        int numLoops = 0;

        for (const auto& loop : track)
        {
            if (! loop.hasType ("loop"))
                continue;

            ++numLoops;
            int numLayers = 0;

            // An audio loop's children are read as layers whatever their type.
            for (const auto& layer : loop)
            {
                if (layerType.isValid() && ! layer.hasType (layerType))
                    continue;

                ++numLayers;
                const auto notes = layer.getNumChildren();
                atMost (notes, "notes in a layer", maxNotesPerLayer);
                notesInProject += notes;
            }

            atMost (numLayers, "layers in a loop", maxLayersPerLoop);
            layersInProject += numLayers;
        }

        atMost (numLoops, "loops in a track", maxLoopsPerTrack);
        atMost (track.getChildWithName ("pluginChain").getNumChildren(), "plug-ins in a chain", maxPluginsPerChain);
    }
};

juce::String ProjectLimits::check (const juce::ValueTree& project)
{
    Count count;
    int audioLayers = 0, midiLayers = 0, notes = 0;
    const auto tracks = project.getChildWithName ("tracks");
    const auto midiTracks = project.getChildWithName ("midiTracks");
    const auto groups = project.getChildWithName ("groups");

    count.atMost (tracks.getNumChildren(), "audio tracks", maxAudioTracks);
    count.atMost (midiTracks.getNumChildren(), "MIDI tracks", maxMidiTracks);
    count.atMost (groups.getNumChildren(), "groups", maxGroups);
    count.atMost (project.getChildWithName ("pluginChain").getNumChildren(), "plug-ins in a chain", maxPluginsPerChain);

    // The empty identifier is invalid, which turns off the type filter in loops. Audio and MIDI
    // tracks add to the same notes total.
    for (const auto& track : tracks)
        count.loops (track, {}, audioLayers, notes);

    for (const auto& track : midiTracks)
        count.loops (track, "midiLayer", midiLayers, notes);

    for (const auto& group : groups)
        count.atMost (group.getNumChildren(), "tracks in a group", maxGroupMembers);

    // Totals need their own test: 21 loops of 100 layers each pass the limit per loop, yet make
    // 2100 layers where 2000 is the most.
    count.atMost (audioLayers, "audio layers", maxLayersInProject);
    count.atMost (midiLayers, "MIDI layers", maxLayersInProject);
    count.atMost (notes, "notes", maxNotesInProject);
    return count.refusal;
}

juce::String ProjectLimits::tooMany (int count, const juce::String& what, int limit)
{
    return "The project asks for more than Kavrel can hold: " + juce::String (count) + " " + what + ", where "
           + juce::String (limit) + " is the most.";
}
