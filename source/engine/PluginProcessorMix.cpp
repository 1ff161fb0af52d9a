/*
 * Plays the MIDI loops, renders their instruments and mixes the results into context->buffer,
 * which the group buses and the master effects then work on. Loop notes pass through
 * sendMidiTrackEvent into the outgoing MIDI, the input of the track's own instrument and the
 * buffer of its group. Instruments write to their group's bus or straight to context->buffer, so
 * processMidiTracks has to run before mixGroupBuses, and both before runMasterChain. A group's
 * hasSignal links the stages: MIDI thru, playback and instruments set it, and mixGroupBuses reads
 * it. The members instrumentInputMidi and layerEventMidi are scratch buffers, reused from track to
 * track.
 */
#include "engine/PluginProcessor.h"

#include <utility>

#include "core/BoundedMidi.h"
#include "engine/MeasureBuffer.h"
#include "core/EffectChain.h"
#include "tracks/Layer.h"
#include "tracks/MidiLayer.h"

#include <charconv>
#include <cmath>
#include <cstring>

// The stages of a block after the audio tracks: MIDI tracks, group buses, master chain,
// metronome, output meter and the end of the block, with the buffer dumps. Audio thread.

namespace ProcessorMix
{
    // Made once, so a dump passes its labels without building strings.
    const juce::String systemBufferLabel { "system buffer" };
    const juce::String inputBufferLabel { "context->inputBuffer" };
    const juce::String mainBufferLabel { "context->buffer" };
    const juce::String playbackLayerLabel { "activePlaybackLayer->Buffer" };

    // Cuts the text to the room left below logLineCapacity, so the line never grows past it here.
    // With a capacity of 100 and 95 characters in the line, a text of 17 adds its first 5.
    void appendWithinCapacity (std::string& line, const char* text, std::size_t length)
    {
        // The inner min keeps the unsigned subtraction from wrapping to a huge number when the
        // line is already longer than the capacity; the room is then 0.
        line.append (text, std::min (length, KavrelContext::logLineCapacity - std::min (line.size(), KavrelContext::logLineCapacity)));
    }

    void appendWithinCapacity (std::string& line, const juce::String& text)
    {
        const auto* utf8 = text.toRawUTF8();
        appendWithinCapacity (line, utf8, std::strlen (utf8));
    }

    template <typename Number>
    void appendNumber (std::string& line, Number value)
    {
        // 32 characters hold any int and the shortest form of any double, so the error code of
        // to_chars is not looked at.
        char digits[32];
        const auto written = std::to_chars (digits, digits + sizeof (digits), value);
        appendWithinCapacity (line, digits, (std::size_t) (written.ptr - digits));
    }

    // A loop shorter than the block passes its end more than once in it.
    int wrapIntoLoop (juce::int64 position, int loopLength)
    {
        // The remainder keeps the sign of the position, hence the added length: with a loop of 10,
        // -3 becomes 7 and 25 becomes 5. The length must not be zero.
        const auto wrapped = position % loopLength;
        return (int) (wrapped < 0 ? wrapped + loopLength : wrapped);
    }

    bool isNoteOn (const juce::uint8* data, int numBytes)
    {
        // Masking the low four bits matches all 16 channels. A note-on with velocity 0 is a
        // note-off in MIDI, so it is refused here and accepted by isNoteOff.
        return numBytes >= 3 && (data[0] & 0xF0) == 0x90 && data[2] > 0;
    }

    bool isNoteOff (const juce::uint8* data, int numBytes)
    {
        return numBytes >= 3 && ((data[0] & 0xF0) == 0x80 || ((data[0] & 0xF0) == 0x90 && data[2] == 0));
    }
}

//==============================================================================
void KavrelAudioProcessor::dumpBuffersOnRequest (juce::AudioBuffer<float>& buffer)
{
    using namespace ProcessorMix;

    // The request flag is left set when another condition fails, so the dump waits for a block in
    // which the active track is auto-triggered.
    if (activeTrack == nullptr || ! activeTrack->isAutoTrigger() || ! context->debugBuffers.load())
        return;

    printBuffer (&buffer, systemBufferLabel);
    printBuffer (context->inputBuffer.get(), inputBufferLabel);
    printBuffer (context->buffer.get(), mainBufferLabel);

    if (const auto layer = activeTrack->getActivePlaybackLayer(); layer != nullptr && layer->buffer != nullptr)
        printBuffer (layer->buffer.get(), playbackLayerLabel);

    // Cleared last, so one request gives one dump. A request made while logging is off is used up
    // too, since printBuffer then returns without writing.
    context->debugBuffers = false;
}

void KavrelAudioProcessor::printBuffer (juce::AudioBuffer<float>* buffer, juce::String label)
{
    using namespace ProcessorMix;

    if (! context->loggingOn.load())
        return;

    context->logWith ([&label] (std::string& line) {
        // The number is the exact length of the text and must change with it.
        appendWithinCapacity (line, "Buffer to print: ", 17);
        appendWithinCapacity (line, label);
    });

    if (buffer != nullptr && buffer->getNumChannels() > 0)
    {
        // Only channel 0 is printed, one log line per sample. A null or channelless buffer still
        // gets its opening and closing lines.
        const auto* samples = buffer->getReadPointer (0);

        for (int i = 0; i < buffer->getNumSamples(); ++i)
        {
            context->logWith ([i, samples] (std::string& line) {
                appendNumber (line, i);
                appendWithinCapacity (line, ": ", 2);
                // Widened to double, the sample prints its exact stored value more closely: 0.1f
                // shows as 0.10000000149011612.
                appendNumber (line, (double) samples[i]);
            });
        }
    }

    context->logWith ([&label] (std::string& line) {
        appendWithinCapacity (line, "Done printing buffer ", 21);
        appendWithinCapacity (line, label);
    });
}

//==============================================================================
// The outgoing MIDI is gathered in outgoingMidi, whose room prepareToPlay reserved, while the
// callback's buffer keeps the incoming events for recording and thru.
void KavrelAudioProcessor::processMidiTracks (juce::MidiBuffer& midiMessages, int numSamples)
{
    // The incoming events go in first, so the output carries them along with whatever the loops
    // add below.
    outgoingMidi.clear();
    BoundedMidi::addAll (outgoingMidi, midiMessages, 0, -1);

    {
        // The tracks lock also covers the groups, which mixGroupBuses reads under it. Code that
        // needs both locks must take them in this order, or two threads could wait for each other.
        const juce::ScopedLock trackLock (tracks.getLock());
        const juce::ScopedLock lock (midiTracks.getLock());

        // Comes before recording and playback, so both work with the states that take effect in
        // this block.
        runMidiTransitions (numSamples);

        for (auto* track : midiTracks)
        {
            const juce::ScopedLock loopLock (track->loopLock);
            track->recordNotes (midiMessages, numSamples);
        }

        passMidiThru (midiMessages, numSamples);

        for (int i = 0; i < midiTracks.size(); ++i)
        {
            auto& track = *midiTracks.getUnchecked (i);
            auto* group = findGroupOf (&track);

            // Each instrument hears its own track, and the player when its track is selected.
            instrumentInputMidi.clear();

            if (i == selectedMidiTrack.load())
                BoundedMidi::addAll (instrumentInputMidi, midiMessages, 0, numSamples);

            {
                // loopLock covers the reading of the loop and is released before runInstrument, so
                // the plugins do not run while it is held.
                const juce::ScopedLock loopLock (track.loopLock);
                playMidiTrack (track, group, numSamples);
            }

            // Has to follow playMidiTrack, which adds the loop's notes and any note-offs to
            // instrumentInputMidi.
            runInstrument (track, group, numSamples);
        }
    }

    // The host's buffer is given the room in the first block that sends MIDI; later blocks find
    // it there.
    midiMessages.clear();

    if (! outgoingMidi.isEmpty())
        midiMessages.ensureSize ((size_t) BoundedMidi::reservedBytes);

    BoundedMidi::addAll (midiMessages, outgoingMidi, 0, -1);
}

// Tracks that are selected or grouped change elsewhere: by the events of the block or with
// their group.
void KavrelAudioProcessor::runMidiTransitions (int numSamples)
{
    const auto selected = selectedMidiTrack.load();

    for (int i = 0; i < midiTracks.size(); ++i)
    {
        auto& track = *midiTracks.getUnchecked (i);
        const auto mode = track.getSnapMode();

        if (i == selected || mode == SnapMode::noSync || findGroupOf (&track) != nullptr)
            continue;

        const auto sync = track.getNextSynchronizationPoint (mode);

        // Offsets 0 to numSamples - 1 lie in this block. With 512 samples, 511 acts now, while 512
        // is the first sample of the next block and leaves the armed states waiting.
        if (sync < 0 || sync >= numSamples)
            continue;

        // A state that differs from its armed flag is a pending change, and the current state
        // tells its direction. The same pattern repeats below; takes and the start of playback are
        // given the exact offset, the other changes are not.
        if (track.isRecording != track.isRecordingArmed())
            track.isRecording ? track.stopTakeAt (sync) : track.startTakeAt (sync);

        if (track.isPlaying != track.isPlayArmed())
            track.isPlaying ? track.StopPlaybackBefore() : track.startPlaybackAt (sync);

        if (track.isMuted != track.isMuteArmed())
            track.isMuted ? track.StopMuteBefore() : track.StartMuteBefore();

        if (track.isSoloed != track.isSoloArmed())
            track.isSoloed ? track.StopSoloBefore() : track.StartSoloBefore();

        if (track.isReversed != track.isReverseArmed())
            track.isReversed ? track.StopReverse() : track.StartReverse();
    }
}

// Feeds only the selected track's group: the output already holds these events, and the track's
// instrument gets its own copy in processMidiTracks.
void KavrelAudioProcessor::passMidiThru (const juce::MidiBuffer& incoming, int numSamples)
{
    // Indexing out of range gives nullptr, so having no valid selection ends at the check below.
    auto* selected = midiTracks[selectedMidiTrack.load()];

    if (selected == nullptr || incoming.isEmpty())
        return;

    if (auto* group = findGroupOf (selected))
    {
        BoundedMidi::addAll (group->midiBuffer, incoming, 0, numSamples);
        group->hasSignal = true;
    }
}

// A muted track stays silent even when soloed.
bool KavrelAudioProcessor::isHeard (const MidiTrack& track) const
{
    return ! track.isMuted && (! anySolo.load() || track.isSoloed);
}

// Called with the track's loopLock held.
void KavrelAudioProcessor::playMidiTrack (MidiTrack& track, TrackGroup* group, int numSamples)
{
    auto* loop = track.currentLoop;
    const auto length = loop != nullptr ? loop->length : 0;
    const auto hasNotes = length > 0 && track.layers != nullptr && ! track.layers->empty();
    // The exchange takes the count and zeroes it, so the remainder before a stop is played once
    // and not again in the next block.
    const auto playedBeforeStop = juce::jmin (std::exchange (track.playedBeforeStop, 0), numSamples);

    // A stop inside the block: what lies before it still plays, and its notes end at the stop.
    if (! track.isPlaying && playedBeforeStop > 0 && hasNotes && isHeard (track) && loop == track.soundingLoop)
    {
        playMidiBlock (track, group, track.playheadBeforeStop, playedBeforeStop);
        releaseSoundingNotes (track, group, playedBeforeStop);
        return;
    }

    const auto playable = track.isPlaying && hasNotes;
    // A playing track that is muted, or silenced by another's solo, is playable but not heard. Its
    // playhead still advances below, so it comes back in time.
    const auto heard = playable && isHeard (track);

    // Note-offs go out at offset 0 before any notes of a new loop, so a pitch common to both is
    // not cut off after it starts.
    if (! heard || loop != track.soundingLoop)
        releaseSoundingNotes (track, group, 0);

    if (! playable)
        return;

    if (heard)
    {
        // Set after the release above, which resets soundingLoop to nullptr.
        track.soundingLoop = loop;
        playMidiBlock (track, group, loop->playhead, numSamples);

        if (group != nullptr && ! group->midiBuffer.isEmpty())
            group->hasSignal = true;
    }

    advanceMidiPlayhead (track, numSamples);
}

// The loop's notes of the `count` samples from `position` on (behind it, reversed, in forward
// order), across the loop end as often as a loop shorter than the block needs.
void KavrelAudioProcessor::playMidiBlock (MidiTrack& track, TrackGroup* group, int position, int count)
{
    const auto length = track.currentLoop->length;

    if (length <= 0)
        return;

    // A playhead before the loop's start (a start later in the block) reaches it on the way.
    const auto first = track.isReversed ? (juce::int64) position - count : (juce::int64) position;
    // With a loop of 1000 and 300 samples, forward from 900 plays 900 to 999, then 0 to 199.
    // Reversed from 100, first is -200 and wraps to 800, giving 800 to 999, then 0 to 99. A
    // forward position of -50 is kept, so the loop's start falls 50 samples into the block.
    auto from = first < 0 && ! track.isReversed ? position : ProcessorMix::wrapIntoLoop (first, length);

    for (int done = 0; done < count; from = 0)
    {
        // A piece ends at the loop end or the block end, whichever is nearer. The pieces after the
        // first start at 0, and done becomes their shift within the block.
        const auto chunk = juce::jmin (count - done, length - from);
        playMidiRange (track, group, from, chunk, done, count);
        done += chunk;
    }
}

void KavrelAudioProcessor::playMidiRange (MidiTrack& track, TrackGroup* group, int start, int length, int shift,
                                          int numSamples)
{
    const auto& layers = *track.layers;
    // Layers above currentLayer stay silent, and a currentLayer beyond the list is held to the
    // last one. With three layers and currentLayer 1, layers 0 and 1 play.
    const auto top = juce::jmin (track.currentLoop->currentLayer, (int) layers.size() - 1);

    for (int i = 0; i <= top; ++i)
    {
        layers[(std::size_t) i]->toMidiBuffer (start, length, layerEventMidi);

        for (const auto event : layerEventMidi)
        {
            // Events count from the start of their piece: one at 20 in a piece shifted by 100
            // lands at 120.
            const auto position = event.samplePosition + shift;

            if (position >= 0 && position < numSamples)
                sendMidiTrackEvent (track, group, event.getMessage(), position);
        }
    }
}

// To the MIDI output, the track's group and its own instrument.
void KavrelAudioProcessor::sendMidiTrackEvent (MidiTrack& track, TrackGroup* group, const juce::MidiMessage& message,
                                               int position)
{
    BoundedMidi::add (outgoingMidi, message, position);
    BoundedMidi::add (instrumentInputMidi, message, position);

    if (group != nullptr)
        BoundedMidi::add (group->midiBuffer, message, position);

    const auto* data = message.getRawData();
    const auto numBytes = message.getRawDataSize();

    // soundingNotes keeps one bit per pitch, so a repeated note-on counts once and a single
    // note-off clears it. The mask keeps the index within 0 to 127.
    if (ProcessorMix::isNoteOn (data, numBytes))
        track.soundingNotes.set ((std::size_t) (data[1] & 0x7F));
    else if (ProcessorMix::isNoteOff (data, numBytes))
        track.soundingNotes.reset ((std::size_t) (data[1] & 0x7F));
}

// A stopped, silenced or switched track leaves no note hanging.
void KavrelAudioProcessor::releaseSoundingNotes (MidiTrack& track, TrackGroup* group, int position)
{
    // Each note-off clears its own bit in sendMidiTrackEvent, so any() ends the loop once the last
    // sounding note is released.
    for (int note = 0; note < 128 && track.soundingNotes.any(); ++note)
        if (track.soundingNotes.test ((std::size_t) note))
            sendMidiTrackEvent (track, group, juce::MidiMessage::noteOff (1, note, (juce::uint8) 0), position);

    track.soundingLoop = nullptr;
}

void KavrelAudioProcessor::advanceMidiPlayhead (MidiTrack& track, int numSamples)
{
    auto& loop = *track.currentLoop;
    const auto step = track.isReversed ? -numSamples : numSamples;
    // Needs a current loop with a length above zero, which playMidiTrack has checked. In a loop of
    // 1000, 900 plus 300 gives 200, and 100 reversed by 300 gives 800, matching the ranges
    // playMidiBlock plays.
    const auto position = ProcessorMix::wrapIntoLoop ((juce::int64) loop.playhead + step, loop.length);
    loop.playhead = position;
    loop.progress = (float) position / (float) loop.length;

    if (editorOpen.load() && track.isActive())
        if (auto observer = context->callObserver())
            observer->askToUpdatePlayHead (position, track.isReversed);
}

// A silenced instrument still runs when note-offs wait for it, but is not heard.
void KavrelAudioProcessor::runInstrument (MidiTrack& track, TrackGroup* group, int numSamples)
{
    if (track.effectChain.empty() || track.instrumentBuffer == nullptr)
        return;

    const auto heard = isHeard (track);

    if (! heard && instrumentInputMidi.isEmpty())
        return;

    auto& instrument = *track.instrumentBuffer;
    // The block may be longer than the instrument's buffer; only what fits is rendered and mixed.
    const auto rendered = juce::jmin (numSamples, instrument.getNumSamples());
    instrument.clear();

    if (rendered <= 0)
        return;

    // The view refers to the instrument's own memory, so the chain's output lands in the buffer
    // mixed below, at the length of this block.
    juce::AudioBuffer<float> view (instrument.getArrayOfWritePointers(), instrument.getNumChannels(), rendered);
    EffectChain (track.effectChain, &track.chainBusy).process (view, instrumentInputMidi);

    if (! heard)
        return;

    // Without a group, or with a group that has no bus, the instrument goes straight into the main
    // mix.
    auto* bus = group != nullptr ? group->busBuffer.get() : nullptr;
    auto& destination = bus != nullptr ? *bus : *context->buffer;

    if (bus != nullptr)
        group->hasSignal = true;

    const auto mixed = juce::jmin (destination.getNumSamples(), rendered);
    const auto channels = juce::jmin (destination.getNumChannels(), instrument.getNumChannels());
    const auto target = track.outputGain.load();
    // A negative appliedGain means no gain has been applied yet, so the first block starts at its
    // target. Later blocks ramp from the previous gain, say 0.5 to 1.0, which avoids a click.
    const auto last = track.appliedGain < 0.0 ? target : (float) track.appliedGain;

    for (int ch = 0; ch < channels; ++ch)
        destination.addFromWithRamp (ch, 0, instrument.getReadPointer (ch), mixed, last, target);

    track.appliedGain = target;
}

//==============================================================================
// A soloed group silences the others only while it carries a signal.
void KavrelAudioProcessor::mixGroupBuses (int numSamples)
{
    const juce::ScopedLock lock (tracks.getLock());

    // Found before the loop, so the order of the groups does not matter. Mute is not looked at
    // here: a muted soloed group that has a signal still silences the others.
    const auto soloWithSignal = std::any_of (groups.begin(), groups.end(),
                                             [] (const auto& group) { return group->solo.load() && group->hasSignal; });

    for (auto& group : groups)
    {
        // A group with plugins runs even without a signal, since effects can have tails that sound
        // on after their input ends.
        if (group->busBuffer == nullptr || (! group->hasSignal && group->pluginChain.empty()))
            continue;

        // Mute wins over solo. A group skipped here does not run its effects in this block, and
        // its lastGain stays as it was.
        if ((soloWithSignal && ! group->solo.load()) || group->mute.load())
            continue;

        mixGroupBus (*group, numSamples);
    }
}

// Constant-power pan of channels 0 and 1; a mono mix takes channel 0 at the group's gain.
void KavrelAudioProcessor::mixGroupBus (TrackGroup& group, int numSamples)
{
    auto& bus = *group.busBuffer;
    auto& main = *context->buffer;
    const auto mixed = juce::jmin (bus.getNumSamples(), numSamples, main.getNumSamples());
    const auto mixChannels = juce::jmin (bus.getNumChannels(), main.getNumChannels());

    if (mixed <= 0 || mixChannels <= 0)
        return;

    juce::AudioBuffer<float> view (bus.getArrayOfWritePointers(), bus.getNumChannels(), mixed);
    // The effects work on the bus in place and get the group's MIDI, gathered from thru and its
    // tracks, before gain and pan are applied.
    EffectChain (group.pluginChain, &group.chainBusy).process (view, group.midiBuffer);

    const auto target = group.gain.load();
    const auto last = (float) group.lastGain;

    if (mixChannels >= 2)
    {
        // Maps pan -1 to 1 onto 0 to a quarter turn. At -1 left is 1 and right 0; at 0 both are
        // about 0.707, so their squares still add up to 1.
        const auto angle = (group.pan.load() + 1.0f) * 0.25f * juce::MathConstants<float>::pi;
        const auto left = std::cos (angle);
        const auto right = std::sin (angle);
        // The ramp covers the change of gain; the current pan applies to both of its ends.
        main.addFromWithRamp (0, 0, bus.getReadPointer (0), mixed, last * left, target * left);
        main.addFromWithRamp (1, 0, bus.getReadPointer (1), mixed, last * right, target * right);
    }
    else
    {
        main.addFromWithRamp (0, 0, bus.getReadPointer (0), mixed, last, target);
    }

    group.lastGain = target;
}

void KavrelAudioProcessor::runMasterChain (int numSamples)
{
    auto& main = *context->buffer;
    // The view below is cut to this length, so the effects see just the samples of this block.
    const auto processed = juce::jmin (main.getNumSamples(), numSamples);

    if (masterChain.empty() || processed <= 0)
        return;

    juce::AudioBuffer<float> view (main.getArrayOfWritePointers(), main.getNumChannels(), processed);
    // The master takes no MIDI; the buffer is free again after the MIDI tracks.
    layerEventMidi.clear();
    EffectChain (masterChain, &masterChainBusy).process (view, layerEventMidi);
}

//==============================================================================
void KavrelAudioProcessor::addMetronome (juce::AudioBuffer<float>& buffer, int numSamples)
{
    clickGenerator.process (buffer, *context, numSamples);
}

void KavrelAudioProcessor::meterOutput (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // If the job is not queued, the block is measured here at once, so it still counts in the
    // meter.
    if (! queueMeterJob (*context->rings, outputMeter, buffer, numSamples))
        outputMeter.measureBlock (buffer, numSamples);
}

void KavrelAudioProcessor::finishBlockOutput (juce::MidiBuffer& midiMessages)
{
    if (editorOpen.load())
    {
        if (auto observer = context->callObserver())
        {
            const auto position = context->getHostPosition();
            // A host that gives no position, or a position without a sample time, is shown as 0.
            const auto time = position.hasValue() ? position->getTimeInSamples().orFallback (0) : juce::int64 { 0 };
            observer->askToUpdateHostPosition ((int) time);
        }
    }

    // Has to come after processMidiTracks, which fills this buffer with the outgoing events;
    // clearing it earlier would not hold them back.
    if (midiOutputLost.load())
        midiMessages.clear();
}
