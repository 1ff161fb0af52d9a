#pragma once

// Synthesised recordings with their truth known to the sample, for judging the audio-to-MIDI
// conversion: sung-like lines, whistles, bass and plucked lines, slow strings, melodies over
// pads, saw leads, chords, drum kits in rooms and over bass lines, and a few hard cases. Every
// piece comes from a seed, so a set is the same on every run and other seeds give held-out sets.

#include <juce_core/juce_core.h>

#include <vector>

namespace AudioToMidiMaterial
{
    enum class Kind
    {
        melodic,    // one voice: every note scored
        chords,     // melodic by mode, notes not scored
        percussive, // drum strokes scored
        hard        // no mode asked for; every note found counts as extra
    };

    struct TrueNote
    {
        int pitch = 0;
        int start = 0; // where the note's envelope starts
        int length = 0;
    };

    // One stroke per moment: instruments that strike together (within a few ms) make one
    // stroke, a flam's grace note is part of its main stroke.
    struct TrueStroke
    {
        int start = 0;
        int note = 0;        // General MIDI drum note of the loudest instrument
        bool single = false; // one instrument alone, none other within 50 ms
    };

    struct Piece
    {
        juce::String name;
        juce::String family; // what kind of material, for the per-family rows
        Kind kind = Kind::melodic;
        double sampleRate = 44100.0;
        std::vector<float> samples;
        std::vector<TrueNote> notes;
        std::vector<TrueStroke> strokes;
    };

    // The whole set for one seed: about forty pieces of 3 to 10 s.
    std::vector<Piece> makeSet (unsigned int seed);

    // Single pieces, for tests. `peakDb` is the peak level the piece is scaled to.
    Piece sungLine (unsigned int seed, double sampleRate, double peakDb, bool legato, bool repeatedPitches);
    Piece bassLine (unsigned int seed, double sampleRate, double peakDb, int lowestPitch);
    Piece pluckedLine (unsigned int seed, double sampleRate, double peakDb, double reverbSeconds);
    Piece stringsLine (unsigned int seed, double sampleRate, double peakDb);
    Piece melodyOverPad (unsigned int seed, double sampleRate, double peakDb);
    Piece sawLead (unsigned int seed, double sampleRate, double peakDb, double bpm);
    Piece whistle (unsigned int seed, double sampleRate, double peakDb);
    Piece chords (unsigned int seed, double sampleRate, double peakDb, int numChords = 8);

    enum class Room
    {
        dry,
        room,
        hall
    };

    Piece drumLoop (unsigned int seed, double sampleRate, double peakDb, double bpm, Room room, bool withBass,
                    int bars = 2);

    Piece clickInSilence (double sampleRate);
    Piece whiteNoise (unsigned int seed, double sampleRate);
    Piece sineSweep (double sampleRate, double fromHz, double toHz, double seconds);

    // The same piece at another peak level.
    Piece atPeak (const Piece& piece, double peakDb);

    // The piece cut short where its last note or stroke that starts within `seconds` begins,
    // with the truth that still sounds in full.
    Piece excerpt (const Piece& piece, double seconds);
}
