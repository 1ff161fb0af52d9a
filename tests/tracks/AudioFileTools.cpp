/*
 * Puts mono samples into a WAV file and turns the text an outside program prints about a file into
 * rows of numbers, so that a test can measure audio with another tool.
 */
#include "AudioFileTools.h"

namespace AudioFileTools
{
    bool writeMonoWav (const juce::File& file, const std::vector<float>& samples, double sampleRate, int bitsPerSample)
    {
        juce::AudioBuffer<float> buffer (1, (int) samples.size());
        buffer.copyFrom (0, 0, samples.data(), (int) samples.size());
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());

        if (stream == nullptr)
            return false;

        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate, 1, bitsPerSample, {}, 0));

        if (writer == nullptr)
            return false;

        // A writer that was created owns the stream and deletes it, so the pointer is given up
        // here; on the failure above it is still ours to delete.
        stream.release();
        return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    std::vector<std::vector<double>> numbersFrom (const juce::String& program, const juce::File& input)
    {
        juce::ChildProcess process;

        if (! process.start (juce::StringArray { program, "-i", input.getFullPathName() }, juce::ChildProcess::wantStdOut))
            return {};

        std::vector<std::vector<double>> rows;

        // Reading goes on until the program closes its output, so it comes before the wait below;
        // a full pipe would otherwise stall the program.
        for (const auto& line : juce::StringArray::fromLines (process.readAllProcessOutput()))
        {
            std::vector<double> row;

            for (const auto& token : juce::StringArray::fromTokens (line, " \t", {}))
                row.push_back (token.getDoubleValue());

            if (! row.empty())
                rows.push_back (row);
        }

        process.waitForProcessToFinish (60000);
        return rows;
    }
}
