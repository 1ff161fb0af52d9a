#include "engine/PluginProcessor.h"

#include "core/EffectChain.h"

// Every track, MIDI track and group is made anew while no block is inside them, so nothing the
// audio thread could still be reading is freed. The master chain is emptied too: an opened
// project's chain is appended to it.
void KavrelAudioProcessor::resetForProject()
{
    {
        const BindingGuard binding (*this);
        releaseCurrentTrack();
    }

    {
        const TrackHold hold (*this);
        cleanup();
        pendingTrackChange = -1;
        pendingTrackRemoval = -1;
        addTrack (false);

        {
            const juce::ScopedLock lock (tracks.getLock());
            publishActiveTrack (tracks.getLast());
            activeTrack->currentLoop->length = 0;
        }

        initGroups();
        EffectChain master (masterChain, &masterChainBusy);

        while (! masterChain.empty())
            master.remove (masterChain.size() - 1);
    }

    {
        const BindingGuard binding (*this);
        activeTrack->setActive (true);
    }

    if (editorOpen.load())
        if (auto observer = context->callObserver())
            observer->askToRemoveTrack (-1);
}
