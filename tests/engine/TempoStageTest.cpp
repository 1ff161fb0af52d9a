/*
 * Runs the processor block by block and checks what each block makes of tempo, time signature and
 * transport. Tests set values on the context or put a position into the fixture's play head, run a
 * block, then read stretchers, sample counts and the context's copy of the host position. Nothing
 * is derived until a block runs, so the order of setting, running and reading matters. Without a
 * usable host position, the internal clock drives the transport.
 */
#include "engine/ManagedProcessorBench.h"

namespace TempoStageTest
{
    using PositionInfo = juce::AudioPlayHead::PositionInfo;
    using TimeSignature = juce::AudioPlayHead::TimeSignature;

    // Answers whatever the test last put into `position`.
    class SetPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override { return position; }

        // Empty until a test assigns it, which the processor treats as having no host.
        juce::Optional<PositionInfo> position;
    };

    class TempoStage : public ManagedProcessorBench
    {
    protected:
        TempoStage() { processor.setPlayHead (&playHead); }
        // The play head is a member of this fixture and is destroyed before the processor in the
        // base class, so the processor must drop its pointer first.
        ~TempoStage() override { processor.setPlayHead (nullptr); }

        RubberBand::RubberBandStretcher& stretcherOf (int position)
        {
            return *audioTrack (position).timeStretcher->stretcher;
        }

        // Returned by value: edits to the result reach the processor only through
        // `setHostPosition`.
        PositionInfo copy() { return *processor.context->getHostPosition(); }

        SetPlayHead playHead;
    };

    // 8000 Hz: 480000 samples per minute.
    constexpr double samplesPerMinute = 480000.0;
}

using TempoStageTest::TempoStage;

TEST_F (TempoStage, TempoAndPitchReachTheStretchersOnlyInTheNextBlock)
{
    addAudioTracks (2);
    // Tracks 0 and 2 get a layer and track 1 stays without one. Track 2 also has a record tempo of
    // zero, from which no ratio can be formed.
    audioTrack (0).layers->push_back (std::make_shared<Layer>());
    audioTrack (2).layers->push_back (std::make_shared<Layer>());
    audioTrack (2).recordTempo = 0.0;
    // Settles the stretchers at the starting tempo, so the later values can only come from the
    // change below.
    runBlock();

    processor.context->bpm = 60.0;
    audioTrack (0).pitchScale = 1.5f;
    audioTrack (1).pitchScale = 0.75f;

    EXPECT_EQ (stretcherOf (0).getTimeRatio(), 1.0);
    EXPECT_EQ (stretcherOf (0).getPitchScale(), 1.0);

    runBlock();

    // Half the starting 120 bpm makes the loop last twice as long, hence 2.0.
    EXPECT_DOUBLE_EQ (stretcherOf (0).getTimeRatio(), 2.0);
    EXPECT_DOUBLE_EQ (stretcherOf (0).getPitchScale(), 1.5);
    // Without a layer, or with a cleared loop, only the pitch follows.
    EXPECT_EQ (stretcherOf (1).getTimeRatio(), 1.0);
    EXPECT_DOUBLE_EQ (stretcherOf (1).getPitchScale(), 0.75);
    EXPECT_EQ (stretcherOf (2).getTimeRatio(), 1.0);
}

TEST_F (TempoStage, SamplesPerBeatAreRoundedOnlyInTheBlockOfAChange)
{
    runBlock();
    EXPECT_EQ (processor.context->samplesPerQuarter.load(), 4000);
    EXPECT_EQ (processor.context->samplesPerBeat.load(), 4000);

    // 480000 / 140 = 3428.57
    processor.context->bpm = 140.0;
    runBlock();
    EXPECT_EQ (processor.context->samplesPerQuarter.load(), 3428);
    EXPECT_EQ (processor.context->samplesPerBeat.load(), 3429);

    // With the tempo unchanged, the beat falls back to the truncated value, the same as the
    // quarter.
    runBlock();
    EXPECT_EQ (processor.context->samplesPerBeat.load(), 3428);

    processor.context->numerator = 6;
    processor.context->denominator = 8;
    runBlock();
    // An eighth-note beat is half a quarter: 3428 / 2 = 1714. The exact 1714.29 also rounds to
    // that, so this block gives the same result either way.
    EXPECT_EQ (processor.context->samplesPerBeat.load(), 1714);
    EXPECT_EQ (processor.lastNumerator, 6);
    EXPECT_EQ (processor.lastDenominator, 8);
}

TEST_F (TempoStage, WithoutAHostTheInternalTransportPlaysAndMarksTheBar)
{
    using namespace TempoStageTest;

    // The copy holds the block's first sample; the clock then moves on by the block.
    processor.internalClock = 40000;
    runBlock();

    auto position = copy();
    EXPECT_EQ (processor.internalClock, 40000 + blockSize);
    EXPECT_EQ (position.getTimeInSamples().orFallback (-1), 40000);
    EXPECT_TRUE (position.getIsPlaying());
    EXPECT_FALSE (position.getIsLooping());
    EXPECT_EQ (position.getBpm().orFallback (0.0), 120.0);
    // 40000 samples at 120 bpm are quarter note 10; the bar of four started at 8.
    EXPECT_EQ (position.getPpqPosition().orFallback (-1.0), 8.0);
    EXPECT_EQ (position.getPpqPositionOfLastBarStart().orFallback (-1.0), 8.0);

    // A time signature written into the copy (the global control panel) sets the bar length;
    // the copy then takes the engine's signature again.
    position.setTimeSignature (TimeSignature { 3, 4 });
    processor.context->setHostPosition (position);
    // The previous block moved the clock on, so it is set back to quarter note 10. Bars of three
    // then start at 9, where bars of four gave 8.
    processor.internalClock = 40000;
    runBlock();

    position = copy();
    EXPECT_EQ (position.getPpqPosition().orFallback (-1.0), 9.0);
    EXPECT_EQ (position.getTimeSignature()->numerator, 4);
    EXPECT_EQ (processor.context->currentBlockSize.load(), blockSize);
}

TEST_F (TempoStage, AUsableHostPositionDrivesTempoSignatureAndTheCopy)
{
    using namespace TempoStageTest;

    PositionInfo host;
    host.setBpm (100.0);
    host.setPpqPosition (8.0);
    host.setTimeSignature (TimeSignature { 3, 4 });
    host.setPpqPositionOfLastBarStart (6.0);
    host.setIsPlaying (true);
    host.setIsLooping (true);
    host.setLoopPoints (juce::AudioPlayHead::LoopPoints { 4.0, 12.0 });
    host.setEditOriginTime (1.5);
    host.setTimeInSamples (123);
    playHead.position = host;

    runBlock();

    EXPECT_EQ (processor.context->bpm.load(), 100.0);
    EXPECT_EQ (processor.context->numerator.load(), 3);
    // The internal clock stands still while the host supplies the position.
    EXPECT_EQ (processor.internalClock, 0);

    const auto position = copy();
    EXPECT_EQ (position.getBpm().orFallback (0.0), 100.0);
    // The host's own sample position and bar start, not ones derived from its quarter notes.
    EXPECT_EQ (position.getTimeInSamples().orFallback (-1), 123);
    EXPECT_EQ (position.getTimeSignature()->numerator, 3);
    // The quarter-note field carries the bar start, 6, and not the host's position of 8.
    EXPECT_EQ (position.getPpqPosition().orFallback (-1.0), 6.0);
    EXPECT_EQ (position.getPpqPositionOfLastBarStart().orFallback (-1.0), 6.0);
    EXPECT_TRUE (position.getIsPlaying());
    EXPECT_TRUE (position.getIsLooping());
    EXPECT_EQ (position.getLoopPoints()->ppqEnd, 12.0);
    EXPECT_EQ (position.getEditOriginTime().orFallback (0.0), 1.5);

    // Without a signature, a bar start and loop points: 4/4, no quarter-note field, the old loop.
    PositionInfo plainer;
    plainer.setBpm (100.0);
    plainer.setPpqPosition (8.0);
    // Replaces the whole position, so fields set earlier are absent now. The edit origin
    // disappears from the copy with them, while the loop points stay.
    playHead.position = plainer;
    runBlock();

    EXPECT_EQ (processor.context->numerator.load(), 4);
    EXPECT_FALSE (copy().getPpqPosition().hasValue());
    EXPECT_FALSE (copy().getEditOriginTime().hasValue());
    EXPECT_EQ (copy().getLoopPoints()->ppqStart, 4.0);
}

TEST_F (TempoStage, AHostWithoutAQuarterNotePositionCountsAsNoHost)
{
    using namespace TempoStageTest;

    PositionInfo host;
    host.setBpm (90.0);
    playHead.position = host;

    runBlock();

    // The clock advanced by a block and the tempo stayed at 120, so the host's 90 bpm was ignored
    // along with its position.
    EXPECT_EQ (processor.internalClock, blockSize);
    EXPECT_EQ (processor.context->bpm.load(), 120.0);
}

TEST_F (TempoStage, AnEmptyBlockChangesNothing)
{
    juce::AudioBuffer<float> empty (2, 0);

    // A block of zero samples leaves clock, last tempo and block size at their initial zeros.
    processor.processBlock (empty, midi);

    EXPECT_EQ (processor.internalClock, 0);
    EXPECT_EQ (processor.lastTempo, 0.0);
    EXPECT_EQ (processor.context->currentBlockSize.load(), 0);
}
