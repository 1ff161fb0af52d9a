#include "tracks/AudioImporter.h"

#include <cmath>
#include <limits>
#include <memory>

bool AudioImporter::isAudioFile (const juce::String& path)
{
    const auto name = path.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);

    if (! name.containsChar ('.'))
        return false;

    return supportedExtensions.contains (name.fromLastOccurrenceOf (".", false, false).toLowerCase());
}

AudioImporter::ImportResult AudioImporter::loadAndPrepare (const juce::File& file, double sampleRate, int numChannels,
                                                           int length, int maxLengthInSamples)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return failure ("File does not exist: " + file.getFullPathName());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || ! hasUsableHeader (*reader))
        return failure ("Could not read audio file: " + file.getFileName());

    ImportResult result;
    result.sourceSampleRate = reader->sampleRate;
    result.sourceLengthInSamples = (int) juce::jlimit<juce::int64> (0, std::numeric_limits<int>::max(),
                                                                    reader->lengthInSamples);
    result.errorMessage = describeRefusal (*reader, sampleRate, maxLengthInSamples, file.getFileName());

    if (result.errorMessage.isNotEmpty())
        return result;

    if (! readAndPrepare (*reader, sampleRate, numChannels, length, result.buffer))
    {
        result.errorMessage = "Could not read audio file: " + file.getFileName();
        return result;
    }

    result.success = true;
    return result;
}

// Judges the header alone: nothing of the size it claims has been allocated yet.
juce::String AudioImporter::describeRefusal (const juce::AudioFormatReader& reader, double sampleRate,
                                             int maxLengthInSamples, const juce::String& fileName)
{
    const auto preparedLength = lengthAtRate (reader.lengthInSamples, reader.sampleRate, sampleRate);

    if (reader.lengthInSamples < 1 || preparedLength < 1)
        return "Audio file is empty: " + fileName;

    if (preparedLength > maxLengthInSamples || reader.lengthInSamples > std::numeric_limits<int>::max())
        return "Audio file is longer than the longest take of " + describeLengthLimit (maxLengthInSamples, sampleRate)
               + ": " + fileName;

    return {};
}

bool AudioImporter::readAndPrepare (juce::AudioFormatReader& reader, double sampleRate, int numChannels, int length,
                                    juce::AudioBuffer<float>& prepared)
{
    const auto fileLength = (int) reader.lengthInSamples;
    const auto preparedLength = (int) lengthAtRate (fileLength, reader.sampleRate, sampleRate);
    juce::AudioBuffer<float> fitted (countFittedChannels ((int) reader.numChannels, numChannels), fileLength);

    if (! readFitted (reader, fileLength, fitted))
        return false;

    if (needsResampling (reader.sampleRate, sampleRate))
        fitted = resample (fitted, reader.sampleRate, sampleRate, preparedLength);

    prepared = layOut (fitted, numChannels, length >= 1 ? length : preparedLength);
    return true;
}

AudioImporter::ImportResult AudioImporter::failure (const juce::String& message)
{
    ImportResult result;
    result.errorMessage = message;
    return result;
}

juce::String AudioImporter::describeLengthLimit (int maxLengthInSamples, double sampleRate)
{
    return juce::String (juce::roundToInt (maxLengthInSamples / sampleRate)) + " s";
}

bool AudioImporter::hasUsableHeader (const juce::AudioFormatReader& reader)
{
    return reader.sampleRate > 0.0 && reader.sampleRate <= maxFileSampleRate
           && reader.numChannels >= 1 && reader.numChannels <= (unsigned int) maxFileChannels;
}

bool AudioImporter::needsResampling (double fileRate, double sampleRate)
{
    return std::abs (fileRate - sampleRate) > 0.01;
}

juce::int64 AudioImporter::lengthAtRate (juce::int64 fileLength, double fileRate, double sampleRate)
{
    if (! needsResampling (fileRate, sampleRate))
        return fileLength;

    // nearbyint keeps the default rounding: halves go to the even neighbour.
    return (juce::int64) std::nearbyint ((double) fileLength * (sampleRate / fileRate));
}

// Channels are fitted while reading, so a file with many channels never needs a buffer of all of
// them; fitting is linear, so doing it before resampling gives the same audio.
int AudioImporter::countFittedChannels (int fileChannels, int numChannels)
{
    if (fileChannels == 1 || numChannels == 1)
        return 1;

    return juce::jmin (fileChannels, numChannels);
}

bool AudioImporter::readFitted (juce::AudioFormatReader& reader, int fileLength, juce::AudioBuffer<float>& fitted)
{
    const auto fileChannels = (int) reader.numChannels;
    juce::AudioBuffer<float> block (fileChannels, readBlockSize);
    fitted.clear();

    for (int start = 0; start < fileLength; start += readBlockSize)
    {
        const auto count = juce::jmin (readBlockSize, fileLength - start);

        if (! reader.read (block.getArrayOfWritePointers(), fileChannels, start, count))
            return false;

        addBlockFitted (block, count, start, fitted);
    }

    return true;
}

void AudioImporter::addBlockFitted (const juce::AudioBuffer<float>& block, int numSamples, int destStart,
                                    juce::AudioBuffer<float>& fitted)
{
    const auto blockChannels = block.getNumChannels();

    if (fitted.getNumChannels() == 1 && blockChannels > 1)
    {
        for (int channel = 0; channel < blockChannels; ++channel)
            fitted.addFrom (0, destStart, block, channel, 0, numSamples, 1.0f / (float) blockChannels);

        return;
    }

    for (int channel = 0; channel < fitted.getNumChannels(); ++channel)
        fitted.copyFrom (channel, destStart, block, channel, 0, numSamples);
}

juce::AudioBuffer<float> AudioImporter::resample (const juce::AudioBuffer<float>& source, double fileRate,
                                                  double sampleRate, int newLength)
{
    juce::AudioBuffer<float> resampled (source.getNumChannels(), newLength);

    for (int channel = 0; channel < source.getNumChannels(); ++channel)
    {
        juce::LagrangeInterpolator interpolator;
        // Rounding the length up can ask for one sample past the end: the interpolator reads zeros there.
        interpolator.process (fileRate / sampleRate, source.getReadPointer (channel),
                              resampled.getWritePointer (channel), newLength, source.getNumSamples(), 0);
    }

    return resampled;
}

// A single fitted channel feeds every output channel; otherwise channel i feeds channel i and
// further output channels stay silent. Beyond the audio the output is silent.
juce::AudioBuffer<float> AudioImporter::layOut (const juce::AudioBuffer<float>& fitted, int numChannels,
                                                int outputLength)
{
    juce::AudioBuffer<float> output (numChannels, outputLength);
    output.clear();
    const auto numSamples = juce::jmin (fitted.getNumSamples(), outputLength);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto source = fitted.getNumChannels() == 1 ? 0 : channel;

        if (source < fitted.getNumChannels())
            output.copyFrom (channel, 0, fitted, source, 0, numSamples);
    }

    return output;
}
