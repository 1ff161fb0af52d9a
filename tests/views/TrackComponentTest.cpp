/*
 * Tests one audio strip against a real track: its children and layout, what its buttons hand to
 * the track, renaming, painting and tile selection. A button press only leaves a request; the
 * track acts on it when runHandedOverRequests is called, which stands for the start of the next
 * audio block. The track then changes its flags and queues the second half of the action, and the
 * tests check both.
 */
#include "look/KavrelLookAndFeel.h"
#include "tracks/Track.h"
#include "tracks/TrackTestSupport.h"
#include "views/TrackComponent.h"

#include <gtest/gtest.h>

// A strip on a real track with two loops, laid out at a given width.
class AudioStrip : public TrackTestBench
{
protected:
    // The second loop is added before the strip is built, because the strip is given the address
    // of each loop's progress value.
    AudioStrip()
    {
        track.AddLoop();
        strip = std::make_unique<TrackComponent> (0, std::vector<std::atomic<float>*> { &track.loops[0]->progress,
                                                                                        &track.loops[1]->progress },
                                                  rows, &track);
    }

    // The grid height of 61 fits two tiles: 25 + 2 * 18. resized is called by hand because
    // setBounds calls it only when the size changes, and the layout flag may have changed alone.
    void layOut (int width, bool inRows)
    {
        strip->horizontalLayout = inRows;
        strip->setBounds (0, 0, width, inRows ? 50 : 61);
        strip->resized();
    }

    // A click, then the audio thread's next block start, which runs what the click handed over.
    void click (juce::Button& button)
    {
        button.onClick();
        track.runHandedOverRequests();
    }

    // Returns a copy made under the lock, so the caller can compare entries without holding it.
    std::vector<Track::AfterHalf> queued()
    {
        const juce::SpinLock::ScopedLockType lock (track.afterQueueLock);
        return track.afterQueue;
    }

    bool rows = true;
    Track track { 0, false, parameters, context, editorOpen };
    // Declared after the track and so destroyed before it: the strip points to the track and to
    // values inside its loops.
    std::unique_ptr<TrackComponent> strip;
};

TEST_F (AudioStrip, NamesIdsAndChildren)
{
    // The visible name and the index label count from 1, the component ID from 0.
    EXPECT_EQ (strip->getName(), "Track 1");
    EXPECT_EQ (strip->getComponentID(), "Track 0");
    EXPECT_EQ (strip->indexLabel.getText(), "1");
    EXPECT_EQ (strip->nameLabel.getText(), "Track 1");
    // Drawn whole: at half opacity its names were dim and the window's logo showed through.
    EXPECT_NEAR (strip->getAlpha(), 1.0f, 0.01f);
    EXPECT_FALSE (strip->isOpaque());
    EXPECT_EQ (strip->blinker.getTooltip(), TrackComponent::lightTooltip);
    EXPECT_EQ (strip->recordButton.getTooltip(), "Record on this track");
    EXPECT_EQ (strip->resetButton.getTooltip(), "Reset this track");
    EXPECT_EQ (strip->nameLabel.getTooltip(), "Name of the track. \nDouble-click to edit");

    // The order of the children is also their order in depth: a later one is drawn over an earlier
    // one and is offered the mouse first.
    std::vector<juce::Component*> expected { strip->stripThumbnail.get(), strip->loops[0], strip->loops[1],
                                             &strip->nameLabel, &strip->indexLabel, &strip->groupLabel,
                                             &strip->blinker, &strip->recordButton, &strip->playButton,
                                             &strip->muteButton, &strip->resetButton };
    ASSERT_EQ (strip->getNumChildComponents(), (int) expected.size());

    for (int i = 0; i < (int) expected.size(); ++i)
        EXPECT_EQ (strip->getChildComponent (i), expected[(size_t) i]) << i;

    // The tile's ID has a space and that of its thumbnail has none, so the two cannot be mixed up
    // in a lookup.
    EXPECT_EQ (strip->loops[1]->getComponentID(), "Loop 1");
    EXPECT_EQ (strip->loops[1]->thumbnail->getComponentID(), "Loop1");
    EXPECT_EQ (strip->stripThumbnail->mode, 1);
}

// The cases run one after the other on the same strip. The third therefore also shows that parts
// hidden at the narrow widths come back.
TEST_F (AudioStrip, FirstRowAndTilesForSeveralWidths)
{
    using Rect = juce::Rectangle<int>;

    struct Case
    {
        int width;
        bool inRows;
        // A part that stands in neither list is not checked at that width.
        std::vector<std::pair<juce::Component*, Rect>> shown;
        std::vector<juce::Component*> hidden;
    };

    auto& s = *strip;
    // The name takes the free width up to 100 pixels: at width 100 it gets 100 - 46 - 3 = 51, at
    // 420 the full 100. At width 20 the light alone is left and moves to the left edge. In rows
    // the tiles stand beside the buttons, 55 wide and 3 apart, above the strip's thumbnail. In the
    // grid each tile has its own line, 18 pixels below the last, and is 290 - 12 = 278 wide.
    const std::vector<Case> cases {
        { 100, true,
          { { &s.indexLabel, { 3, 3, 25, 15 } }, { &s.blinker, { 31, 4, 12, 12 } }, { &s.nameLabel, { 46, 3, 51, 15 } } },
          { &s.groupLabel, &s.recordButton, &s.playButton, &s.muteButton, &s.resetButton } },
        { 20, true, { { &s.blinker, { 6, 4, 12, 12 } } }, { &s.indexLabel, &s.nameLabel, &s.groupLabel } },
        { 420, true,
          { { &s.nameLabel, { 46, 3, 100, 15 } }, { &s.groupLabel, { 161, 3, 30, 15 } },
            { &s.recordButton, { 195, 2, 22, 18 } }, { &s.playButton, { 219, 2, 22, 18 } },
            { &s.muteButton, { 243, 2, 22, 18 } }, { &s.resetButton, { 267, 2, 22, 18 } },
            { s.loops[0], { 297, 3, 55, 15 } }, { s.loops[1], { 355, 3, 55, 15 } },
            { s.stripThumbnail.get(), { 6, 24, 408, 18 } } },
          {} },
        { 290, false,
          { { &s.resetButton, { 267, 2, 22, 18 } }, { s.loops[0], { 6, 24, 278, 15 } }, { s.loops[1], { 6, 42, 278, 15 } } },
          { s.stripThumbnail.get() } },
    };

    for (const auto& c : cases)
    {
        layOut (c.width, c.inRows);

        for (const auto& [part, bounds] : c.shown)
        {
            EXPECT_TRUE (part->isVisible()) << c.width << " " << part->getName();
            EXPECT_EQ (part->getBounds(), bounds) << c.width << " " << part->getName();
        }

        for (auto* part : c.hidden)
            EXPECT_FALSE (part->isVisible()) << c.width << " " << part->getName();
    }

    // With the strip's margin of 0 a tile's thumbnail covers the whole tile.
    EXPECT_EQ (s.loops[0]->margin, 0);
    EXPECT_EQ (s.loops[0]->thumbnail->getBounds(), Rect (0, 0, 278, 15));
}

TEST_F (AudioStrip, ButtonsHandTheTrackHalvesToItsNextBlock)
{
    // Nothing changes before the audio thread takes the click over.
    strip->playButton.onClick();
    EXPECT_FALSE (track.isPlaying.load());
    EXPECT_TRUE (queued().empty());
    track.runHandedOverRequests();
    EXPECT_TRUE (track.isPlaying.load());
    // The flag has changed already in this block; the queued half is what remains to be done
    // later.
    EXPECT_EQ (queued().back(), &Track::StartPlaybackAfter);

    click (strip->playButton);
    EXPECT_FALSE (track.isPlaying.load());
    EXPECT_EQ (queued().back(), &Track::StopPlaybackAfter);

    click (strip->muteButton);
    EXPECT_TRUE (track.isMuteArmed());
    EXPECT_EQ (queued().back(), &Track::StartMuteAfter);

    click (strip->resetButton);
    EXPECT_EQ (queued().back(), &Track::StartResetAfter);

    // Without a track a press has no effect, so the queue keeps its length even after the next
    // block start.
    strip->track = nullptr;
    const auto before = queued().size();
    click (strip->recordButton);
    EXPECT_EQ (queued().size(), before);
}

TEST_F (AudioStrip, RecordOnAMutedTrackUnmutesFirst)
{
    // Set directly, without a queued half, so the StopMuteAfter found below can only come from the
    // record button.
    track.isMuted = true;
    click (strip->recordButton);

    const auto halves = queued();
    ASSERT_GE (halves.size(), 2u);
    // The order matters: unmuting is queued ahead of recording, and both flags have changed in the
    // same block.
    EXPECT_EQ (halves[halves.size() - 2], &Track::StopMuteAfter);
    EXPECT_EQ (halves.back(), &Track::StartRecordingAfter);
    EXPECT_FALSE (track.isMuted.load());
    EXPECT_TRUE (track.isRecording.load());

    click (strip->recordButton);
    EXPECT_FALSE (track.isRecording.load());
    EXPECT_EQ (queued().back(), &Track::StopRecordingAfter);
}

TEST_F (AudioStrip, RenamingChangesTheNameNotTheId)
{
    // Sent synchronously, so the label's callback has run before the next line reads the name.
    strip->nameLabel.setText ("Bass loop", juce::sendNotificationSync);
    EXPECT_EQ (strip->getName(), "Bass loop");
    EXPECT_EQ (strip->getComponentID(), "Track 0");

    // The index label changes without a notification and leaves the strip's name alone.
    strip->indexLabel.setText ("7", juce::dontSendNotification);
    EXPECT_EQ (strip->getName(), "Bass loop");
}

// A name typed or pasted into the label keeps only what a project can store: controls (an escape
// from a terminal), line separators and noncharacters go, letters of any plane stay.
TEST_F (AudioStrip, ARenamedStripKeepsOnlyStorableCharacters)
{
    // A character above U+FFFF, which takes more than one unit in UTF-8 and UTF-16, so it must be
    // kept or dropped as a whole.
    const auto astral = juce::String::charToString (0x1F3B8);
    // Characters are dropped one by one, without a space in their place: Bass, line feed, line,
    // tab becomes Bassline. Of the terminal sequence only the escape goes, and the printable [31m
    // stays.
    const struct
    {
        juce::String typed, kept;
    } names[] = {
        { "Esc" + juce::String::charToString (0x1B) + "[31m", "Esc[31m" },
        { "Bass" + juce::String::charToString (0x0A) + "line" + juce::String::charToString (0x09), "Bassline" },
        { juce::String::charToString (0x85) + "Keys" + juce::String::charToString (0x2028) + juce::String::charToString (0xFFFE), "Keys" },
        { "Gtr " + astral + juce::String::charToString (0x7F), "Gtr " + astral },
    };

    for (const auto& name : names)
    {
        strip->nameLabel.setText (name.typed, juce::sendNotificationSync);
        EXPECT_EQ (strip->getName(), name.kept);
        EXPECT_EQ (strip->nameLabel.getText(), name.kept) << "the label shows what is kept";
    }
}

TEST_F (AudioStrip, PaintShowsTheLightGroupAndActiveOutline)
{
    KavrelLookAndFeel look;
    look.applyTheme (KavrelThemeId::dark);
    strip->setLookAndFeel (&look);
    layOut (420, true);
    strip->groupName = "C";
    strip->groupColour = juce::Colours::coral;
    strip->soloed = true;
    strip->playArmed = true;
    strip->active = true;

    // Painting is also what fills in the group label and the light, as nothing else runs after the
    // fields are set. The checks below therefore need this snapshot first.
    const auto image = strip->createComponentSnapshot (strip->getLocalBounds());

    EXPECT_EQ (strip->groupLabel.getText(), " C");
    // The group's colour, brightened until the small letter stands out from the strip.
    const auto groupInk = strip->groupLabel.findColour (juce::Label::textColourId);
    // The 0.01 leaves room for rounding in the contrast value.
    EXPECT_GE (KavrelLookAndFeel::contrastRatio (groupInk, juce::Colour (0xFF505059)),
               KavrelLookAndFeel::readableSmallTextContrast - 0.01);
    EXPECT_GT (groupInk.getRed(), groupInk.getBlue()) << "still coral";
    EXPECT_EQ (strip->blinker.state, 1);
    EXPECT_EQ (strip->blinker.findColour (Blinker::onColourId), StripLight::orange);
    EXPECT_EQ (strip->blinker.findColour (Blinker::offColourId), StripLight::green);
    // The outline sits on the strip's edge; the body has the strip background.
    EXPECT_EQ (image.getPixelAt (10, 45).getARGB(), 0xFF505059u);
    EXPECT_GT (image.getPixelAt (0, 25).getRed(), 0x90);
    // look is local and is destroyed before the strip, which must not keep a pointer to it.
    strip->setLookAndFeel (nullptr);
}

TEST_F (AudioStrip, SelectingATileActivatesItAndDeactivatesTheOldOne)
{
    // Taken before any tile is selected, so it is the tint that a deselected tile must return to.
    const auto inactiveTint = strip->loops[0]->thumbnail->tint.load();
    strip->selectLoopTile (1);
    EXPECT_EQ (strip->activeLoop, 1);
    EXPECT_NE (strip->loops[1]->thumbnail->tint.load(), inactiveTint);

    strip->selectLoopTile (0);
    EXPECT_EQ (strip->loops[1]->thumbnail->tint.load(), inactiveTint);

    strip->removeLoop();
    EXPECT_EQ (strip->loops.size(), 1);
    // A number beyond the tiles is stored as it is, so activeLoop needs a range check before it is
    // used as an index.
    strip->selectLoopTile (5);
    EXPECT_EQ (strip->activeLoop, 5);
}
