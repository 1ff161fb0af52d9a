/*
 * Feeds made-up mouse events straight to the editor's mouseDown and mouseDrag and checks the
 * selection, MIDI learning or written files that follow. The pressed child travels in the event,
 * and the editor works out from it which strip, tile or overlay was meant. SetUp provides two
 * tracks, the second with two loops, and the ticks stay stopped, so selections must show without a
 * timer tick.
 */
#include "editor/EditorTestSupport.h"

using EditorTestSupport::EditorBench;

namespace
{
    // Builds a left-button event relative to the component. The drag flag stays false even when
    // the two points differ, so a drag shows only in the distance from start to now.
    juce::MouseEvent pressOn (juce::Component& component, juce::Point<float> start, juce::Point<float> now)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto time = juce::Time::getCurrentTime();
        return { source, now, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &component, &component, time, start, time, 1, false };
    }

    juce::MouseEvent pressOn (juce::Component& component)
    {
        const auto centre = component.getLocalBounds().getCentre().toFloat();
        return pressOn (component, centre, centre);
    }
}

class EditorMouseTest : public EditorBench
{
protected:
    void SetUp() override
    {
        openEditor().ticks.stop();
        processor.addTrack (false);
        // The second loop is added before the strip is built, so that the strip gets a tile for
        // it.
        processor.tracks[1]->AddLoop();
        editor->strips.doCreateTrack (1);
        runBlocks (1);
    }

    TrackComponent& strip (int index) { return *editor->strips.trackComponents[index]; }

    // Leaves a take in the track's current loop, because a drag needs audio to write. Blocks run
    // after each change of the record parameter so that the engine acts on it.
    void recordOneBlockInto (int trackIndex)
    {
        processor.changeTrack (trackIndex);
        setParameter ("snap", 0.0f);
        setParameter ("record", 1.0f);
        runBlocks (4);
        setParameter ("record", 0.0f);
        runBlocks (4);
    }
};

TEST_F (EditorMouseTest, APressOnAnotherStripsTileSelectsItsTrackAndLoopAtOnce)
{
    // No tick and no block follows: the strips and both parameters must have changed within the
    // press.
    editor->mouseDown (pressOn (*strip (1).loops[1]));

    EXPECT_EQ (editor->strips.activeTrackIndex, 1);
    EXPECT_TRUE (strip (1).active);
    EXPECT_FALSE (strip (0).active);
    EXPECT_EQ (parameterValue ("trackSelect"), 1.0f);
    EXPECT_EQ (parameterValue ("loopSelect"), 1.0f);
}

TEST_F (EditorMouseTest, APressOnAnEmptyPartOfAnotherStripSelectsItsTrackOnly)
{
    editor->mouseDown (pressOn (strip (1)));

    EXPECT_EQ (editor->strips.activeTrackIndex, 1);
    EXPECT_EQ (parameterValue ("loopSelect"), 0.0f);
}

TEST_F (EditorMouseTest, APressOnTheActiveStripChangesNothingButATileThereSelectsTheLoop)
{
    editor->mouseDown (pressOn (strip (0)));
    EXPECT_EQ (editor->strips.activeTrackIndex, 0);
    EXPECT_EQ (parameterValue ("trackSelect"), 0.0f);

    setParameter ("trackSelect", 0.0f);
    // A new loop has no tile until doCreateTrack runs again for the strip that already exists.
    processor.tracks[0]->AddLoop();
    editor->strips.doCreateTrack (0);
    editor->mouseDown (pressOn (*strip (0).loops[1]));
    EXPECT_EQ (editor->strips.activeTrackIndex, 0);
    EXPECT_EQ (parameterValue ("loopSelect"), 1.0f);
}

TEST_F (EditorMouseTest, InMapModeAPressOnASlidersOverlaySelectsItForLearning)
{
    editor->midiLearnController.toggle();
    auto* overlay = editor->sliderLearnOverlays.overlays.getFirst();
    ASSERT_NE (overlay, nullptr);
    // The overlay is a child of the slider it covers, so its parent tells which slider the press
    // must select.
    auto* overlaySlider = dynamic_cast<juce::Slider*> (overlay->getParentComponent());
    ASSERT_NE (overlaySlider, nullptr);

    editor->mouseDown (pressOn (*overlay));

    EXPECT_EQ (editor->midiLearnController.selectedSlider, overlaySlider);
    EXPECT_EQ (processor.waitingForMidi.load(), 1);
    EXPECT_EQ (processor.pendingMapping.action, editor->midiLearnController.sliderActions.at (overlaySlider));
    // The highlighted button is a static member; choosing a slider must leave no button
    // highlighted as well.
    EXPECT_EQ (CustomButton::midiLearnHighlightedButton, nullptr);

    // Map mode does not block the strips: a press on one still selects its track.
    editor->mouseDown (pressOn (strip (1)));
    EXPECT_EQ (editor->strips.activeTrackIndex, 1);
    editor->midiLearnController.toggle();
}

// Headless, the system drag cannot start: the loop is still written, and the window is not left
// waiting for a drag end that never comes.
TEST_F (EditorMouseTest, ADragOfEightPixelsWritesTheLoopOutOnceAndNeverLocksFurtherDrags)
{
    recordOneBlockInto (1);
    auto& tile = *strip (1).loops[0];
    auto& inside = *tile.getChildComponent (0);
    const auto folder = ProjectManager::getDragFolder();
    const auto filesIn = [&folder] { return folder.findChildFiles (juce::File::findFiles, false, "*.wav").size(); };

    // From 5 to 12 is 7 pixels, one short of a drag; the next event moves 8 and writes the file.
    editor->mouseDrag (pressOn (inside, { 5.0f, 5.0f }, { 12.0f, 5.0f }));
    EXPECT_EQ (filesIn(), 0);

    editor->mouseDrag (pressOn (inside, { 5.0f, 5.0f }, { 13.0f, 5.0f }));
    EXPECT_EQ (filesIn(), 1);
    EXPECT_FALSE (editor->loopDragActive);

    // At least one file is expected, as a repeated drag may replace the first file or add another.
    editor->mouseDrag (pressOn (inside, { 5.0f, 5.0f }, { 20.0f, 5.0f }));
    EXPECT_GE (filesIn(), 1);
    EXPECT_FALSE (editor->loopDragActive);
}

// The name label lies on the strip itself: the drag takes the loop the strip shows, here its
// second one, which holds the take; the first is empty.
TEST_F (EditorMouseTest, ADragFromTheStripItselfWritesTheLoopItShows)
{
    auto& track = *processor.tracks[1];
    // Makes the second loop current before recording, so that the take lands there and the first
    // loop stays empty.
    track.ChangeLoopBefore (1);
    track.ChangeLoopAfter();
    recordOneBlockInto (1);
    // The strip learns of the loop change only here; the drag follows the loop the strip shows.
    editor->strips.doChangeTrack (1);
    ASSERT_EQ (strip (1).activeLoop, 1);
    ASSERT_GT (track.loops[1]->length, 0);
    ASSERT_EQ (track.loops[0]->length, 0);

    auto& label = strip (1).nameLabel;
    ASSERT_EQ (label.getParentComponent(), &strip (1));
    editor->mouseDown (pressOn (label));
    editor->mouseDrag (pressOn (label, { 5.0f, 5.0f }, { 15.0f, 5.0f }));

    const auto written = ProjectManager::getDragFolder().findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (written.size(), 1);
    // The file name ends with the loop's index counted from 0, so "_1" is the second loop.
    EXPECT_TRUE (written[0].getFileNameWithoutExtension().endsWith ("_1")) << written[0].getFileName();
}

TEST_F (EditorMouseTest, WithAMidiTrackSelectedAPressOnTheActiveStripTakesTheAudioTrackBack)
{
    processor.processNewMidiTrack();
    editor->strips.doCreateMidiTrack (0);
    processor.selectMidiTrack (0);
    editor->strips.selectMidiStrip (0);
    ASSERT_EQ (editor->strips.selectedMidiTrackIndex, 0);

    // Strip 0 is still the active audio strip, so this press must not be passed over as changing
    // nothing: it has to end the MIDI selection, for which -1 means none.
    editor->mouseDown (pressOn (strip (0)));

    EXPECT_EQ (editor->strips.selectedMidiTrackIndex, -1);
    EXPECT_TRUE (strip (0).active);
    EXPECT_FALSE (band().controlArea.thumbnailAndGroupArea.midiThumbnail.isVisible());
}
