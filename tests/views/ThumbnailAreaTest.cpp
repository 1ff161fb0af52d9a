/*
 * Tests the thumbnail area in two parts: the ruler's step and mark computation, called as plain
 * static functions, and the panel's mouse handling, driven on the bench's real processor and band.
 * The panel tests set loop length and beat length by hand, click the surface and read back either
 * the captured menu or the request left on the active track. That request stays readable because
 * the allocator thread is stopped for the length of each test.
 */
#include "views/OpenGLAudioThumbnail.h"
#include "views/PanelTestSupport.h"

using PanelTestSupport::ControlBandBench;
using PanelTestSupport::DialogCapture;
using PanelTestSupport::textsAt;

namespace ThumbnailAreaTest
{
    // Joins the labels of the major marks so that a whole ruler can be compared as one string. The
    // marks at 0 and at the loop's end are absent: 2.0 seconds in steps of 0.5 give only 0.5s,
    // 1.0s and 1.5s.
    juce::String majorLabels (double loopSeconds, bool inBeats, double tempo)
    {
        juce::StringArray labels;

        for (const auto& mark : ThumbnailAndGroupArea::computeRulerMarks (loopSeconds, inBeats, tempo, 1000))
            if (mark.major)
                labels.add (mark.label);

        return labels.joinIntoString (" ");
    }

    // Counts the minor marks, including those that share a position with a major one.
    int minorCount (double loopSeconds, bool inBeats, double tempo)
    {
        int count = 0;

        for (const auto& mark : ThumbnailAndGroupArea::computeRulerMarks (loopSeconds, inBeats, tempo, 1000))
            count += mark.major ? 0 : 1;

        return count;
    }

    class ThumbnailPanel : public ControlBandBench
    {
    protected:
        // The allocator thread would carry a request out and clear it before the test reads it.
        ThumbnailPanel() { processor.allocatorThread.stop(); }
        // Runs before the base class is torn down, so the bench finds the allocator thread running
        // again, as it left it.
        ~ThumbnailPanel() override { processor.allocatorThread.start(); }

        ThumbnailArea& surface() { return band.controlArea.thumbnailAndGroupArea.thumbnailArea; }

        // The length is set before publishPosition, so the call already works with the new value.
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        void giveActiveLoopLength (int length)
        {
            ASSERT_NE (processor.activeTrack, nullptr);
            ASSERT_NE (processor.activeTrack->currentLoop, nullptr);
            processor.activeTrack->currentLoop->length = length;
            processor.activeTrack->currentLoop->publishPosition();
        }

        void rightClickSurface() { ControlBandBench::click (surface(), juce::ModifierKeys::rightButtonModifier); }

        DialogCapture dialogs;
    };
}

using namespace ThumbnailAreaTest;

// Each limit belongs to the finer step: 2.0 seconds still get 0.5 and 0.1, while 2.01 already get
// 1.0 and 0.5. In beats the steps are musical: at 120 bpm 4 seconds are 8 beats, marked per beat
// (0.5) and quarter beat (0.125), and 16 seconds are marked per bar (2.0) and beat (0.5).
TEST (ThumbnailRuler, IntervalsFollowTheLoopLengthInSecondsAndInBeats)
{
    struct Case
    {
        double seconds;
        bool inBeats;
        double major;
        double minor;
    };

    const Case cases[] = {
        { 2.0, false, 0.5, 0.1 }, { 2.01, false, 1.0, 0.5 }, { 10.0, false, 1.0, 0.5 }, { 30.0, false, 5.0, 1.0 },
        { 120.0, false, 10.0, 5.0 }, { 120.5, false, 30.0, 10.0 },
        // 120 bpm: a beat is half a second.
        { 4.0, true, 0.5, 0.125 }, { 16.0, true, 2.0, 0.5 }, { 20.0, true, 2.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        const auto intervals = ThumbnailAndGroupArea::computeRulerIntervals (c.seconds, c.inBeats, 120.0);
        EXPECT_DOUBLE_EQ (intervals.major, c.major) << c.seconds;
        EXPECT_DOUBLE_EQ (intervals.minor, c.minor) << c.seconds;
    }
}

// From one minute on a label turns into minutes and seconds, so 70 seconds read 1:10. In beats it
// is bar.beat, counted from 1: the mark at 0.5 seconds is 1.2 and the one at 2.0 seconds is 2.1.
// When the major step is a whole bar, the bar number stands alone.
TEST (ThumbnailRuler, LabelsCountSecondsMinutesOrBarsAndBeats)
{
    EXPECT_EQ (majorLabels (2.0, false, 120.0), "0.5s 1.0s 1.5s");
    // Steps of 0.1 inside 2.0 seconds run from 0.1 to 1.9, which makes 19; the three under major
    // marks are among them.
    EXPECT_EQ (minorCount (2.0, false, 120.0), 19);
    EXPECT_EQ (majorLabels (75.0, false, 120.0), "10s 20s 30s 40s 50s 1:00 1:10");
    EXPECT_EQ (majorLabels (4.0, true, 120.0), "1.2 1.3 1.4 2.1 2.2 2.3 2.4");
    EXPECT_EQ (majorLabels (16.0, true, 120.0), "2 3 4 5 6 7 8");
    EXPECT_EQ (minorCount (16.0, true, 120.0), 31);
    EXPECT_EQ (minorCount (20.0, true, 120.0), 19);
    EXPECT_EQ (majorLabels (150.0, false, 120.0), "30s 1:00 1:30 2:00");

    // Positions over the inner width, from the 5-pixel margin.
    const auto marks = ThumbnailAndGroupArea::computeRulerMarks (2.0, false, 120.0, 1000);
    // The first mark is the minor one at 0.1 seconds: 0.1 / 2.0 * 1000 = 50, plus the margin of 5.
    EXPECT_EQ (marks.front().x, 55);
    // The last entry is the major mark at 1.5 seconds (750 + 5), not the minor one at 1.9, which
    // would be at 955: the list ends with the majors.
    EXPECT_EQ (marks.back().x, 755);
}

TEST_F (ThumbnailPanel, APressOnTheBottomMarginSwitchesTheRulerUnit)
{
    auto& frame = band.controlArea.thumbnailAndGroupArea;
    frame.setBounds (0, 0, 800, 140);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Calls the frame's own handler with coordinates relative to the frame, so no child component
    // can take the press first.
    const auto pressAt = [&frame, source] (float y)
    {
        const juce::Point<float> at (400.0f, y);
        const auto now = juce::Time::getCurrentTime();
        frame.mouseDown (juce::MouseEvent (source, at, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f,
                                           0.0f, &frame, &frame, now, at, now, 1, false));
    };

    // In a frame 140 high the ruler's zone begins just below y = 120. It reaches past the
    // thumbnail's lower edge at 136, so the press at 138 switches the unit back.
    pressAt (120.0f);
    EXPECT_FALSE (frame.rulerInBeats);
    pressAt (121.0f);
    EXPECT_TRUE (frame.rulerInBeats);
    pressAt (138.0f);
    EXPECT_FALSE (frame.rulerInBeats);

    // The surface is inset by 4 pixels on each side: 800 - 8 = 792 and 140 - 8 = 132.
    EXPECT_EQ (frame.thumbnailArea.getBounds(), juce::Rectangle<int> (4, 4, 792, 132));
    EXPECT_EQ (frame.timeReadout.getBounds(), juce::Rectangle<int> (600, 4, 192, 22));
    EXPECT_FALSE (frame.midiThumbnail.isVisible());
    EXPECT_EQ (frame.midiThumbnail.getBounds(), frame.thumbnailArea.getBounds());
    // Both start as true, so only the call can turn them false. With both false a click on the
    // readout goes through to what lies behind it.
    bool readoutTakesClicks = true, childrenTakeClicks = true;
    frame.timeReadout.getInterceptsMouseClicks (readoutTakesClicks, childrenTakeClicks);
    EXPECT_FALSE (readoutTakesClicks);
    EXPECT_FALSE (childrenTakeClicks);
}

// One condition is missing at a time and is restored before the next is taken away, so each zero
// has a single cause. The menu counter is not reset in between; the final 1 therefore also shows
// that none of the earlier clicks opened a menu late.
TEST_F (ThumbnailPanel, TheQuantiseMenuOpensOnlyForARecordedLoopWithAKnownBeat)
{
    giveActiveLoopLength (0);
    processor.context->samplesPerBeat = 22050;
    rightClickSurface();
    EXPECT_EQ (dialogs.menusShown, 0) << "no recorded loop";

    giveActiveLoopLength (88200);
    processor.context->samplesPerBeat = 0;
    rightClickSurface();
    EXPECT_EQ (dialogs.menusShown, 0) << "no beat length yet";

    processor.context->samplesPerBeat = 22050;
    ControlBandBench::click (surface(), juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (dialogs.menusShown, 0) << "a plain click";

    surface().editor = nullptr;
    rightClickSurface();
    EXPECT_EQ (dialogs.menusShown, 0) << "no editor";

    surface().editor = &editor;
    rightClickSurface();
    ASSERT_EQ (dialogs.menusShown, 1);
    const auto entries = dialogs.entries();
    EXPECT_EQ (textsAt (entries, {}), juce::StringArray ("Quantize Audio"));
    EXPECT_EQ (textsAt (entries, "Quantize Audio"),
               juce::StringArray ("1/4 (Quarter)", "1/16 (Sixteenth)", "1/32 (Thirty-second)"));
}

TEST_F (ThumbnailPanel, AChosenGridBecomesTheActiveTracksRequestWithItsFlagLast)
{
    giveActiveLoopLength (88200);
    processor.context->samplesPerBeat = 22050;
    // Bound to the track that is active now; it still names that track after activeTrack is
    // switched further down.
    auto& track = *processor.activeTrack;

    struct Case
    {
        int item;
        int grid;
    };

    // The grid is the beat length divided by 1, 4 or 8 and cut to whole samples: 22050 / 4 =
    // 5512.5 gives 5512, and 22050 / 8 = 2756.25 gives 2756.
    for (const auto& c : { Case { 10, 22050 }, Case { 11, 5512 }, Case { 12, 2756 } })
    {
        rightClickSurface();
        dialogs.choose (c.item);
        // The flag is read first, with acquire, because grid and strength count only once it is
        // set.
        EXPECT_TRUE (track.quantizePending.load (std::memory_order_acquire));
        EXPECT_EQ (track.quantizeGrid, c.grid);
        EXPECT_EQ (track.quantizeStrength, 100.0f);
        // Clears the request, so the next round cannot pass on values left from this one.
        track.quantizePending = false;
        track.quantizeGrid = 0;
    }

    rightClickSurface();
    // A popup menu answers 0 when it is dismissed without a choice.
    dialogs.choose (0);
    EXPECT_FALSE (track.quantizePending.load());

    // The answer is dropped when another track became active meanwhile.
    rightClickSurface();
    processor.addTrack (false);
    {
        const juce::ScopedLock lock (processor.tracks.getLock());
        processor.activeTrack = processor.tracks[1];
    }
    dialogs.choose (10);
    EXPECT_FALSE (track.quantizePending.load());
    EXPECT_FALSE (processor.tracks[1]->quantizePending.load());

    // A grid below one sample is no request.
    EXPECT_EQ (ThumbnailArea::gridForItem (12, 7), 0);
}

TEST_F (ThumbnailPanel, TheMainViewCoversTheSurfaceAndLeavesItsClicksToIt)
{
    std::atomic<float> playhead { 0.0f };
    auto mainView = std::make_shared<OpenGLAudioThumbnail> (playhead, false);
    auto& frame = band.controlArea.thumbnailAndGroupArea;
    frame.setBounds (0, 0, 600, 140);
    surface().setMainThumbnail (mainView);

    EXPECT_EQ (mainView->getParentComponent(), &surface());
    EXPECT_EQ (mainView->getBounds(), surface().getLocalBounds());
    bool takesClicks = true, childrenTakeClicks = true;
    mainView->getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
    EXPECT_FALSE (takesClicks);
    EXPECT_FALSE (childrenTakeClicks);
    EXPECT_EQ (surface().getAlpha(), 0.0f);

    // Null takes the view off the surface. The test's own shared pointer keeps the view alive, so
    // its parent can still be asked for.
    surface().setMainThumbnail (nullptr);
    EXPECT_EQ (mainView->getParentComponent(), nullptr);
}
