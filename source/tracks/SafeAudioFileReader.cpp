/*
 * Decodes an audio file block by block through libsndfile and returns either audio at the wanted
 * rate and channel count or an error message. read opens the file and turns away bad arguments,
 * then hands the open file to a Decoding made for that one call. There run checks the header,
 * decode checks, fits and resamples each block, and finish takes the audio from the resampler and
 * spreads it over the output channels. These stages share one Result: a failing stage writes its
 * message there, and false tells the caller to stop and return it.
 */
#include "tracks/SafeAudioFileReader.h"

#include "tracks/AudioFileOpener.h"
#include "tracks/ContainerTruncationCheck.h"
#include "tracks/StreamFormatChangeCheck.h"
#include "tracks/StreamingResampler.h"

#include <sndfile.h>

#include <cmath>
#include <limits>
#include <memory>

namespace SafeAudioFileReading
{
    // Frames per read. With 64 file channels, the most a header may claim, the interleaved buffer
    // holds 4096 * 64 = 262144 floats.
    constexpr int readBlockFrames = 4096;

    struct SndfileCloser
    {
        void operator() (SNDFILE* sndfile) const { sf_close (sndfile); }
    };

    using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

    // The formats the program offers, in the encodings their files really use; the rest of
    // what libsndfile could decode stays out of reach of outside files.
    bool isOfferedFormat (int format)
    {
        // Container and encoding are masked out and checked one after the other, and both must be
        // listed: an Ogg file passes the first switch, but with Opus inside it fails the second.
        switch (format & SF_FORMAT_TYPEMASK)
        {
            case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: case SF_FORMAT_RF64: case SF_FORMAT_AIFF:
            case SF_FORMAT_FLAC: case SF_FORMAT_OGG: case SF_FORMAT_MPEG:
                break;
            default:
                return false;
        }

        switch (format & SF_FORMAT_SUBMASK)
        {
            case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_16: case SF_FORMAT_PCM_24: case SF_FORMAT_PCM_32:
            case SF_FORMAT_PCM_U8: case SF_FORMAT_FLOAT: case SF_FORMAT_DOUBLE: case SF_FORMAT_ULAW:
            case SF_FORMAT_ALAW: case SF_FORMAT_VORBIS: case SF_FORMAT_MPEG_LAYER_I: case SF_FORMAT_MPEG_LAYER_II:
            case SF_FORMAT_MPEG_LAYER_III:
                return true;
            default:
                return false;
        }
    }

    bool samplesAreSound (const float* samples, size_t count)
    {
        // The finite test is needed beside the magnitude test, because a comparison with NaN is
        // false and would let it through. A sample of exactly 64 still passes.
        for (size_t i = 0; i < count; ++i)
            if (! std::isfinite (samples[i]) || std::abs (samples[i]) > SafeAudioFileReader::maxSampleMagnitude)
                return false;

        return true;
    }

    // Channels are fitted while reading, so a file with many channels never needs a buffer of all
    // of them; fitting is linear, so doing it before resampling gives the same audio.
    int countFittedChannels (int fileChannels, int numChannels)
    {
        // Six file channels for two outputs give 2, two for four outputs give 2, and a single
        // channel on either side gives 1.
        if (fileChannels == 1 || numChannels == 1)
            return 1;

        return juce::jmin (fileChannels, numChannels);
    }

    void fitInterleaved (const float* interleaved, int numFrames, int fileChannels, juce::AudioBuffer<float>& fitted)
    {
        if (fitted.getNumChannels() == 1 && fileChannels > 1)
        {
            // Each sample is scaled before it is added, so the sum stays within the loudest input:
            // 0.5 and 1.0 in a stereo frame become 0.25 + 0.5 = 0.75.
            const auto scale = 1.0f / (float) fileChannels;
            auto* mean = fitted.getWritePointer (0);

            for (int i = 0; i < numFrames; ++i)
            {
                auto sum = 0.0f;

                for (int channel = 0; channel < fileChannels; ++channel)
                    sum += interleaved[i * fileChannels + channel] * scale;

                mean[i] = sum;
            }

            return;
        }

        // Frame i starts at i * fileChannels. File channels beyond the fitted ones are skipped
        // here, not mixed in; countFittedChannels keeps the fitted count from exceeding the
        // file's.
        for (int channel = 0; channel < fitted.getNumChannels(); ++channel)
        {
            auto* destination = fitted.getWritePointer (channel);

            for (int i = 0; i < numFrames; ++i)
                destination[i] = interleaved[i * fileChannels + channel];
        }
    }

    // One fitted channel feeds every output channel; otherwise channel i feeds channel i.
    juce::AudioBuffer<float> spreadToChannels (juce::AudioBuffer<float> fitted, int numChannels)
    {
        if (fitted.getNumChannels() == numChannels)
            return fitted;

        juce::AudioBuffer<float> spread (numChannels, fitted.getNumSamples());
        // A new AudioBuffer holds undefined samples, and outputs without a source channel are
        // never written below: two fitted channels spread to four leave outputs 2 and 3 as this
        // clear made them.
        spread.clear();

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto source = fitted.getNumChannels() == 1 ? 0 : channel;

            if (source < fitted.getNumChannels())
                spread.copyFrom (channel, 0, fitted, source, 0, fitted.getNumSamples());
        }

        return spread;
    }
}

//==============================================================================
class SafeAudioFileReader::Decoding
{
public:
    // Out-of-range arguments are pinned: no output channels becomes one, and a negative length
    // limit becomes 0. The progress callback is held by reference, so it must outlive this object.
    Decoding (const juce::File& file, double engineRate, int outputChannels, int maxLength, const Progress& progressToTell)
        : fileName (file.getFileName()), sampleRate (engineRate), numChannels (juce::jmax (1, outputChannels)),
          maxLengthInSamples (juce::jmax (0, maxLength)), progress (progressToTell)
    {
    }

    Result run (const AudioFileOpener::Opened& opened)
    {
        const auto cutShort = ContainerTruncationCheck::isCutShort (opened.get());
        SF_INFO info {};
        // SF_FALSE leaves the descriptor open when libsndfile closes its handle; it stays with the
        // opened file, and the format check in run still reads through it.
        const SafeAudioFileReading::SndfileHandle sndfile (sf_open_fd (opened.get(), SFM_READ, &info, SF_FALSE));

        // With no handle to ask, sf_error takes null and reports why the last open failed.
        if (sndfile == nullptr)
            return fail (sf_error (nullptr) == SF_ERR_MALFORMED_FILE
                             ? "Could not read audio file, it is damaged or cut short: "
                             : "Could not read audio file: ");

        if (! hasUsableHeader (info))
            return fail ("Could not read audio file: ");

        result.sourceSampleRate = (double) info.samplerate;

        if (! decode (*sndfile, info))
            return std::move (result);

        // A decoder error after some audio was read does not fail the import. It counts as a cut
        // file, like a missing tail, and ends as a warning as long as at least one output sample
        // remains.
        return finish (info, cutShort || readFewerThanPromised (info) || sf_error (sndfile.get()) != SF_ERR_NO_ERROR,
                       StreamFormatChangeCheck::changesFormat (opened.get()));
    }

private:
    static bool hasUsableHeader (const SF_INFO& info)
    {
        return SafeAudioFileReading::isOfferedFormat (info.format) && info.samplerate > 0
               && info.samplerate <= maxFileSampleRate && info.channels >= 1 && info.channels <= maxFileChannels;
    }

    bool decode (SNDFILE& sndfile, const SF_INFO& info)
    {
        const auto fileChannels = info.channels;
        const auto fileRate = (double) info.samplerate;
        juce::HeapBlock<float> interleaved ((size_t) (SafeAudioFileReading::readBlockFrames * fileChannels));
        juce::AudioBuffer<float> fitted (SafeAudioFileReading::countFittedChannels (fileChannels, numChannels),
                                         SafeAudioFileReading::readBlockFrames);
        // The header's frame count is only a hint for the resampler. It may be far too large, or
        // the largest count when unknown, so it is pinned to the range from 0 to the length limit.
        const auto promised = (int) juce::jlimit<juce::int64> (0, maxLengthInSamples,
                                                                lengthAtRate (info.frames, fileRate, sampleRate));
        resampler = std::make_unique<StreamingResampler> (fitted.getNumChannels(), fileRate, sampleRate,
                                                          SafeAudioFileReading::readBlockFrames, promised,
                                                          maxLengthInSamples);

        for (;;)
        {
            const auto got = (int) sf_readf_float (&sndfile, interleaved, SafeAudioFileReading::readBlockFrames);

            // Both the end of the file and a decoding error land here; run tells them apart
            // afterwards through sf_error and the frame count.
            if (got <= 0)
                return true;

            if (! SafeAudioFileReading::samplesAreSound (interleaved, (size_t) got * (size_t) fileChannels))
                return failed ("Audio file holds samples that are not numbers or lie far beyond full scale: ");

            // The limit is tested with this block included and before the resampler gets it, so
            // audio beyond the limit is never added. It is measured at the engine's rate: with a
            // limit of 48000 at 48 kHz, a 44.1 kHz file may hold 44100 frames.
            if (lengthAtRate (framesRead + got, fileRate, sampleRate) > maxLengthInSamples)
                return failed ("Audio file is longer than the longest take of "
                               + describeLengthLimit (maxLengthInSamples, sampleRate) + ": ");

            SafeAudioFileReading::fitInterleaved (interleaved, got, fileChannels, fitted);
            resampler->add (fitted, got);
            framesRead += got;

            // Asked only after the block is counted, so the share includes it. Returning false
            // discards what was decoded so far.
            if (progress && ! progress (shareRead (info)))
                return failed ("Import was stopped: ");
        }
    }

    double shareRead (const SF_INFO& info) const
    {
        if (info.frames <= 0 || info.frames == SF_COUNT_MAX)
            return -1.0;

        return juce::jmin (1.0, (double) framesRead / (double) info.frames);
    }

    bool readFewerThanPromised (const SF_INFO& info) const
    {
        // An unknown length comes as the largest count.
        return framesRead < info.frames && info.frames < SF_COUNT_MAX;
    }

    Result finish (const SF_INFO& info, bool cutShort, bool changesFormat)
    {
        // Computed from the frames really read, not from the header. decode has held this length
        // to the limit, which is an int, so the cast below cannot overflow.
        const auto preparedLength = lengthAtRate (framesRead, (double) info.samplerate, sampleRate);

        // Rounding can leave nothing even when a frame was read: one frame from 96 kHz to 44.1 kHz
        // gives 0.46, hence 0, and an intact file of that kind is reported as empty.
        if (preparedLength < 1)
            return fail ((framesRead == 0 && info.frames > 0) || cutShort
                             ? "Could not read audio file, it is damaged or cut short: "
                             : "Audio file is empty: ");

        result.sourceLengthInSamples = (int) framesRead;
        result.audio = SafeAudioFileReading::spreadToChannels (resampler->finish ((int) preparedLength), numChannels);

        // Only one warning fits, and a cut file takes precedence over a change of format.
        if (cutShort)
            result.warningMessage = "Audio file is cut short or damaged; only the part that could be read was imported: "
                                    + fileName;
        else if (changesFormat)
            result.warningMessage = "Audio file changes its sample rate or channel count partway; only its first part "
                                    "was imported: " + fileName;

        return std::move (result);
    }

    Result fail (const juce::String& message)
    {
        failed (message);
        return std::move (result);
    }

    // Always returns false, so that decode can report and stop in one statement. The audio is
    // emptied, while the source rate stays if the header had already been accepted.
    bool failed (const juce::String& message)
    {
        result.errorMessage = message + fileName;
        result.audio.setSize (0, 0);
        return false;
    }

    const juce::String fileName;
    const double sampleRate;
    const int numChannels;
    const int maxLengthInSamples;
    const Progress& progress;
    Result result;
    juce::int64 framesRead = 0;
    std::unique_ptr<StreamingResampler> resampler;
};

//==============================================================================
SafeAudioFileReader::Result SafeAudioFileReader::read (const juce::File& file, double sampleRate, int numChannels,
                                                       int maxLengthInSamples, const Progress& progress)
{
    const auto opened = AudioFileOpener::open (file);

    if (! opened.isOpen())
    {
        Result refused;
        refused.errorMessage = opened.getErrorMessage();
        return refused;
    }

    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones.
    if (! hasReadableExtension (file) || ! (sampleRate > 0.0))
    {
        Result refused;
        refused.errorMessage = "Could not read audio file: " + file.getFileName();
        return refused;
    }

    Decoding decoding (file, sampleRate, numChannels, maxLengthInSamples, progress);
    return decoding.run (opened);
}

bool SafeAudioFileReader::needsResampling (double fileRate, double sampleRate)
{
    // Rates within 0.01 Hz count as equal, so a rate with a tiny floating-point error is not
    // resampled.
    return std::abs (fileRate - sampleRate) > 0.01;
}

juce::int64 SafeAudioFileReader::lengthAtRate (juce::int64 fileLength, double fileRate, double sampleRate)
{
    if (! needsResampling (fileRate, sampleRate))
        return fileLength;

    // nearbyint keeps the default rounding: halves go to the even neighbour. Lengths beyond what a
    // 64-bit count holds are pinned rather than converted out of range.
    const auto scaled = std::nearbyint ((double) fileLength * (sampleRate / fileRate));
    // The bound lies below the largest 64-bit count, about 9.22e18, so the cast stays in range. As
    // for the rounding, 5 frames from 48 kHz to 24 kHz give 2.5 and become 2.
    return scaled >= 9.0e18 ? std::numeric_limits<juce::int64>::max() : (juce::int64) scaled;
}

bool SafeAudioFileReader::hasReadableExtension (const juce::File& file)
{
    // The dot and the case are dropped before the lookup, so "Take.WAV" is looked up as "wav".
    return readableExtensions.contains (file.getFileExtension().trimCharactersAtStart (".").toLowerCase());
}

juce::String SafeAudioFileReader::describeLengthLimit (int maxLengthInSamples, double sampleRate)
{
    // A limit of 2880000 samples at 48000 Hz reads "60 s".
    return juce::String (juce::roundToInt (maxLengthInSamples / sampleRate)) + " s";
}
