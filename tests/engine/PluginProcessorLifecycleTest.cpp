/*
 * Checks what the processor holds after construction, what prepareToPlay builds, and what a
 * further preparation renews or leaves alone. The fixture connects an observer to the context and
 * reads the number of init runs from the rebuild requests it receives, while a derived processor
 * counts parameter callbacks. Its tests prepare in the order a host does, channel layout first and
 * prepareToPlay second, and then read the context, tracks and groups. The last part condenses a
 * prepared engine into a comparable value and holds an engine prepared twice against one prepared
 * once.
 */
#include "engine/PluginProcessor.h"
#include "helpers/RecordingObserver.h"

#include <gtest/gtest.h>

#include <ostream>
#include <tuple>
#include <vector>

namespace ProcessorLifecycleTest
{
    // Counts the parameter changes that reach the processor as a listener.
    class CountingProcessor : public KavrelAudioProcessor
    {
    public:
        // Counts first and then passes the change on, so the engine still reacts to it. A
        // parameter not seen before starts at 0.
        void parameterChanged (const juce::String& parameterID, float newValue) override
        {
            ++changes[parameterID];
            KavrelAudioProcessor::parameterChanged (parameterID, newValue);
        }

        std::map<juce::String, int> changes;
    };

    // Watches init through the editor's full-refresh request, which only init sends.
    class WatchedProcessor : public ::testing::Test
    {
    protected:
        // The observer is attached after the processor's constructor has finished, so initRuns
        // counts only from here on.
        WatchedProcessor()
        {
            processor.editorOpen = true;
            processor.context->observer = &observer;
        }

        // Runs before the members are destroyed, so the processor goes through its own destructor
        // without an observer.
        ~WatchedProcessor() override { processor.context->observer = nullptr; }

        // prepareToPlay receives just the rate and the block size, so the channel counts have to
        // be set before it.
        void prepare (int ins, int outs, double sampleRate, int blockSize)
        {
            processor.setPlayConfigDetails (ins, outs, sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
        }

        // Takes the value in the parameter's own unit, such as decibels or milliseconds.
        // setValueNotifyingHost expects the range 0 to 1, hence the conversion, and it informs the
        // listeners as a host or control would.
        void setParameter (const juce::String& parameterID, float value)
        {
            auto* parameter = processor.parameters.getParameter (parameterID);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        int initRuns() const { return observer.rebuilds.load(); }
        KavrelContext& context() { return *processor.context; }

        RecordingObserver observer;
        CountingProcessor processor;
    };
}

using ProcessorLifecycleTest::WatchedProcessor;

// The program calls must be accepted without effect: after selecting program 3 the current one is
// still 0, and the name given to program 0 is not kept.
TEST_F (WatchedProcessor, AnswersTheFrameworksFixedQuestions)
{
    EXPECT_EQ (processor.getName(), "Kavrel");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "ignored");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_TRUE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
}

TEST_F (WatchedProcessor, ConstructionLeavesTenGroupsNoTrackAndDefaultGains)
{
    ASSERT_EQ (processor.groups.size(), 10u);
    EXPECT_EQ (processor.groups.front()->name, "A");
    EXPECT_EQ (processor.groups.back()->name, "J");
    EXPECT_EQ (processor.activeGroup, processor.groups.front().get());
    EXPECT_EQ (processor.selectedGroup, processor.groups.front().get());
    EXPECT_TRUE (processor.tracks.isEmpty());
    EXPECT_EQ (processor.activeTrack, nullptr);

    // "globalMix" defaults to 0.5 dB.
    EXPECT_NEAR (context().globalMixGain.load(), 1.0593, 1.0e-4);
    // The default click gain is about -5.5 dB, as 10^(-5.5 / 20) is 0.5309.
    EXPECT_NEAR (context().clickLevel.load(), 0.5308844, 1.0e-6);
    EXPECT_EQ (context().overdubLayerGain.load(), 1.0f);

    ASSERT_NE (context().clickSample, nullptr);
    ASSERT_NE (context().accentClickSample, nullptr);
    EXPECT_GT (context().clickSample->getNumSamples(), 0);
    // The accent has to peak higher than the plain click, or the two could not be told apart by
    // level.
    EXPECT_GT (context().accentClickSample->getMagnitude (0, context().accentClickSample->getNumSamples()),
               context().clickSample->getMagnitude (0, context().clickSample->getNumSamples()));
}

TEST_F (WatchedProcessor, FirstPrepareAt44100RunsInitOnceAndSizesEverything)
{
    prepare (2, 2, 44100.0, 512);

    EXPECT_EQ (initRuns(), 1);
    EXPECT_EQ (context().numInputChannels.load(), 2);
    EXPECT_EQ (context().numOutputChannels.load(), 2);
    // The lengths follow from the rate: 441 samples are 10 ms at 44100 Hz, 5292000 are 120 seconds
    // and 2646000 are 60 seconds.
    EXPECT_EQ (context().fadeLength.load(), 441);
    EXPECT_EQ (context().maxRecordSamples.load(), 5292000);
    EXPECT_EQ (context().samplesPerMinute.load(), 2646000.0f);
    EXPECT_NEAR (context().gainRampStep.load(), 0.0112896f, 1.0e-7f);
    EXPECT_EQ (context().buffer->getNumChannels(), 2);
    EXPECT_EQ (context().buffer->getNumSamples(), 512);
    // One call may have to deliver several blocks of stretched audio, so this buffer and the
    // track's stretchBuffer hold maxBlocksPerProcess blocks and not one.
    EXPECT_EQ (processor.layerScratchBuffer.getNumSamples(), TimeStretchRubberBand::maxBlocksPerProcess * 512);

    ASSERT_EQ (processor.tracks.size(), 1);
    auto* track = processor.tracks.getFirst();
    EXPECT_EQ (processor.activeTrack, track);
    EXPECT_TRUE (track->isActive());
    ASSERT_NE (track->timeStretcher, nullptr);
    EXPECT_NE (track->timeStretcher->stretcher, nullptr);
    // The track keeps its own copy of the start delay. It has to equal the one in its time
    // stretcher, which in turn may not be below what the stretching library reports.
    EXPECT_EQ (track->stretchStartDelay, track->timeStretcher->startDelay);
    EXPECT_GE (track->stretchStartDelay, track->timeStretcher->stretcher->getStartDelay());
    EXPECT_EQ (track->stretchBuffer->getNumChannels(), 2);
    EXPECT_EQ (track->stretchBuffer->getNumSamples(), TimeStretchRubberBand::maxBlocksPerProcess * 512);
}

// Unlike at 44100 Hz, the same first preparation runs init twice here. Exactly one track may
// remain, and its realignment must carry the new rate, so a track built for another rate cannot
// have been kept.
TEST_F (WatchedProcessor, FirstPrepareAtAnotherRateRunsInitTwiceAndKeepsATrackMadeForThatRate)
{
    prepare (2, 2, 48000.0, 512);

    EXPECT_EQ (initRuns(), 2);
    ASSERT_EQ (processor.tracks.size(), 1);
    EXPECT_EQ (processor.tracks.getFirst()->realignment->sampleRate, 48000);
    EXPECT_EQ (processor.tracks.getFirst()->realignment->blockSize, 512);
    EXPECT_EQ (context().sampleRate.load(), 48000);
}

TEST_F (WatchedProcessor, UnchangedPrepareRunsNoInitButReadsLatencyAndClickAgain)
{
    prepare (2, 2, 48000.0, 512);
    auto* track = processor.activeTrack;
    auto* stretcher = track->timeStretcher.get();
    // With the thread stopped nothing else can clear renewSpares, so the flag shows what the
    // second preparation itself did.
    processor.allocatorThread.stop();
    context().rings->renewSpares = false;
    // Latency and click are set to values that differ from their parameters, so that reading the
    // parameters again becomes visible. The default of 50 ms gives 50 * 48000 / 1000 = 2400
    // samples, and the click is off by default.
    context().latencySamples = 0;
    context().clickOn = true;

    prepare (2, 2, 48000.0, 512);

    // Both runs come from the first preparation. Track and stretcher are compared by address, so
    // neither was rebuilt.
    EXPECT_EQ (initRuns(), 2);
    EXPECT_EQ (processor.activeTrack, track);
    EXPECT_EQ (track->timeStretcher.get(), stretcher);
    EXPECT_FALSE (context().rings->renewSpares.load());
    EXPECT_EQ (context().latencySamples.load(), 2400);
    EXPECT_FALSE (context().clickOn.load());
}

// The first preparation is at 44100 Hz, so a count that stays at 1 means that the new block size
// caused no init. The track object survives, while its buffer and realignment are sized anew.
TEST_F (WatchedProcessor, BlockSizeChangeRenewsStretchersWithoutInit)
{
    prepare (2, 2, 44100.0, 256);
    auto* track = processor.activeTrack;
    const auto rampAt256 = context().gainRampStep.load();
    processor.allocatorThread.stop();
    context().rings->renewSpares = false;

    prepare (2, 2, 44100.0, 512);

    EXPECT_EQ (initRuns(), 1);
    EXPECT_EQ (processor.activeTrack, track);
    EXPECT_EQ (track->stretchBuffer->getNumChannels(), 2);
    EXPECT_EQ (track->stretchBuffer->getNumSamples(), TimeStretchRubberBand::maxBlocksPerProcess * 512);
    EXPECT_EQ (track->realignment->blockSize, 512);
    // The ramp step depends on the block size as well, so it has to be computed again even though
    // the rate is the same.
    EXPECT_NE (context().gainRampStep.load(), rampAt256);
    // The spares have to be renewed after a change of block size too. The allocator thread is
    // stopped, so the request is still standing.
    EXPECT_TRUE (context().rings->renewSpares.load());
}

TEST_F (WatchedProcessor, BuffersKeepOneChannelAndBusesTwoWhateverTheInputs)
{
    // Without inputs the work buffers still have one channel, so code that touches channel 0 finds
    // one. The group buses follow the outputs and stay at two.
    struct Case { int ins; int workChannels; int busChannels; };

    for (const auto& c : { Case { 2, 2, 2 }, Case { 1, 1, 2 }, Case { 0, 1, 2 } })
    {
        // Each case takes a new processor, so its channel count is the one of a first preparation.
        KavrelAudioProcessor fresh;
        fresh.setPlayConfigDetails (c.ins, 2, 8000.0, 256);
        fresh.prepareToPlay (8000.0, 256);

        SCOPED_TRACE (c.ins);
        EXPECT_EQ (fresh.context->buffer->getNumChannels(), c.workChannels);
        EXPECT_EQ (fresh.context->inputBuffer->getNumChannels(), c.workChannels);
        EXPECT_EQ (fresh.groups.front()->busBuffer->getNumChannels(), c.busChannels);
        EXPECT_EQ (fresh.groups.front()->busBuffer->getNumSamples(), 256);
        // With no inputs the track has no stretchBuffer at all: the pointer is null and not an
        // empty buffer.
        EXPECT_EQ (fresh.activeTrack->stretchBuffer != nullptr, c.ins > 0);
    }
}

TEST_F (WatchedProcessor, LatencyIsTakenInSamplesAtEveryPrepare)
{
    struct Case { float milliseconds; int samples; };

    // At 48000 Hz one millisecond is 48 samples: 50 ms give 2400 and -500 ms give -24000, so
    // negative values are passed on. The second and third rounds prepare with nothing else changed
    // and still have to pick up the new value.
    for (const auto& c : { Case { 50.0f, 2400 }, Case { -500.0f, -24000 }, Case { 0.0f, 0 } })
    {
        setParameter ("latency", c.milliseconds);
        prepare (2, 2, 48000.0, 512);
        EXPECT_EQ (context().latencySamples.load(), c.samples) << c.milliseconds;
    }
}

TEST_F (WatchedProcessor, RepeatedInitLeavesOneListenerRegistrationPerParameter)
{
    // Two runs at 48000 Hz and one more for the change to 44100 Hz make three. A listener added in
    // each run without being removed would be called several times for one change.
    prepare (2, 2, 48000.0, 512);
    prepare (2, 2, 44100.0, 512);
    ASSERT_EQ (initRuns(), 3);
    // Preparing may itself have set parameters, so the counting starts afresh.
    processor.changes.clear();

    setParameter ("globalMix", -6.0f);
    setParameter ("groupPanC", 0.5f);
    setParameter ("removeMidiTrack", 1.0f);

    EXPECT_EQ (processor.changes["globalMix"], 1);
    EXPECT_EQ (processor.changes["groupPanC"], 1);
    EXPECT_EQ (processor.changes["removeMidiTrack"], 1);
    EXPECT_NEAR (context().globalMixGain.load(), 0.5012, 1.0e-3);
    // The letter in a group parameter's name selects the group by position: A is 0, C is 2, J is
    // 9.
    EXPECT_FLOAT_EQ (processor.groups[2]->pan.load(), 0.5f);
}

TEST_F (WatchedProcessor, GlobalAndGroupParametersReachTheEngine)
{
    prepare (2, 2, 8000.0, 256);

    setParameter ("clickLevel", 0.0f);
    // A setting of 0 dB reaches the engine about 6 dB lower, as 10^(-6 / 20) is 0.5012.
    EXPECT_NEAR (context().clickLevel.load(), 0.5011872, 1.0e-5);
    setParameter ("click", 1.0f);
    EXPECT_TRUE (context().clickOn.load());
    setParameter ("groupGainJ", -60.0f);
    // 10^(-60 / 20) is 0.001, a small gain but not zero.
    EXPECT_NEAR (processor.groups[9]->gain.load(), 0.001f, 1.0e-6f);
    setParameter ("groupMuteA", 1.0f);
    EXPECT_TRUE (processor.groups[0]->mute.load());
    setParameter ("groupSoloB", 1.0f);
    EXPECT_TRUE (processor.groups[1]->solo.load());
}

// releaseResources has to leave the tracks in place, so that playback can be prepared again with
// them.
TEST_F (WatchedProcessor, ReleaseAndDestructionWithAPreparedEngine)
{
    prepare (2, 2, 8000.0, 128);
    processor.releaseResources();
    EXPECT_EQ (processor.tracks.size(), 1);
    EXPECT_NE (processor.activeTrack, nullptr);

    // This processor is destroyed while prepared and without a call to releaseResources, so its
    // destructor has to stop and free everything by itself.
    auto another = std::make_unique<KavrelAudioProcessor>();
    another->setPlayConfigDetails (2, 2, 8000.0, 128);
    another->prepareToPlay (8000.0, 128);
    another.reset();
}

// A take armed right after preparing needs no wait for its layer: the spare is already there,
// also after a change of shape or of rate threw the old spares away. A spare of the old rate
// left in the ring would be renewed on a later pass, just as a bounce reaches its first take.
TEST_F (WatchedProcessor, PrepareReturnsWithASpareLayerOfTheNewShape)
{
    struct Change
    {
        const char* what;
        int inputs;
        double sampleRate;
        int blockSize;
    };

    prepare (2, 2, 8000.0, 256);
    EXPECT_FALSE (context().rings->spareLayers.isEmpty());

    // Each entry is applied on top of the one before: first one channel fewer and half the block,
    // then the rate doubled, then the rate back again.
    for (const auto& change : { Change { "channels and block", 1, 8000.0, 128 }, Change { "rate", 1, 16000.0, 128 },
                                Change { "rate back", 1, 8000.0, 128 } })
    {
        SCOPED_TRACE (change.what);
        prepare (change.inputs, 2, change.sampleRate, change.blockSize);
        // The request is already answered when prepareToPlay returns, so it must have waited for
        // the renewal and not just have asked for it.
        EXPECT_FALSE (context().rings->renewSpares.load());

        std::shared_ptr<Layer> spare;
        // Taken without polling, since the spare has to be there at once.
        ASSERT_TRUE (context().rings->takeSpareLayer (spare));
        EXPECT_EQ (spare->buffer->getNumChannels(), change.inputs);
        EXPECT_EQ (spare->buffer->getNumSamples(), context().spareLayerSamples());
    }
}

namespace ProcessorLifecycleTest
{
    struct Configuration
    {
        double sampleRate;
        int blockSize;
    };

    // What prepareToPlay derives from the rate and block size, as the audio thread reads it.
    struct PreparedEngine
    {
        float gainRampStep;
        int fadeLength, latencySamples, maxRecordSamples, sampleRate, blockSize;
        float samplesPerMinute;
        int realignmentRate, realignmentBlock, stretchBufferSamples, spareSamples;
        double lastTempo;

        // The numbers are compared exactly, floats included, because equal configurations run
        // through the same arithmetic. A new field has to be added to both lists here and to the
        // output below, or a difference in it goes unnoticed.
        bool operator== (const PreparedEngine& other) const
        {
            return std::tie (gainRampStep, fadeLength, latencySamples, maxRecordSamples, sampleRate, blockSize, samplesPerMinute,
                             realignmentRate, realignmentBlock, stretchBufferSamples, spareSamples, lastTempo)
                   == std::tie (other.gainRampStep, other.fadeLength, other.latencySamples, other.maxRecordSamples, other.sampleRate,
                                other.blockSize, other.samplesPerMinute, other.realignmentRate, other.realignmentBlock,
                                other.stretchBufferSamples, other.spareSamples, other.lastTempo);
        }
    };

    // Stands in the namespace of the type so that GoogleTest finds it and prints the values when
    // two engines differ.
    std::ostream& operator<< (std::ostream& out, const PreparedEngine& e)
    {
        return out << "ramp " << e.gainRampStep << ", fade " << e.fadeLength << ", latency " << e.latencySamples << ", longest "
                   << e.maxRecordSamples << ", rate " << e.sampleRate << ", block " << e.blockSize << ", per minute "
                   << e.samplesPerMinute << ", realignment " << e.realignmentRate << "/" << e.realignmentBlock << ", stretch buffer "
                   << e.stretchBufferSamples << ", spare " << e.spareSamples << ", last tempo " << e.lastTempo;
    }

    // Prepared as listed, a few blocks run after each preparation but the last.
    PreparedEngine prepareInTurn (const std::vector<Configuration>& preparations)
    {
        KavrelAudioProcessor processor;

        for (size_t i = 0; i < preparations.size(); ++i)
        {
            const auto [rate, block] = preparations[i];
            processor.setPlayConfigDetails (2, 2, rate, block);
            processor.prepareToPlay (rate, block);

            // Four silent blocks put the engine to use, so that state tied to the old
            // configuration has a chance to linger. None run after the last preparation, so the
            // values are read just as it left them.
            if (i + 1 < preparations.size())
            {
                juce::AudioBuffer<float> buffer (2, block);
                juce::MidiBuffer midi;

                for (int b = 0; b < 4; ++b)
                {
                    // processBlock writes its output into the same buffer, so it is silenced again
                    // before each block.
                    buffer.clear();
                    processor.processBlock (buffer, midi);
                }
            }
        }

        const auto& ctx = *processor.context;
        const auto& track = *processor.activeTrack;
        std::shared_ptr<Layer> spare;
        // -1 stands for a missing spare and cannot be mistaken for a length.
        const auto spareSamples = ctx.rings->takeSpareLayer (spare) ? spare->buffer->getNumSamples() : -1;

        return { ctx.gainRampStep.load(), ctx.fadeLength.load(), ctx.latencySamples.load(), ctx.maxRecordSamples.load(),
                 ctx.sampleRate.load(), ctx.blockSize.load(), ctx.samplesPerMinute.load(), track.realignment->sampleRate,
                 track.realignment->blockSize, track.stretchBuffer->getNumSamples(), spareSamples, processor.lastTempo };
    }
}

// Hosts prepare again at another rate or block size (a session opened at one rate before the
// device switched, an activation order of their own): the engine is then the one a single
// preparation at the last configuration gives.
TEST (PluginProcessorRepreparation, AnySequenceOfPreparationsLeavesTheEngineOfTheLastAlone)
{
    using namespace ProcessorLifecycleTest;

    // The pairs go up and down in rate, alone or together with the block size, and include blocks
    // of 480 and 333 frames that are no power of two. The last pair changes the block size alone.
    const struct
    {
        Configuration first, last;
    } sequences[] = {
        { { 44100.0, 512 }, { 48000.0, 512 } },  { { 96000.0, 512 }, { 48000.0, 512 } },
        { { 48000.0, 512 }, { 44100.0, 512 } },  { { 88200.0, 512 }, { 96000.0, 512 } },
        { { 44100.0, 256 }, { 96000.0, 1024 } }, { { 96000.0, 2048 }, { 88200.0, 64 } },
        { { 88200.0, 480 }, { 44100.0, 512 } },  { { 48000.0, 1024 }, { 88200.0, 333 } },
        { { 48000.0, 512 }, { 48000.0, 128 } },
    };

    for (const auto& [first, last] : sequences)
    {
        SCOPED_TRACE (juce::String (first.sampleRate) + " Hz, " + juce::String (first.blockSize) + " frames, then "
                      + juce::String (last.sampleRate) + " Hz, " + juce::String (last.blockSize) + " frames");

        // Both sides end on the same configuration, so any difference comes from what the first
        // preparation left behind.
        EXPECT_EQ (prepareInTurn ({ first, last }), prepareInTurn ({ last }));
    }
}
