#include "ProjectTestSupport.h"

namespace MixdownTesting
{
    std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::String& path)
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (juce::File (path).createInputStream().release(), true));
    }

    juce::AudioBuffer<float> readAll (const juce::String& path)
    {
        auto reader = readerFor (path);

        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }
}

class ProjectMixdown : public ProjectTesting::ProjectBench
{
};

// All layers are mixed, the undone one too, over the loop's length; the file is a 24-bit WAV
// at the engine's rate named after the strip and the loop, and a second drag never overwrites.
TEST_F (ProjectMixdown, TheLoopIsMixedIntoANewFileForEachDrag)
{
    track (0).AddLoop();
    auto& loop = *track (0).loops[1];
    addLayer (loop, 300, constant (0.125f));
    addLayer (loop, 300, constant (0.25f));
    addLayer (loop, 300, constant (0.0625f));
    loop.currentLayer = 1;
    loop.publishPosition();
    editor.stripNames[0] = "Bass";

    const auto first = manager.saveBufferFromLoop (0, 1);
    const auto second = manager.saveBufferFromLoop (0, 1);

    EXPECT_EQ (juce::File (first), ProjectManager::getDragFolder().getChildFile ("Bass_1.wav"));
    EXPECT_EQ (juce::File (second), ProjectManager::getDragFolder().getChildFile ("Bass_1(2).wav"));

    const auto reader = MixdownTesting::readerFor (first);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, sampleRate);
    EXPECT_EQ (reader->lengthInSamples, 300);

    const auto mix = MixdownTesting::readAll (first);
    ASSERT_EQ (mix.getNumChannels(), 2);
    EXPECT_NEAR (mix.getSample (0, 10), 0.4375f, 1.0e-6);
    EXPECT_NEAR (mix.getSample (1, 299), 0.4375f, 1.0e-6);
}

// A mono layer in a stereo engine fills only the first channel of the mix.
TEST_F (ProjectMixdown, AMonoLayerFillsOnlyTheFirstChannel)
{
    auto& loop = *track (0).loops[0];
    auto layer = std::make_shared<Layer> (1, 200);

    for (int i = 0; i < 200; ++i)
        layer->buffer->setSample (0, i, 0.5f);

    loop.layers->push_back (layer);
    loop.length = 200;
    loop.publishPosition();

    const auto mix = MixdownTesting::readAll (manager.saveBufferFromLoop (0, 0));
    ASSERT_EQ (mix.getNumChannels(), 2);
    EXPECT_NEAR (mix.getSample (0, 100), 0.5f, 1.0e-6);
    EXPECT_EQ (mix.getMagnitude (1, 0, 200), 0.0f);
}

// Nothing to mix, or nothing it could name, gives an empty path and no file.
TEST_F (ProjectMixdown, NothingIsWrittenForALoopThatIsNotThere)
{
    addLayer (*track (0).loops[0], 100, constant (0.5f));
    const std::vector<std::pair<int, int>> requests { { 0, 1 }, { 0, -1 }, { 1, 0 }, { -1, 0 } };

    for (const auto& [strip, loop] : requests)
        EXPECT_TRUE (manager.saveBufferFromLoop (strip, loop).isEmpty()) << strip << ", " << loop;

    track (0).loops[0]->length = 0;
    track (0).loops[0]->publishPosition();
    EXPECT_TRUE (manager.saveBufferFromLoop (0, 0).isEmpty());
    EXPECT_FALSE (ProjectManager::getDragFolder().exists() && ProjectManager::getDragFolder().getNumberOfChildFiles (juce::File::findFiles) > 0);
}

// Whatever the strip is called, the file has a legal name inside the drag folder.
TEST_F (ProjectMixdown, TheFileNameIsLegalWhateverTheStripIsCalled)
{
    addLayer (*track (0).loops[0], 100, constant (0.5f));
    const auto dragFolder = ProjectManager::getDragFolder();
    const std::vector<std::pair<juce::String, juce::String>> names {
        { "../../evil", "evil_0.wav" }, { "/etc/x", "etcx_0.wav" }, { "", "Track 1_0.wav" }, { "..", "Track 1_0.wav" },
        { "a\\b", "ab_0.wav" }, { "Kick: loud?", "Kick loud_0.wav" },
    };

    for (const auto& [name, expected] : names)
    {
        SCOPED_TRACE (name);
        dragFolder.deleteRecursively();
        editor.stripNames[0] = name;
        const juce::File written (manager.saveBufferFromLoop (0, 0));

        EXPECT_EQ (written.getParentDirectory(), dragFolder);
        EXPECT_EQ (written.getFileName(), expected);
        EXPECT_TRUE (written.existsAsFile());
    }
}

// Mixdowns left by an earlier run of the program are removed with the first drag of this run;
// those of this run stay.
TEST_F (ProjectMixdown, MixdownsFromEarlierRunsDoNotPileUp)
{
    addLayer (*track (0).loops[0], 100, constant (0.5f));
    const auto dragFolder = ProjectManager::getDragFolder();
    dragFolder.createDirectory();
    const auto old = dragFolder.getChildFile ("Old_0.wav");
    old.replaceWithText ("old");
    old.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (2));
    const auto notAudio = dragFolder.getChildFile ("keep.txt");
    notAudio.replaceWithText ("not a mixdown");
    notAudio.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (2));

    const auto first = manager.saveBufferFromLoop (0, 0);
    const auto second = manager.saveBufferFromLoop (0, 0);

    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (notAudio.exists());
    EXPECT_TRUE (juce::File (first).existsAsFile());
    EXPECT_TRUE (juce::File (second).existsAsFile());
}
