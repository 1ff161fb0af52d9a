#include "tracks/AudioToMidiConverter.h"

#include <algorithm>
#include <cmath>

AudioToMidiConverter::Result AudioToMidiConverter::convert (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    Result result;
    const auto x = mixToMono (audio);
    result.lengthInSamples = (int) x.size();

    if (x.empty())
    {
        result.message = "Empty audio buffer";
        return result;
    }

    const auto frameSize = chooseFrameSize ((int) x.size(), sampleRate);
    const auto frames = trackPitch (x, sampleRate, frameSize);
    const auto notesOnGrid = segmentNotes (frames, sampleRate);
    const auto duration = (double) x.size() / sampleRate;
    const auto maybePercussive = duration >= 0.1 && countLevelOnsets (x) / duration > 3.0;
    const auto onsets = maybePercussive ? detectOnsets (x.data(), (int) x.size(), sampleRate) : std::vector<Onset>();

    if (! maybePercussive || soundsMelodic (x, sampleRate, frames, notesOnGrid, onsets, frameSize))
    {
        result.mode = melodic;
        result.notes = placeOnAttacks (x, sampleRate, frameSize, frames, notesOnGrid);
    }
    else
    {
        result.mode = percussive;
        result.notes = drumNotes (onsets, sampleRate);
    }

    result.success = ! result.notes.empty();

    if (! result.success)
        result.message = "No notes detected in audio";

    return result;
}

std::vector<float> AudioToMidiConverter::mixToMono (const juce::AudioBuffer<float>& audio)
{
    const auto numChannels = audio.getNumChannels();
    std::vector<float> mono (numChannels > 0 ? (size_t) audio.getNumSamples() : 0, 0.0f);

    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::addWithMultiply (mono.data(), audio.getReadPointer (channel),
                                                      1.0f / (float) numChannels, (int) mono.size());

    return mono;
}

float AudioToMidiConverter::rms (const float* samples, int numSamples)
{
    return std::sqrt (energy (samples, numSamples) / (float) numSamples);
}

float AudioToMidiConverter::energy (const float* y, int numSamples)
{
    auto sum = 0.0;

    for (int i = 0; i < numSamples; ++i)
        sum += (double) y[i] * y[i];

    return (float) sum;
}

// A sharp attack raises the level over two overlapping frames: only the first rise counts.
int AudioToMidiConverter::countLevelOnsets (const std::vector<float>& x)
{
    constexpr int frameSize = 512;
    constexpr int hop = 256;
    auto previous = 0.0f;
    auto wasRising = false;
    int count = 0;

    for (size_t start = 0; start + frameSize <= x.size(); start += hop)
    {
        const auto level = rms (x.data() + start, frameSize);
        const auto rising = level > 0.01f && level - previous > 0.05f;

        if (rising && ! wasRising)
            ++count;

        wasRising = rising;
        previous = level;
    }

    return count;
}

// Three periods of 50 Hz where that is longer than the fixed 2048 samples.
int AudioToMidiConverter::chooseFrameSize (int numSamples, double sampleRate)
{
    const auto periodOf50Hz = (int) (sampleRate / 50.0);
    const auto size = juce::jmin (periodOf50Hz > 682 ? 3 * periodOf50Hz : 2048, numSamples);
    return size - size % 2;
}

// Audio with frequent level rises is still melodic when enough of its loud frames carry a
// pitch and most of its onsets bring a pitch: a new note, or a fresh attack of the pitch that
// follows. Hits that carry none (hi-hats, snares) make up much of any drum part, while a voice
// brings a pitch with each onset. Audio without a loud frame has nothing to call it percussive
// for.
bool AudioToMidiConverter::soundsMelodic (const std::vector<float>& x, double sampleRate,
                                          const std::vector<PitchFrame>& frames, const std::vector<MidiNote>& notesOnGrid,
                                          const std::vector<Onset>& onsets, int frameSize)
{
    int loud = 0;
    int voiced = 0;

    for (const auto& frame : frames)
    {
        if (frame.levelDb < silenceDb)
            continue;

        ++loud;

        if (frame.confidence > 0.4f && frame.frequency > 0.0f)
            ++voiced;
    }

    if (loud == 0 || onsets.empty())
        return true;

    // A note on the frame grid opens up to a frame before its attack.
    const auto startsNote = [&] (const Onset& onset)
    {
        return std::any_of (notesOnGrid.begin(), notesOnGrid.end(), [&] (const MidiNote& note)
                            { return note.start >= onset.position - frameSize && note.start <= onset.position + frameSize / 2; });
    };

    // The first frame that starts at the onset gives the pitch heard after it.
    const auto attacksPitch = [&] (size_t index)
    {
        const auto position = onsets[index].position;
        const auto frame = std::find_if (frames.begin(), frames.end(), [&] (const PitchFrame& f) { return f.start >= position; });

        if (frame == frames.end() || frame->frequency <= 0.0f || frame->confidence <= 0.4f)
            return false;

        const auto next = index + 1 < onsets.size() ? onsets[index + 1].position : (int) x.size();
        return renewsPitch (x.data(), (int) x.size(), position, next - position, sampleRate, frame->frequency);
    };

    int pitchedOnsets = 0;

    for (size_t i = 0; i < onsets.size(); ++i)
        if (startsNote (onsets[i]) || attacksPitch (i))
            ++pitchedOnsets;

    return (double) voiced / loud >= 0.3 && (double) pitchedOnsets / (double) onsets.size() >= pitchedOnsetShare;
}
