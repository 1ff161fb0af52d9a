/*
 * Compares the engine's own copies of settings with the parameters behind them on a real
 * processor. A state is saved to XML, edited and handed back in the binary form the processor
 * reads, before or after preparation at 48 kHz. The comparison returns a list of mismatches, so an
 * empty list is a pass and a failure prints both values. Fixed numbers are checked as well,
 * because engine and parameter could agree with each other and both be wrong.
 */
#include "engine/PluginProcessor.h"
#include "helpers/EditedState.h"

#include <gtest/gtest.h>

// What the engine plays with is what the parameters hold, for a fresh processor and after a
// restore before or after the first preparation, also from a file that lacks some values.
namespace EngineValuesTest
{
    std::unique_ptr<juce::XmlElement> savedState (KavrelAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    // Starts from the processor's own current state, so the XML has the layout the processor
    // writes and differs from it only by what the edit changes.
    void restore (KavrelAudioProcessor& processor, const EditedState::Values& values)
    {
        auto state = savedState (processor);
        EditedState::apply (*state, values);

        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*state, block);
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    // The rate here must stay the 48000 that differences() uses to turn latency into samples.
    void prepare (KavrelAudioProcessor& processor)
    {
        processor.setPlayConfigDetails (2, 2, 48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
    }

    // Gives the value in the parameter's own unit, such as decibels, not normalised to 0..1. The
    // ID must name an existing parameter, since the pointer is dereferenced directly.
    float raw (KavrelAudioProcessor& processor, const juce::String& parameterID)
    {
        return processor.parameters.getRawParameterValue (parameterID)->load();
    }

    // At -100 dB or below the result is exactly 0. For example, 0.5 dB gives 10^(0.5 / 20) =
    // 1.0593.
    float gainOf (float decibels) { return juce::Decibels::decibelsToGain (decibels, -100.0f); }

    // Each difference between a parameter and the engine's own copy of it.
    juce::StringArray differences (KavrelAudioProcessor& processor)
    {
        juce::StringArray found;
        // The tolerance is 0.0001 absolute up to a magnitude of 1 and relative above it, so a
        // latency of 480 samples may differ by 0.048.
        const auto check = [&found] (const char* what, float engine, float parameter) {
            if (std::abs (engine - parameter) > 1.0e-4f * juce::jmax (1.0f, std::abs (parameter)))
                found.add (juce::String (what) + ": engine " + juce::String (engine, 5) + ", parameter " + juce::String (parameter, 5));
        };

        auto& context = *processor.context;
        check ("globalMix", context.globalMixGain, gainOf (raw (processor, "globalMix")));
        // The click level is compared with the normalised parameter value, unlike the other
        // checks, which use the raw one.
        check ("clickLevel", context.clickLevel, processor.parameters.getParameter ("clickLevel")->getValue());
        // Milliseconds become samples with the fraction cut off: 10.01 ms is 480.48 and counts as
        // 480. The factor ties this list to a processor running at 48 kHz.
        check ("latency", (float) context.latencySamples, (float) (int) (raw (processor, "latency") * 48000.0f * 0.001f));
        check ("groupGainC", processor.groups[2]->gain, gainOf (raw (processor, "groupGainC")));
        check ("groupPanC", processor.groups[2]->pan, raw (processor, "groupPanC"));

        auto* track = processor.activeTrack;

        // The checks below read the track, so a missing one ends the list early, with an entry
        // that keeps it from looking like a pass.
        if (track == nullptr)
        {
            found.add ("no active track");
            return found;
        }

        check ("inputLevel", track->inputGain, gainOf (raw (processor, "inputLevel")));
        check ("outputLevel", track->outputGain, gainOf (raw (processor, "outputLevel")));
        check ("snap", (float) track->snapMode, raw (processor, "snap"));
        check ("mode", (float) track->recordMode, raw (processor, "mode"));
        check ("fixed", (float) track->fixedSize, raw (processor, "fixed"));
        return found;
    }
}

using namespace EngineValuesTest;

TEST (EngineValues, FreshProcessorPlaysWithWhatItsParametersHold)
{
    KavrelAudioProcessor processor;
    prepare (processor);

    EXPECT_TRUE (differences (processor).isEmpty()) << differences (processor).joinIntoString ("\n");
    // A fresh track plays at the parameter table's default levels, 0.5 dB in and out.
    EXPECT_NEAR (raw (processor, "inputLevel"), 0.5f, 1.0e-4f);
    EXPECT_NEAR (raw (processor, "outputLevel"), 0.5f, 1.0e-4f);
    EXPECT_NEAR (processor.activeTrack->inputGain.load(), 1.0592537f, 1.0e-6f);
    EXPECT_NEAR (processor.activeTrack->outputGain.load(), 1.0592537f, 1.0e-6f);
    EXPECT_EQ (processor.activeTrack->getSnapMode(), SnapMode::measure);

    // The saved file of a fresh track carries its levels normalised.
    EXPECT_NEAR ((double) processor.activeTrack->trackParams["inputLevel"], 0.7604167, 1.0e-6);
    EXPECT_NEAR ((double) processor.activeTrack->trackParams["outputLevel"], 0.7604167, 1.0e-6);
    EXPECT_EQ ((int) processor.activeTrack->trackParams["fixed"], 0);
}

TEST (EngineValues, RestoredValuesAreWhatTheEnginePlaysWith)
{
    // The table refers to the value sets rather than copying them.
    const struct
    {
        const char* name;
        const EditedState::Values& values;
        bool restoreBeforePreparing;
    } cases[] = {
        { "non-default values, restored while prepared", EditedState::nonDefaultValues, false },
        { "non-default values, restored before preparing", EditedState::nonDefaultValues, true },
        { "older file, restored while prepared", EditedState::olderFile, false },
        { "older file, restored before preparing", EditedState::olderFile, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KavrelAudioProcessor processor;

        // Each case prepares exactly once, on one side of the restore or the other.
        if (! c.restoreBeforePreparing)
            prepare (processor);

        restore (processor, c.values);

        if (c.restoreBeforePreparing)
            prepare (processor);

        EXPECT_TRUE (differences (processor).isEmpty()) << differences (processor).joinIntoString ("\n");

        // An entry with empty text has no number to compare with; differences() above still covers
        // it where it reads that parameter.
        for (const auto& [id, text] : c.values)
            if (text.isNotEmpty())
                EXPECT_NEAR (raw (processor, id), text.getFloatValue(), 1.0e-4f) << id;

        // The next save carries every value, also those the file lacked.
        const auto saved = savedState (processor);
        // Counts only PARAM elements that have a value attribute, so an element written without
        // one lowers the total. The expected number has to change with the set of saved
        // parameters.
        int withValue = 0;
        for (auto* param : saved->getChildWithTagNameIterator ("PARAM"))
            withValue += param->hasAttribute ("value") ? 1 : 0;
        EXPECT_EQ (withValue, 87);
    }
}

// A later change of rate makes a new first track; it keeps the levels and modes the performer
// and the host had, rather than a fresh track's.
TEST (EngineValues, TrackMadeByARateChangeKeepsTheSharedSettings)
{
    KavrelAudioProcessor processor;
    prepare (processor);
    restore (processor, EditedState::nonDefaultValues);

    // Nothing is restored between the two preparations, so the values checked below must survive
    // the change of rate by themselves.
    processor.setPlayConfigDetails (2, 2, 44100.0, 512);
    processor.prepareToPlay (44100.0, 512);

    EXPECT_FLOAT_EQ (raw (processor, "inputLevel"), -10.0f);
    EXPECT_EQ (processor.activeTrack->getSnapMode(), SnapMode::beat);
    EXPECT_EQ (processor.activeTrack->fixedSize.load(), 8);
    // -10 dB is a gain of 0.3162, while a fresh track's 0.5 dB would give 1.0593, far outside the
    // tolerance.
    EXPECT_NEAR (processor.activeTrack->inputGain, gainOf (-10.0f), 1.0e-5f);
}
