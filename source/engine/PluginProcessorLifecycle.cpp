#include "engine/PluginProcessor.h"

#include "core/BoundedMidi.h"
#include "core/MessageThreadCheck.h"

#include <chrono>
#include <map>
#include <thread>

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
        // The audio callback adds events only within this room (see BoundedMidi).
        buffer.ensureSize ((size_t) BoundedMidi::reservedBytes);
    }

    const char* const globalParameterIds[] = {
        "globalMix", "clickLevel", "latency", "muteAll", "trackSelect", "nextTrack", "previousTrack",
        "newTrack", "click", "removeTrack", "stopAll", "startAll", "pauseAll", "resetAll",
        "selectGroup", "addToGroup", "removeFromGroup", "newMidiTrack", "removeMidiTrack"
    };

    const char* const groupParameterPrefixes[] = { "groupGain", "groupPan", "groupMute", "groupSolo" };

    const char* const keptTrackParameterIds[] = { "inputLevel", "outputLevel", "mode", "snap", "fixed" };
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
        sizeBuffer (layerScratchBuffer, workChannels, TimeStretchRubberBand::maxBlocksPerProcess * samplesPerBlock);
        context->rings->renewSpares.store (true);
        context->rings->wakeup.signal();
        init();
    }

    context->maxRecordSamples = static_cast<int> (context->maxRecordSeconds * sampleRate);
    context->samplesPerMinute = static_cast<float> (sampleRate * 60.0);

    // A ramp moves at most this much per block, whichever of rate and block size changed.
    context->gainRampStep = static_cast<float> (samplesPerBlock * sampleRate / 2000000000.0);

    if (samplesPerBlock != context->blockSize)
    {
        context->blockSize = samplesPerBlock;
        const auto workChannels = juce::jmax (context->numInputChannels.load(), 1);
        sizeBuffer (*context->buffer, workChannels, samplesPerBlock);
        sizeBuffer (*context->inputBuffer, workChannels, samplesPerBlock);
        sizeBuffer (layerScratchBuffer, workChannels, TimeStretchRubberBand::maxBlocksPerProcess * samplesPerBlock);

        if (activeTrack == nullptr)
            init();

        for (auto* track : tracks)
            prepareTrackStretcher (*track, samplesPerBlock);

        // The fresh stretchers start at ratio 1: the next block must set every track's ratio
        // and pitch again, as after a tempo change.
        lastTempo = 0.0;
        context->rings->renewSpares.store (true);
        context->rings->wakeup.signal();
    }

    if (sampleRate != static_cast<double> (context->sampleRate.load()))
    {
        context->sampleRate = static_cast<int> (sampleRate);
        init();

        // As after a change of block size: the new track's stretcher starts at ratio 1. Spares
        // made for the old rate would be renewed on a later pass, emptying the ring just as a
        // take may start: renewed now, the wait below holds until one of the new rate.
        lastTempo = 0.0;
        context->rings->renewSpares.store (true);
        context->rings->wakeup.signal();
    }

    context->blockSize = samplesPerBlock;
    context->fadeLength = static_cast<int> (juce::jmin (static_cast<float> (sampleRate) * 0.01f,
                                                        static_cast<float> (samplesPerBlock)));
    context->sampleRate = static_cast<int> (sampleRate);

    const auto latencyMs = parameters.getRawParameterValue ("latency")->load();
    context->latencySamples = static_cast<int> (latencyMs * sampleRate * 0.001);
    context->clickOn = parameters.getRawParameterValue ("click")->load() >= 0.5f;

    prepareChains (sampleRate, samplesPerBlock);
    waitForFirstSpareLayer();
}

// A take armed in the first seconds after preparing starts on time: the engine is ready once
// the allocator thread has stocked a spare layer of the new shape (bounded, should memory be short).
void KavrelAudioProcessor::waitForFirstSpareLayer()
{
    const auto& ctx = *context;

    if (! allocatorThread.isRunning() || ctx.numInputChannels.load() <= 0 || ctx.maxRecordSamples.load() < ctx.sampleRate.load())
        return;

    const auto& rings = *ctx.rings;
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;

    while ((rings.renewSpares.load() || rings.spareLayers.isEmpty()) && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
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
    const juce::ScopedLock preparing (stretcherPreparationLock);
    auto& wrapper = *track.timeStretcher;
    wrapper.prepare (context->sampleRate, channels, samplesPerBlock);
    wrapper.primeWithSilence();
    track.spareStretcherReady = false;
    primeSpareStretcher (track);
    track.stretchStartDelay = wrapper.startDelay;
    track.stretchDiscarded = 0;
    track.stretchBuffer = std::make_unique<juce::AudioBuffer<float>> (juce::jmax (channels, 2), TimeStretchRubberBand::maxBlocksPerProcess * samplesPerBlock);
    track.fadeTail = std::make_unique<juce::AudioBuffer<float>> (juce::jmax (channels, 2), juce::jmax (samplesPerBlock, 1));
    track.fadeTail->clear();
    track.fadeTailLength = 0;
    track.overwrittenSamples = std::make_unique<juce::AudioBuffer<float>> (juce::jmax (channels, 2), 2 * juce::jmax (samplesPerBlock, 1));
    track.overwrittenLength = 0;
}

// Not the audio thread, while the spare is not ready, under stretcherPreparationLock: it takes
// the shape of the track's stretcher.
void KavrelAudioProcessor::primeSpareStretcher (Track& track)
{
    if (track.timeStretcher == nullptr)
        return;

    if (track.spareStretcher == nullptr)
        track.spareStretcher = std::make_unique<TimeStretchRubberBand>();

    const auto& shape = *track.timeStretcher;
    track.spareStretcher->prepare (shape.sampleRate, shape.numChannels, shape.processBlockSize);
    track.spareStretcher->primeWithSilence();
    track.spareStretcherReady.store (true, std::memory_order_release);
}

// Message thread: the tracks whose reset used their spare stretcher get a primed one again.
// Only this thread frees tracks, so the tracks found stay while they are worked on.
// A track is freed only under stretcherPreparationLock, so the one found here stays while the
// lock is held, whichever thread a host prepares on.
void KavrelAudioProcessor::restockSpareStretchers()
{
    for (int i = 0;; ++i)
    {
        const juce::ScopedLock preparing (stretcherPreparationLock);
        Track* track = nullptr;
        {
            const juce::ScopedLock lock (tracks.getLock());

            if (i >= tracks.size())
                return;

            track = tracks.getUnchecked (i);
        }

        if (! track->spareStretcherReady.load (std::memory_order_acquire))
            primeSpareStretcher (*track);
    }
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
        prepareMidiTrack (*midiTrack, sampleRate, samplesPerBlock);

    prepareChain (masterChain, channels, sampleRate, samplesPerBlock);

    reserveMidi (outgoingMidi);
    reserveMidi (layerEventMidi);
    reserveMidi (instrumentInputMidi);
    reserveMidi (blockPartMidi);
    reserveMidi (blockOutputMidi);

    for (auto& group : groups)
        reserveMidi (group->midiBuffer);
}

void KavrelAudioProcessor::prepareMidiTrack (MidiTrack& track, double sampleRate, int samplesPerBlock)
{
    const auto channels = juce::jmax (context->numInputChannels.load(), 2);
    ProcessorLifecycle::prepareChain (track.effectChain, channels, sampleRate, samplesPerBlock);
    track.instrumentBuffer = std::make_unique<juce::AudioBuffer<float>> (channels, samplesPerBlock);
}

void KavrelAudioProcessor::init()
{
    // The host, told of the fresh values between binding and giving back, may send them back.
    const ParameterWriteBacks::ScopedHold hold (parameterWriteBacks);
    const auto kept = keepTrackSettings();
    cleanup();
    juce::Thread::sleep (100);
    addTrack (true);

    {
        // Set before the track is published: the allocator thread reads it from then on.
        const juce::ScopedLock lock (tracks.getLock());
        tracks.getLast()->currentLoop->length = 0;
        publishActiveTrack (tracks.getLast());
    }

    if (editorOpen.load())
        if (auto observer = context->callObserver())
            observer->askToRemoveTrack (-1);

    for (auto* meter : { &inputMeter, &outputMeter })
    {
        meter->setMaxHoldMS (30);
        meter->resize (context->numInputChannels, 30);
    }

    registerParameterListeners();
    pushGlobalValuesToEngine();
    giveBackTrackSettings (kept);
}

// The first track is bound with a fresh track's values, over whatever the parameters held: a
// restored state, or the previous track's settings. A host may not hear changes made while it
// activates the plug-in, so the new track is given those values back, through its own handling.
// The switches and requests are not given back: each change of one is a command.
// Off the message thread the fresh values reach the host through the write-backs, whose timer
// may already have sent them: the values given back take the same way, so the host is sent
// them last.
KavrelAudioProcessor::TrackSettings KavrelAudioProcessor::keepTrackSettings()
{
    TrackSettings kept {};
    static_assert (std::size (ProcessorLifecycle::keptTrackParameterIds) == std::tuple_size_v<TrackSettings>);

    for (size_t i = 0; i < kept.size(); ++i)
        kept[i] = parameters.getParameter (ProcessorLifecycle::keptTrackParameterIds[i])->getValue();

    return kept;
}

void KavrelAudioProcessor::giveBackTrackSettings (const TrackSettings& kept)
{
    for (size_t i = 0; i < kept.size(); ++i)
        if (auto* parameter = parameters.getParameter (ProcessorLifecycle::keptTrackParameterIds[i]);
            parameter->getValue() != kept[i])
            writeParameter (*parameter, kept[i]);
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

// The groups keep their memberships in name only: no list may hold a deleted track.
void KavrelAudioProcessor::cleanup()
{
    {
        const juce::ScopedLock lock (tracks.getLock());

        for (auto& group : groups)
        {
            group->members.clear();
            group->midiMembers.clear();
        }

        publishActiveTrack (nullptr);
    }

    // Each track leaves the list first; the allocator thread may still finish a pass on it.
    while (! tracks.isEmpty())
    {
        std::unique_ptr<Track> removed;
        {
            const juce::ScopedLock lock (tracks.getLock());
            removed.reset (tracks.removeAndReturn (tracks.size() - 1));
        }

        allocatorThread.waitUntilNotWorkingOn (removed.get());
        const juce::ScopedLock preparing (stretcherPreparationLock);
        removed.reset();
    }

    {
        const juce::ScopedLock lock (midiTracks.getLock());
        midiTracks.clear();
    }

    selectedMidiTrack.exchange (-1);
    releaseEverythingRetired();
}

//==============================================================================
// The end of a block removes a track from `tracks`, and the array frees and reallocates its
// storage on a removal that leaves less than half of it in use. The message thread therefore
// keeps the storage exactly as long as the array: one removal from two or more tracks then
// never reaches that point.
void KavrelAudioProcessor::addTrack (bool makeActive)
{
    releaseRetiredObjects();

    int position = 0;
    {
        const juce::ScopedLock lock (tracks.getLock());
        position = tracks.size();
    }

    auto* track = new Track (static_cast<std::uint32_t> (position), makeActive, parameters, context, editorOpen);
    const auto channels = context->numInputChannels.load();

    if (context->sampleRate > 0 && channels >= 1)
    {
        track->timeStretcher = std::make_unique<TimeStretchRubberBand>();
        prepareStretcher (*track, channels, context->blockSize);
    }

    const juce::ScopedLock lock (tracks.getLock());
    // A removal at the end of a block may have come in between.
    track->index = static_cast<std::uint32_t> (tracks.size());
    tracks.add (track);
    tracks.minimiseStorageOverheads();
}

void KavrelAudioProcessor::processNewMidiTrack()
{
    releaseRetiredObjects();

    auto track = std::make_unique<MidiTrack> (static_cast<std::uint32_t> (midiTracks.size()), parameters, context,
                                              editorOpen);
    track->AddLoop();

    if (! track->loops.isEmpty())
        track->ChangeLoopBefore (0);

    const auto sampleRate = context->sampleRate.load();
    const auto samplesPerBlock = context->blockSize.load();

    if (sampleRate > 0 && samplesPerBlock > 0)
        prepareMidiTrack (*track, sampleRate, samplesPerBlock);

    {
        const juce::ScopedLock lock (midiTracks.getLock());
        midiTracks.add (track.release());
    }

    if (editorOpen.load())
        if (auto observer = context->callObserver())
            observer->askToCreateMidiTrack();
}

// The parameter calls back only when its value changes, and it is not kept in step with the
// active track: a request for the value it already holds is carried out here.
void KavrelAudioProcessor::askTrackChange (int trackIndex)
{
    releaseRetiredObjects();

    auto* parameter = parameters.getParameter ("trackSelect");
    const auto normalised = parameter->convertTo0to1 (static_cast<float> (trackIndex));

    if (parameter->getValue() == normalised)
        selectAudioTrack (juce::roundToInt (parameter->convertFrom0to1 (normalised)));
    else
        writeParameter (*parameter, normalised);
}

void KavrelAudioProcessor::selectMidiTrack (int midiTrackIndex)
{
    releaseRetiredObjects();

    auto* track = midiTracks[midiTrackIndex];

    if (track == nullptr)
        return;

    const BindingGuard binding (*this);

    if (! binding.isHeld())
        return;

    releaseCurrentTrack();

    // Nobody listens to them now: only the controls and the host follow.
    for (const auto& [parameterID, isOn] : { std::pair { "play", track->isPlaying.load() },
                                              std::pair { "record", track->isRecording.load() } })
        if (auto* parameter = parameters.getParameter (parameterID); ! parameterWriteBacks.writeSilently (*parameter, isOn ? 1.0f : 0.0f))
            parameter->setValueNotifyingHost (isOn ? 1.0f : 0.0f);

    track->setActive (true);
    selectedMidiTrack.exchange (midiTrackIndex);

    if (editorOpen.load())
        if (auto observer = context->callObserver())
            observer->askToSelectMidiTrack (midiTrackIndex);
}

// Binding the active track again does nothing when it is still bound.
void KavrelAudioProcessor::deselectMidiTrack()
{
    releaseRetiredObjects();

    const BindingGuard binding (*this);

    if (! binding.isHeld())
        return;

    if (auto* track = getSelectedMidiTrack())
        track->setActive (false);

    selectedMidiTrack.exchange (-1);

    if (activeTrack != nullptr)
        activeTrack->setActive (true);
}

void KavrelAudioProcessor::changeTrack (int trackIndex)
{
    const BindingGuard binding (*this);

    if (binding.isHeld())
        switchActiveTrack (trackIndex);
}

void KavrelAudioProcessor::removeTrack (int trackIndex)
{
    auto* removed = takeTrackOut (trackIndex);

    if (removed == nullptr)
        return;

    {
        const juce::ScopedLock lock (tracks.getLock());
        tracks.minimiseStorageOverheads();
    }

    retire (std::shared_ptr<Track> (removed));
}

TrackGroup* KavrelAudioProcessor::getActiveTrackGroup()
{
    const juce::ScopedLock lock (tracks.getLock());

    if (auto* midiTrack = getSelectedMidiTrack())
        return findGroupOf (midiTrack);

    return findGroupOf (activeTrack);
}

// The caller holds the lock of `tracks`.
void KavrelAudioProcessor::publishActiveTrack (Track* track)
{
    activeTrack = track;
    publishedActiveTrack.store (track);
}

Track* KavrelAudioProcessor::findTrackWithIndex (int trackIndex) const
{
    for (auto* track : tracks)
        if (track != nullptr && static_cast<int> (track->index) == trackIndex)
            return track;

    return nullptr;
}

// Null when none is selected; an index past the end counts as none.
MidiTrack* KavrelAudioProcessor::getSelectedMidiTrack()
{
    return midiTracks[selectedMidiTrack.load()];
}

// The caller holds bindingLock.
void KavrelAudioProcessor::releaseCurrentTrack()
{
    if (auto* midiTrack = getSelectedMidiTrack())
        midiTrack->setActive (false);
    else if (activeTrack != nullptr)
        activeTrack->setActive (false);
}

// The caller holds bindingLock. The binding calls run outside the lock of `tracks`: they reach
// the parameter state's listeners, whose callbacks may take that lock on another thread.
void KavrelAudioProcessor::switchActiveTrack (int trackIndex)
{
    trackChangeInProgress = true;

    Track* target = nullptr;
    {
        const juce::ScopedLock lock (tracks.getLock());
        target = findTrackWithIndex (trackIndex);
    }

    if (target != nullptr)
    {
        if (auto* midiTrack = getSelectedMidiTrack())
        {
            midiTrack->setActive (false);
            selectedMidiTrack.exchange (-1);
        }

        if (activeTrack != nullptr)
            activeTrack->setActive (false);

        {
            // A removal on the message thread may have taken the track meanwhile; the previous
            // active track is then bound again.
            const juce::ScopedLock lock (tracks.getLock());
            if (findTrackWithIndex (trackIndex) == target)
                publishActiveTrack (target);
        }

        if (activeTrack != nullptr)
            activeTrack->setActive (true);

        if (activeTrack == target)
        {
            if (editorOpen.load())
            {
                notifyTrackChange (trackIndex);
                target->needsRefresh = true;
            }

            lookUpActiveGroup();
        }
    }

    pendingTrackChange = -1;
    trackChangeInProgress = false;
}

// A track in no group leaves the active group as it is.
void KavrelAudioProcessor::lookUpActiveGroup()
{
    const juce::ScopedLock lock (tracks.getLock());

    if (auto* group = findGroupOf (activeTrack))
        activeGroup = group;
}

// Takes the track out of `tracks` and every group, unless it is the active or a bound track;
// renumbers the tracks after it. Frees nothing.
Track* KavrelAudioProcessor::takeTrackOut (int trackIndex)
{
    const juce::ScopedLock lock (tracks.getLock());
    pendingTrackRemoval = -1;

    auto* track = tracks[trackIndex];

    if (track == nullptr || track == activeTrack || track->isActive())
        return nullptr;

    tracks.removeAndReturn (trackIndex);

    for (int i = trackIndex; i < tracks.size(); ++i)
        tracks.getUnchecked (i)->index -= 1;

    takeOutOfGroups (*track);
    return track;
}

void KavrelAudioProcessor::notifyTrackChange (int trackIndex)
{
    if (editorOpen.load())
        if (auto observer = context->callObserver())
            observer->askToChangeTrack (trackIndex);
}

//==============================================================================
// Read after the object left the audio thread's reach: only the block under way then, if
// any, can still hold it.
void KavrelAudioProcessor::retire (std::shared_ptr<void> object)
{
    {
        const juce::ScopedLock lock (retiredObjectsLock);
        retiredObjects.emplace_back (blockBoundaries.load(), std::move (object));
    }

    releaseRetiredObjects();
}

// Message thread only: a caller on another thread (a host automating a command on its audio
// thread) leaves the freeing to the next call on the message thread.
void KavrelAudioProcessor::releaseRetiredObjects()
{
    if (! MessageThreadCheck::isMessageThread())
        return;

    std::unique_ptr<Track> released;
    std::vector<std::shared_ptr<void>> releasable;

    {
        // A host may retire objects from a thread of its own meanwhile.
        const juce::ScopedLock lock (retiredObjectsLock);

        // A track the allocator thread works on waits with the other retired objects.
        while (releasedTracks.tryPop (released))
            retiredObjects.emplace_back (0, std::shared_ptr<Track> (released.release()));

        const auto boundaries = blockBoundaries.load();
        const auto blockHasEnded = [this, boundaries] (const auto& retired) {
            const auto outsideBlock = retired.first % 2 == 0;
            return (outsideBlock || boundaries > retired.first) && ! allocatorThread.isWorkingOn (retired.second.get());
        };

        const auto firstKept = std::stable_partition (retiredObjects.begin(), retiredObjects.end(), blockHasEnded);

        for (auto it = retiredObjects.begin(); it != firstKept; ++it)
            releasable.push_back (std::move (it->second));

        retiredObjects.erase (retiredObjects.begin(), firstKept);
    }

    // A render pass under way may still draw a thumbnail of what goes now; later ones do not.
    if (context != nullptr && ! releasable.empty())
        context->renderPasses.waitForPassUnderWay();
}

// While no audio block runs (preparing, destroying).
void KavrelAudioProcessor::releaseEverythingRetired()
{
    const juce::ScopedLock preparing (stretcherPreparationLock);
    std::unique_ptr<Track> released;

    if (context != nullptr)
        context->renderPasses.waitForPassUnderWay();

    while (releasedTracks.tryPop (released))
    {
        allocatorThread.waitUntilNotWorkingOn (released.get());
        released.reset();
    }

    const juce::ScopedLock lock (retiredObjectsLock);

    for (const auto& retired : retiredObjects)
        allocatorThread.waitUntilNotWorkingOn (retired.second.get());

    retiredObjects.clear();
}

void KavrelAudioProcessor::releaseResources()
{
    for (auto& group : groups)
        for (auto& slot : group->pluginChain)
            if (slot.instance != nullptr)
                slot.instance->releaseResources();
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

    // Every parameter leaves the restore with a value in the state, so that the next save holds
    // it too: one the document lacks (an older file) keeps the value it has, one without a value
    // or with one that is no finite number takes its default.
    void completeParameterValues (juce::XmlElement& root, juce::AudioProcessorValueTreeState& parameters)
    {
        std::map<juce::String, juce::XmlElement*> byId;

        for (auto* param : root.getChildWithTagNameIterator ("PARAM"))
            byId.emplace (param->getStringAttribute ("id"), param);

        for (auto* parameter : parameters.processor.getParameters())
        {
            const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

            if (ranged == nullptr)
                continue;

            auto found = byId.find (ranged->paramID);

            if (found == byId.end())
            {
                auto* param = root.createNewChildElement ("PARAM");
                param->setAttribute ("id", ranged->paramID);
                param->setAttribute ("value", parameters.getRawParameterValue (ranged->paramID)->load());
            }
            else if (! found->second->hasAttribute ("value")
                     || ! std::isfinite (found->second->getStringAttribute ("value").getDoubleValue()))
            {
                found->second->setAttribute ("value", ranged->convertFrom0to1 (ranged->getDefaultValue()));
            }
        }
    }
}

void KavrelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Values the audio thread wrote back reach the parameter state through their notification.
    parameterWriteBacks.flush();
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

    // Commands the host sent before the state and that still wait for the message thread would
    // change what it restores.
    restoredStates.fetch_add (1);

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
        ProcessorState::completeParameterValues (*xml, parameters);
        parameters.replaceState (juce::ValueTree::fromXml (*xml));
    }

    pushGlobalValuesToEngine();
    showRestoredValuesToHost();
}

// A parameter the host left at an in-between value (0.37 on a switch) holds the same value as
// the state in the parameter state's own units, so restoring it changes nothing there: the
// parameter and the host are given the state's value here. No listener runs, since the value in
// the parameter's units does not change.
void KavrelAudioProcessor::showRestoredValuesToHost()
{
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        const auto* restored = parameters.getRawParameterValue (ranged->paramID);

        if (restored == nullptr)
            continue;

        const auto normalised = ranged->convertTo0to1 (restored->load());

        if (ranged->getValue() != normalised)
            ranged->setValueNotifyingHost (normalised);
    }
}

void KavrelAudioProcessor::restoreMidiMappings (const juce::XmlElement& mappings)
{
    numMidiMappings = 0;

    for (auto* map : mappings.getChildIterator())
        insertMidiMapping (ProcessorState::readMapping (*map));

    publishMidiMappings();
}

void KavrelAudioProcessor::insertMidiMapping (const MidiMapping& mapping)
{
    for (int i = 0; i < numMidiMappings; ++i)
    {
        if (midiMappings[i].hasSameKey (mapping))
        {
            midiMappings[i] = mapping;
            publishMidiMappings();
            return;
        }
    }

    if (numMidiMappings < maxMidiMappings)
        midiMappings[numMidiMappings++] = mapping;

    publishMidiMappings();
}

void KavrelAudioProcessor::removeMidiMappingsWithAction (std::uint16_t action)
{
    for (int i = numMidiMappings - 1; i >= 0; --i)
    {
        if (midiMappings[i].action != action)
            continue;

        midiMappings[i] = midiMappings[numMidiMappings - 1];
        --numMidiMappings;
    }

    publishMidiMappings();
}

void KavrelAudioProcessor::clearMidiMappings()
{
    numMidiMappings = 0;
    publishMidiMappings();
}

// The audio thread plays from its own copy of the table.
void KavrelAudioProcessor::publishMidiMappings()
{
    midiMappingPlayer.publish (midiMappings, numMidiMappings);
}
