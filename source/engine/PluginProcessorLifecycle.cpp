#include "engine/PluginProcessor.h"

namespace ProcessorLifecycle
{
    void sizeBuffer (juce::AudioBuffer<float>& buffer, int channels, int samples)
    {
        if (buffer.getNumChannels() != channels || buffer.getNumSamples() != samples)
            buffer.setSize (channels, samples);
    }

    void prepareChain (std::vector<PluginSlot>& chain, int channels, double sampleRate, int samplesPerBlock)
    {
        for (auto& slot : chain)
        {
            if (slot.instance == nullptr)
                continue;

            slot.instance->setPlayConfigDetails (channels, channels, sampleRate, samplesPerBlock);
            slot.instance->prepareToPlay (sampleRate, samplesPerBlock);
        }
    }

    void reserveMidi (juce::MidiBuffer& buffer)
    {
        // Room for a dense block of events, so the audio callback adds them without allocating.
        buffer.ensureSize (4096);
    }

    const char* const globalParameterIds[] = {
        "globalMix", "clickLevel", "latency", "muteAll", "trackSelect", "nextTrack", "previousTrack",
        "newTrack", "click", "removeTrack", "stopAll", "startAll", "pauseAll", "resetAll",
        "selectGroup", "addToGroup", "removeFromGroup", "newMidiTrack", "removeMidiTrack"
    };

    const char* const groupParameterPrefixes[] = { "groupGain", "groupPan", "groupMute", "groupSolo" };
}

void KavrelAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    using namespace ProcessorLifecycle;

    const auto ins = getTotalNumInputChannels();
    const auto outs = getTotalNumOutputChannels();

    if (outs != context->numOutputChannels || ins != context->numInputChannels)
    {
        context->numOutputChannels = outs;
        context->numInputChannels = ins;
        const auto workChannels = juce::jmax (ins, 1);
        sizeBuffer (*context->buffer, workChannels, samplesPerBlock);
        sizeBuffer (*context->inputBuffer, workChannels, samplesPerBlock);
        sizeBuffer (layerScratchBuffer, workChannels, 4 * samplesPerBlock);
        context->rings->renewSpares.store (true);
        init();
    }

    context->maxRecordSamples = static_cast<int> (context->maxRecordSeconds * sampleRate);
    context->samplesPerMinute = static_cast<float> (sampleRate * 60.0);

    if (samplesPerBlock != context->blockSize)
    {
        context->blockSize = samplesPerBlock;
        context->gainRampStep = static_cast<float> (samplesPerBlock * sampleRate / 2000000000.0);
        const auto workChannels = juce::jmax (context->numInputChannels.load(), 1);
        sizeBuffer (*context->buffer, workChannels, samplesPerBlock);
        sizeBuffer (*context->inputBuffer, workChannels, samplesPerBlock);
        sizeBuffer (layerScratchBuffer, workChannels, 4 * samplesPerBlock);

        if (activeTrack == nullptr)
            init();

        for (auto* track : tracks)
            prepareTrackStretcher (*track, samplesPerBlock);

        context->rings->renewSpares.store (true);
    }

    if (sampleRate != static_cast<double> (context->sampleRate.load()))
    {
        context->sampleRate = static_cast<int> (sampleRate);
        init();
    }

    context->blockSize = samplesPerBlock;
    context->fadeLength = static_cast<int> (juce::jmin (static_cast<float> (sampleRate) * 0.01f,
                                                        static_cast<float> (samplesPerBlock)));
    context->sampleRate = static_cast<int> (sampleRate);

    const auto latencyMs = parameters.getRawParameterValue ("latency")->load();
    context->latencySamples = static_cast<int> (latencyMs * sampleRate * 0.001);
    context->clickOn = parameters.getRawParameterValue ("click")->load() >= 0.5f;

    prepareChains (sampleRate, samplesPerBlock);
}

void KavrelAudioProcessor::prepareTrackStretcher (Track& track, int samplesPerBlock)
{
    const auto channels = context->numInputChannels.load();

    track.recordStopOffset = juce::jmin (track.recordStopOffset, samplesPerBlock);
    track.realignment->resetToIdle (samplesPerBlock);

    if (track.timeStretcher == nullptr)
        track.timeStretcher = std::make_unique<TimeStretchRubberBand>();

    prepareStretcher (track, channels, samplesPerBlock);
}

void KavrelAudioProcessor::prepareStretcher (Track& track, int channels, int samplesPerBlock)
{
    auto& wrapper = *track.timeStretcher;
    wrapper.prepare (context->sampleRate, channels, samplesPerBlock);
    wrapper.primeWithSilence();
    track.stretchStartDelay = wrapper.stretcher != nullptr ? wrapper.stretcher->getStartDelay() : 0;
    track.stretchDiscarded = 0;
    track.stretchBuffer = std::make_unique<juce::AudioBuffer<float>> (juce::jmax (channels, 2), 4 * samplesPerBlock);
}

void KavrelAudioProcessor::prepareChains (double sampleRate, int samplesPerBlock)
{
    using namespace ProcessorLifecycle;

    const auto channels = juce::jmax (context->numInputChannels.load(), 2);

    for (auto& group : groups)
    {
        auto& bus = group->busBuffer;

        if (bus == nullptr || bus->getNumChannels() != channels || bus->getNumSamples() != samplesPerBlock)
            bus = std::make_unique<juce::AudioBuffer<float>> (channels, juce::jmax (samplesPerBlock, 1));

        bus->clear();
        group->hasSignal = false;
        prepareChain (group->pluginChain, bus->getNumChannels(), sampleRate, samplesPerBlock);
    }

    for (auto* track : tracks)
        prepareChain (track->effectChain, channels, sampleRate, samplesPerBlock);

    for (auto* midiTrack : midiTracks)
    {
        prepareChain (midiTrack->effectChain, channels, sampleRate, samplesPerBlock);
        midiTrack->instrumentBuffer = std::make_unique<juce::AudioBuffer<float>> (channels, samplesPerBlock);
    }

    prepareChain (masterChain, channels, sampleRate, samplesPerBlock);

    reserveMidi (outgoingMidi);
    reserveMidi (layerEventMidi);
    reserveMidi (instrumentInputMidi);

    for (auto& group : groups)
        reserveMidi (group->midiBuffer);
}

void KavrelAudioProcessor::init()
{
    cleanup();
    juce::Thread::sleep (100);
    addTrack (true);

    {
        const juce::ScopedLock lock (tracks.getLock());
        activeTrack = tracks.getLast();
    }

    activeTrack->currentLoop->length = 0;

    if (editorOpen.load())
        if (auto* observer = context->observer.load())
            observer->askToRemoveTrack (-1);

    for (auto* meter : { &inputMeter, &outputMeter })
    {
        meter->setMaxHoldMS (30);
        meter->resize (context->numInputChannels, 30);
    }

    registerParameterListeners();
    pushGlobalValuesToEngine();
}

void KavrelAudioProcessor::registerParameterListeners()
{
    using namespace ProcessorLifecycle;

    const auto listenTo = [this] (const juce::String& parameterID) {
        parameters.removeParameterListener (parameterID, this);
        parameters.addParameterListener (parameterID, this);
    };

    for (auto* parameterID : globalParameterIds)
        listenTo (parameterID);

    for (auto& group : groups)
        for (auto* prefix : groupParameterPrefixes)
            listenTo (prefix + group->name);
}

void KavrelAudioProcessor::cleanup()
{
    while (! tracks.isEmpty())
    {
        const juce::ScopedLock lock (tracks.getLock());
        tracks.removeLast();
    }

    {
        const juce::ScopedLock lock (midiTracks.getLock());
        midiTracks.clear();
    }

    activeTrack = nullptr;
}

void KavrelAudioProcessor::addTrack (bool makeActive)
{
    auto* track = new Track (static_cast<unsigned int> (tracks.size()), makeActive, parameters, context, editorOpen);
    const auto channels = context->numInputChannels.load();

    if (context->sampleRate > 0 && channels >= 1)
    {
        track->timeStretcher = std::make_unique<TimeStretchRubberBand>();
        prepareStretcher (*track, channels, context->blockSize);
    }

    const juce::ScopedLock lock (tracks.getLock());
    tracks.add (track);
}

void KavrelAudioProcessor::releaseResources()
{
    for (auto& group : groups)
        for (auto& slot : group->pluginChain)
            if (slot.instance != nullptr)
                slot.instance->releaseResources();
}

// The framework's generic editor is no Observer, so the engine has nobody to notify:
// editorOpen stays clear until the system's own editor exists.
juce::AudioProcessorEditor* KavrelAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

const juce::String KavrelAudioProcessor::getName() const { return "Kavrel"; }
double KavrelAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool KavrelAudioProcessor::acceptsMidi() const { return true; }
bool KavrelAudioProcessor::producesMidi() const { return true; }
bool KavrelAudioProcessor::isMidiEffect() const { return false; }
bool KavrelAudioProcessor::hasEditor() const { return true; }
int KavrelAudioProcessor::getNumPrograms() { return 1; }
int KavrelAudioProcessor::getCurrentProgram() { return 0; }
void KavrelAudioProcessor::setCurrentProgram (int) {}
const juce::String KavrelAudioProcessor::getProgramName (int) { return {}; }
void KavrelAudioProcessor::changeProgramName (int, const juce::String&) {}

namespace ProcessorState
{
    const juce::Identifier themeIdAttribute { "themeId" };
    const juce::Identifier mappingsTag { "MidiMappings" };

    bool isKnownTheme (int themeId) { return themeId == 0 || themeId == 1; }

    MidiMapping readMapping (const juce::XmlElement& map)
    {
        MidiMapping mapping;
        mapping.channel = static_cast<std::uint8_t> (map.getIntAttribute ("ch") & 0xff);
        mapping.type = static_cast<std::uint8_t> (map.getIntAttribute ("type") & 0xff);
        mapping.number = static_cast<std::uint8_t> (map.getIntAttribute ("num") & 0xff);
        mapping.action = static_cast<std::uint16_t> (map.getIntAttribute ("action") & 0xffff);
        mapping.flags = static_cast<std::uint16_t> (map.getIntAttribute ("flags") & 0xffff);
        return mapping;
    }

    // A value that is not a finite number would reach the parameters as NaN; dropping it
    // lets the parameter take its default instead.
    void dropUnreadableParameterValues (juce::XmlElement& root)
    {
        for (auto* param : root.getChildWithTagNameIterator ("PARAM"))
        {
            const auto value = param->getStringAttribute ("value");
            if (! std::isfinite (value.getDoubleValue()))
                param->removeAttribute ("value");
        }
    }
}

void KavrelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto xml = parameters.copyState().createXml();
    xml->setAttribute (ProcessorState::themeIdAttribute, context->themeId.load());

    auto* mappings = xml->createNewChildElement (ProcessorState::mappingsTag);

    for (int i = 0; i < numMidiMappings; ++i)
    {
        const auto& mapping = midiMappings[i];
        auto* map = mappings->createNewChildElement ("Map");
        map->setAttribute ("ch", mapping.channel);
        map->setAttribute ("type", mapping.type);
        map->setAttribute ("num", mapping.number);
        map->setAttribute ("action", mapping.action);
        map->setAttribute ("flags", mapping.flags);
    }

    copyXmlToBinary (*xml, destData);
}

void KavrelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    if (xml->hasAttribute (ProcessorState::themeIdAttribute))
    {
        const auto themeId = xml->getIntAttribute (ProcessorState::themeIdAttribute);
        if (ProcessorState::isKnownTheme (themeId))
            context->themeId = themeId;
    }

    if (auto* mappings = xml->getChildByName (ProcessorState::mappingsTag))
    {
        restoreMidiMappings (*mappings);
        xml->removeChildElement (mappings, true);
    }

    xml->removeAttribute (ProcessorState::themeIdAttribute);

    if (xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
    {
        ProcessorState::dropUnreadableParameterValues (*xml);
        parameters.replaceState (juce::ValueTree::fromXml (*xml));
    }

    pushGlobalValuesToEngine();
}

void KavrelAudioProcessor::restoreMidiMappings (const juce::XmlElement& mappings)
{
    numMidiMappings = 0;

    for (auto* map : mappings.getChildIterator())
        insertMidiMapping (ProcessorState::readMapping (*map));
}

void KavrelAudioProcessor::insertMidiMapping (const MidiMapping& mapping)
{
    for (int i = 0; i < numMidiMappings; ++i)
    {
        if (midiMappings[i].hasSameKey (mapping))
        {
            midiMappings[i] = mapping;
            return;
        }
    }

    if (numMidiMappings < maxMidiMappings)
        midiMappings[numMidiMappings++] = mapping;
}
