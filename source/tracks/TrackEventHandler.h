#pragma once

#include "tracks/Synchronizer.h"

#include <atomic>
#include <memory>

// The global transport commands, as the processor's commands post them.
enum class GlobalCommand : int
{
    none = 0,
    stopAll,
    startAll,
    pauseAll,
    resumeAll,
    muteAll
};

// The engine side of the per-block transport protocol. Once per block the audio callback works
// out at which sample offset of the block each pending change of the current track is due
// (-1 for none) and hands the offsets to these operations; a handler acts only on an offset
// that lies in the block.
class TrackEventHandler
{
public:
    virtual ~TrackEventHandler() = default;

    virtual void handleReverseEvent (int startOffset, int stopOffset) = 0;
    virtual void handleRecordingEvent (int startOffset, int stopOffset) = 0;
    virtual void handlePlaybackEvent (int startOffset, int stopOffset) = 0;
    virtual void handleMuteEvent (int offset) = 0;
    // True when the offset lay in the block and the solo change was carried out.
    virtual bool handleSoloEvent (int offset) = 0;
    virtual void handleLoopChangeEvent (int offset) = 0;
    // Sets the record-start offset to the first input sample above the trigger threshold.
    virtual void captureTrigger (int& recordStartOffset) = 0;

    // A new playback command replaces one not yet carried out (the later one wins); "mute all"
    // waits beside it, so neither kind is lost to the other.
    void postGlobalCommand (GlobalCommand command)
    {
        const auto bit = bitOf (command);
        const auto replaced = command == GlobalCommand::muteAll ? 0 : playbackCommands;
        auto pending = globalCommand.load();

        while (! globalCommand.compare_exchange_weak (pending, (pending & ~replaced) | bit))
        {
        }
    }

    bool isGlobalCommandPending (GlobalCommand command) const { return (globalCommand.load() & bitOf (command)) != 0; }

    // Called once the command has been carried out; other kinds stay pending.
    void clearGlobalCommand (GlobalCommand command) { globalCommand.fetch_and (~bitOf (command)); }

    // The pending global commands, one bit per GlobalCommand: posted by the message thread,
    // carried out and cleared by the audio thread.
    std::atomic<int> globalCommand { 0 };
    // Consulted when the current track has no synchronisation point of its own.
    std::unique_ptr<Synchronizer> hostSynchronizer;

private:
    static constexpr int bitOf (GlobalCommand command)
    {
        return command == GlobalCommand::none ? 0 : 1 << (int) command;
    }

    static constexpr int playbackCommands = (1 << (int) GlobalCommand::stopAll) | (1 << (int) GlobalCommand::startAll)
                                            | (1 << (int) GlobalCommand::pauseAll)
                                            | (1 << (int) GlobalCommand::resumeAll);
};
