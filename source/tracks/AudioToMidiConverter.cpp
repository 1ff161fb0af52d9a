#include "tracks/AudioToMidiConverter.h"

#include <juce_dsp/juce_dsp.h>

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

    if (isMelodic (x, sampleRate, frameSize))
    {
        result.mode = melodic;
        result.notes = convertMelodic (x, sampleRate, frameSize);
    }
    else
    {
        result.mode = percussive;
        result.notes = convertPercussive (x, sampleRate);
    }

    result.success = ! result.notes.empty();

    if (! result.success)
        result.message = "No notes detected in audio";

    return result;
}

float AudioToMidiConverter::yinDetectPitch (const float* samples, int numSamples, double sampleRate, float& confidence)
{
    confidence = 0.0f;
    const auto window = numSamples / 2;
    const auto maxLag = juce::jmin (window, (int) (sampleRate / 50.0));
    const auto minLag = juce::jmax (2, (int) (sampleRate / 1500.0));

    if (minLag >= maxLag)
        return 0.0f;

    const auto difference = normalisedDifference (samples, window, maxLag);
    auto lag = firstDipBelowThreshold (difference, minLag, maxLag);

    if (lag < 0)
    {
        lag = deepestLag (difference, minLag, maxLag);

        if (difference[(size_t) lag] > 0.5f)
            return 0.0f;
    }

    const auto refinedLag = refineLag (difference, lag, maxLag);

    if (refinedLag < 1.0 || repeatsWithinShorterPeriod (difference, lag, minLag))
        return 0.0f;

    confidence = 1.0f - difference[(size_t) lag];
    return (float) (sampleRate / refinedLag);
}

// A tone above the range also repeats at multiples of its period that lie inside the range:
// without this test it would be reported one or more octaves down.
bool AudioToMidiConverter::repeatsWithinShorterPeriod (const std::vector<float>& difference, int lag, int minLag)
{
    for (int divisor = 2; lag / divisor >= 1; ++divisor)
        for (const auto period : { lag / divisor, (lag + divisor - 1) / divisor })
            if (period >= 1 && period < minLag && difference[(size_t) period] < dipThreshold)
                return true;

    return false;
}

std::vector<MidiNote> AudioToMidiConverter::segmentNotes (const std::vector<PitchFrame>& frames, double sampleRate)
{
    struct OpenNote
    {
        int start;
        double pitchSum;
        int numFrames;
        float loudestDb;

        double meanPitch() const { return pitchSum / numFrames; }
    };

    const auto minimumLength = (int) (sampleRate * 50.0 / 1000.0);
    std::vector<MidiNote> notes;
    std::optional<OpenNote> open;

    const auto close = [&] (int end)
    {
        if (open.has_value() && end - open->start >= minimumLength)
            notes.push_back ({ juce::jlimit (0, 127, (int) std::round (open->meanPitch())),
                               juce::jlimit (0.05f, 1.0f, (open->loudestDb + 40.0f) / 34.0f),
                               open->start,
                               end - open->start });

        open.reset();
    };

    for (const auto& frame : frames)
    {
        const auto pitch = voicedMidiPitch (frame);

        if (! pitch.has_value())
        {
            close (frame.start);
            continue;
        }

        if (open.has_value() && std::abs (*pitch - open->meanPitch()) > 0.8)
            close (frame.start);

        if (! open.has_value())
        {
            open = OpenNote { frame.start, *pitch, 1, frame.levelDb };
            continue;
        }

        open->pitchSum += *pitch;
        ++open->numFrames;
        open->loudestDb = juce::jmax (open->loudestDb, frame.levelDb);
    }

    if (! frames.empty())
        close (frames.back().start + melodicHop);

    return notes;
}

std::vector<AudioToMidiConverter::Onset> AudioToMidiConverter::detectOnsets (const float* samples, int numSamples,
                                                                            double sampleRate)
{
    if (numSamples < onsetFrameSize)
        return {};

    auto strengths = onsetStrengths (samples, numSamples);
    const auto numFrames = (int) strengths.size();
    const auto largest = *std::max_element (strengths.begin(), strengths.end());

    if (numFrames < 3 || largest < 1.0e-10f)
        return {};

    for (auto& strength : strengths)
        strength /= largest;

    const auto halfWidth = juce::jmax (3, (int) (sampleRate / onsetHop * 0.1));
    const auto minimumGap = (int) (sampleRate * 0.03);
    std::vector<Onset> onsets;

    for (int i = 1; i < numFrames - 1; ++i)
    {
        const auto strength = strengths[(size_t) i];
        const auto isPeak = strength > strengths[(size_t) i - 1] && strength >= strengths[(size_t) i + 1];

        if (! isPeak || strength < localMedian (strengths, i, halfWidth) + 0.3f)
            continue;

        const auto position = i * onsetHop;

        if (! onsets.empty() && position - onsets.back().position < minimumGap)
            continue;

        const auto segmentLength = juce::jmin (onsetFrameSize, numSamples - position);
        onsets.push_back ({ position, strength, classifyHit (samples + position, segmentLength, sampleRate) });
    }

    return onsets;
}

// Weighs the periodic energy of periods of 50 to 200 Hz (low) and 200 to 2000 Hz (mid) against
// the share of the energy that comes with a high zero-crossing rate (noise).
int AudioToMidiConverter::classifyHit (const float* segment, int numSamples, double sampleRate)
{
    if (numSamples < 65)
        return snare;

    const auto half = numSamples / 2;
    const auto midFirstLag = juce::jmax (1, (int) (sampleRate / 2000.0));
    const auto midLastLag = juce::jmin (half, (int) (sampleRate / 200.0));
    const auto low = positiveAutocorrelationSum (segment, half, juce::jmax (1, (int) (sampleRate / 200.0)),
                                                 juce::jmin (half, (int) (sampleRate / 50.0)));
    const auto mid = positiveAutocorrelationSum (segment, half, midFirstLag, midLastLag);
    const auto noise = (float) countSignChanges (segment, numSamples) / (float) numSamples * energy (segment, numSamples);
    const auto total = low + mid + noise;

    if (total < 1.0e-10f)
        return snare;

    if (low / total > 0.5f)
        return bassDrum;

    if (noise / total > 0.5f)
        return energy (segment + half, numSamples - half) > 0.3f * energy (segment, half) ? openHiHat : closedHiHat;

    if (mid / total <= 0.5f || noise / total > 0.2f)
        return snare;

    return tomByPitch (sampleRate / strongestLag (segment, half, midFirstLag, midLastLag));
}

std::vector<float> AudioToMidiConverter::normalisedDifference (const float* samples, int window, int maxLag)
{
    std::vector<float> difference ((size_t) maxLag + 1, 1.0f);
    double runningSum = 0.0;

    for (int lag = 1; lag <= maxLag; ++lag)
    {
        double sum = 0.0;

        for (int j = 0; j < window; ++j)
        {
            const auto delta = (double) samples[j] - (double) samples[j + lag];
            sum += delta * delta;
        }

        runningSum += sum;
        difference[(size_t) lag] = runningSum < 1.0e-10 ? 1.0f : (float) (sum * lag / runningSum);
    }

    return difference;
}

int AudioToMidiConverter::firstDipBelowThreshold (const std::vector<float>& difference, int minLag, int maxLag)
{
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        if (difference[(size_t) lag] >= dipThreshold)
            continue;

        while (lag < maxLag && difference[(size_t) lag + 1] < difference[(size_t) lag])
            ++lag;

        return lag;
    }

    return -1;
}

int AudioToMidiConverter::deepestLag (const std::vector<float>& difference, int minLag, int maxLag)
{
    const auto first = difference.begin() + minLag;
    return minLag + (int) (std::min_element (first, difference.begin() + maxLag + 1) - first);
}

// The vertex of the parabola through the neighbours gives the lag between samples.
double AudioToMidiConverter::refineLag (const std::vector<float>& difference, int lag, int maxLag)
{
    if (lag <= 0 || lag >= maxLag)
        return lag;

    const double before = difference[(size_t) lag - 1];
    const double at = difference[(size_t) lag];
    const double after = difference[(size_t) lag + 1];
    const auto curvature = before - 2.0 * at + after;

    if (std::abs (2.0 * curvature) <= 1.0e-10)
        return lag;

    return lag + (before - after) / (2.0 * curvature);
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

int AudioToMidiConverter::countLevelOnsets (const std::vector<float>& x)
{
    constexpr int frameSize = 512;
    constexpr int hop = 256;
    auto previous = 0.0f;
    int count = 0;

    for (size_t start = 0; start + frameSize <= x.size(); start += hop)
    {
        const auto level = rms (x.data() + start, frameSize);

        if (level > 0.01f && level - previous > 0.05f)
            ++count;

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

// Melodic unless the audio has more than three level onsets a second and few of a handful of
// evenly spread frames carry a pitch.
bool AudioToMidiConverter::isMelodic (const std::vector<float>& x, double sampleRate, int frameSize)
{
    const auto numSamples = (int) x.size();
    const auto duration = numSamples / sampleRate;

    if (duration < 0.1 || countLevelOnsets (x) / duration <= 3.0)
        return true;

    const auto hop = juce::jmax (numSamples / 8, frameSize);
    int analysed = 0;
    int voiced = 0;

    for (int start = 0; frameSize >= 2 && start + frameSize <= numSamples && analysed < 8; start += hop)
    {
        const auto level = rms (x.data() + start, frameSize);

        if (level < 1.0e-10f || 20.0f * std::log10 (level) < silenceDb)
            continue;

        ++analysed;
        auto confidence = 0.0f;
        const auto frequency = yinDetectPitch (x.data() + start, frameSize, sampleRate, confidence);

        if (confidence > 0.4f && frequency > 0.0f)
            ++voiced;
    }

    return analysed > 0 && (double) voiced / analysed >= 0.3;
}

std::vector<MidiNote> AudioToMidiConverter::convertMelodic (const std::vector<float>& x, double sampleRate,
                                                            int frameSize)
{
    return segmentNotes (trackPitch (x, sampleRate, frameSize), sampleRate);
}

std::vector<AudioToMidiConverter::PitchFrame> AudioToMidiConverter::trackPitch (const std::vector<float>& x,
                                                                               double sampleRate, int frameSize)
{
    std::vector<PitchFrame> frames;

    for (size_t start = 0; start + (size_t) frameSize <= x.size(); start += melodicHop)
    {
        PitchFrame frame;
        frame.start = (int) start;
        const auto level = frameSize < 2 ? 0.0f : rms (x.data() + start, frameSize);
        frame.levelDb = level < 1.0e-10f ? -100.0f : 20.0f * std::log10 (level);

        if (frame.levelDb > silenceDb)
            frame.frequency = yinDetectPitch (x.data() + start, frameSize, sampleRate, frame.confidence);

        frames.push_back (frame);
    }

    return frames;
}

std::optional<double> AudioToMidiConverter::voicedMidiPitch (const PitchFrame& frame)
{
    if (frame.levelDb <= silenceDb || frame.frequency <= 0.0f || frame.confidence <= 0.3f)
        return std::nullopt;

    const auto pitch = 12.0 * std::log2 (frame.frequency / 440.0) + 69.0;

    if (pitch < 0.0 || pitch > 127.0)
        return std::nullopt;

    return pitch;
}

std::vector<MidiNote> AudioToMidiConverter::convertPercussive (const std::vector<float>& x, double sampleRate)
{
    const auto noteLength = (int) (sampleRate * 80.0 / 1000.0);
    std::vector<MidiNote> notes;

    for (const auto& onset : detectOnsets (x.data(), (int) x.size(), sampleRate))
        notes.push_back ({ onset.noteNumber, juce::jlimit (0.1f, 1.0f, onset.strength), onset.position, noteLength });

    return notes;
}

// The rectified rise of the Hann-windowed frame energy from one frame to the next.
std::vector<float> AudioToMidiConverter::onsetStrengths (const float* samples, int numSamples)
{
    std::vector<float> window ((size_t) onsetFrameSize);
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), window.size(),
                                                              juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<float> strengths;
    auto previousEnergy = 0.0;

    for (int start = 0; start + onsetFrameSize <= numSamples; start += onsetHop)
    {
        auto frameEnergy = 0.0;

        for (int i = 0; i < onsetFrameSize; ++i)
        {
            const auto windowed = (double) samples[start + i] * window[(size_t) i];
            frameEnergy += windowed * windowed;
        }

        strengths.push_back ((float) juce::jmax (0.0, frameEnergy - previousEnergy));
        previousEnergy = frameEnergy;
    }

    return strengths;
}

float AudioToMidiConverter::localMedian (const std::vector<float>& strengths, int centre, int halfWidth)
{
    const auto first = strengths.begin() + juce::jmax (0, centre - halfWidth);
    const auto last = strengths.begin() + juce::jmin ((int) strengths.size(), centre + halfWidth + 1);
    std::vector<float> neighbourhood (first, last);
    const auto middle = neighbourhood.begin() + (std::ptrdiff_t) (neighbourhood.size() / 2);
    std::nth_element (neighbourhood.begin(), middle, neighbourhood.end());
    return *middle;
}

float AudioToMidiConverter::autocorrelation (const float* y, int halfLength, int lag)
{
    auto sum = 0.0;

    for (int j = 0; j < halfLength; ++j)
        sum += (double) y[j] * y[j + lag];

    return (float) sum;
}

float AudioToMidiConverter::positiveAutocorrelationSum (const float* y, int halfLength, int firstLag, int lastLag)
{
    auto sum = 0.0f;

    for (int lag = firstLag; lag <= lastLag; ++lag)
        sum += juce::jmax (0.0f, autocorrelation (y, halfLength, lag));

    return sum;
}

// The first lag with the largest positive autocorrelation, or the first lag when none is positive.
int AudioToMidiConverter::strongestLag (const float* y, int halfLength, int firstLag, int lastLag)
{
    auto bestLag = firstLag;
    auto bestValue = 0.0f;

    for (int lag = firstLag; lag <= lastLag; ++lag)
    {
        const auto value = autocorrelation (y, halfLength, lag);

        if (value > bestValue)
        {
            bestLag = lag;
            bestValue = value;
        }
    }

    return bestLag;
}

int AudioToMidiConverter::countSignChanges (const float* y, int numSamples)
{
    int count = 0;

    for (int i = 1; i < numSamples; ++i)
        if ((y[i - 1] > 0.0f) != (y[i] > 0.0f))
            ++count;

    return count;
}

float AudioToMidiConverter::energy (const float* y, int numSamples)
{
    auto sum = 0.0;

    for (int i = 0; i < numSamples; ++i)
        sum += (double) y[i] * y[i];

    return (float) sum;
}

int AudioToMidiConverter::tomByPitch (double frequency)
{
    if (frequency < 300.0)
        return lowTom;

    return frequency < 600.0 ? midTom : highTom;
}
