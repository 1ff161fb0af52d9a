#include "project/LayerFileReader.h"

#include "tracks/AudioImporter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

LayerFileReader::Result LayerFileReader::read (const juce::File& file, double sampleRate, int numChannels,
                                               int maxSamples)
{
    if (file.isSymbolicLink() || ! file.existsAsFile())
        return { {}, "missing" };

    if (maxSamples < 1 || sampleRate <= 0.0 || numChannels < 1)
        return { {}, "the audio engine is not prepared" };

    if (auto error = checkHeader (file); error.isNotEmpty())
        return { {}, error };

    // The header is known to fit the file, so reading it whole is bounded by the file's size.
    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    const auto atEngineRate = (juce::int64) std::ceil ((double) reader->lengthInSamples * sampleRate / reader->sampleRate);
    const auto length = (int) juce::jmin<juce::int64> (atEngineRate, maxSamples);
    auto loaded = AudioImporter::loadAndPrepare (file, sampleRate, numChannels, length,
                                                 (int) juce::jmin<juce::int64> (atEngineRate + 1, 0x7fffffff));

    if (! loaded.success)
        return { {}, loaded.errorMessage };

    return { std::move (loaded.buffer), {} };
}

// A WAV header may claim any length; one that claims more audio than the file holds is refused
// before anything of that size is allocated.
juce::String LayerFileReader::checkHeader (const juce::File& file)
{
    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return "not a WAV file";

    if (reader->numChannels < 1 || reader->numChannels > 64 || ! (reader->sampleRate >= 1000.0 && reader->sampleRate <= 768000.0))
        return "unusable WAV header";

    const auto bytesPerSample = juce::jmax (1, (int) reader->bitsPerSample / 8);
    const auto claimed = reader->lengthInSamples * (juce::int64) reader->numChannels * bytesPerSample;

    if (reader->lengthInSamples < 1)
        return "empty";

    if (claimed > file.getSize() + headerAllowance)
        return "shorter than its header says";

    return {};
}
