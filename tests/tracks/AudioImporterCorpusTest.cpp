/*
 * Runs AudioImporter::loadAndPrepare on a generated corpus and checks both its refusals and the
 * audio it lets through. The suite setup writes the files once into a temporary home, and the
 * tests then look them up through the entries list or by name. Because they share those files, a
 * test must leave them as it found them. One test sweeps the corpus through judge; the others pin
 * exact messages and the contents of files that were cut.
 */
#include "tracks/AudioImporter.h"

#include "AudioImporterCorpus.h"
#include "core/KavrelContext.h"
#include "helpers/TemporaryHome.h"

#include <gtest/gtest.h>

#include <map>

namespace AudioImporterCorpusTestHelpers
{
    // The importer takes its limit in samples, so it has to be worked out again for each rate: 120
    // s is 5292000 samples at 44100 Hz but 5760000 at 48000 Hz. The cast covers the whole product,
    // so a fractional number of seconds counts until the final truncation.
    int longestTakeAt (double sampleRate)
    {
        const KavrelContext context;
        return (int) (context.maxRecordSeconds * sampleRate);
    }

    class AudioImporterCorpusTest : public ::testing::Test
    {
    protected:
        // The home has to exist first, since the corpus is written inside its folder.
        static void SetUpTestSuite()
        {
            home = std::make_unique<TemporaryHome>();
            entries = AudioImporterCorpus::writeHostileFiles (home->getFolder().getChildFile ("corpus"));
        }

        static void TearDownTestSuite()
        {
            entries.clear();
            home.reset();
        }

        // Only builds a path, so a misspelt name shows up as an import failure. It dereferences
        // home, so it works only between suite setup and teardown.
        static juce::File corpusFile (const juce::String& name) { return home->getFolder().getChildFile ("corpus").getChildFile (name); }

        static inline std::unique_ptr<TemporaryHome> home;
        static inline std::vector<AudioImporterCorpus::Entry> entries;
    };
}

using AudioImporterCorpusTestHelpers::AudioImporterCorpusTest;
using AudioImporterCorpusTestHelpers::longestTakeAt;

// At the engine's own rate and at another one, in stereo and in mono (as audio-to-MIDI asks).
TEST_F (AudioImporterCorpusTest, EveryHostileFileGetsAMessageOrASoundImport)
{
    // Without this guard an empty corpus would pass, as the loops below would check nothing.
    ASSERT_GT (entries.size(), 100u);

    // Rate and channel count change together, so this makes two passes, not four combinations.
    const struct
    {
        double sampleRate;
        int numChannels;
    } engines[] = { { 44100.0, 2 }, { 48000.0, 1 } };

    for (const auto& engine : engines)
    {
        for (const auto& entry : entries)
        {
            const auto longestTake = longestTakeAt (engine.sampleRate);
            const auto result = AudioImporter::loadAndPrepare (entry.file, engine.sampleRate, engine.numChannels, -1, longestTake);

            // judge returns the complaint as text, so comparing with an empty string makes a
            // failure print what was wrong.
            EXPECT_EQ (AudioImporterCorpus::judge (entry.expectation, result.success, result.errorMessage, result.warningMessage,
                                                   result.buffer, engine.numChannels, longestTake, entry.file),
                       juce::String())
                << entry.file.getFileName() << " at " << engine.sampleRate << " Hz";
        }
    }
}

TEST_F (AudioImporterCorpusTest, SaysWhatIsWrongWithTheFile)
{
    // Each text ends with the file's own name, and the match is exact, so rewording a message in
    // the importer means changing it here too.
    const std::map<juce::String, juce::String> messages {
        { "pipe.wav", "Is not a regular file (a pipe, socket or device): pipe.wav" },
        { "zeros.wav", "Is not a regular file (a pipe, socket or device): zeros.wav" },
        { "folder.wav", "Is a folder, not an audio file: folder.wav" },
        { "loop-a.wav", "File is a loop of links that leads to no file: loop-a.wav" },
        { "dangling.wav", "File does not exist: dangling.wav" },
        { "zero-length.wav", "Audio file is empty: zero-length.wav" },
        { "head-0-sound.wav", "Could not read audio file: head-0-sound.wav" },
        { "cut-0.5-sound.ogg", "Could not read audio file, it is damaged or cut short: cut-0.5-sound.ogg" },
        { "cut-between-pages-sound.ogg", "Could not read audio file, it is damaged or cut short: cut-between-pages-sound.ogg" },
        { "float-nan.wav", "Audio file holds samples that are not numbers or lie far beyond full scale: float-nan.wav" },
        { "float-infinity.wav", "Audio file holds samples that are not numbers or lie far beyond full scale: float-infinity.wav" },
        { "float-1e30.wav", "Audio file holds samples that are not numbers or lie far beyond full scale: float-1e30.wav" },
        { "one-hertz.wav", "Audio file is longer than the longest take of 120 s: one-hertz.wav" },
        { "zero-channels.wav", "Could not read audio file: zero-channels.wav" },
        { "1-random.flac", "Could not read audio file: 1-random.flac" },
    };

    for (const auto& [name, message] : messages)
    {
        const auto result = AudioImporter::loadAndPrepare (corpusFile (name), 44100.0, 2, -1, longestTakeAt (44100.0));

        EXPECT_FALSE (result.success) << name;
        EXPECT_EQ (result.errorMessage, message);
    }
}

// The part that is there comes in as it was written; nothing is made up for the rest.
TEST_F (AudioImporterCorpusTest, ACutFileGivesWhatItHoldsAndSaysSo)
{
    // Ogg is left out because the same cut is expected to be refused there, as the message table
    // above says.
    for (const auto* name : { "sound.wav", "sound.aiff", "sound.flac" })
    {
        SCOPED_TRACE (name);
        const auto whole = AudioImporter::loadAndPrepare (corpusFile ("sound").getChildFile (name), 44100.0, 2, -1,
                                                          longestTakeAt (44100.0));
        const auto cut = AudioImporter::loadAndPrepare (corpusFile ("cut-0.5-" + juce::String (name)), 44100.0, 2, -1,
                                                        longestTakeAt (44100.0));

        ASSERT_TRUE (whole.success && cut.success) << cut.errorMessage;
        EXPECT_TRUE (whole.warningMessage.isEmpty());
        EXPECT_EQ (cut.warningMessage, "Audio file is cut short or damaged; only the part that could be read was imported: cut-0.5-"
                                           + juce::String (name));
        // Half the bytes should give about half the samples; the upper bound leaves some slack,
        // yet fails if the missing part is padded to full length. Multiplying first matters, as 6
        // / 10 alone is 0 in integers.
        EXPECT_GT (cut.buffer.getNumSamples(), 5000);
        EXPECT_LT (cut.buffer.getNumSamples(), whole.buffer.getNumSamples() * 6 / 10);

        // Spot-checks every 97th sample for exact equality, which holds only if both imports had
        // the same rate and channel count.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < cut.buffer.getNumSamples(); i += 97)
                ASSERT_EQ (cut.buffer.getSample (channel, i), whole.buffer.getSample (channel, i)) << "sample " << i;
    }
}

// An 8-bit file's silence is the byte 0x80: a cut one must not turn its missing part into full-scale DC.
TEST_F (AudioImporterCorpusTest, ACutEightBitFileIsNotPaddedWithFullScale)
{
    const auto result = AudioImporter::loadAndPrepare (corpusFile ("8-bit-cut.wav"), 44100.0, 1, -1, longestTakeAt (44100.0));

    ASSERT_TRUE (result.success) << result.errorMessage;
    EXPECT_FALSE (result.warningMessage.isEmpty());
    EXPECT_EQ (result.buffer.getNumSamples(), 5000);
    // In unsigned 8-bit audio 0x80 decodes to 0.0 and a zero byte to -1.0, so padding with zero
    // bytes would give a magnitude of 1 here.
    EXPECT_EQ (result.buffer.getMagnitude (0, result.buffer.getNumSamples()), 0.0f);
}
