/*
 * Checks how many samples remain until the next snap point, as answered by two synchronizers. The
 * internal one measures from a position it follows through a pointer, using samplesPerBeat and
 * numerator from the context. The host one measures from the host position stored in the context,
 * using tempo, meter, bar start and loop points. Each table row fills a context, asks once and
 * compares the answer; 0 means the point is now, or that the grid cannot be worked out.
 */
#include "core/KavrelContext.h"
#include "tracks/HostSynchronizer.h"
#include "tracks/InternalSynchronizer.h"

#include <gtest/gtest.h>

struct InternalSyncCase
{
    // Becomes the suffix of the test's name, so it must be unique in its table and hold only
    // letters, digits or underscores.
    const char* name;
    int samplesPerBeat;
    int numerator;
    int position;
    int loopLength; // -1 leaves the loop length unbound
    SnapMode mode;
    int expected;
};

class InternalSynchronizerTest : public ::testing::TestWithParam<InternalSyncCase> {};

TEST_P (InternalSynchronizerTest, AnswersFromTheFollowedPosition)
{
    const auto& sync = GetParam();
    auto context = std::make_shared<KavrelContext>();
    context->samplesPerBeat = sync.samplesPerBeat;
    context->numerator = sync.numerator;

    // The synchronizer keeps the addresses of these locals, so they are declared before it and
    // outlive it.
    int position = sync.position;
    int loopLength = sync.loopLength;
    InternalSynchronizer synchronizer (context, &position);
    // An unbound target makes the loop mode answer 0 instead of a distance.
    synchronizer.target = sync.loopLength < 0 ? nullptr : &loopLength;

    EXPECT_EQ (synchronizer.getNextSynchronizationPoint (sync.mode), sync.expected);
}

// Beats and bars count down to the next multiple: in 3/4 a bar is 66150 samples, so position 70000
// is 3850 into the second bar and 62300 remain. Exactly on a multiple the answer is 0, not a full
// length. The loop end is a plain difference and goes negative once passed: 88200 - 90000 = -1800.
// The hostLoop mode gives -1 minus the position, which stays negative for positions from 0 up. A
// beat or bar of zero length answers 0, as there is nothing to divide by.
INSTANTIATE_TEST_SUITE_P (
    Cases, InternalSynchronizerTest,
    ::testing::Values (InternalSyncCase { "BeatOnTheBeat", 22050, 4, 0, -1, SnapMode::beat, 0 },
                       InternalSyncCase { "BeatJustAfter", 22050, 4, 1, -1, SnapMode::beat, 22049 },
                       InternalSyncCase { "BeatNextBeat", 22050, 4, 22050, -1, SnapMode::beat, 0 },
                       InternalSyncCase { "MeasureInThreeFour", 22050, 3, 70000, -1, SnapMode::measure, 62300 },
                       InternalSyncCase { "MeasureOnTheBar", 22050, 4, 88200, -1, SnapMode::measure, 0 },
                       InternalSyncCase { "LoopEndAhead", 22050, 4, 88000, 88200, SnapMode::loop, 200 },
                       InternalSyncCase { "LoopPassed", 22050, 4, 90000, 88200, SnapMode::loop, -1800 },
                       InternalSyncCase { "LoopUnbound", 22050, 4, 88000, -1, SnapMode::loop, 0 },
                       InternalSyncCase { "NoSync", 22050, 4, 12345, 88200, SnapMode::noSync, 0 },
                       InternalSyncCase { "HostLoopNever", 22050, 4, 0, 88200, SnapMode::hostLoop, -1 },
                       InternalSyncCase { "HostLoopLater", 22050, 4, 500, 88200, SnapMode::hostLoop, -501 },
                       InternalSyncCase { "BeatWithoutBeatLength", 0, 4, 1000, -1, SnapMode::beat, 0 },
                       InternalSyncCase { "MeasureWithoutBeatLength", 0, 4, 1000, -1, SnapMode::measure, 0 },
                       InternalSyncCase { "MeasureWithoutBarLength", 22050, 0, 1000, -1, SnapMode::measure, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

// A missing position wins over the mode: even hostLoop, which gives -1 at position 0, answers 0
// here.
TEST (InternalSynchronizerUnbound, AnswersAtOnceForEveryModeWithoutAPosition)
{
    InternalSynchronizer synchronizer (std::make_shared<KavrelContext>(), nullptr);

    for (auto mode : { SnapMode::noSync, SnapMode::measure, SnapMode::beat, SnapMode::loop, SnapMode::hostLoop })
        EXPECT_EQ (synchronizer.getNextSynchronizationPoint (mode), 0);
}

//==============================================================================
struct HostSyncCase
{
    const char* name;
    // samplesPerMinute divided by bpm gives the samples per quarter note; if either is 0, the
    // answer is 0.
    double bpm;
    float samplesPerMinute;
    int numerator;
    // A bar lasts numerator * 4 / denominator quarter notes, so 6/8 lasts 3. At 1.5 quarter notes,
    // 1.5 remain, or 33075 samples. The beat mode still steps in quarter notes in 6/8. A
    // denominator of 0 answers 0.
    int denominator;
    juce::int64 timeInSamples;
    // In quarter notes, and bars are counted from here. Sample 198450 is quarter note 9; with the
    // last bar at 8 the next one starts at 12, so 3 quarter notes or 66150 samples remain.
    double lastBarStart;
    // While this is false, hostLoop answers 0 even if loop points are set.
    bool looping;
    // Loop points are in quarter notes. Standing exactly on the start answers 0; from 1.5 in a
    // loop ending at 4, the distance is 2.5 quarter notes or 55125 samples.
    double loopStart;
    double loopEnd;
    SnapMode mode;
    int expected;
};

class HostSynchronizerTest : public ::testing::TestWithParam<HostSyncCase> {};

TEST_P (HostSynchronizerTest, AnswersFromTheHostPositionInQuarterNotes)
{
    const auto& sync = GetParam();
    auto context = std::make_shared<KavrelContext>();
    context->bpm = sync.bpm;
    context->samplesPerMinute = sync.samplesPerMinute;
    context->numerator = sync.numerator;
    context->denominator = sync.denominator;

    juce::AudioPlayHead::PositionInfo position;
    position.setTimeInSamples (sync.timeInSamples);
    position.setPpqPositionOfLastBarStart (sync.lastBarStart);
    position.setIsLooping (sync.looping);
    position.setLoopPoints (juce::AudioPlayHead::LoopPoints { sync.loopStart, sync.loopEnd });
    // The synchronizer reads the position from the context, so it has to be stored before the
    // question is asked.
    context->setHostPosition (position);

    HostSynchronizer synchronizer (context);
    EXPECT_EQ (synchronizer.getNextSynchronizationPoint (sync.mode), sync.expected);
}

// 120 bpm at 44100 Hz: 22050 samples per quarter note; 33075 samples is 1.5 quarter notes.
INSTANTIATE_TEST_SUITE_P (
    Cases, HostSynchronizerTest,
    ::testing::Values (HostSyncCase { "Beat", 120.0, 2646000.0f, 4, 4, 33075, 0.0, false, 0.0, 0.0, SnapMode::beat, 11025 },
                       HostSyncCase { "Measure", 120.0, 2646000.0f, 4, 4, 33075, 0.0, false, 0.0, 0.0, SnapMode::measure, 55125 },
                       HostSyncCase { "LoopIsABar", 120.0, 2646000.0f, 4, 4, 33075, 0.0, false, 0.0, 0.0, SnapMode::loop, 55125 },
                       HostSyncCase { "MeasureSixEight", 120.0, 2646000.0f, 6, 8, 33075, 0.0, false, 0.0, 0.0, SnapMode::measure, 33075 },
                       HostSyncCase { "BeatSixEight", 120.0, 2646000.0f, 6, 8, 33075, 0.0, false, 0.0, 0.0, SnapMode::beat, 11025 },
                       HostSyncCase { "MeasureFromLastBar", 120.0, 2646000.0f, 4, 4, 198450, 8.0, false, 0.0, 0.0, SnapMode::measure, 66150 },
                       HostSyncCase { "NoSync", 120.0, 2646000.0f, 4, 4, 33075, 0.0, false, 0.0, 0.0, SnapMode::noSync, 0 },
                       HostSyncCase { "HostLoopNotLooping", 120.0, 2646000.0f, 4, 4, 33075, 0.0, false, 0.0, 8.0, SnapMode::hostLoop, 0 },
                       HostSyncCase { "HostLoopEnd", 120.0, 2646000.0f, 4, 4, 33075, 0.0, true, 0.0, 4.0, SnapMode::hostLoop, 55125 },
                       HostSyncCase { "HostLoopAtStart", 120.0, 2646000.0f, 4, 4, 44100, 0.0, true, 2.0, 4.0, SnapMode::hostLoop, 0 },
                       HostSyncCase { "NoSamplesPerMinute", 120.0, 0.0f, 4, 4, 33075, 0.0, false, 0.0, 0.0, SnapMode::beat, 0 },
                       HostSyncCase { "NoTempo", 0.0, 2646000.0f, 4, 4, 33075, 0.0, false, 0.0, 0.0, SnapMode::measure, 0 },
                       HostSyncCase { "NoDenominator", 120.0, 2646000.0f, 4, 0, 33075, 0.0, false, 0.0, 0.0, SnapMode::measure, 0 },
                       HostSyncCase { "BarOfNoLength", 120.0, 2646000.0f, 0, 4, 33075, 0.0, false, 0.0, 0.0, SnapMode::measure, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (HostSynchronizerWithoutPosition, CountsFromTheStart)
{
    auto context = std::make_shared<KavrelContext>();
    // A rate of 0 would give 0 by itself, so a real one is set to let the answers depend on the
    // empty position.
    context->samplesPerMinute = 2646000.0f;
    // Every field of this position is unset. A missing time counts as sample 0, which lies on both
    // a beat and a bar.
    context->setHostPosition ({});

    HostSynchronizer synchronizer (context);
    EXPECT_EQ (synchronizer.getNextSynchronizationPoint (SnapMode::measure), 0);
    EXPECT_EQ (synchronizer.getNextSynchronizationPoint (SnapMode::beat), 0);
}
