#pragma once

// Writing rendered audio to a file and reading what a command-line tool prints for it, for
// measuring the conversion against other programs.

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace AudioFileTools
{
    // Writes mono samples as a WAV file of `bitsPerSample` bits; returns false when it cannot.
    bool writeMonoWav (const juce::File& file, const std::vector<float>& samples, double sampleRate, int bitsPerSample);

    // Runs `program -i input` and returns the rows of whitespace-separated numbers it prints.
    std::vector<std::vector<double>> numbersFrom (const juce::String& program, const juce::File& input);
}
