#include "engine/PluginProcessor.h"

#include "core/HandlerLookup.h"
#include "core/MessageThreadCheck.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace ProcessorCommands
{
    const juce::StringArray groupPrefixes { "groupGain", "groupPan", "groupMute", "groupSolo" };

    // Made once: an identifier made from text goes through JUCE's string pool, with its lock,
    // and commands arrive on the audio thread.
    namespace Ids
    {
        const juce::Identifier globalMix { "globalMix" };
        const juce::Identifier clickLevel { "clickLevel" };
        const juce::Identifier latency { "latency" };
        const juce::Identifier click { "click" };
        const juce::Identifier muteAll { "muteAll" };
        const juce::Identifier stopAll { "stopAll" };
        const juce::Identifier startAll { "startAll" };
        const juce::Identifier pauseAll { "pauseAll" };
        const juce::Identifier resetAll { "resetAll" };
        const juce::Identifier trackSelect { "trackSelect" };
        const juce::Identifier nextTrack { "nextTrack" };
        const juce::Identifier previousTrack { "previousTrack" };
        const juce::Identifier newTrack { "newTrack" };
        const juce::Identifier removeTrack { "removeTrack" };
        const juce::Identifier addToGroup { "addToGroup" };
        const juce::Identifier removeFromGroup { "removeFromGroup" };
        const juce::Identifier newMidiTrack { "newMidiTrack" };
        const juce::Identifier removeMidiTrack { "removeMidiTrack" };
        const juce::Identifier selectGroup { "selectGroup" };
    }
}

namespace GroupMembership
{
    template <typename Member>
    bool holds (const std::vector<Member*>& list, const Member* member)
    {
        return std::find (list.begin(), list.end(), member) != list.end();
    }

    // Erasing never allocates, so the audio thread may take a track out too.
    template <typename Member>
    void remove (std::vector<Member*>& list, const Member* member)
    {
        list.erase (std::remove (list.begin(), list.end(), member), list.end());
    }
}

void KavrelAudioProcessor::writeParameter (juce::RangedAudioParameter& parameter, float normalised)
{
    if (! parameterWriteBacks.writeSilently (parameter, normalised))
    {
        parameter.setValueNotifyingHost (normalised);
        return;
    }

    runEngineListeners (parameter.paramID, parameter.convertFrom0to1 (normalised));
}

// What the parameter state's listeners in the engine do with a change.
void KavrelAudioProcessor::runEngineListeners (const juce::String& parameterID, float value)
{
    parameterChanged (parameterID, value);

    if (auto* track = activeTrack; track != nullptr && track->isActive())
        track->parameterChanged (parameterID, value);

    if (auto* midiTrack = midiTracks[selectedMidiTrack.load()]; midiTrack != nullptr && midiTrack->listensTo (parameterID))
        midiTrack->parameterChanged (parameterID, value);
}

// Every global parameter and command but the groups' own, and what a change of it does. The
// commands that bind or release a track, or arm the bound one through its setters, run whole
// under one guard, so that they are carried out completely or, handed over, later as a whole;
// those that make or free tracks, or grow a group's list of members, run on the message thread.
const KavrelAudioProcessor::CommandHandler KavrelAudioProcessor::commandHandlers[] {
    { &ProcessorCommands::Ids::globalMix, CommandHandler::Runs::anywhere, [] (KavrelAudioProcessor& processor, float decibels) {
          processor.context->globalMixGain = juce::Decibels::decibelsToGain (decibels, -100.0f);
      } },
    { &ProcessorCommands::Ids::clickLevel, CommandHandler::Runs::anywhere, [] (KavrelAudioProcessor& processor, float level) {
          processor.context->clickLevel = processor.parameters.getParameterRange (ProcessorCommands::Ids::clickLevel).convertTo0to1 (level);
      } },
    { &ProcessorCommands::Ids::latency, CommandHandler::Runs::anywhere, [] (KavrelAudioProcessor& processor, float milliseconds) {
          processor.context->latencySamples = static_cast<int> (static_cast<float> (processor.context->sampleRate) * milliseconds * 0.001f);
      } },
    { &ProcessorCommands::Ids::click, CommandHandler::Runs::anywhere, [] (KavrelAudioProcessor& processor, float on) {
          processor.context->clickOn = on >= 0.5f;
      } },
    { &ProcessorCommands::Ids::muteAll, CommandHandler::Runs::underBinding, [] (KavrelAudioProcessor& processor, float mute) {
          processor.processMuteAll (mute != 0.0f);
      } },
    { &ProcessorCommands::Ids::stopAll, CommandHandler::Runs::underBinding, [] (KavrelAudioProcessor& processor, float) { processor.processStopAll(); } },
    { &ProcessorCommands::Ids::startAll, CommandHandler::Runs::underBinding, [] (KavrelAudioProcessor& processor, float) { processor.processStartAll(); } },
    { &ProcessorCommands::Ids::pauseAll, CommandHandler::Runs::underBinding, [] (KavrelAudioProcessor& processor, float pause) {
          if (pause != 0.0f)
              processor.processPauseAll();
          else
              processor.processResumeAll();
      } },
    { &ProcessorCommands::Ids::resetAll, CommandHandler::Runs::underBinding, [] (KavrelAudioProcessor& processor, float) { processor.processResetAll(); } },
    { &ProcessorCommands::Ids::trackSelect, CommandHandler::Runs::underBinding, [] (KavrelAudioProcessor& processor, float track) {
          if (track >= 0.0f)
              processor.selectAudioTrack (static_cast<int> (track));
      } },
    { &ProcessorCommands::Ids::nextTrack, CommandHandler::Runs::underBinding, [] (KavrelAudioProcessor& processor, float) { processor.stepTrack (1); } },
    { &ProcessorCommands::Ids::previousTrack, CommandHandler::Runs::underBinding, [] (KavrelAudioProcessor& processor, float) { processor.stepTrack (-1); } },
    { &ProcessorCommands::Ids::newTrack, CommandHandler::Runs::onMessageThread, [] (KavrelAudioProcessor& processor, float) { processor.addTrackForEditor(); } },
    { &ProcessorCommands::Ids::removeTrack, CommandHandler::Runs::onMessageThread, [] (KavrelAudioProcessor& processor, float) {
          processor.requestRemovalOfLastTrack();
      } },
    { &ProcessorCommands::Ids::addToGroup, CommandHandler::Runs::onMessageThread, [] (KavrelAudioProcessor& processor, float) {
          processor.addCurrentTrackToGroup();
      } },
    { &ProcessorCommands::Ids::removeFromGroup, CommandHandler::Runs::onMessageThread, [] (KavrelAudioProcessor& processor, float) {
          processor.removeCurrentTrackFromGroup();
      } },
    { &ProcessorCommands::Ids::newMidiTrack, CommandHandler::Runs::onMessageThread, [] (KavrelAudioProcessor& processor, float) {
          processor.processNewMidiTrack();
      } },
    { &ProcessorCommands::Ids::removeMidiTrack, CommandHandler::Runs::onMessageThread, [] (KavrelAudioProcessor& processor, float) {
          processor.removeLastMidiTrack();
      } },
    { &ProcessorCommands::Ids::selectGroup, CommandHandler::Runs::anywhere, [] (KavrelAudioProcessor& processor, float position) {
          processor.selectGroupAt (static_cast<int> (position));
      } },
};

const KavrelAudioProcessor::CommandHandler* KavrelAudioProcessor::findCommandHandler (const juce::String& parameterID)
{
    return findHandlerFor (commandHandlers, parameterID);
}

void KavrelAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // A write-back the engine handled already is replayed to the host and the window only.
    if (ParameterWriteBacks::isReplaying())
        return;

    if (const auto* handler = findCommandHandler (parameterID))
        runCommand (*handler, parameterID, newValue);
    else
        applyGroupParameter (parameterID, newValue);
}

void KavrelAudioProcessor::runCommand (const CommandHandler& handler, const juce::String& parameterID, float newValue)
{
    switch (handler.runs)
    {
        case CommandHandler::Runs::anywhere:
            handler.handle (*this, newValue);
            break;

        case CommandHandler::Runs::underBinding:
        {
            const BindingGuard binding (*this);

            if (binding.isHeld())
                handler.handle (*this, newValue);
            else
                handOverToMessageThread (parameterID, newValue);

            break;
        }

        case CommandHandler::Runs::onMessageThread:
            if (! handOverToMessageThread (parameterID, newValue))
                handler.handle (*this, newValue);

            break;
    }
}

bool KavrelAudioProcessor::handOverToMessageThread (const juce::String& parameterID, float value)
{
    if (MessageThreadCheck::isMessageThread())
        return false;

    auto* parameter = parameters.getParameter (parameterID);
    const juce::SpinLock::ScopedTryLockType producer (handOverProducerLock);

    if (parameter == nullptr || ! producer.isLocked() || ! handedOverCommands.tryPush ({ &parameter->paramID, value, restoredStates.load() }))
        context->logWith ([] (std::string& line) { line.append ("A command from the host was dropped"); });

    return true;
}

void KavrelAudioProcessor::runHandedOverCommands()
{
    for (HandedOverCommand command; handedOverCommands.tryPop (command);)
        if (command.restoredStatesBefore == restoredStates.load())
            parameterChanged (*command.parameterID, command.value);
}

KavrelAudioProcessor::BindingGuard::BindingGuard (KavrelAudioProcessor& owner) : processor (owner)
{
    const auto self = juce::Thread::getCurrentThreadId();

    if (processor.bindingOwner.load() == self)
    {
        reentered = true;
        return;
    }

    if (MessageThreadCheck::isMessageThread())
    {
        processor.bindingLock.enter();
        taken = true;
    }
    else
    {
        taken = processor.bindingLock.tryEnter();
    }

    if (taken)
        processor.bindingOwner.store (self);
}

KavrelAudioProcessor::BindingGuard::~BindingGuard()
{
    if (! taken)
        return;

    processor.bindingOwner.store (nullptr);
    processor.bindingLock.exit();
}

//==============================================================================
void KavrelAudioProcessor::selectAudioTrack (int trackIndex)
{
    bool isActiveOne = false;
    {
        const juce::ScopedLock lock (tracks.getLock());
        auto* track = findTrackWithIndex (trackIndex);

        if (track == nullptr)
            return;

        isActiveOne = track == activeTrack;
    }

    if (! isActiveOne)
    {
        // Ending the take notifies the host: outside the lock of `tracks`, with the active
        // track held in place by bindingLock.
        {
            const BindingGuard binding (*this);

            if (binding.isHeld() && activeTrack != nullptr && activeTrack->isRecording)
                activeTrack->StopRecordingBefore();
        }

        pendingTrackChange = trackIndex;
        return;
    }

    if (getSelectedMidiTrack() != nullptr)
    {
        deselectMidiTrack();
        notifyTrackChange (trackIndex);
    }
}

// The audio tracks and then the MIDI tracks form one ring of positions.
void KavrelAudioProcessor::stepTrack (int step)
{
    int numAudioTracks = 0;
    int activeIndex = 0;
    {
        const juce::ScopedLock lock (tracks.getLock());
        numAudioTracks = tracks.size();
        activeIndex = activeTrack != nullptr ? static_cast<int> (activeTrack->index) : 0;
    }

    int numMidiTracks = 0;
    {
        // The message thread adds MIDI tracks meanwhile.
        const juce::ScopedLock lock (midiTracks.getLock());
        numMidiTracks = midiTracks.size();
    }

    const auto total = numAudioTracks + numMidiTracks;

    if (total == 0)
        return;

    const auto selected = selectedMidiTrack.load();
    const auto midiTrackSelected = juce::isPositiveAndBelow (selected, numMidiTracks);
    const auto position = midiTrackSelected ? numAudioTracks + selected : activeIndex;
    const auto target = (position + step + total) % total;

    if (target >= numAudioTracks)
    {
        selectMidiTrack (target - numAudioTracks);
        return;
    }

    // Deselecting binds the active track again; a track still bound needs no second binding.
    if (midiTrackSelected)
        deselectMidiTrack();

    if (target == activeIndex)
        notifyTrackChange (target);
    else
        askTrackChange (target);
}

void KavrelAudioProcessor::addTrackForEditor()
{
    addTrack (false);

    if (editorOpen.load())
        if (auto observer = context->callObserver())
            observer->askToCreateTrack();
}

// A removed track stops whatever its snap mode: a take is ended, playback fades out.
void KavrelAudioProcessor::stopBeforeRemoval (TrackBase& track)
{
    if (track.isRecording)
        track.StopRecordingBefore();

    if (track.isPlaying)
        track.StopPlaybackBefore();
}

// The last track goes, not the active one. When the last one is the active track the request
// is refused at once: the end of the block would refuse it anyway, and the editor hears of a
// removal only from the end of the block that carries it out.
void KavrelAudioProcessor::requestRemovalOfLastTrack()
{
    releaseRetiredObjects();

    const juce::ScopedLock lock (tracks.getLock());

    if (tracks.size() < 2)
        return;

    const auto last = tracks.size() - 1;
    auto* track = tracks.getUnchecked (last);

    if (track == activeTrack || track->isActive())
        return;

    stopBeforeRemoval (*track);
    tracks.minimiseStorageOverheads();
    pendingTrackRemoval = last;
}

// A removed MIDI track is deselected first, so the active audio track is bound again, and it
// leaves every group before it is retired.
void KavrelAudioProcessor::removeLastMidiTrack()
{
    releaseRetiredObjects();

    const auto last = midiTracks.size() - 1;
    auto* track = midiTracks[last];

    if (track == nullptr)
        return;

    stopBeforeRemoval (*track);

    if (selectedMidiTrack.load() == last)
        deselectMidiTrack();

    {
        const juce::ScopedLock lock (tracks.getLock());
        takeOutOfGroups (*track);
    }

    retire (std::shared_ptr<MidiTrack> (midiTracks.removeAndReturn (last)));

    if (editorOpen.load())
        if (auto observer = context->callObserver())
            observer->askToRemoveMidiTrack (last);
}

//==============================================================================
void KavrelAudioProcessor::selectGroupAt (int position)
{
    const juce::ScopedLock lock (tracks.getLock());

    if (juce::isPositiveAndBelow (position, static_cast<int> (groups.size())))
        selectedGroup = groups[static_cast<size_t> (position)].get();
}

// A group command on an audio track right after one on the selected MIDI track changes no
// membership and only clears the mark.
void KavrelAudioProcessor::addCurrentTrackToGroup()
{
    if (auto* midiTrack = getSelectedMidiTrack())
    {
        const juce::ScopedLock lock (tracks.getLock());
        takeOutOfGroups (*midiTrack);
        selectedGroup->midiMembers.push_back (midiTrack);
        activeGroup = selectedGroup;
        lastGroupEditOnMidi = true;
        return;
    }

    if (! lastGroupEditOnMidi)
    {
        const juce::ScopedLock lock (tracks.getLock());

        if (activeTrack != nullptr)
            processAddToGroup (static_cast<int> (activeTrack->index));
    }

    lastGroupEditOnMidi = false;
}

void KavrelAudioProcessor::removeCurrentTrackFromGroup()
{
    if (auto* midiTrack = getSelectedMidiTrack())
    {
        const juce::ScopedLock lock (tracks.getLock());
        takeOutOfGroups (*midiTrack);
        lastGroupEditOnMidi = true;
        return;
    }

    if (! lastGroupEditOnMidi)
    {
        const juce::ScopedLock lock (tracks.getLock());

        if (activeTrack != nullptr)
            GroupMembership::remove (activeGroup->members, activeTrack);
    }

    lastGroupEditOnMidi = false;
}

void KavrelAudioProcessor::processAddToGroup (int trackIndex)
{
    const juce::ScopedLock lock (tracks.getLock());
    auto* track = tracks[trackIndex];

    if (track == nullptr)
        return;

    GroupMembership::remove (activeGroup->members, track);

    if (! selectedGroup->Contains (track))
        selectedGroup->members.push_back (track);

    activeGroup = selectedGroup;
}

// The caller holds the lock of `tracks`.
void KavrelAudioProcessor::takeOutOfGroups (const Track& track)
{
    for (auto& group : groups)
        GroupMembership::remove (group->members, &track);
}

void KavrelAudioProcessor::takeOutOfGroups (const MidiTrack& track)
{
    for (auto& group : groups)
        GroupMembership::remove (group->midiMembers, &track);
}

// The first group, in letter order, that lists the track; the caller holds the lock of `tracks`.
TrackGroup* KavrelAudioProcessor::findGroupOf (const Track* track) const
{
    for (auto& group : groups)
        if (group->Contains (track))
            return group.get();

    return nullptr;
}

TrackGroup* KavrelAudioProcessor::findGroupOf (const MidiTrack* track) const
{
    for (auto& group : groups)
        if (GroupMembership::holds (group->midiMembers, track))
            return group.get();

    return nullptr;
}

void KavrelAudioProcessor::applyGroupParameter (const juce::String& parameterID, float newValue)
{
    using namespace ProcessorCommands;

    for (int kind = 0; kind < groupPrefixes.size(); ++kind)
    {
        const auto& prefix = groupPrefixes[kind];

        if (! parameterID.startsWith (prefix) || parameterID.length() != prefix.length() + 1)
            continue;

        const auto position = static_cast<int> (parameterID.getLastCharacter()) - 'A';

        if (position < 0 || position >= static_cast<int> (groups.size()))
            return;

        auto& group = *groups[static_cast<size_t> (position)];

        switch (kind)
        {
            case 0: group.gain = juce::Decibels::decibelsToGain (newValue, -100.0f); break;
            case 1: group.pan = newValue; break;
            case 2: group.mute = newValue >= 0.5f; break;
            default: group.solo = newValue >= 0.5f; break;
        }

        return;
    }
}

// A restored state changes the parameters without calling the listeners for values that
// did not change, so the engine takes every global value once more.
void KavrelAudioProcessor::pushGlobalValuesToEngine()
{
    using namespace ProcessorCommands;

    const auto push = [this] (const juce::String& parameterID) {
        parameterChanged (parameterID, parameters.getRawParameterValue (parameterID)->load());
    };

    for (const auto* id : { &Ids::globalMix, &Ids::clickLevel, &Ids::latency, &Ids::click })
        push (id->toString());

    for (auto& group : groups)
        for (auto& prefix : groupPrefixes)
            push (prefix + group->name);
}

// The groups replaced are freed once the audio thread can no longer hold them.
void KavrelAudioProcessor::initGroups()
{
    std::vector<std::unique_ptr<TrackGroup>> fresh;

    for (int i = 0; i < 10; ++i)
    {
        const auto name = juce::String::charToString (static_cast<juce::juce_wchar> ('A' + i));
        fresh.push_back (std::make_unique<TrackGroup> (i, name));
    }

    {
        const juce::ScopedLock lock (tracks.getLock());
        groups.swap (fresh);
        activeGroup = selectedGroup = groups.front().get();
    }

    if (! fresh.empty())
        retire (std::make_shared<std::vector<std::unique_ptr<TrackGroup>>> (std::move (fresh)));
}

//==============================================================================
// The transport commands arm every track at once; a track in "No Sync" changes at once, the
// others when the audio thread carries the posted command out at the next synchronisation point.
void KavrelAudioProcessor::processMuteAll (bool mute)
{
    postGlobalCommand (GlobalCommand::muteAll);

    applyToAllTracksBoundOutsideLocks ([this, mute] (TrackBase* track) {
        track->setMuteArmed (mute);

        if (track->getTrackType() == TrackBase::midiTrackType)
        {
            track->isMuted = mute;
            return;
        }

        if (track != activeTrack)
            return;

        track->setRecordingArmed (track->isRecordingArmed() && ! track->isMuteArmed());

        if (track->getSnapMode() != SnapMode::noSync)
            return;

        track->isMuted = track->isMuteArmed();

        if (track->isMuteArmed() && track->isRecording)
            track->StopRecordingBefore();
    });
}

// The bound track, whose setters notify the host and re-enter the parameter handling, is
// changed last, under bindingLock, so the end of a block cannot unbind it meanwhile (it only
// tries that lock and waits for the next block); a bound track is never removed. On the message
// thread, which alone frees tracks, the array locks are held only to copy a few pointers at a
// time: the audio thread never waits for the commands themselves. A host that automates a
// command on another thread keeps the locks held around the changes instead.
void KavrelAudioProcessor::applyToAllTracksBoundOutsideLocks (TrackOperation operation)
{
    const BindingGuard binding (*this);

    if (! binding.isHeld())
        return;

    const auto lockOnlyForPointers = MessageThreadCheck::isMessageThread();
    TrackBase* bound[2] = {};

    const auto visit = [&] (auto& array, TrackBase*& boundOne) {
        constexpr int chunkSize = 32;
        std::array<TrackBase*, chunkSize> chunk {};

        const auto applyToChunk = [&] (int count) {
            for (int i = 0; i < count; ++i)
            {
                if (chunk[(size_t) i]->isActive())
                    boundOne = chunk[(size_t) i];
                else
                    operation (chunk[(size_t) i]);
            }
        };

        for (int from = 0;; from += chunkSize)
        {
            int count = 0;
            {
                const juce::ScopedLock lock (array.getLock());

                for (int i = from; i < array.size() && count < chunkSize; ++i)
                    chunk[(size_t) count++] = array.getUnchecked (i);

                if (! lockOnlyForPointers)
                    applyToChunk (count);
            }

            if (lockOnlyForPointers)
                applyToChunk (count);

            if (count < chunkSize)
                return;
        }
    };

    visit (tracks, bound[0]);
    visit (midiTracks, bound[1]);

    for (auto* track : bound)
        if (track != nullptr)
            operation (track);
}

// A stop ends what a pause kept: "resume all" no longer restarts those tracks.
void KavrelAudioProcessor::processStopAll()
{
    postGlobalCommand (GlobalCommand::stopAll);
    applyToAllTracksBoundOutsideLocks ([] (TrackBase* track) {
        track->setPlayArmed (false);
        track->pausedByPauseAll = false;

        if (track->getSnapMode() == SnapMode::noSync)
            track->StopPlaybackBefore();
    });
}

void KavrelAudioProcessor::processStartAll()
{
    postGlobalCommand (GlobalCommand::startAll);
    applyToAllTracksBoundOutsideLocks ([] (TrackBase* track) {
        track->setPlayArmed (true);

        if (track->getSnapMode() == SnapMode::noSync)
            track->StartPlaybackBefore();
    });
}

// MIDI tracks pause at once whatever their snap mode.
void KavrelAudioProcessor::processPauseAll()
{
    postGlobalCommand (GlobalCommand::pauseAll);
    applyToAllTracksBoundOutsideLocks ([] (TrackBase* track) {
        if (! track->isPlaying)
            return;

        track->setPlayArmed (false);

        if (track->getTrackType() == TrackBase::midiTrackType || track->getSnapMode() == SnapMode::noSync)
        {
            track->PausePlaybackBefore();
            track->pausedByPauseAll = true;
        }
    });
}

// Only the tracks the global pause stopped are restarted.
void KavrelAudioProcessor::processResumeAll()
{
    postGlobalCommand (GlobalCommand::resumeAll);
    applyToAllTracksBoundOutsideLocks ([] (TrackBase* track) {
        if (! track->pausedByPauseAll)
            return;

        track->setPlayArmed (true);

        if (track->getTrackType() == TrackBase::midiTrackType || track->getSnapMode() == SnapMode::noSync)
            track->StartPlaybackBefore();
    });
}

void KavrelAudioProcessor::processResetAll()
{
    applyToAllTracksBoundOutsideLocks ([] (TrackBase* track) {
        if (track->loopLength != nullptr && *track->loopLength > 0)
            track->StartResetBefore();
    });

    // Stopping the take writes "record" back to the host: outside the lock of `tracks`.
    const BindingGuard binding (*this);

    if (binding.isHeld() && activeTrack != nullptr && activeTrack->isRecording)
        activeTrack->StopRecordingBefore();
}
