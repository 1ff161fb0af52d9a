/*
 * Checks a MIDI strip's texts, layout, buttons and note preview against a real track. The fixture
 * gives the strip a pointer to that track, so a test can change one side and read the other: a
 * button callback shows up in the track's play, record and mute state, and notes, play state and
 * playhead set on the track show up in the preview. Preview tests compare the rectangles that
 * computePreview returns, so nothing has to be painted.
 */
#include "tracks/MidiLayer.h"
#include "tracks/MidiTrack.h"
#include "tracks/TrackTestSupport.h"
#include "views/MidiTrackComponent.h"

#include <gtest/gtest.h>

// A MIDI strip on a real MIDI track with one loop of 3000 samples. At 595 px wide the note
// preview is 300 px wide from x 291, 32 px high from y 4.
class MidiStrip : public TrackTestBench
{
protected:
    // The length is written through currentLoop, so the loop has to be added first. With 3000
    // samples across 300 px, 10 samples make one pixel: a note starting at sample 300 lies at x
    // 291 + 30.
    MidiStrip()
    {
        track.AddLoop();
        track.ChangeLoopBefore (0);
        track.currentLoop->length = 3000;
        strip.setBounds (0, 0, 595, 40);
    }

    // The layer is created through the current loop but fetched from the back of the track's layer
    // list, so this relies on the new layer being the last one there.
    MidiLayer& addLayer (std::vector<MidiNote> notes)
    {
        track.currentLoop->AddLayer (true, context);
        track.layers->back()->replaceNotes (std::move (notes));
        return *track.layers->back();
    }

    bool rows = true;
    MidiTrack track { 0, parameters, context, editorOpen };
    // The strip keeps a pointer to the track, so it is declared after the track and destroyed
    // before it.
    MidiTrackComponent strip { 1, rows, &track };
};

TEST_F (MidiStrip, NamesLayoutAndTexts)
{
    // Strip index 1 appears as 2 in the name and the label, which count from one, while the
    // component ID keeps the index as it is.
    EXPECT_EQ (strip.getName(), "MIDI Track 2");
    EXPECT_EQ (strip.getComponentID(), "MidiTrack 1");
    EXPECT_EQ (strip.indexLabel.getText(), "M2");
    EXPECT_EQ (strip.recordButton.getTooltip(), "Record MIDI on this track");
    EXPECT_EQ (strip.resetButton.getTooltip(), "Clear all recorded MIDI on this track");
    EXPECT_EQ (strip.blinker.getTooltip(), MidiTrackComponent::lightTooltip);
    EXPECT_FLOAT_EQ (strip.getAlpha(), 1.0f);
    EXPECT_EQ (strip.groupColour.getARGB(), 0u);

    using Rect = juce::Rectangle<int>;
    EXPECT_EQ (strip.indexLabel.getBounds(), Rect (3, 3, 30, 15));
    EXPECT_EQ (strip.blinker.getBounds(), Rect (36, 4, 12, 12));
    EXPECT_EQ (strip.nameLabel.getBounds(), Rect (51, 3, 100, 15));
    EXPECT_EQ (strip.groupLabel.getBounds(), Rect (154, 3, 30, 15));
    EXPECT_EQ (strip.recordButton.getBounds(), Rect (187, 11, 22, 18));
    EXPECT_EQ (strip.resetButton.getBounds(), Rect (259, 11, 22, 18));
}

TEST_F (MidiStrip, ARenamedStripKeepsOnlyStorableCharacters)
{
    // XML 1.0 allows neither the escape character nor U+FFFF. Just those two are dropped; the
    // printable "[0m" after the escape stays. The synchronous notification runs the label's
    // callback inside setText, so the results can be read at once.
    strip.nameLabel.setText ("Lead" + juce::String::charToString (0x1B) + "[0m" + juce::String::charToString (0xFFFF),
                             juce::sendNotificationSync);
    EXPECT_EQ (strip.getName(), "Lead[0m");
    EXPECT_EQ (strip.nameLabel.getText(), "Lead[0m");
}

TEST_F (MidiStrip, ButtonsArmAndActAtOnceOnlyWithoutSync)
{
    // With a snap mode set, a press only arms: the track is not playing yet, and the strip's own
    // flags must show the same.
    track.snapMode = (int) SnapMode::beat;
    strip.playButton.onClick();
    EXPECT_TRUE (track.isPlayArmed());
    EXPECT_FALSE (track.isPlaying.load());
    EXPECT_TRUE (strip.playArmed);
    EXPECT_FALSE (strip.playing);
    EXPECT_EQ (StripLight::forMidiTrack (strip.lightFlags()).state, 1);

    strip.recordButton.onClick();
    EXPECT_TRUE (track.isRecordingArmed());
    EXPECT_FALSE (track.isRecording.load());
    EXPECT_EQ (StripLight::forMidiTrack (strip.lightFlags()).on, StripLight::red);

    // Without sync the same callbacks take effect inside the call. The play press left armed above
    // now starts the track, and the next one stops it and leaves nothing armed.
    track.snapMode = (int) SnapMode::noSync;
    strip.muteButton.onClick();
    EXPECT_TRUE (track.isMuted.load());
    EXPECT_TRUE (strip.muted);

    strip.playButton.onClick();
    EXPECT_TRUE (track.isPlaying.load());
    strip.playButton.onClick();
    EXPECT_FALSE (track.isPlaying.load());
    EXPECT_FALSE (track.isPlayArmed());

    // A strip without a track must ignore the press, so the mute set earlier stays on.
    strip.track = nullptr;
    strip.muteButton.onClick();
    EXPECT_TRUE (track.isMuted.load());
}

TEST_F (MidiStrip, PressSelectsThroughTheEditorsCallback)
{
    int selected = -1;
    strip.onSelect = [&selected] (MidiTrackComponent& pressed) { selected = pressed.index; };
    strip.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0, 0, 0, 0, 0, &strip,
                                       &strip, juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_EQ (selected, 1);
}

TEST_F (MidiStrip, PreviewWithoutNotesIsAnEmptyPanel)
{
    auto preview = strip.computePreview();
    ASSERT_TRUE (preview.hasPanel);
    EXPECT_EQ (preview.panel, juce::Rectangle<float> (291, 4, 300, 32));
    EXPECT_TRUE (preview.notes.empty());
    EXPECT_FALSE (preview.playheadX.has_value());

    // A layer that holds no notes counts like no layer: even while playing there is no playhead.
    addLayer ({});
    track.isPlaying = true;
    preview = strip.computePreview();
    EXPECT_TRUE (preview.notes.empty());
    EXPECT_FALSE (preview.playheadX.has_value());

    // Narrower than the buttons plus 29 px: no preview at all.
    strip.setSize (315, 40);
    EXPECT_FALSE (strip.computePreview().hasPanel);
    strip.setSize (316, 40);
    EXPECT_TRUE (strip.computePreview().hasPanel);
}

TEST_F (MidiStrip, PreviewRowsWidthsAndColours)
{
    addLayer ({ { 48, 0.5f, 0, 3000 } });
    addLayer ({ { 60, 0.5f, 1500, 750 }, { 71, 0.5f, 0, 0 } });

    // Layers above the current one add neither notes nor pitch range, so the lone 48 is scaled as
    // if 60 and 71 did not exist.
    track.currentLoop->currentLayer = 0;
    auto preview = strip.computePreview();
    ASSERT_EQ (preview.notes.size(), 1u);
    // One pitch fills the whole height.
    EXPECT_EQ (preview.notes[0].first, juce::Rectangle<float> (291, 4, 300, 32));
    EXPECT_EQ (preview.notes[0].second, MidiTrackComponent::currentLayerNote);

    track.currentLoop->currentLayer = 1;
    preview = strip.computePreview();
    ASSERT_EQ (preview.notes.size(), 3u);
    EXPECT_EQ (preview.notes[0].second, MidiTrackComponent::lowerLayerNote);
    // 48 to 71: 24 rows; 60 starts halfway, a quarter of the loop long.
    const auto row = 32.0f / 24.0f;
    // Pitch 60 is the 13th row from the bottom (60 - 48 + 1), so its top edge lies 13 rows above
    // the panel's lower edge.
    EXPECT_EQ (preview.notes[1].first, juce::Rectangle<float> (291 + 150, 4 + 32 - 13 * row, 75, row));
    // A held note is 2 px wide (0.5 % of 300 px is less).
    EXPECT_FLOAT_EQ (preview.notes[2].first.getWidth(), 2.0f);
    EXPECT_FLOAT_EQ (preview.notes[2].first.getY(), 4.0f);
}

TEST_F (MidiStrip, ReversedTrackMirrorsNotesAndPlayhead)
{
    addLayer ({ { 60, 0.5f, 300, 600 } });
    track.isPlaying = true;
    *track.playhead = 600;

    auto preview = strip.computePreview();
    EXPECT_FLOAT_EQ (preview.notes[0].first.getX(), 291 + 30);
    EXPECT_FLOAT_EQ (*preview.playheadX, 291 + 60);

    // Mirroring swaps a note's ends, so its new left edge is the panel width less start and
    // length, 300 - 30 - 60 = 210. The playhead has no width: 300 - 60 = 240.
    track.isReversed = true;
    preview = strip.computePreview();
    EXPECT_FLOAT_EQ (preview.notes[0].first.getX(), 291 + 300 - 30 - 60);
    EXPECT_FLOAT_EQ (*preview.playheadX, 291 + 240);
}

TEST_F (MidiStrip, GlowSplitsAtTheWrap)
{
    addLayer ({ { 60, 0.5f, 0, 100 } });
    track.isPlaying = true;

    *track.playhead = 200;
    auto preview = strip.computePreview();
    // The glow trails the playhead by 80 px. At sample 200 the playhead is 20 px in, so 20 px fit
    // before it and the other 60 continue from the right end.
    ASSERT_EQ (preview.glow.size(), 2u);
    EXPECT_EQ (preview.glow[0], juce::Rectangle<float> (291 + 240, 4, 60, 32));
    EXPECT_EQ (preview.glow[1], juce::Rectangle<float> (291, 4, 20, 32));

    *track.playhead = 1500;
    preview = strip.computePreview();
    ASSERT_EQ (preview.glow.size(), 1u);
    EXPECT_EQ (preview.glow[0], juce::Rectangle<float> (291 + 150 - 80, 4, 80, 32));
}
