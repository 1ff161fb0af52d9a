/*
 * Checks the tempo, pitch, metre and layout controls at two levels. The step functions are tested
 * directly with tables of start value, direction and result; the buttons are then clicked on a
 * bench that holds a processor and an editor. A click goes from the button through the message
 * loop to the handler, which changes the engine's atomics, the active track or the editor's state,
 * and the tests read those back. GoogleTest builds a new bench for each fixture test, so the
 * starting values asserted at the top of a test do not depend on the tests before it.
 */
#include "engine/TempoAndPitchSteps.h"
#include "views/PanelTestSupport.h"

#include <cmath>

using PanelTestSupport::ControlBandBench;
using PanelTestSupport::runMessageLoop;

namespace GlobalControlAreaTest
{
    // triggerClick only posts the click, so the message loop must run before the caller can see
    // any effect. An assertion placed straight after triggerClick would still read the old state.
    void clickGlobal (juce::Button& button)
    {
        button.triggerClick();
        runMessageLoop (15);
    }

    // Twelve semitones double the frequency, so n semitones are the factor 2^(n/12): 0 gives 1.0,
    // 6 gives about 1.414 and -6 about 0.707. The power is taken in double and narrowed last, to
    // match the float the pitch scale is held in.
    float semitoneScale (double semitones)
    {
        return static_cast<float> (std::pow (2.0, semitones / 12.0));
    }
}

using namespace GlobalControlAreaTest;

using GlobalControlAreaPanel = ControlBandBench;

// A step up is limited by 200 alone and a step down by 30 alone, which matters for a start outside
// the range. 230 down gives 220, still above the range, but 230 up gives the smaller of 240 and
// 200 and so falls to 200. In the same way 20 down gives the larger of 10 and 30 and so rises to
// 30.
TEST (GlobalControlAreaSteps, TempoStepsByTenWithinThirtyAndTwoHundred)
{
    struct Case
    {
        double from;
        bool up;
        double expected;
    };

    const Case cases[] = {
        { 120.0, true, 130.0 }, { 190.0, true, 200.0 }, { 200.0, true, 200.0 }, { 195.0, true, 200.0 },
        { 120.0, false, 110.0 }, { 40.0, false, 30.0 }, { 30.0, false, 30.0 }, { 35.0, false, 30.0 },
        { 25.0, true, 35.0 }, { 20.0, false, 30.0 }, { 210.0, false, 200.0 }, { 230.0, false, 220.0 },
        { 230.0, true, 200.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TempoAndPitchSteps::steppedTempo (c.from, c.up), c.expected) << c.from << (c.up ? " up" : " down");
}

// The start is rounded to a whole semitone before the step is taken: 2.4 up is 2 + 1 = 3, 2.6 down
// is 3 - 1 = 2 and -2.4 up is -2 + 1 = -1. As with the tempo, a step back towards the range is not
// cut to its limit, so 9 down gives 8 and not 6.
TEST (GlobalControlAreaSteps, PitchStepsInWholeSemitonesWithinSixEitherWay)
{
    struct Case
    {
        double fromSemitones;
        bool up;
        double expectedSemitones;
    };

    const Case cases[] = {
        { 0.0, true, 1.0 }, { 5.0, true, 6.0 }, { 6.0, true, 6.0 }, { 0.0, false, -1.0 }, { -6.0, false, -6.0 },
        { 2.4, true, 3.0 }, { 2.6, false, 2.0 }, { -2.4, true, -1.0 }, { 9.0, false, 8.0 }, { -9.0, true, -8.0 },
    };

    // The function takes and returns a frequency factor, so the table's semitones are converted on
    // both sides. The comparison allows for float rounding, which the powers of two make
    // unavoidable.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (TempoAndPitchSteps::steppedPitchScale (semitoneScale (c.fromSemitones), c.up),
                         semitoneScale (c.expectedSemitones))
            << c.fromSemitones << (c.up ? " up" : " down");
}

TEST_F (GlobalControlAreaPanel, TempoButtonsStepTheEngineTempo)
{
    auto& context = *processor.context;
    context.bpm = 120.0;

    // The eighth click reaches 200 and the ninth would give 210, so the last round shows that the
    // button stops at the limit.
    for (int click = 1; click <= 9; ++click)
    {
        clickGlobal (global().tempoUpButton);
        EXPECT_EQ (context.bpm.load(), juce::jmin (200.0, 120.0 + 10.0 * click));
    }

    // 35 - 10 would be 25, below the lower limit, so the expected result is 30.
    context.bpm = 35.0;
    clickGlobal (global().tempoDownButton);
    EXPECT_EQ (context.bpm.load(), 30.0);
}

TEST_F (GlobalControlAreaPanel, PitchButtonsStepTheActiveTracksPitchScale)
{
    ASSERT_NE (processor.activeTrack, nullptr);
    auto& track = *processor.activeTrack;

    // The sixth click reaches six semitones and the seventh must leave the scale there. The first
    // expected value, one semitone, also relies on the track starting unshifted.
    for (int click = 1; click <= 7; ++click)
    {
        clickGlobal (global().pitchUpButton);
        EXPECT_FLOAT_EQ (track.pitchScale.load(), semitoneScale (juce::jmin (click, 6)));
    }

    clickGlobal (global().pitchDownButton);
    EXPECT_FLOAT_EQ (track.pitchScale.load(), semitoneScale (5));

    // Without an active track nothing is stepped and nothing fails.
    {
        // Both pointers name the active track and are cleared together under the tracks' lock, so
        // a thread that takes the lock cannot find one set and the other null. The block ends
        // before the click, so the lock is not held while the message loop runs.
        const juce::ScopedLock lock (processor.tracks.getLock());
        processor.activeTrack = nullptr;
        processor.publishedActiveTrack = nullptr;
    }

    clickGlobal (global().pitchUpButton);
    EXPECT_FLOAT_EQ (track.pitchScale.load(), semitoneScale (5));

    // The track is put back in both pointers, under the same lock, so that the bench is torn down
    // with the active track it was built with.
    const juce::ScopedLock lock (processor.tracks.getLock());
    processor.activeTrack = &track;
    processor.publishedActiveTrack = &track;
}

// Three buttons each walk round a table of their own. Numerator and subdivision both write the
// upper number of the time signature, the denominator button writes the lower one.
TEST_F (GlobalControlAreaPanel, MetreButtonsCycleTheirTablesAndSetTheEngineTimeSignature)
{
    auto& context = *processor.context;
    EXPECT_EQ (global().timeSigLabel.getText(), "4/4");
    EXPECT_EQ (global().numeratorStepButton.getButtonText(), "4");
    EXPECT_EQ (global().subdivisionStepButton.getButtonText(), "5");
    EXPECT_EQ (global().denominatorStepButton.getButtonText(), "4");

    juce::StringArray numerators;

    // From 4, nine clicks reach 13, the tenth wraps to 1 and the eleventh gives 2. Eleven clicks
    // therefore show the end of the table, the wrap and the step after it.
    for (int click = 0; click < 11; ++click)
    {
        clickGlobal (global().numeratorStepButton);
        numerators.add (global().numeratorStepButton.getButtonText());
    }

    EXPECT_EQ (numerators.joinIntoString (","), "5,6,7,8,9,10,11,12,13,1,2");
    EXPECT_EQ (context.numerator.load(), 2);
    // The time signature is also read through the host position, so a number that reached the
    // atomic but not the reported position would fail here.
    EXPECT_EQ (context.getHostPosition()->getTimeSignature()->numerator, 2);

    juce::StringArray primes;

    // The table holds the eleven primes from 2 to 31, so eleven clicks from 5 pass through the
    // wrap from 31 to 2 and end on 5 again.
    for (int click = 0; click < 11; ++click)
    {
        clickGlobal (global().subdivisionStepButton);
        primes.add (global().subdivisionStepButton.getButtonText());

        if (click == 0)
            EXPECT_EQ (global().timeSigLabel.getText(), "7/4") << "the prime is the upper number";
    }

    EXPECT_EQ (primes.joinIntoString (","), "7,11,13,17,19,23,29,31,2,3,5");
    // Although the primes have overwritten the upper number, the numerator button has not lost its
    // place: it still shows 2, and its next click further down goes on to 3.
    EXPECT_EQ (global().numeratorStepButton.getButtonText(), "2") << "keeps its own entry";

    juce::StringArray denominators;

    // Five clicks go once round the five entries 1, 2, 4, 8 and 16, from 4 back to 4.
    for (int click = 0; click < 5; ++click)
    {
        clickGlobal (global().denominatorStepButton);
        denominators.add (global().denominatorStepButton.getButtonText());
    }

    EXPECT_EQ (denominators.joinIntoString (","), "8,16,1,2,4");
    EXPECT_EQ (context.denominator.load(), 4);
    EXPECT_EQ (context.getHostPosition()->getTimeSignature()->denominator, 4);

    // The lower number is the table's, even after the engine's changed by another route.
    context.denominator = 16;
    // The numerator steps from 2 to 3 and the label takes its lower number from the denominator
    // table, which stands at 4. The 16 written straight into the engine would otherwise give 3/16.
    clickGlobal (global().numeratorStepButton);
    EXPECT_EQ (global().timeSigLabel.getText(), "3/4");
    EXPECT_EQ (global().numeratorStepButton.getClickingTogglesState(), false);
}

TEST_F (GlobalControlAreaPanel, LayoutPairChoosesRowsOrColumnsAndAlwaysRelaysOut)
{
    EXPECT_TRUE (global().layoutRowsButton.getToggleState());
    EXPECT_FALSE (global().layoutColumnsButton.getToggleState());

    clickGlobal (global().layoutColumnsButton);
    EXPECT_FALSE (editor.horizontalLayout);
    EXPECT_FALSE (global().layoutRowsButton.getToggleState());
    EXPECT_TRUE (global().layoutColumnsButton.getToggleState());
    EXPECT_EQ (editor.relayouts, 1);

    // The lit button clicked again keeps the layout: its own click has toggled it off.
    clickGlobal (global().layoutColumnsButton);
    EXPECT_FALSE (editor.horizontalLayout);
    EXPECT_FALSE (global().layoutColumnsButton.getToggleState());
    EXPECT_FALSE (global().layoutRowsButton.getToggleState());
    EXPECT_EQ (editor.relayouts, 2);

    // Neither button is lit at this point, so this also shows that the pair recovers from that
    // state: the clicked button lights and its layout is set.
    clickGlobal (global().layoutRowsButton);
    EXPECT_TRUE (editor.horizontalLayout);
    EXPECT_TRUE (global().layoutRowsButton.getToggleState());
    EXPECT_EQ (editor.relayouts, 3);
}

TEST_F (GlobalControlAreaPanel, ClearAllClearsTheViewsAndTheHandlerIgnoresEverythingButMidiLearnInMapMode)
{
    clickGlobal (global().clearAllButton);
    EXPECT_EQ (editor.toggleClearCalls, 1);

    // The clear button was clicked before map mode came on, so its count stays at 1 below, while
    // the relayout count is still 0.
    editor.midiLearn.toggle();
    const auto tempo = processor.context->bpm.load();

    // The handler is called directly, without a click, so that its own check of map mode is what
    // the assertions below depend on.
    for (auto* button : { &global().tempoUpButton, &global().clearAllButton, &global().layoutColumnsButton,
                          &global().numeratorStepButton })
        global().buttonClicked (button);

    EXPECT_EQ (processor.context->bpm.load(), tempo);
    EXPECT_EQ (editor.toggleClearCalls, 1);
    EXPECT_EQ (editor.relayouts, 0);
    EXPECT_EQ (global().numeratorStepButton.getButtonText(), "4");

    // The learn button is the exception: its click must still be handled in map mode, or the mode
    // could not be left with it.
    global().midiLearnButton.triggerClick();
    runMessageLoop();
    EXPECT_FALSE (editor.midiLearn.mapModeActive);
}

TEST_F (GlobalControlAreaPanel, ControlsCarryTheirNamesAndTooltipsAndTheTakenOverOnesLiveInTheStrip)
{
    // The control is held as a plain component because the table mixes buttons with a caption.
    // inStrip tells whether its parent is the button strip or the holder that owns it.
    struct Case
    {
        juce::Component& control;
        const char* tooltip;
        bool inStrip;
    };

    auto& g = global();
    const Case cases[] = {
        { g.muteAllButton, "Mute all tracks", false },
        { g.stopAllButton, "Stop playing on all tracks", false },
        { g.startAllButton, "Start playing on all tracks", false },
        { g.pauseAllButton, "Pause all tracks", false },
        { g.clearAllButton, "Clear all tracks", false },
        { g.tempoDownButton, "Decrease tempo by 10 BPM", true },
        { g.tempoUpButton, "Increase tempo by 10 BPM", true },
        { g.pitchDownButton, "Shift pitch down by 1 semitone", true },
        { g.pitchUpButton, "Shift pitch up by 1 semitone", true },
        { g.midiLearnButton, "Left-click: enter MIDI map mode. Right-click: manage mappings.", true },
        { g.layoutRowsButton, "Horizontal layout - tracks in rows", true },
        { g.layoutColumnsButton, "Vertical layout - tracks in columns", true },
        { g.timeSigCaption, "Time signature", true },
        { g.numeratorStepButton, "Cycle time signature numerator (1-13)", true },
        { g.subdivisionStepButton, "Cycle subdivision (prime series: 2-31)", true },
        { g.denominatorStepButton, "Cycle time signature denominator (1, 2, 4, 8, 16)", true },
    };

    for (const auto& c : cases)
    {
        // A plain component has no tooltip, so the cast looks for the tooltip interface on the
        // actual object. The ASSERT ends the test before a null result could be dereferenced.
        auto* client = dynamic_cast<juce::SettableTooltipClient*> (&c.control);
        ASSERT_NE (client, nullptr);
        EXPECT_EQ (client->getTooltip(), c.tooltip);
        // The strip and the holder are of different types, so one side is cast to the common base
        // to give the conditional expression a single pointer type.
        EXPECT_EQ (c.control.getParentComponent(), c.inStrip ? static_cast<juce::Component*> (&buttons()) : &g)
            << c.tooltip;
    }

    // JUCE clips children to their parent, so controls left in this empty holder cannot be seen.
    // Those in the strip are still members of the holder but are shown by their new parent.
    EXPECT_TRUE (g.getBounds().isEmpty());
    EXPECT_TRUE (g.midiLearnButton.excludedFromMidiLearn);
    EXPECT_EQ (g.tempoLabel.getText(), "120.0");
    EXPECT_EQ (g.pitchLabel.getText(), "0 st");
    EXPECT_TRUE (g.timeSigEmblem.isValid());

    for (auto* drawn : { &g.tempoDownButton, &g.tempoUpButton, &g.pitchDownButton, &g.pitchUpButton })
        EXPECT_EQ (drawn->icon.getBounds(), juce::Rectangle<int> (0, 0, 24, 24));

    EXPECT_EQ (g.layoutRowsButton.icon.getBounds(), juce::Rectangle<int> (0, 0, 32, 32));
}
