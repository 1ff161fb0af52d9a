/*
 * Feeds damaged sound files to AudioImporter::loadAndPrepare and lets the corpus helper decide
 * whether each answer is acceptable. Six sound files are written into a temporary home, 60
 * mutations are asked for from each, and each mutation is imported as stereo at 44.1 kHz. The
 * helper reports trouble as text, so an empty string is a pass.
 */
#include "tracks/AudioImporter.h"

#include "AudioImporterCorpus.h"
#include "core/KavrelContext.h"
#include "helpers/TemporaryHome.h"

#include <gtest/gtest.h>

// A few hundred mutated files in every run; the benchmark runs a thousand per format.
TEST (AudioImporterMutation, MutatedFilesOfEveryFormatGetAMessageOrASoundImport)
{
    constexpr int mutationsPerFormat = 60;
    const TemporaryHome home;
    const auto sounds = AudioImporterCorpus::writeSoundFiles (home.getFolder().getChildFile ("sound"));
    ASSERT_EQ (sounds.size(), 6u) << "every format, MP3 through lame, must have a sound file to mutate";
    const KavrelContext context;
    const auto longestTake = context.maxRecordSeconds * 44100;

    for (const auto& sound : sounds)
    {
        const auto mutations = AudioImporterCorpus::writeMutations (sound, home.getFolder().getChildFile ("mutations"),
                                                                    mutationsPerFormat, 0x5eed + (juce::int64) sound.hashCode64());

        for (const auto& mutation : mutations)
        {
            const auto result = AudioImporter::loadAndPrepare (mutation, 44100.0, 2, -1, longestTake);

            // EXPECT rather than ASSERT, so one bad mutation is logged by its file name and the
            // rest still run.
            EXPECT_EQ (AudioImporterCorpus::judge (AudioImporterCorpus::Expectation::anyAnswer, result.success,
                                                   result.errorMessage, result.warningMessage, result.buffer, 2,
                                                   longestTake, mutation),
                       juce::String())
                << mutation.getFileName();
        }
    }
}
