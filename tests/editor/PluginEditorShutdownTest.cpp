/*
 * These tests close the editor window in the middle of something and then read what is left
 * behind: the observer and editorOpen in the processor, the static learn hooks of CustomButton, a
 * parameter under replay. The window goes through openEditor and closeEditor of the bench, and the
 * processor outlives it. In the last two tests a second thread keeps working while the window
 * goes, so there the order of closing, stopping and joining matters.
 */
#include "editor/EditorTestSupport.h"

#include "helpers/AudioThread.h"

#include <thread>

using EditorTestSupport::EditorBench;

class EditorShutdownTest : public EditorBench
{
};

TEST_F (EditorShutdownTest, ClosingUnregistersTheWindowAndANewOneRegistersAgain)
{
    auto* first = &openEditor();
    EXPECT_EQ (processor.context->observer.load(), static_cast<Observer*> (first));

    closeEditor();
    EXPECT_EQ (processor.context->observer.load(), nullptr);
    EXPECT_FALSE (processor.editorOpen.load());

    auto& second = openEditor();
    EXPECT_EQ (processor.context->observer.load(), static_cast<Observer*> (&second));
    EXPECT_TRUE (processor.editorOpen.load());
}

TEST_F (EditorShutdownTest, ClosingInMapModeLeavesEveryButtonBehavingNormally)
{
    auto& window = openEditor();
    window.midiLearnController.toggle();
    ASSERT_TRUE (CustomButton::midiLearnClickHandler != nullptr);
    // Set by hand so that closing has something to clear; with a null pointer here the last check
    // would pass whatever closing did.
    CustomButton::midiLearnHighlightedButton = &buttons().transportControlArea.recordButton;

    closeEditor();

    EXPECT_TRUE (CustomButton::midiLearnClickHandler == nullptr);
    EXPECT_EQ (CustomButton::midiLearnHighlightedButton, nullptr);
}

TEST_F (EditorShutdownTest, ClosingDuringAReplayStopsIt)
{
    auto& window = openEditor();
    CommandRecorder::Command command;
    command.name = "Long";

    // The values alternate 0, 1, 0, 1 at times 0, 100, 200 up to 4900, so a replay that outlived
    // the window could still flip the parameter between the two readings below.
    for (int i = 0; i < 50; ++i)
        command.actions.push_back ({ juce::int64 (100 * i), "mute", (float) (i % 2) });

    window.commandRecorder->playCommand (command);
    ASSERT_TRUE (window.commandRecorder->isPlaying);

    closeEditor();
    const auto muteAfterClose = parameterValue ("mute");
    EditorTestSupport::runMessageLoop (300);
    EXPECT_EQ (parameterValue ("mute"), muteAfterClose);
}

// The engine keeps notifying from its own thread while the window goes: every call that read the
// window as observer has returned before the window's members are freed.
TEST_F (EditorShutdownTest, NotificationsUnderWayWhileTheWindowClosesFinishFirst)
{
    std::atomic<bool> running { true };
    std::thread sender ([this, &running]
    {
        int position = 0;

        while (running.load())
        {
            // editorOpen can turn false right after this read, so the result of callObserver is
            // tested as well. The object it returns lives to the end of the if and so spans both
            // calls.
            if (processor.editorOpen.load())
                if (auto observer = processor.context->callObserver())
                {
                    observer->askToUpdatePlayHead (position++, false);
                    observer->askToChangeLoop (0, position % 3);
                }
        }
    });

    for (int i = 0; i < 3; ++i)
    {
        openEditor();
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        closeEditor();
    }

    // The counter is read only after the join, because a call the sender still had open would be
    // counted.
    running = false;
    sender.join();
    EXPECT_EQ (processor.context->observerCallsInFlight.load(), 0);
}

TEST_F (EditorShutdownTest, TheEngineGoesOnAfterTheWindowClosed)
{
    openEditor();
    {
        AudioThread audio (processor, blockSize);
        audio.waitForTwoBlocks();
        closeEditor();
        setParameter ("snap", 0.0f);
        setParameter ("record", 1.0f);
        audio.waitForBlocks (4);
        EXPECT_TRUE (processor.tracks[0]->isRecording.load());
    }
}
