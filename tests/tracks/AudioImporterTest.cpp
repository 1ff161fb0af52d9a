/*
 * Checks AudioImporter from the outside: helpers write small files with known contents,
 * loadAndPrepare reads them back, and the tests compare the result with what was written. The
 * arguments after the file are the engine rate, the wanted channel count, the wanted length and
 * the longest length allowed, with an optional progress callback at the end. Fixture tests write
 * into a temporary home that lives as long as one test. Table-driven tests often reuse one file
 * name, which works because the writers delete the old file first.
 */
#include "tracks/AudioImporter.h"

#include "core/KavrelContext.h"
#include "helpers/TemporaryHome.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace AudioImporterTestHelpers
{
    // The limit is counted in samples at the engine rate, so it differs for each rate: 120 s are
    // 5292000 samples at 44.1 kHz but 240000 at 2 kHz.
    int longestTake (int sampleRate)
    {
        const KavrelContext context;
        return context.maxRecordSeconds * sampleRate;
    }

    // Channel c holds a sine of (c + 1) x 100 Hz, so channels can be told apart.
    juce::AudioBuffer<float> makeTones (int numChannels, int numSamples, double sampleRate)
    {
        juce::AudioBuffer<float> audio (numChannels, numSamples);

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < numSamples; ++i)
                audio.setSample (channel, i,
                                 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 100.0 * (channel + 1) * i / sampleRate));

        return audio;
    }

    // Fills each channel with one constant, so gain and channel routing can be read off a single
    // sample.
    juce::AudioBuffer<float> makeLevels (const std::vector<float>& levels, int numSamples)
    {
        juce::AudioBuffer<float> audio ((int) levels.size(), numSamples);

        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            juce::FloatVectorOperations::fill (audio.getWritePointer (channel), levels[(size_t) channel], numSamples);

        return audio;
    }

    // Returns false if no writer could be made or the samples were not written. The quality is an
    // index into the format's own list of options, which matters for Ogg and not for WAV.
    bool writeAudioFile (const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& audio,
                         double sampleRate, int bitsPerSample = 24, int quality = 0)
    {
        // A JUCE file output stream opens an existing file at its end, so without this a second
        // write under the same name would append to the first.
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
            stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, quality));

        if (writer == nullptr)
            return false;

        // Once created, the writer owns the stream and deletes it. Releasing only after the null
        // check avoids a double delete on success and still frees the stream on failure. The
        // writer is destroyed on return, which closes the file before a test reads it.
        stream.release();
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    // Writes 24-bit WAV data whatever extension the name has. A failed write is reported with
    // EXPECT, because ASSERT needs a function that returns void.
    juce::File writeWav (const juce::File& folder, const juce::String& name, const juce::AudioBuffer<float>& audio,
                         double sampleRate)
    {
        juce::WavAudioFormat wav;
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (writeAudioFile (file, wav, audio, sampleRate));
        return file;
    }

    // A canonical PCM header with whatever the test claims, followed by a few bytes of audio.
    struct ClaimedHeader
    {
        int numChannels;
        juce::uint32 sampleRate;
        int bitsPerSample;
        // The length in bytes that the header announces; the body is 4096 bytes regardless.
        juce::uint32 dataSize;
    };

    // Builds the 44-byte header by hand, so that it can contradict the audio behind it. Integers
    // go out little-endian, as RIFF wants, and the stream closes when the function returns.
    juce::File writeHandMadeWav (const juce::File& file, const ClaimedHeader& header)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        const auto blockAlign = header.numChannels * header.bitsPerSample / 8;
        out.write ("RIFF", 4);
        // The RIFF size covers the 36 header bytes after it plus the data. Adding in 64 bits and
        // capping matters for huge claims: 0xFFFFFFF0 + 36 would wrap round to 20 in 32 bits, and
        // becomes 0xFFFFFFFF here.
        out.writeInt ((int) (juce::uint32) std::min<juce::uint64> ((juce::uint64) header.dataSize + 36, 0xFFFFFFFFu));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) header.numChannels);
        out.writeInt ((int) header.sampleRate);
        out.writeInt ((int) (header.sampleRate * (juce::uint32) blockAlign));
        out.writeShort ((short) blockAlign);
        out.writeShort ((short) header.bitsPerSample);
        out.write ("data", 4);
        out.writeInt ((int) header.dataSize);

        for (int i = 0; i < 4096; ++i)
            out.writeByte ((char) 0x80);

        return file;
    }

    // Searches the PATH folders in order and returns the first match, as a shell would, or
    // nullopt.
    std::optional<juce::File> findOnPath (const juce::String& program)
    {
        const auto folders = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});

        for (const auto& folder : folders)
            if (const auto candidate = juce::File (folder).getChildFile (program); candidate.existsAsFile())
                return candidate;

        return std::nullopt;
    }

    // The level over the whole channel, which stays comparable when an encoder has shifted the
    // samples.
    float rmsOf (const juce::AudioBuffer<float>& audio, int channel)
    {
        return audio.getRMSLevel (channel, 0, audio.getNumSamples());
    }

    // Stops at the first mismatch, since ASSERT returns from this helper, though the calling test
    // goes on. Both buffers must hold at least numSamples samples.
    void expectSameSamples (const juce::AudioBuffer<float>& actual, int actualChannel, const juce::AudioBuffer<float>& expected,
                            int expectedChannel, int numSamples, float tolerance)
    {
        for (int i = 0; i < numSamples; ++i)
            ASSERT_NEAR (actual.getSample (actualChannel, i), expected.getSample (expectedChannel, i), tolerance)
                << "sample " << i;
    }

    // The end is exclusive, and an empty range passes. The comparison is exact because padding
    // must be true zeros.
    void expectSilent (const juce::AudioBuffer<float>& audio, int channel, int start, int end)
    {
        EXPECT_EQ (audio.getMagnitude (channel, start, end - start), 0.0f);
    }

    class AudioImporterTest : public ::testing::Test
    {
    protected:
        juce::File folder() const { return home.getFolder(); }

        TemporaryHome home;
    };
}

using namespace AudioImporterTestHelpers;

TEST (AudioImporter, TellsAudioFilesByTheirExtension)
{
    // None of these files is created, so the answer has to come from the name. Case is ignored,
    // only what follows the last dot of the file name counts, and a dot in a folder name does not.
    const struct
    {
        const char* path;
        bool isAudio;
    } cases[] = {
        { "Loop.WAV", true },
        { "take..aiff", true },
        { "/music/beat.Flac", true },
        { "/music/bass.aif", true },
        { "/music/pad.ogg", true },
        { "/music/song.mp3", true },
        { "clip.m4a", false },
        { "README", false },
        { "/music.wav/README", false },
        { "/music/mix.wav.txt", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (AudioImporter::isAudioFile (c.path), c.isAudio) << c.path;
}

TEST_F (AudioImporterTest, ReadsEveryFormatJuceWrites)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    // Rounding to 24 bits costs about 1.2e-7, so 1e-5 is ample for the lossless formats. Ogg
    // Vorbis is lossy and gets 0.05 on a tone with a peak of 0.5.
    const struct
    {
        juce::AudioFormat* format;
        const char* fileName;
        int bitsPerSample;
        int quality;
        float tolerance;
    } cases[] = {
        { &wav, "tone.wav", 24, 0, 1.0e-5f },
        { &aiff, "tone.aiff", 24, 0, 1.0e-5f },
        { &flac, "tone.flac", 24, 0, 1.0e-5f },
        { &ogg, "tone.ogg", 16, 8, 0.05f },
    };

    const auto tones = makeTones (2, 44100, 44100.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = folder().getChildFile (c.fileName);
        ASSERT_TRUE (writeAudioFile (file, *c.format, tones, 44100.0, c.bitsPerSample, c.quality));

        const auto result = AudioImporter::loadAndPrepare (file, 44100.0, 2, -1, longestTake (44100));

        ASSERT_TRUE (result.success) << result.errorMessage;
        EXPECT_TRUE (result.errorMessage.isEmpty());
        EXPECT_EQ (result.sourceSampleRate, 44100.0);
        EXPECT_EQ (result.sourceLengthInSamples, 44100);
        ASSERT_EQ (result.buffer.getNumChannels(), 2);
        ASSERT_EQ (result.buffer.getNumSamples(), 44100);

        for (int channel = 0; channel < 2; ++channel)
            expectSameSamples (result.buffer, channel, tones, channel, 44100, c.tolerance);
    }
}

// MP3 is lossy and the encoder shifts the audio, so length and level are compared with the source
// instead of single samples.
TEST_F (AudioImporterTest, ReadsMp3ThroughJucesDecoder)
{
    // The project's dependency script installs lame.
    const auto lame = findOnPath ("lame");
    ASSERT_TRUE (lame.has_value()) << "lame is not on PATH, so no MP3 can be made to read";

    const auto tones = makeTones (2, 44100, 44100.0);
    const auto wavFile = writeWav (folder(), "tone.wav", tones, 44100.0);
    const auto mp3File = folder().getChildFile ("tone.mp3");

    juce::ChildProcess encoder;
    ASSERT_TRUE (encoder.start (juce::StringArray { lame->getFullPathName(), "--quiet", "-b", "192",
                                                    wavFile.getFullPathName(), mp3File.getFullPathName() }));
    // Waits without a time limit: the exit code counts, and the MP3 is complete, only once the
    // process has ended.
    encoder.waitForProcessToFinish (-1);
    ASSERT_EQ (encoder.getExitCode(), 0u);

    const auto result = AudioImporter::loadAndPrepare (mp3File, 44100.0, 2, -1, longestTake (44100));

    ASSERT_TRUE (result.success) << result.errorMessage;
    EXPECT_EQ (result.sourceSampleRate, 44100.0);
    ASSERT_EQ (result.buffer.getNumChannels(), 2);
    // The encoder adds its own delay and padding of up to a few frames of 1152 samples.
    EXPECT_GE (result.buffer.getNumSamples(), 44100);
    EXPECT_LE (result.buffer.getNumSamples(), 44100 + 4 * 1152);

    // A sine with a peak of 0.5 has an RMS of about 0.354. Even 4608 extra silent samples would
    // only lower that to about 0.336, inside the 0.05 allowed.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR (rmsOf (result.buffer, channel), rmsOf (tones, channel), 0.05f);
}

// The expected length is fileLength x engineRate / fileRate, with halves going to the even
// neighbour: 5 samples at 88.2 kHz come to 2.5 and give 2, while 7 come to 3.5 and give 4. The
// source length stays the file's own count.
TEST_F (AudioImporterTest, ResamplesToTheEngineRateWithEvenRoundingOfHalves)
{
    const struct
    {
        double fileRate;
        int fileLength;
        double engineRate;
        int expectedLength;
    } cases[] = {
        { 48000.0, 48000, 44100.0, 44100 },
        { 22050.0, 1000, 44100.0, 2000 },
        { 88200.0, 5, 44100.0, 2 },  // 2.5
        { 88200.0, 7, 44100.0, 4 },  // 3.5
        { 44100.0, 44100, 44100.005, 44100 },
        { 44100.0, 44100, 44100.02, 44100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fileRate) + " Hz, " + juce::String (c.fileLength) + " samples at "
                      + juce::String (c.engineRate) + " Hz");
        const auto file = writeWav (folder(), "rate.wav", makeTones (1, c.fileLength, c.fileRate), c.fileRate);

        const auto result = AudioImporter::loadAndPrepare (file, c.engineRate, 1, -1, longestTake (48000));

        ASSERT_TRUE (result.success) << result.errorMessage;
        EXPECT_EQ (result.sourceSampleRate, c.fileRate);
        EXPECT_EQ (result.sourceLengthInSamples, c.fileLength);
        EXPECT_EQ (result.buffer.getNumSamples(), c.expectedLength);
    }
}

// Both engine rates give the same length, so only the samples tell whether the interpolator ran:
// 0.005 Hz away the file is passed through, 0.02 Hz away it is resampled.
TEST_F (AudioImporterTest, LeavesTheAudioAloneWithinAHundredthOfAHertz)
{
    const auto tones = makeTones (1, 4410, 44100.0);
    const auto file = writeWav (folder(), "tone.wav", tones, 44100.0);

    const auto close = AudioImporter::loadAndPrepare (file, 44100.005, 1, -1, longestTake (44100));
    const auto beyond = AudioImporter::loadAndPrepare (file, 44100.02, 1, -1, longestTake (44100));

    ASSERT_TRUE (close.success && beyond.success);
    expectSameSamples (close.buffer, 0, tones, 0, 4410, 1.0e-6f);
    // The interpolator delays its output by two samples.
    EXPECT_NEAR (beyond.buffer.getSample (0, 300), tones.getSample (0, 298), 1.0e-4f);
    // Near sample 300 the tone moves by about 0.003 per sample, so a delay of two samples shifts
    // the value by about 0.006. That is well over the 0.001 wanted here and shows that the audio
    // was resampled.
    EXPECT_GT (std::abs (beyond.buffer.getSample (0, 300) - tones.getSample (0, 300)), 1.0e-3f);
}

// Constant levels make a gain error visible without allowing for the interpolator's delay. 4800
// samples at 48 kHz become 4410.
TEST_F (AudioImporterTest, ResampledLevelsHoldAndEachChannelStartsFresh)
{
    const auto stereo = writeWav (folder(), "stereo.wav", makeLevels ({ 0.5f, -0.25f }, 4800), 48000.0);
    const auto mono = writeWav (folder(), "mono.wav", makeLevels ({ -0.25f }, 4800), 48000.0);

    // The mono file holds the same level as the stereo file's second channel. Interpolator state
    // left over from the first channel would pull the second one's opening samples towards 0.5,
    // away from the mono result.
    const auto fromStereo = AudioImporter::loadAndPrepare (stereo, 44100.0, 2, -1, longestTake (44100));
    const auto fromMono = AudioImporter::loadAndPrepare (mono, 44100.0, 1, -1, longestTake (44100));

    ASSERT_TRUE (fromStereo.success && fromMono.success);
    ASSERT_EQ (fromStereo.buffer.getNumSamples(), 4410);
    EXPECT_NEAR (fromStereo.buffer.getSample (0, 2000), 0.5f, 1.0e-5f);
    EXPECT_NEAR (fromStereo.buffer.getSample (1, 2000), -0.25f, 1.0e-5f);
    // The second channel owes nothing to the first, not even at its start.
    expectSameSamples (fromStereo.buffer, 1, fromMono.buffer, 0, 4410, 1.0e-7f);
}

TEST_F (AudioImporterTest, FitsTheFileToTheRequestedChannels)
{
    // Mono gets the average of the file's channels: 0.1 and 0.2 give 0.15, and the four channels
    // give 1.0 / 4 = 0.25. A mono file is copied to both stereo channels. Otherwise channels map
    // one to one: extra ones in the file are dropped, not mixed in, and requested ones the file
    // lacks stay silent.
    const struct
    {
        std::vector<float> fileLevels;
        int numChannels;
        std::vector<float> expectedLevels;
    } cases[] = {
        { { 0.1f, 0.2f }, 1, { 0.15f } },
        { { 0.1f }, 2, { 0.1f, 0.1f } },
        { { 0.1f, 0.2f, 0.3f, 0.4f }, 2, { 0.1f, 0.2f } },
        { { 0.1f, 0.2f, 0.3f, 0.4f }, 1, { 0.25f } },
        { { 0.1f, 0.2f }, 4, { 0.1f, 0.2f, 0.0f, 0.0f } },
        { { 0.1f, 0.2f, 0.3f }, 3, { 0.1f, 0.2f, 0.3f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.fileLevels.size()) + " channels into " + juce::String (c.numChannels));
        const auto file = writeWav (folder(), "levels.wav", makeLevels (c.fileLevels, 1000), 44100.0);

        const auto result = AudioImporter::loadAndPrepare (file, 44100.0, c.numChannels, -1, longestTake (44100));

        ASSERT_TRUE (result.success) << result.errorMessage;
        ASSERT_EQ (result.buffer.getNumChannels(), c.numChannels);
        ASSERT_EQ (result.buffer.getNumSamples(), 1000);

        for (int channel = 0; channel < c.numChannels; ++channel)
        {
            EXPECT_NEAR (result.buffer.getSample (channel, 0), c.expectedLevels[(size_t) channel], 1.0e-6f);
            EXPECT_NEAR (result.buffer.getSample (channel, 999), c.expectedLevels[(size_t) channel], 1.0e-6f);
        }
    }
}

TEST_F (AudioImporterTest, PadsOrCutsToTheRequestedLength)
{
    // A positive length is met exactly, by adding silence after the audio or by dropping its end;
    // 0 and -1 mean the file's own length.
    const struct
    {
        int length;
        int expectedLength;
    } cases[] = {
        { 88200, 88200 },
        { 1000, 1000 },
        { 44100, 44100 },
        { 0, 44100 },
        { -1, 44100 },
    };

    const auto tones = makeTones (2, 44100, 44100.0);
    const auto file = writeWav (folder(), "tone.wav", tones, 44100.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("length " + juce::String (c.length));

        const auto result = AudioImporter::loadAndPrepare (file, 44100.0, 2, c.length, longestTake (44100));

        ASSERT_TRUE (result.success) << result.errorMessage;
        ASSERT_EQ (result.buffer.getNumSamples(), c.expectedLength);
        EXPECT_EQ (result.sourceLengthInSamples, 44100);
        // For 88200 the tone fills the first 44100 samples and the other 44100 must be silent; for
        // 1000 the silent range is empty.
        const auto audible = juce::jmin (44100, c.expectedLength);

        for (int channel = 0; channel < 2; ++channel)
        {
            expectSameSamples (result.buffer, channel, tones, channel, audible, 1.0e-5f);
            expectSilent (result.buffer, channel, audible, c.expectedLength);
        }
    }
}

TEST_F (AudioImporterTest, ReportsWhyAFileCannotBeImported)
{
    const auto missing = folder().getChildFile ("missing.wav");
    // A folder named like a sound file must be told apart from a missing file and from unreadable
    // audio.
    const auto directory = folder().getChildFile ("takes.wav");
    ASSERT_TRUE (directory.createDirectory());
    const auto notAudio = folder().getChildFile ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("not audio at all"));
    // The content is valid WAV, so the refusal comes from the extension and not from the data.
    const auto unknownFormat = writeWav (folder(), "clip.m4a", makeTones (1, 100, 44100.0), 44100.0);
    // The header is valid but no samples follow. The rate is already known when this import fails,
    // which is why this case alone expects 44100 and not 0.
    const auto empty = writeWav (folder(), "empty.wav", juce::AudioBuffer<float> (1, 0), 44100.0);

    const struct
    {
        juce::File file;
        juce::String expectedMessage;
        double expectedSourceRate;
    } cases[] = {
        { missing, "File does not exist: missing.wav", 0.0 },
        { directory, "Is a folder, not an audio file: takes.wav", 0.0 },
        { juce::File(), "File does not exist: ", 0.0 },
        { notAudio, "Could not read audio file: notes.wav", 0.0 },
        { unknownFormat, "Could not read audio file: clip.m4a", 0.0 },
        { empty, "Audio file is empty: empty.wav", 44100.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expectedMessage);

        const auto result = AudioImporter::loadAndPrepare (c.file, 44100.0, 2, -1, longestTake (44100));

        EXPECT_FALSE (result.success);
        EXPECT_EQ (result.errorMessage, c.expectedMessage);
        EXPECT_EQ (result.sourceSampleRate, c.expectedSourceRate);
        EXPECT_EQ (result.buffer.getNumChannels(), 0);
        EXPECT_EQ (result.buffer.getNumSamples(), 0);
    }
}

// The header's length is a claim: what the file holds is what counts, and a claim beyond the
// file's end means it was cut.
TEST_F (AudioImporterTest, GivesWhatTheFileHoldsWhenTheHeaderClaimsMore)
{
    // An 8-bit mono frame takes 1 byte, so the 4096 bytes are 4096 samples; a 16-bit stereo frame
    // takes 4, so they are 1024. Both claims exceed the longest take of 5292000 samples, yet the
    // files import: the limit applies to what could be read.
    const struct
    {
        const char* fileName;
        ClaimedHeader header;
        int expectedLength;
        // As a signed 16-bit number 0x8080 is -32768 + 128 = -32640, about -0.996 of full scale.
        // Unsigned 8-bit WAV has its midpoint at 128, so 0x80 is zero there.
        float expectedLevel;
    } cases[] = {
        // The bytes that are there are 0x80: silence in 8 bits, -32640 in 16.
        { "billions.wav", { 1, 44100, 8, 0xFFFFFFF0u }, 4096, 0.0f },
        { "hours.wav", { 2, 44100, 16, 2000000000u }, 1024, -32640.0f / 32768.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = writeHandMadeWav (folder().getChildFile (c.fileName), c.header);

        const auto result = AudioImporter::loadAndPrepare (file, 44100.0, 2, -1, longestTake (44100));

        ASSERT_TRUE (result.success) << result.errorMessage;
        EXPECT_EQ (result.buffer.getNumSamples(), c.expectedLength);
        EXPECT_EQ (result.sourceLengthInSamples, c.expectedLength);
        EXPECT_EQ (result.warningMessage, "Audio file is cut short or damaged; only the part that could be read "
                                          "was imported: " + juce::String (c.fileName));
        EXPECT_FLOAT_EQ (result.buffer.getSample (0, 0), c.expectedLevel);
        // The mono file reaches channel 1 by being copied there, so this checks the copy as well
        // as the last sample.
        EXPECT_FLOAT_EQ (result.buffer.getSample (1, c.expectedLength - 1), c.expectedLevel);
    }
}

// The body is the usual 4096 bytes; a rate or channel count out of bounds in the header has to be
// enough for a refusal.
TEST_F (AudioImporterTest, RefusesAbsurdRatesAndChannelCounts)
{
    const struct
    {
        const char* fileName;
        ClaimedHeader header;
    } cases[] = {
        { "fast.wav", { 1, 2000000000u, 8, 1000u } },
        { "faster-than-any-converter.wav", { 1, 800000u, 8, 1000u } },
        { "wide.wav", { 1000, 44100, 8, 2000u } },
        { "wider-than-any-interface.wav", { 65, 44100, 8, 65u * 10u } },
        { "no-channels.wav", { 0, 44100, 8, 1000u } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = writeHandMadeWav (folder().getChildFile (c.fileName), c.header);

        const auto result = AudioImporter::loadAndPrepare (file, 44100.0, 2, -1, longestTake (44100));

        EXPECT_FALSE (result.success);
        // Only the start of the message and the file name are fixed, which leaves room for a
        // reason in between.
        EXPECT_TRUE (result.errorMessage.startsWith ("Could not read audio file")) << result.errorMessage;
        EXPECT_TRUE (result.errorMessage.endsWith (": " + juce::String (c.fileName))) << result.errorMessage;
        EXPECT_EQ (result.buffer.getNumSamples(), 0);
    }
}

// What counts is the length after conversion to the engine rate. 480000 samples at 4 kHz become
// exactly 240000 and pass; 480004 become 240002 and fail. 120001 samples at 1 kHz look short in
// the file but also become 240002.
TEST_F (AudioImporterTest, RefusesFilesLongerThanTheLongestTakeAtTheEngineRate)
{
    // At 2 kHz the longest take is 240000 samples.
    const struct
    {
        double fileRate;
        int fileLength;
        bool accepted;
    } cases[] = {
        { 2000.0, 240000, true },
        { 2000.0, 240001, false },
        { 4000.0, 480000, true },
        { 4000.0, 480004, false },
        { 1000.0, 120001, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fileLength) + " samples at " + juce::String (c.fileRate) + " Hz");
        const auto file = writeWav (folder(), "long.wav", makeLevels ({ 0.25f }, c.fileLength), c.fileRate);

        // An engine rate of 2 kHz keeps two-minute files small enough to write in a unit test.
        const auto result = AudioImporter::loadAndPrepare (file, 2000.0, 1, -1, longestTake (2000));

        EXPECT_EQ (result.success, c.accepted);

        if (c.accepted)
            EXPECT_EQ (result.buffer.getNumSamples(), 240000);
        else
            EXPECT_EQ (result.errorMessage, "Audio file is longer than the longest take of 120 s: long.wav");
    }
}

// The share read grows block by block to the whole file; a reader told to stop fails at once
// and hands back no audio.
TEST_F (AudioImporterTest, TellsHowFarTheReadingGotAndStopsWhenAsked)
{
    // 41060 samples are ten blocks of 4096 and a rest of 100, hence eleven calls. The first
    // reports 4096 / 41060, about 0.0998, and the last exactly 1.0.
    const auto file = writeWav (folder(), "take.wav", makeLevels ({ 0.25f, 0.5f }, 10 * 4096 + 100), 48000.0);
    std::vector<double> shares;

    // The share is measured in samples of the file, so resampling from 48 kHz has no bearing on
    // it. Returning true lets the reading go on.
    const auto whole = AudioImporter::loadAndPrepare (file, 44100.0, 2, -1, longestTake (44100), [&] (double share) {
        shares.push_back (share);
        return true;
    });

    ASSERT_TRUE (whole.success);
    ASSERT_EQ (shares.size(), 11u);
    EXPECT_NEAR (shares.front(), 4096.0 / (10 * 4096 + 100), 1.0e-9);
    EXPECT_TRUE (std::is_sorted (shares.begin(), shares.end()));
    EXPECT_EQ (shares.back(), 1.0);

    int calls = 0;
    const auto stopped = AudioImporter::loadAndPrepare (file, 44100.0, 2, -1, longestTake (44100), [&] (double) {
        // Answers true twice and false on the third call. A final count of 3 shows that the
        // callback is not asked again after it has said stop.
        return ++calls < 3;
    });

    EXPECT_FALSE (stopped.success);
    EXPECT_EQ (calls, 3);
    EXPECT_EQ (stopped.errorMessage, "Import was stopped: take.wav");
    EXPECT_EQ (stopped.buffer.getNumSamples(), 0);
}

// Two files joined into one (a chained Ogg, concatenated MP3s) whose second part has another
// rate or channel count import their first part only, and say so; one stream alone imports
// without a word, and so do two parts of the same shape.
TEST_F (AudioImporterTest, WarnsWhenAJoinedFileChangesItsRateOrChannelsPartway)
{
    // The encode lambda dereferences the result of findOnPath, which needs a value; this assertion
    // makes sure of it beforehand.
    ASSERT_TRUE (findOnPath ("lame").has_value()) << "lame is not on PATH, so no MP3 can be made to read";

    // Encodes one second of tones in the given shape and returns the bytes of the finished file.
    // Failures are reported with EXPECT, because ASSERT cannot be used in a lambda that returns a
    // value.
    const auto encode = [this] (const juce::String& extension, double rate, int channels) {
        const auto name = "part-" + juce::String (rate) + "-" + juce::String (channels);
        const auto tones = makeTones (channels, (int) rate, rate);
        const auto encoded = folder().getChildFile (name + extension);

        if (extension == ".ogg")
        {
            juce::OggVorbisAudioFormat ogg;
            EXPECT_TRUE (writeAudioFile (encoded, ogg, tones, rate, 16, 5));
        }
        else
        {
            const auto wav = writeWav (folder(), name + ".wav", tones, rate);
            juce::ChildProcess encoder;
            EXPECT_TRUE (encoder.start (juce::StringArray { findOnPath ("lame")->getFullPathName(), "--quiet", "-b", "128",
                                                            wav.getFullPathName(), encoded.getFullPathName() }));
            encoder.waitForProcessToFinish (-1);
        }

        juce::MemoryBlock bytes;
        encoded.loadFileAsData (bytes);
        return bytes;
    };

    struct Joined { const char* extension; double secondRate; int secondChannels; bool warns; };
    // The first part is stereo at 44.1 kHz in each case. A change of rate or of channel count
    // warns, alone or together; the same shape twice does not.
    const Joined cases[] = { { ".ogg", 22050.0, 1, true }, { ".ogg", 44100.0, 2, false }, { ".mp3", 22050.0, 2, true },
                             { ".mp3", 44100.0, 1, true }, { ".mp3", 44100.0, 2, false } };

    for (const auto& joined : cases)
    {
        SCOPED_TRACE (juce::String (joined.extension) + " then " + juce::String (joined.secondRate) + " Hz, "
                      + juce::String (joined.secondChannels) + " channels");
        auto bytes = encode (joined.extension, 44100.0, 2);
        const auto second = encode (joined.extension, joined.secondRate, joined.secondChannels);
        // Ogg pages and MP3 frames follow one another without an overall length in front, so the
        // bytes of two files can simply be joined.
        bytes.append (second.getData(), second.getSize());
        const auto file = folder().getChildFile (juce::String ("joined") + joined.extension);
        file.replaceWithData (bytes.getData(), bytes.getSize());

        const auto result = AudioImporter::loadAndPrepare (file, 44100.0, 2, -1, longestTake (44100));

        ASSERT_TRUE (result.success) << result.errorMessage;
        // Only this phrase is looked for, so a different warning would not fail the case; the
        // single file below must have no warning at all.
        EXPECT_EQ (result.warningMessage.contains ("changes its sample rate or channel count"), joined.warns)
            << result.warningMessage;
    }

    const auto single = folder().getChildFile ("single.mp3");
    const auto bytes = encode (".mp3", 44100.0, 2);
    single.replaceWithData (bytes.getData(), bytes.getSize());
    const auto alone = AudioImporter::loadAndPrepare (single, 44100.0, 2, -1, longestTake (44100));
    ASSERT_TRUE (alone.success);
    EXPECT_TRUE (alone.warningMessage.isEmpty()) << alone.warningMessage;
}
