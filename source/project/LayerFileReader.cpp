#include "project/LayerFileReader.h"

#include "tracks/AudioImporter.h"

LayerFileReader::Result LayerFileReader::read (const juce::File& file, double sampleRate, int numChannels,
                                               int maxSamples)
{
    // The unpack folder never holds links of its own making: one there was put by someone else.
    if (file.isSymbolicLink())
        return { {}, "it is a link, not a file", {} };

    if (maxSamples < 1 || sampleRate <= 0.0 || numChannels < 1)
        return { {}, "the audio engine is not prepared", {} };

    // One sample more than the longest take: a take of that length saved at another rate may
    // round up by one when resampled, and is cut back to it.
    auto loaded = AudioImporter::loadAndPrepare (file, sampleRate, numChannels, -1, maxSamples + 1);

    if (! loaded.success)
        return { {}, loaded.errorMessage, {} };

    if (loaded.buffer.getNumSamples() > maxSamples)
        loaded.buffer.setSize (numChannels, maxSamples, true, false, true);

    return { std::move (loaded.buffer), {}, loaded.warningMessage };
}
