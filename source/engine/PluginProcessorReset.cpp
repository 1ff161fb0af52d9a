#include "engine/PluginProcessor.h"

namespace ProcessorReset
{
    // Resumes the device callback on every way out of the change.
    class SuspendedCallback
    {
    public:
        explicit SuspendedCallback (juce::AudioProcessor& owner) : processor (owner) { processor.suspendProcessing (true); }
        ~SuspendedCallback() { processor.suspendProcessing (false); }

    private:
        juce::AudioProcessor& processor;

        JUCE_DECLARE_NON_COPYABLE (SuspendedCallback)
    };
}

// The framework's player holds the callback lock across each block, so suspending waits for the
// block in flight and nothing waits when no device runs; the hold keeps out callers that run
// blocks themselves (a host, a test) the same way.
void KavrelAudioProcessor::runWithTracksHeld (const std::function<void()>& change)
{
    const ProcessorReset::SuspendedCallback callbackOff (*this);
    const TrackHold hold (*this);
    change();
}

void KavrelAudioProcessor::deleteAllMidiTracks()
{
    deselectMidiTrack();

    {
        const juce::ScopedLock lock (tracks.getLock());

        for (auto& group : groups)
            group->midiMembers.clear();
    }

    for (;;)
    {
        std::shared_ptr<MidiTrack> removed;
        {
            const juce::ScopedLock lock (midiTracks.getLock());

            if (midiTracks.isEmpty())
                break;

            removed.reset (midiTracks.removeAndReturn (midiTracks.size() - 1));
        }

        retire (std::move (removed));
    }
}
