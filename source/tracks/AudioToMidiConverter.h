#pragma once

#include "tracks/MidiNote.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <optional>
#include <vector>

// Turns audio into MIDI notes: a single pitched voice into melodic notes, anything else into
// General MIDI drum hits. Keeps no state.
class AudioToMidiConverter
{
public:
    enum Mode
    {
        notAnalysed = 0,
        melodic = 1,
        percussive = 2
    };

    struct PitchFrame
    {
        float frequency = 0.0f; // Hz; 0 when unvoiced
        float confidence = 0.0f;
        float levelDb = 0.0f;
        int start = 0;
    };

    struct Onset
    {
        int position = 0;
        float strength = 0.0f; // 0 to 1
        int noteNumber = 0;
    };

    struct Result
    {
        std::vector<MidiNote> notes;
        int lengthInSamples = 0;
        bool success = false;  // at least one note
        juce::String message;  // shown when there is nothing to add
        int mode = notAnalysed;
    };

    // Analyses the mean of the buffer's channels.
    static Result convert (const juce::AudioBuffer<float>& audio, double sampleRate);

    // Returns the frequency in Hz, or 0 when no pitch between 40 and 1500 Hz is found.
    static float yinDetectPitch (const float* samples, int numSamples, double sampleRate, float& confidence);

    // Notes on the frame grid: a note opens at the start of its first voiced frame.
    static std::vector<MidiNote> segmentNotes (const std::vector<PitchFrame>& frames, double sampleRate);

    // Hits at the sample where their energy rises, each classified as a drum note.
    static std::vector<Onset> detectOnsets (const float* samples, int numSamples, double sampleRate);

    // Classifies the hit at `position` from what the `length` samples from there add to the
    // spectrum of the same length before it.
    static int classifyHit (const float* samples, int numSamples, int position, int length, double sampleRate);

    // General MIDI drum notes.
    static constexpr int bassDrum = 36;
    static constexpr int snare = 38;
    static constexpr int closedHiHat = 42;
    static constexpr int lowTom = 45;
    static constexpr int openHiHat = 46;
    static constexpr int midTom = 47;
    static constexpr int highTom = 48;

private:
    static constexpr float silenceDb = -40.0f;
    // The low E of a bass guitar, 41 Hz, with a little room below it.
    static constexpr double lowestPitchHz = 40.0;
    // The top of a violin's, a flute's or a piano's melodic range, C7, with a little room above.
    static constexpr double highestTrackedPitchHz = 2400.0;
    // A normalised difference below this marks a period.
    static constexpr float dipThreshold = 0.15f;
    static constexpr int melodicHop = 512;
    static constexpr int onsetFrameOrder = 10;
    static constexpr int onsetFrameSize = 1 << onsetFrameOrder;
    static constexpr int onsetHop = 256;
    // Of the onsets of a drum part, at least this share are hi-hats, and never just one: a
    // sparse part hides most of its hats under kicks and snares (it keeps a fifth or more),
    // while a voice gives at most a stray one and a plucked line in a hall one in ten.
    static constexpr double percussiveHatShare = 0.15;
    static constexpr int leastPercussiveHats = 2;
    // Without hi-hats, audio is percussive when fewer than these shares of its onsets and of
    // its loud frames carry a pitch.
    static constexpr double unpitchedOnsetShare = 0.5;
    static constexpr double unpitchedFrameShare = 0.7;
    // Notes more than this far under the file's median note are background.
    static constexpr float backgroundDepthDb = 12.0f;
    // Audio with fewer onsets a second than this is melodic without a closer look.
    static constexpr double minimumOnsetRate = 1.5;

    // Pitch detection (AudioToMidiConverterPitch.cpp)
    static float detectPitchUpTo (const float* samples, int numSamples, double sampleRate, double highestHz,
                                  float& confidence);
    static std::vector<float> normalisedDifference (const float* samples, int window, int maxLag);
    static int firstDipBelowThreshold (const std::vector<float>& difference, int minLag, int maxLag);
    static int deepestLag (const std::vector<float>& difference, int minLag, int maxLag);
    static double refineLag (const std::vector<float>& difference, int lag, int maxLag);
    static int shortestRepeatingPeriod (const std::vector<float>& difference, int lag, int minLag, int maxLag);
    static bool repeatsWithinShorterPeriod (const std::vector<float>& difference, int lag, int minLag);
    static std::vector<PitchFrame> trackPitch (const std::vector<float>& x, double sampleRate, int frameSize);
    static std::optional<double> voicedMidiPitch (const PitchFrame& frame);

    // Mode decision and shared helpers (AudioToMidiConverter.cpp)
    static std::vector<float> mixToMono (const juce::AudioBuffer<float>& audio);
    static float rms (const float* samples, int numSamples);
    static float energy (const float* y, int numSamples);
    static float normaliseToFullScale (std::vector<float>& x);
    static std::vector<PitchFrame> withoutGlides (std::vector<PitchFrame> frames, double sampleRate);
    static float loudestLevelDb (const std::vector<PitchFrame>& frames);
    static float loudestFrameDbIn (const MidiNote& note, const std::vector<PitchFrame>& frames, int frameSize);
    static std::vector<MidiNote> withoutBackground (std::vector<MidiNote> notes, const std::vector<PitchFrame>& frames,
                                                    int frameSize);
    static std::vector<MidiNote> withoutSoftGapNotes (std::vector<MidiNote> notes, const std::vector<float>& x,
                                                      double sampleRate);
    static float medianLevelDbIn (const std::vector<float>& x, int from, int length, double sampleRate);
    static std::vector<MidiNote> withRecordedVelocities (std::vector<MidiNote> notes, const std::vector<PitchFrame>& frames,
                                                         int frameSize, float gainDb);
    static int chooseFrameSize (int numSamples, double sampleRate);
    static bool soundsMelodic (const std::vector<float>& x, double sampleRate, const std::vector<PitchFrame>& frames,
                               const std::vector<MidiNote>& notesOnGrid, const std::vector<Onset>& onsets,
                               int frameSize);

    // Melodic notes placed on the audio (AudioToMidiConverterMelodic.cpp)
    static std::vector<MidiNote> placeOnAttacks (const std::vector<float>& x, double sampleRate, int frameSize,
                                                 const std::vector<PitchFrame>& frames,
                                                 std::vector<MidiNote> notesOnGrid);
    static std::vector<MidiNote> splitRestruckNotes (const std::vector<float>& x, double sampleRate,
                                                     const std::vector<PitchFrame>& frames,
                                                     const std::vector<MidiNote>& notes);

    static std::vector<MidiNote> withoutUnstruckBreaks (std::vector<MidiNote> notes, const std::vector<float>& x,
                                                        const std::vector<Onset>& onsets, double sampleRate);
    static std::vector<MidiNote> withoutSubharmonicLeadIns (const std::vector<MidiNote>& notes,
                                                            const std::function<bool (const MidiNote&, const MidiNote&)>& dipsAt,
                                                            int touching, double sampleRate);

    // Drum hits (AudioToMidiConverterPercussive.cpp; the ghost strokes in AudioToMidiConverterGhostStrokes.cpp)
    static std::vector<MidiNote> drumNotes (const std::vector<Onset>& onsets, double sampleRate);
    static std::vector<Onset> withGhostStrokes (const float* samples, int numSamples, double sampleRate,
                                                std::vector<Onset> onsets);
    static std::vector<float> onsetStrengths (const float* samples, int numSamples);
    static float localMedian (const std::vector<float>& strengths, int centre, int halfWidth);
    static bool renewsPitch (const float* samples, int numSamples, int position, int length, double sampleRate,
                             double frequency);
};
