#include "tracks/AudioToMidiConverter.h"

#include <algorithm>
#include <cmath>

AudioToMidiConverter::Result AudioToMidiConverter::convert (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    Result result;
    auto x = mixToMono (audio);
    result.lengthInSamples = (int) x.size();

    if (x.empty())
    {
        result.message = "Empty audio buffer";
        return result;
    }

    // Everything is analysed at one peak level, so that the same playing gives the same notes
    // however loud it was recorded; only the velocities and the silence of a file that is
    // quiet throughout go by the level as recorded.
    const auto gainDb = normaliseToFullScale (x);
    const auto frameSize = chooseFrameSize ((int) x.size(), sampleRate);
    const auto frames = trackPitch (x, sampleRate, frameSize);
    const auto duration = (double) x.size() / sampleRate;
    const auto onsets = duration >= 0.1 && loudestLevelDb (frames) - gainDb > silenceDb
                            ? detectOnsets (x.data(), (int) x.size(), sampleRate)
                            : std::vector<Onset>();
    const auto notesOnGrid = segmentNotes (withoutGlides (frames, sampleRate), sampleRate);

    if (onsets.size() <= minimumOnsetRate * duration
        || soundsMelodic (x, sampleRate, frames, notesOnGrid, onsets, frameSize))
    {
        result.mode = melodic;

        if (loudestLevelDb (frames) - gainDb > silenceDb)
        {
            const auto placed = placeOnAttacks (x, sampleRate, frameSize, frames, notesOnGrid);
            const auto split = withoutUnstruckBreaks (splitRestruckNotes (x, sampleRate, frames, placed), x, onsets, sampleRate);
            const auto played = withoutSoftGapNotes (withoutBackground (split, frames, frameSize), x, sampleRate);
            result.notes = withRecordedVelocities (played, frames, frameSize, gainDb);
        }
    }
    else
    {
        result.mode = percussive;
        result.notes = drumNotes (withGhostStrokes (x.data(), (int) x.size(), sampleRate, onsets), sampleRate);
    }

    result.success = ! result.notes.empty();

    if (! result.success)
        result.message = "No notes detected in audio";

    return result;
}

// A pitch that keeps moving one way for a quarter of a second over three semitones and more is
// a glide or a sweep, not a run of notes: its frames count as unvoiced. Slides, scoops and
// vibrato turn within that time.
std::vector<AudioToMidiConverter::PitchFrame> AudioToMidiConverter::withoutGlides (std::vector<PitchFrame> frames,
                                                                                 double sampleRate)
{
    constexpr int reach = 2; // frames either side for the slope
    constexpr double leastSlope = 3.0; // semitones a second
    const auto hopSeconds = melodicHop / sampleRate;
    const auto numFrames = (int) frames.size();
    std::vector<std::optional<double>> pitches;

    for (const auto& frame : frames)
        pitches.push_back (voicedMidiPitch (frame));

    const auto slopeAt = [&] (int i) -> int
    {
        if (i < reach || i + reach >= numFrames || ! pitches[(size_t) i].has_value())
            return 0;

        const auto& before = pitches[(size_t) (i - reach)];
        const auto& after = pitches[(size_t) (i + reach)];

        if (! before.has_value() || ! after.has_value())
            return 0;

        const auto slope = (*after - *before) / (2 * reach * hopSeconds);
        return slope > leastSlope ? 1 : slope < -leastSlope ? -1 : 0;
    };

    for (int first = 0; first < numFrames;)
    {
        const auto direction = slopeAt (first);
        auto last = first;

        while (direction != 0 && last + 1 < numFrames && slopeAt (last + 1) == direction)
            ++last;

        const auto seconds = (last - first + 1) * hopSeconds;

        if (direction != 0 && seconds >= 0.25 && std::abs (*pitches[(size_t) last] - *pitches[(size_t) first]) >= 3.0)
            for (auto i = juce::jmax (0, first - reach); i <= juce::jmin (numFrames - 1, last + reach); ++i)
                frames[(size_t) i].confidence = 0.0f;

        first = last + 1;
    }

    return frames;
}

// Scales the samples to a peak of 1 and returns the gain in decibels (0 for silence).
float AudioToMidiConverter::normaliseToFullScale (std::vector<float>& x)
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (x.data(), (int) x.size());
    const auto peak = juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));

    if (peak < 1.0e-10f)
        return 0.0f;

    juce::FloatVectorOperations::multiply (x.data(), 1.0f / peak, (int) x.size());
    return -juce::Decibels::gainToDecibels (peak, -200.0f);
}

float AudioToMidiConverter::loudestLevelDb (const std::vector<PitchFrame>& frames)
{
    auto loudest = -100.0f;

    for (const auto& frame : frames)
        loudest = juce::jmax (loudest, frame.levelDb);

    return loudest;
}

// The level of the loudest frame centred in the note, or of the frame nearest its start.
float AudioToMidiConverter::loudestFrameDbIn (const MidiNote& note, const std::vector<PitchFrame>& frames, int frameSize)
{
    auto loudest = -100.0f;
    auto nearest = frames.end();

    for (auto frame = frames.begin(); frame != frames.end(); ++frame)
    {
        const auto centre = frame->start + frameSize / 2;

        if (centre >= note.start && centre < note.start + note.length)
            loudest = juce::jmax (loudest, frame->levelDb);

        if (nearest == frames.end() || std::abs (centre - note.start) < std::abs (nearest->start + frameSize / 2 - note.start))
            nearest = frame;
    }

    return loudest <= -100.0f && nearest != frames.end() ? nearest->levelDb : loudest;
}

// The velocity of each note from its loudest frame, at the level as recorded.
std::vector<MidiNote> AudioToMidiConverter::withRecordedVelocities (std::vector<MidiNote> notes,
                                                                     const std::vector<PitchFrame>& frames, int frameSize,
                                                                     float gainDb)
{
    for (auto& note : notes)
        note.vel = juce::jlimit (0.05f, 1.0f, (loudestFrameDbIn (note, frames, frameSize) - gainDb + 40.0f) / 34.0f);

    return notes;
}

// A note far quieter than the file's typical note is what sounds under or after the played
// line (a soft pad, a reverberation tail), not a note of it.
std::vector<MidiNote> AudioToMidiConverter::withoutBackground (std::vector<MidiNote> notes,
                                                               const std::vector<PitchFrame>& frames, int frameSize)
{
    if (notes.size() < 3)
        return notes;

    std::vector<float> levels;

    for (const auto& note : notes)
        levels.push_back (loudestFrameDbIn (note, frames, frameSize));

    auto sorted = levels;
    std::nth_element (sorted.begin(), sorted.begin() + (std::ptrdiff_t) (sorted.size() / 2), sorted.end());
    const auto floorDb = sorted[sorted.size() / 2] - backgroundDepthDb;
    std::vector<MidiNote> kept;

    for (size_t i = 0; i < notes.size(); ++i)
        if (levels[i] >= floorDb)
            kept.push_back (notes[i]);

    return kept;
}

// A note far softer than the loudest of the notes it joins without a gap is what sounds between
// them (a pad under a detached line, the ring of the note before), not a note of the line: a
// played line moves a few dB from note to note. A note's level is the median over short windows
// inside it, which the louder notes around it do not reach, or over its first 100 ms when that is
// louder: a long note that dies away is judged by its attack, a slow attack by what it grows into.
std::vector<MidiNote> AudioToMidiConverter::withoutSoftGapNotes (std::vector<MidiNote> notes, const std::vector<float>& x,
                                                                 double sampleRate)
{
    constexpr float softerDb = 14.0f;
    const auto touching = (int) (sampleRate * 0.05);
    std::vector<float> levels;

    for (const auto& note : notes)
        levels.push_back (juce::jmax (medianLevelDbIn (x, note.start, note.length, sampleRate),
                                      medianLevelDbIn (x, note.start, juce::jmin (note.length, (int) (sampleRate * 0.1)), sampleRate)));

    std::vector<MidiNote> kept;

    for (size_t first = 0; first < notes.size();)
    {
        auto last = first;

        while (last + 1 < notes.size() && notes[last + 1].start - (notes[last].start + notes[last].length) <= touching)
            ++last;

        const auto loudest = *std::max_element (levels.begin() + (std::ptrdiff_t) first, levels.begin() + (std::ptrdiff_t) last + 1);

        for (auto i = first; i <= last; ++i)
            if (first == last || levels[i] >= loudest - softerDb)
                kept.push_back (notes[i]);

        first = last + 1;
    }

    return kept;
}

// The median RMS level in dB of the 10 ms windows within `length` samples from `from`.
float AudioToMidiConverter::medianLevelDbIn (const std::vector<float>& x, int from, int length, double sampleRate)
{
    const auto window = juce::jmax (1, (int) (sampleRate * 0.01));
    const auto end = juce::jmin ((int) x.size(), from + length);
    std::vector<float> levels;

    for (auto start = juce::jmax (0, from); start + window <= end; start += window)
        levels.push_back (juce::Decibels::gainToDecibels (rms (x.data() + start, window), -100.0f));

    if (levels.empty())
        return -100.0f;

    std::nth_element (levels.begin(), levels.begin() + (std::ptrdiff_t) (levels.size() / 2), levels.end());
    return levels[levels.size() / 2];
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

// Three periods of 50 Hz where that is longer than the fixed 2048 samples.
int AudioToMidiConverter::chooseFrameSize (int numSamples, double sampleRate)
{
    const auto periodOf50Hz = (int) (sampleRate / 50.0);
    const auto size = juce::jmin (periodOf50Hz > 682 ? 3 * periodOf50Hz : 2048, numSamples);
    return size - size % 2;
}

// Audio with frequent onsets is percussive when a good share of them are hi-hats, which a drum
// part plays throughout (a bass line under it adds pitch but no hats), or when most of its
// onsets bring no pitch and most of its loud frames carry none: a voice, a bass line or a
// plucked line brings a pitch with each onset, a new note or a fresh attack of the same one.
// Audio without a loud frame has nothing to call it percussive for.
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
    int hats = 0;

    for (size_t i = 0; i < onsets.size(); ++i)
    {
        if (startsNote (onsets[i]) || attacksPitch (i))
            ++pitchedOnsets;

        if (onsets[i].noteNumber == closedHiHat || onsets[i].noteNumber == openHiHat)
            ++hats;
    }

    const auto numOnsets = (double) onsets.size();

    if (hats >= leastPercussiveHats && hats >= percussiveHatShare * numOnsets)
        return false;

    return pitchedOnsets >= unpitchedOnsetShare * numOnsets || voiced >= unpitchedFrameShare * loud;
}
