/*
 * Builds the engine, runs its periodic message-thread work and takes it apart again. The
 * constructor fills the shared context before it starts the allocator thread and the tick timer,
 * which work alongside the audio callback from then on; the destructor stops both before it cleans
 * up.
 */
#include "engine/PluginProcessor.h"

#include "BinaryData.h"

namespace ProcessorConstruction
{
    // Decodes a whole audio file held in memory; the result is null when no registered format
    // recognises the data. The stream reads the caller's bytes in place, without a copy, so they
    // must stay valid during the call.
    std::unique_ptr<juce::AudioBuffer<float>> readSample (juce::AudioFormatManager& formats, const void* data, int size)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (
            formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, static_cast<size_t> (size), false)));

        if (reader == nullptr)
            return {};

        auto sample = std::make_unique<juce::AudioBuffer<float>> (static_cast<int> (reader->numChannels),
                                                                  static_cast<int> (reader->lengthInSamples));
        reader->read (sample.get(), 0, sample->getNumSamples(), 0, true, true);
        return sample;
    }
}

KavrelAudioProcessor::KavrelAudioProcessor()
    // Enabled by default: a host that keeps the buses as declared would otherwise run the
    // plug-in with no channels at all.
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "KavrelState", createParameterLayout()),
      allocatorThread (context, publishedActiveTrack)
{
    context = std::make_shared<KavrelContext>();
    context->buffer = std::make_shared<juce::AudioBuffer<float>>();
    context->inputBuffer = std::make_shared<juce::AudioBuffer<float>>();
    context->overdubLayerGain = 1.0f;

    // The normalised value is no decibel figure, so the number is parsed from the parameter's
    // text: 0 dB gives a gain of 1, and -100 dB or less gives 0.
    const auto mixDecibels = parameters.getParameter ("globalMix")->getCurrentValueAsText().getFloatValue();
    context->globalMixGain = juce::Decibels::decibelsToGain (mixDecibels, -100.0f);
    context->clickLevel = parameters.getParameter ("clickLevel")->getValue();

    context->rings = std::make_unique<AllocatorRings>();
    context->parameterWriteBacks = &parameterWriteBacks;
    initGroups();
    loadMetronomeSamples();
    hostSynchronizer.reset (new HostSynchronizer (context));
    // The context pointer was still null when the allocator thread object was constructed, so the
    // thread may start only now that the context and its rings exist.
    allocatorThread.start();
    messageThreadTick.startTimer (messageThreadTickMs);

    pluginHost.restoreSettings();
    pluginHost.restorePluginList();
}

void KavrelAudioProcessor::runMessageThreadTick()
{
    parameterWriteBacks.flush();
    runHandedOverCommands();
    midiMappingPlayer.pressHandedOverButtons();
    // Comes after the commands and presses, so that what they retire can be considered in the same
    // tick.
    releaseRetiredObjects();
    restockSpareStretchers();
}

void KavrelAudioProcessor::takeOverMessageThreadTick (bool taken)
{
    if (taken)
        messageThreadTick.stopTimer();
    else
        messageThreadTick.startTimer (messageThreadTickMs);
}

KavrelAudioProcessor::~KavrelAudioProcessor()
{
    // Both stop first, so that neither a tick nor the allocator works on the engine while it is
    // taken apart.
    messageThreadTick.stopTimer();
    allocatorThread.stop();

    {
        const std::lock_guard<std::mutex> lock (context->contextLock);
        cleanup();
    }

    // Stays outside the scope above: the guard unlocks a mutex that belongs to the context, which
    // must therefore outlive it.
    context.reset();
}

void KavrelAudioProcessor::loadMetronomeSamples()
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    context->clickSample = ProcessorConstruction::readSample (formats, BinaryData::click_aiff, BinaryData::click_aiffSize);
    context->accentClickSample = ProcessorConstruction::readSample (formats, BinaryData::click_accent_aiff,
                                                                    BinaryData::click_accent_aiffSize);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller owns the returned processor and deletes it.
    return new KavrelAudioProcessor();
}
