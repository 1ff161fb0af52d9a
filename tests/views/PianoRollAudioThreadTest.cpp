/*
 * Edits a piano roll through its mouse and key handlers while an audio thread plays the same
 * track. The fixture gives the track a loop of 4000 samples with two notes and starts playback;
 * the test then repeats a round of edits and drawing, waiting for audio blocks after each round.
 * Once the audio object is gone, it checks the notes that remain.
 */
#include "engine/ManagedProcessorBench.h"
#include "helpers/AudioThread.h"
#include "views/PianoRollBench.h"

// Meant for the ThreadSanitizer build: every edit of the piano roll lands in notes that the audio
// thread plays at the same time.
class PianoRollWhilePlaying : public ManagedProcessorBench
{
protected:
    PianoRollWhilePlaying()
    {
        addMidiTracks (1);
        auto& track = midiTrack (0);
        track.currentLoop->length = 4000;
        track.currentLoop->AddLayer (true, processor.context);
        track.layers->back()->replaceNotes ({ { 60, 0.7f, 100, 400 }, { 64, 0.7f, 2000, 400 } });
        track.StartPlaybackBefore();
        roll.track = &track;
        roll.parameters = &processor.parameters;
        roll.setSize (412, 208);
        // Makes the loop of 4000 samples four quarters long, so the quantize step of 1000 used
        // below is one quarter.
        processor.context->samplesPerQuarter = 1000;
    }

    void send (void (MidiThumbnail::*handler) (const juce::MouseEvent&), juce::Point<float> at, int clicks = 1,
               juce::Point<float> downAt = {})
    {
        (roll.*handler) (pianoRollMouseEvent (roll, at, {}, clicks, downAt));
    }

    MidiThumbnail roll;
};

TEST_F (PianoRollWhilePlaying, EditsReachTheNotesTheAudioThreadPlays)
{
    ASSERT_TRUE (midiTrack (0).isPlaying.load());

    {
        // Lives in a block of its own, so that it is destroyed before the notes are read for the
        // final checks.
        AudioThread audio (processor, blockSize);

        for (int round = 0; round < 30; ++round)
        {
            roll.updateNoteRange();
            const juce::Point<float> empty { roll.xOfSample (3000), roll.yOfPitch (62) + 1.0f };
            send (&MidiThumbnail::mouseDoubleClick, empty, 2, empty);

            // Built from the note's first start and pitch, not from where it is now, so later
            // rounds press there whether or not the note has moved.
            const auto grab = roll.noteRectangle ({ 60, 0.7f, 100, 400 }).getCentre();
            send (&MidiThumbnail::mouseDown, grab, 1, grab);
            send (&MidiThumbnail::mouseDrag, grab.translated (10.0f, 0.0f), 1, grab);
            send (&MidiThumbnail::mouseUp, grab);

            roll.quantizeAllLayers (1000, 100.0f);
            roll.keyPressed (juce::KeyPress ('+', {}, '+'));
            roll.createComponentSnapshot (roll.getLocalBounds());
            roll.keyPressed (juce::KeyPress ('0', {}, '0'));

            roll.updateNoteRange();
            // The edits above may have moved the note, so the spot is tested again first; on
            // noNote the second double-click is left out.
            const auto added = roll.hitTest ({ roll.xOfSample (3000) + 1.0f, roll.yOfPitch (62) + 1.0f });

            if (added != MidiThumbnail::noNote)
                send (&MidiThumbnail::mouseDoubleClick, { roll.xOfSample (3000) + 1.0f, roll.yOfPitch (62) + 1.0f }, 2);

            audio.waitForTwoBlocks();
        }
    }

    const auto notes = midiTrack (0).layers->back()->getNotesCopy();
    ASSERT_GE (notes.size(), 2u);

    for (const auto& note : notes)
    {
        EXPECT_GE (note.start, 0);
        EXPECT_LT (note.start, 4000);
        EXPECT_GE (note.length, 1);
    }
}
