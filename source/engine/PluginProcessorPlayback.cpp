#include "engine/PluginProcessor.h"

#include "engine/ProcessorGain.h"
#include "core/EffectChain.h"

#include <algorithm>
#include <cmath>

// Playback of every audio track: its layers summed, reversed, crossfaded for a drift
// correction, time-stretched, through its effect chain and its output gain, into its group's
// bus or the main mix.

namespace ProcessorPlayback
{
    int wrapIntoLoop (juce::int64 position, int loopLength)
    {
        const auto wrapped = position % loopLength;
        return (int) (wrapped < 0 ? wrapped + loopLength : wrapped);
    }

    // Samples [from, from + count) of one channel; what lies outside the buffer reads as silence.
    void copyInside (const juce::AudioBuffer<float>& audio, int ch, int from, int count, float* dest)
    {
        const auto begin = juce::jlimit (0, audio.getNumSamples(), from);
        const auto end = juce::jlimit (0, audio.getNumSamples(), from + count);

        juce::FloatVectorOperations::clear (dest, count);

        if (end > begin)
            juce::FloatVectorOperations::copy (dest + (begin - from), audio.getReadPointer (ch, begin), end - begin);
    }

    // `count` samples of the loop from position `from` on, across the loop end as often as needed.
    // Reversed, position p sounds the loop's sample length - 1 - p.
    void readLoop (const juce::AudioBuffer<float>& audio, int ch, int loopLength, int from, int count, bool reversed, float* dest)
    {
        auto position = from;

        for (int done = 0; done < count;)
        {
            const auto chunk = juce::jmin (count - done, loopLength - position);

            if (reversed)
            {
                copyInside (audio, ch, loopLength - position - chunk, chunk, dest + done);
                std::reverse (dest + done, dest + done + chunk);
            }
            else
                copyInside (audio, ch, position, chunk, dest + done);

            done += chunk;
            position = 0;
        }
    }

    void fadeOut (float* samples, int length)
    {
        for (int k = 0; k < length; ++k)
            samples[k] *= 1.0f - (float) k / (float) length;
    }

    // The drift jump: the old position falls from 1 while the corrected one rises from 0.
    void crossfade (float* corrected, const float* old, int length)
    {
        for (int k = 0; k < length; ++k)
        {
            const auto rise = (float) k / (float) length;
            corrected[k] = old[k] * (1.0f - rise) + corrected[k] * rise;
        }
    }

    bool stretcherDiffersFromOne (const RubberBand::RubberBandStretcher& stretcher)
    {
        return std::abs (stretcher.getTimeRatio() - 1.0) > 0.001 || std::abs (stretcher.getPitchScale() - 1.0) > 0.001;
    }

    // What one track renders in this block.
    struct TrackBlock
    {
        int loopLength = 0;
        int count = 0;
        // Where in the block the rendered samples go: a start inside the block leaves the
        // samples before it silent.
        int outputOffset = 0;
        int readPosition = 0;
        bool reversed = false;
        bool stretches = false;
        bool throughStretchBuffer = false;
        bool jumps = false;
        int jumpPosition = 0;
        int jumpLength = 0;
        bool fadesInForChange = false;
        bool fadesOutForChange = false;
        // A fade-out of the whole track, or of the playback layer alone (undo), starts at
        // `fadeOutStart` (counted from outputOffset) from the gain `fadeOutFrom` and reaches
        // silence `fadeOutLength` samples later, past the block's end where needed: those
        // layers are read over `span` samples.
        bool fadesOutAll = false;
        bool fadesOutPlaybackLayer = false;
        int fadeOutStart = 0;
        int fadeOutLength = 0;
        float fadeOutFrom = 1.0f;
        int span = 0;
        // The track fades out towards a transition in a later block: it stays inside this one.
        bool fadesOutAhead = false;
        // A fade-in that waits, silent, for its transition's sample in the block.
        int fadeInDelay = 0;
        // The direction changed since the track last sounded: the old direction fades out.
        bool flipsDirection = false;
        juce::AudioBuffer<float>* destination = nullptr;
        std::shared_ptr<Layer> playbackLayer;
    };

    // The gain of a fade-in `played` samples under way, `k` samples on; silent while it waits.
    float fadeInGain (int played, int k, int fadeLength, int delay = 0)
    {
        if (played < 0)
            return 1.0f;

        return k < delay ? 0.0f : juce::jmin (1.0f, (float) (played + k - delay) / (float) fadeLength);
    }

    float fadeOutGain (const TrackBlock& block, int k)
    {
        if (k < block.fadeOutStart)
            return block.fadeOutFrom;

        if (block.fadeOutLength <= 0)
            return 0.0f;

        return block.fadeOutFrom * juce::jmax (0.0f, 1.0f - (float) (k - block.fadeOutStart) / (float) block.fadeOutLength);
    }

    // A fade under way moves on by the samples the block played; -1 once it is done.
    int advanceFade (int played, int samples, int fadeLength)
    {
        return played < 0 || played + samples >= fadeLength ? -1 : played + samples;
    }
}

//==============================================================================
void KavrelAudioProcessor::clearBuses()
{
    for (auto& group : groups)
    {
        if (group->busBuffer != nullptr)
            group->busBuffer->clear();

        group->midiBuffer.clear();
        group->hasSignal = false;
    }
}

void KavrelAudioProcessor::playAudioTracks()
{
    context->buffer->clear();

    const juce::ScopedLock lock (tracks.getLock());
    clearBuses();

    for (auto* track : tracks)
    {
        mixFadeTail (*track);

        // A stopping track plays out its fade, whether it is the active one or not.
        const auto plays = track->isPlaying
                           || (track->playbackFadeOutPending && ! (track == activeTrack && track->takeHasRunPastLoopEnd()));

        const auto playable = [track] {
            return track->loopLength != nullptr && *track->loopLength > 0 && track->layers != nullptr && ! track->layers->empty();
        };
        // A loop change is heard at its sample: the loop it leaves plays up to it, the loop it
        // goes to from it on. A stretched track or one with effects changes with the next block.
        const auto lead = track->loopChangeLead.load();
        const auto changesLoopHere = plays && track->playbackFadeOutPending && lead > 0 && ! track->stretching
                                     && track->effectChain.empty();

        if (changesLoopHere)
        {
            track->playbackStopOffset = context->currentBlockSize.load() - lead;

            if (playable())
                playTrack (*track);

            track->RegisterLoop (track->loopChangeTarget);
            track->playbackFadeOutPending = false;
            track->playbackFadeInPending = true;
            track->playbackStartOffset = track->playbackStopOffset;
            track->playbackStopOffset = -1;
            // Its "After" half finds the change made.
            track->loopChangeLead = -lead;
        }

        if (plays && playable())
            playTrack (*track);
        else
        {
            track->soundedLastBlock = false;
            track->fadeOutAheadGain = 1.0f;
        }

        track->playbackStartOffset = 0;
        track->playbackStopOffset = -1;
        track->audibilityChangeOffset = -1;
        track->fadeOutAheadTo = -1;
        track->hiddenSegmentLayer = -1;
    }
}

juce::AudioBuffer<float>* KavrelAudioProcessor::destinationOf (const Track& track)
{
    if (auto* group = findGroupOf (&track); group != nullptr && group->busBuffer != nullptr)
    {
        group->hasSignal = true;
        return group->busBuffer.get();
    }

    return context->buffer.get();
}

// What fades that began in an earlier block still have to play comes first.
void KavrelAudioProcessor::mixFadeTail (Track& track)
{
    if (track.fadeTail == nullptr || track.fadeTailLength <= 0)
        return;

    auto& tail = *track.fadeTail;
    auto& destination = *destinationOf (track);
    const auto n = context->currentBlockSize.load();
    const auto mixed = juce::jmin (track.fadeTailLength, n, destination.getNumSamples());
    const auto left = track.fadeTailLength - mixed;

    for (int ch = 0; ch < juce::jmin (tail.getNumChannels(), destination.getNumChannels()); ++ch)
    {
        auto* samples = tail.getWritePointer (ch);
        destination.addFrom (ch, 0, samples, mixed);
        std::copy (samples + mixed, samples + mixed + left, samples);
        juce::FloatVectorOperations::clear (samples + left, mixed);
    }

    track.fadeTailLength = left;
}

void KavrelAudioProcessor::playTrack (Track& track)
{
    using namespace ProcessorPlayback;

    TrackBlock block;
    block.loopLength = *track.loopLength;
    block.reversed = track.isReversed;
    block.count = decideStretching (track, block.stretches);

    // Starts and stops inside the block act at their offsets (a stretched track's output does
    // not map sample by sample onto its loop, so it keeps whole blocks).
    if (! block.stretches)
    {
        const auto n = context->currentBlockSize.load();
        const auto end = track.playbackStopOffset >= 0 ? juce::jmin (track.playbackStopOffset, n) : n;
        block.outputOffset = juce::jlimit (0, end, track.playbackStartOffset);
        block.count = end - block.outputOffset;
    }
    block.throughStretchBuffer = block.stretches || ! track.effectChain.empty();
    block.playbackLayer = track.getActivePlaybackLayer();
    // A track that is not heard moves on to the corrected position all the same.
    block.jumps = track.realignment->crossfading && ! context->skipRealignOnce.load();

    const auto audible = decideAudibility (track, block);
    decideFades (track, block);

    if (audible && block.playbackLayer->buffer != nullptr && block.span > 0)
        renderTrack (track, block);

    const auto fade = context->fadeLength.load();
    track.fadeInPlayed = advanceFade (track.fadeInPlayed, juce::jmax (0, block.count - block.fadeInDelay), fade);
    track.layerFadeInPlayed = advanceFade (track.layerFadeInPlayed, block.count, fade);
    track.soundedLastBlock = audible && track.heardInLastBlock && track.isPlaying && ! block.fadesOutAll;
    track.soundedReversed = block.reversed;
    track.fadeOutAheadGain = block.fadesOutAhead ? fadeOutGain (block, block.count) : 1.0f;

    const auto playhead = (juce::int64) *track.playhead;
    const auto jumped = block.jumps ? (juce::int64) track.realignment->correction : 0;

    if (block.jumps)
        track.realignment->resetToIdle();

    *track.playhead = wrapIntoLoop (playhead + jumped + block.count, block.loopLength);

    // While a MIDI track is selected the window's play head is that track's.
    if (&track == activeTrack && editorOpen.load() && selectedMidiTrack.load() < 0)
        if (auto observer = context->callObserver())
            observer->askToUpdatePlayHead (*track.playhead, track.isReversed);

    *track.loopProgress = (float) *track.playhead / (float) block.loopLength;
}

// How many loop samples the track reads in this block.
int KavrelAudioProcessor::decideStretching (Track& track, bool& stretches)
{
    const auto n = context->currentBlockSize.load();
    auto* stretcher = track.timeStretcher != nullptr ? track.timeStretcher->stretcher.get() : nullptr;
    stretches = false;

    if (stretcher != nullptr && track.stretchBuffer != nullptr)
    {
        // Setting the pitch it already has does nothing, but Rubber Band still pays for the call.
        if (stretcher->getPitchScale() != (double) track.pitchScale.load())
            stretcher->setPitchScale (track.pitchScale.load());

        stretches = ProcessorPlayback::stretcherDiffersFromOne (*stretcher);
    }

    if (! stretches)
    {
        track.stretching = false;
        return n;
    }

    if (! track.stretching)
    {
        track.stretchDiscarded = track.stretchStartDelay;
        track.stretchReadCarry = 0.0;
    }

    track.stretching = true;
    // The fraction a block does not read is carried into the next one: rounded up in every
    // block, the loop would run ahead of the clock and the stretcher's input pile up.
    const auto wanted = track.stretchReadCarry + n / stretcher->getTimeRatio();
    // A sum that lands a rounding error short of a whole sample reads that sample.
    const auto count = juce::jlimit (1, track.stretchBuffer->getNumSamples(), (int) std::floor (wanted + 1.0e-9));
    // A ratio beyond what the buffers hold cannot read all it wants: what is left over is let
    // go, not carried on to pile up block after block.
    track.stretchReadCarry = juce::jlimit (-1.0, 1.0, wanted - count);
    return count;
}

// A solo or mute change fades the tracks whose audibility it changes, in the block of the
// change, whichever way it came about (a muted track that is soloed is heard, faded in); a
// track that stays heard is not faded. False when the track is not heard at all.
bool KavrelAudioProcessor::decideAudibility (Track& track, ProcessorPlayback::TrackBlock& block)
{
    const auto heardBefore = track.heardInLastBlock;
    const auto silenced = track.isMuted || track.muteFadeOutPending;
    const auto heardAfter = (! silenced && ! anySolo.load()) || track.isSoloed || track.soloFadeInPending;

    block.fadesOutForChange = heardBefore && ! heardAfter;
    block.fadesInForChange = ! heardBefore && heardAfter;
    track.heardInLastBlock = heardAfter;

    return block.playbackLayer != nullptr && (heardAfter || block.fadesOutForChange);
}

// Every transition fades over the whole fade length, wherever in the block it falls: a fade-in
// goes on into the next blocks, a fade-out reads on past the block's end into the fade tail. A
// stretched track or one with effects keeps its fades inside the block: what it plays next
// comes out of the stretcher or the chain.
void KavrelAudioProcessor::decideFades (Track& track, ProcessorPlayback::TrackBlock& block)
{
    const auto fade = context->fadeLength.load();
    const auto& layer = *block.playbackLayer;

    if (track.playbackFadeInPending || block.fadesInForChange)
        track.fadeInPlayed = 0;

    // An unmute is heard from its sample on, a mute is silent from its sample on; the fades
    // keep inside the stretcher's block as every other.
    const auto muteAt = block.throughStretchBuffer || track.audibilityChangeOffset < 0
                            ? -1
                            : juce::jlimit (0, block.count, track.audibilityChangeOffset - block.outputOffset);

    if (block.fadesInForChange)
        block.fadeInDelay = juce::jmax (0, muteAt);

    // A recorded pass fades in at the loop start by itself: a second fade there would square it.
    if (track.fadeInPlayed == 0 && loopStartsFromSilence (track, block, block.fadeInDelay))
        track.fadeInPlayed = fade;

    if (layer.fadeInPending)
    {
        track.layerFadeInIndex = layer.index;
        track.layerFadeInPlayed = 0;
    }

    block.flipsDirection = track.soundedLastBlock && block.reversed != track.soundedReversed && ! block.throughStretchBuffer;

    if (block.flipsDirection)
        track.fadeInPlayed = 0;

    block.fadesOutAll = track.playbackFadeOutPending || block.fadesOutForChange;
    block.fadesOutPlaybackLayer = layer.fadeOutPending;
    auto fadeOutEnd = block.fadesOutForChange && ! track.playbackFadeOutPending && muteAt >= 0 ? muteAt : block.count;

    // The loop a change leaves is silent from the change's sample on.
    if (track.playbackFadeOutPending && track.loopChangeLead.load() > 0 && ! block.throughStretchBuffer)
        fadeOutEnd = juce::jlimit (0, block.count, context->currentBlockSize.load() - track.loopChangeLead.load() - block.outputOffset);

    // A change asked for too late to fade out a whole fade length ahead fades out after it.
    const auto aheadStart = track.fadeOutAheadTo - block.outputOffset - fade;
    block.fadesOutAhead = ! block.fadesOutAll && ! block.fadesOutPlaybackLayer && ! block.throughStretchBuffer
                          && track.fadeOutAheadTo >= 0 && aheadStart < block.count
                          && (aheadStart >= 0 || track.fadeOutAheadGain < 1.0f);

    if (block.fadesOutAhead)
        fadeOutEnd = track.fadeOutAheadTo - block.outputOffset;

    // A recorded pass fades out at the loop end by itself: a second fade there would square it.
    const auto endsAtFadedSeam = (block.fadesOutAll || block.fadesOutAhead) && loopStartsFromSilence (track, block, fadeOutEnd);

    if (endsAtFadedSeam)
        block.fadesOutAhead = false;

    fadeOutTowards (track, block, fadeOutEnd, endsAtFadedSeam);
    block.span = block.count;

    if (block.throughStretchBuffer)
        return;

    if (block.fadesOutAll || block.fadesOutPlaybackLayer)
        block.span = block.fadeOutStart + block.fadeOutLength;

    if (block.flipsDirection)
        block.span = juce::jmax (block.span, fade);
}

// A fade-out that began ahead of its transition goes on from the gain it reached, down to
// silence at `end`; one that did not is a whole fade long and ends there, or as soon after as
// the block allows; at a seam whose passes fade out by themselves the track is only cut off
// there. A fade-out ahead that no transition follows (the change was taken back) fades back in
// from where it got to.
void KavrelAudioProcessor::fadeOutTowards (Track& track, ProcessorPlayback::TrackBlock& block, int end, bool atFadedSeam)
{
    const auto fade = context->fadeLength.load();
    const auto begunAhead = track.fadeOutAheadGain < 1.0f && ! block.throughStretchBuffer;

    if (atFadedSeam)
    {
        block.fadeOutStart = end;
        block.fadeOutLength = 0;
        block.fadeOutFrom = begunAhead ? track.fadeOutAheadGain : 1.0f;
        return;
    }

    if (begunAhead && (block.fadesOutAll || block.fadesOutAhead))
    {
        block.fadeOutStart = 0;
        block.fadeOutLength = end;
        block.fadeOutFrom = track.fadeOutAheadGain;
        return;
    }

    if (begunAhead && ! block.fadesOutPlaybackLayer && track.fadeInPlayed < 0)
        track.fadeInPlayed = juce::jlimit (0, fade - 1, (int) (track.fadeOutAheadGain * (float) fade));

    block.fadeOutStart = juce::jmax (0, end - fade);
    block.fadeOutLength = fade;
    block.fadeOutFrom = 1.0f;
}

// Whether the track's heard layers all start from silence at the loop position it reaches
// `delay` samples into the block, which then is the loop's start.
bool KavrelAudioProcessor::loopStartsFromSilence (const Track& track, const ProcessorPlayback::TrackBlock& block, int delay) const
{
    const auto position = ProcessorPlayback::wrapIntoLoop ((juce::int64) *track.playhead + context->latencySamples.load() + delay, block.loopLength);

    if (block.reversed || position != 0)
        return false;

    const auto& list = *track.layers;

    for (int j = 0; j <= juce::jmin (block.playbackLayer->index, (int) list.size() - 1); ++j)
    {
        const auto* audio = list[(size_t) j]->buffer.get();

        for (int ch = 0; audio != nullptr && audio->getNumSamples() > 0 && ch < audio->getNumChannels(); ++ch)
            if (audio->getSample (ch, 0) != 0.0f)
                return false;
    }

    return true;
}

void KavrelAudioProcessor::renderTrack (Track& track, ProcessorPlayback::TrackBlock& block)
{
    using namespace ProcessorPlayback;

    block.destination = destinationOf (track);

    // The input reached the loop a round trip late: a positive compensation plays it that much earlier.
    block.readPosition = wrapIntoLoop ((juce::int64) *track.playhead + context->latencySamples.load(), block.loopLength);

    auto& record = *track.realignment;

    if (block.jumps)
    {
        const auto correction = block.reversed ? -record.correction : record.correction;
        block.jumpPosition = wrapIntoLoop ((juce::int64) block.readPosition + correction, block.loopLength);
        // However short the jump, the two positions are crossfaded over the whole fade.
        block.jumpLength = juce::jmin (context->fadeLength.load(), block.count, layerScratchBuffer.getNumSamples() - block.count);
    }

    if (block.throughStretchBuffer)
        track.stretchBuffer->clear();

    const auto& list = *track.layers;
    const auto top = juce::jmin (topHeardLayer (track, *block.playbackLayer), (int) list.size() - 1);

    for (int j = 0; j <= top; ++j)
        if (list[(size_t) j]->buffer != nullptr)
            renderLayer (track, block, *list[(size_t) j]);

    block.playbackLayer->fadeInPending = false;
    track.playbackFadeInPending = false;

    if (block.throughStretchBuffer)
        finishThroughStretchBuffer (track, block);
}

// The layer a take is writing into is not heard yet.
int KavrelAudioProcessor::topHeardLayer (Track& track, const Layer& playbackLayer) const
{
    const auto& list = *track.layers;
    const auto mode = track.getRecordMode();
    const auto& recording = track.currentLoop->recordingLayer;
    const auto hidesTake = &track == activeTrack && track.isRecording && recording.get() == &playbackLayer
                           && (int) mode <= (int) RecordMode::append && recording == list.back();

    return playbackLayer.index - (hidesTake ? 1 : 0);
}

void KavrelAudioProcessor::renderLayer (Track& track, const ProcessorPlayback::TrackBlock& block, Layer& layer)
{
    using namespace ProcessorPlayback;

    const auto& audio = *layer.buffer;
    const auto isPlaybackLayer = &layer == block.playbackLayer.get();
    const auto fadesOut = block.fadesOutAll || block.fadesOutAhead || (isPlaybackLayer && block.fadesOutPlaybackLayer);
    const auto layerFadeIn = layer.index == track.layerFadeInIndex ? track.layerFadeInPlayed : -1;
    const auto shaped = track.fadeInPlayed >= 0 || layerFadeIn >= 0 || fadesOut || block.flipsDirection;
    const auto channels = juce::jmin (context->numInputChannels.load(), audio.getNumChannels(), layerScratchBuffer.getNumChannels());
    const auto count = block.count;
    const auto span = fadesOut || block.flipsDirection ? block.span : count;
    const auto fade = context->fadeLength.load();
    const auto n = context->currentBlockSize.load();
    // The part of the loop up to its end holds this block's own input: not heard (reversed
    // playback reads elsewhere).
    const auto hidesSegment = layer.index == track.hiddenSegmentLayer && ! block.reversed;
    const auto segment = juce::jlimit (0, count, block.loopLength - block.readPosition);
    const auto straight = ! shaped && ! block.jumps && ! block.reversed && ! block.throughStretchBuffer
                          && ! hidesSegment && block.readPosition + count <= juce::jmin (block.loopLength, audio.getNumSamples());
    // Heard in this block; the rest of a fade-out waits in the fade tail.
    const auto heard = block.throughStretchBuffer ? count : juce::jmin (span, n - block.outputOffset);

    for (int ch = 0; ch < channels; ++ch)
    {
        const float* source = audio.getReadPointer (ch, straight ? block.readPosition : 0);

        if (! straight)
        {
            auto* scratch = layerScratchBuffer.getWritePointer (ch);
            readLoop (audio, ch, block.loopLength, block.jumps ? block.jumpPosition : block.readPosition, span, block.reversed, scratch);

            if (block.jumps)
            {
                auto* old = scratch + span;
                readLoop (audio, ch, block.loopLength, block.readPosition, block.jumpLength, block.reversed, old);
                crossfade (scratch, old, block.jumpLength);
            }

            for (int k = 0; k < span && shaped; ++k)
                scratch[k] *= fadeInGain (track.fadeInPlayed, k, fade, block.fadeInDelay) * fadeInGain (layerFadeIn, k, fade)
                              * (fadesOut ? fadeOutGain (block, k) : 1.0f);

            // Past the block only a fade-out goes on: what plays on is the next block's to read.
            if (! fadesOut && span > count)
                juce::FloatVectorOperations::clear (scratch + count, span - count);

            if (block.flipsDirection)
            {
                auto* before = scratch + span;
                const auto length = juce::jmin (fade, span);
                readLoop (audio, ch, block.loopLength, block.readPosition, length, ! block.reversed, before);
                fadeOut (before, length);
                juce::FloatVectorOperations::add (scratch, before, length);
            }

            if (hidesSegment)
                juce::FloatVectorOperations::clear (scratch, segment);

            source = scratch;
        }

        if (block.throughStretchBuffer)
            track.stretchBuffer->addFrom (ch, 0, source, count);
        else if (ch < block.destination->getNumChannels())
        {
            track.currentOutputGain = ProcessorGain::addWithRamp (block.destination->getWritePointer (ch, block.outputOffset), source, heard,
                                                                  track.outputGain.load(), track.currentOutputGain,
                                                                  context->gainRampStep.load());
            keepForFadeTail (track, ch, source + heard, span - heard);
        }
    }
}

// The rest of a fade-out, at the track's output gain: the next blocks mix it first.
void KavrelAudioProcessor::keepForFadeTail (Track& track, int channel, const float* samples, int length)
{
    if (length <= 0 || track.fadeTail == nullptr || channel >= track.fadeTail->getNumChannels())
        return;

    const auto kept = juce::jmin (length, track.fadeTail->getNumSamples());
    juce::FloatVectorOperations::addWithMultiply (track.fadeTail->getWritePointer (channel), samples, (float) track.currentOutputGain, kept);
    track.fadeTailLength = juce::jmax (track.fadeTailLength, kept);
}

// The stretcher (when the track stretches) and the effect chain work on the stretch buffer,
// which then goes out with the track's output gain.
void KavrelAudioProcessor::finishThroughStretchBuffer (Track& track, const ProcessorPlayback::TrackBlock& block)
{
    auto& stretched = *track.stretchBuffer;
    auto produced = block.count;

    if (block.stretches)
        produced = stretchTrack (track, block.count);

    if (produced <= 0)
        return;

    if (! track.effectChain.empty())
    {
        juce::AudioBuffer<float> view (stretched.getArrayOfWritePointers(), stretched.getNumChannels(), produced);
        // Reserved by prepareToPlay; the MIDI stage empties it again before its own use.
        layerEventMidi.clear();
        EffectChain (track.effectChain, &track.chainBusy).process (view, layerEventMidi);
    }

    const auto channels = juce::jmin (context->numInputChannels.load(), block.destination->getNumChannels(), stretched.getNumChannels());

    for (int ch = 0; ch < channels; ++ch)
        track.currentOutputGain = ProcessorGain::addWithRamp (block.destination->getWritePointer (ch, block.outputOffset), stretched.getReadPointer (ch),
                                                              produced, track.outputGain.load(), track.currentOutputGain,
                                                              context->gainRampStep.load());
}

// Feeds the block's loop samples to the stretcher and takes back up to a block; after a new
// stretcher was prepared while the track kept stretching, its start delay is thrown away first.
int KavrelAudioProcessor::stretchTrack (Track& track, int count)
{
    auto& stretcher = *track.timeStretcher->stretcher;
    auto& stretched = *track.stretchBuffer;
    const auto n = context->currentBlockSize.load();

    stretcher.process (stretched.getArrayOfReadPointers(), (size_t) count, false);
    auto available = juce::jmax (0, stretcher.available());

    if (track.stretchDiscarded < track.stretchStartDelay && available > 0)
    {
        const auto discard = (int) juce::jmin ((std::uint64_t) (track.stretchStartDelay - track.stretchDiscarded),
                                               (std::uint64_t) available, (std::uint64_t) stretched.getNumSamples());
        stretcher.retrieve (stretched.getArrayOfWritePointers(), (size_t) discard);
        track.stretchDiscarded += (std::uint64_t) discard;
        available = juce::jmax (0, stretcher.available());
    }

    const auto produced = juce::jmin (available, n);
    stretched.clear();

    if (produced > 0)
        stretcher.retrieve (stretched.getArrayOfWritePointers(), (size_t) produced);

    return produced;
}
