/*
 * Plays a scripted session on the built plug-in from a thread of its own and checks what the
 * processed blocks did to the heap and to locks. The test restores a state with mapped
 * controllers, prepares the plug-in and starts the audio thread, which warms up with a first take,
 * switches counting on and plays the script while the main thread dispatches messages. Each
 * counted block leaves a record labelled with the current step. After the join the test reads
 * these records, turns the addresses of lock callers into function names and compares them with
 * the permitted ones.
 */
#include "helpers/AllocationCounter.h"
#include "helpers/BuiltPlugin.h"
#include "helpers/HostedState.h"
#include "helpers/LockCounter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <dlfcn.h>
#include <atomic>
#include <cstdlib>
#include <string>
#include <chrono>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <thread>
#include <vector>

// The built plug-in as a host drives it: every parameter change reaches it inside process(), on
// the host's audio thread, and that thread must then neither touch the heap nor wait on a lock.
namespace HostedRealTime
{
    constexpr double hostRate = 48000.0;
    constexpr int hostBlock = 256;

    // A playing transport at a tempo the test moves. A playing host keeps the plug-in's own
    // controller from applying changes on the message thread, so they all arrive in process().
    class HostClock : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo position;
            position.setBpm (bpm.load());
            position.setIsPlaying (true);
            position.setTimeInSamples (samples);
            position.setPpqPosition (ppq);
            // A 4/4 bar holds four quarter notes, so the bar start is the position rounded down to
            // a multiple of 4: at ppq 9.5 it is 8.
            position.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
            position.setTimeSignature (TimeSignature { 4, 4 });
            return position;
        }

        void advance (int numSamples)
        {
            // The position grows by each block's share at the tempo then in force: 256 samples at
            // 123 BPM add 256 * 123 / (60 * 48000), about 0.0109 quarter notes. Deriving it from
            // the sample count instead would make it jump at every tempo change.
            ppq += (double) numSamples * bpm.load() / (60.0 * hostRate);
            samples += numSamples;
        }

        // Atomic because it is set from outside through the session's clock reference, while
        // getPosition() and advance() read it.
        std::atomic<double> bpm { 123.0 };

    private:
        // Both positions stay fixed during a block and move only in advance(), after it, so the
        // plug-in sees the time of the block's first sample however often it asks.
        double ppq = 0.0;
        juce::int64 samples = 0;
    };

    // What one counted process() call did on the audio thread.
    struct BlockRecord
    {
        // Points at a string literal, which outlives the records, so labelling a block copies no
        // text.
        const char* step = "";
        long allocations = 0, frees = 0, blockingLocks = 0, tryLocks = 0, yields = 0;
        int changes = 0;
        float loudest = 0.0f;
        // The three arrays below run in parallel: index i describes one mutex, its acquisitions
        // and a caller that took it. Entries from numMutexes on stay zero and mean nothing.
        int numMutexes = 0;
        const void* mutexes[ScopedLockCounter::maxDistinctMutexes] = {};
        long acquisitions[ScopedLockCounter::maxDistinctMutexes] = {};
        void* callers[ScopedLockCounter::maxDistinctMutexes] = {};
    };

    // The controller numbers of channel 1 are mapped to the actions of the same number.
    constexpr int numMappedActions = 48;

    // Holds references to the plug-in and the clock and raw pointers to the plug-in's parameters,
    // so both must outlive it. Once the audio thread runs, it alone uses the session until it is
    // joined.
    class HostSession
    {
    public:
        HostSession (juce::AudioPluginInstance& p, HostClock& c) : plugin (p), clock (c)
        {
            // Parameters are looked up by the name a host shows. "Bypass" and the "MIDI CC" ones
            // are left out, so the script neither has to change them nor is checked for it.
            for (auto* parameter : plugin.getParameters())
                if (const auto name = parameter->getName (64); name != "Bypass" && ! name.startsWith ("MIDI CC "))
                    byName[name] = parameter;

            // Room for the whole session is taken up front; processCounted() relies on this
            // capacity as its upper limit.
            records.reserve (8000);
        }

        // Audio thread: a host's automation point, delivered with the next process().
        void set (const juce::String& name, float normalised)
        {
            // An unknown name makes at() throw, and an exception that leaves the audio thread ends
            // the whole test program. A renamed parameter therefore has to be renamed in the
            // script as well.
            auto* parameter = byName.at (name);
            parameter->setValueNotifyingHost (normalised);
            changed.insert (name);
            ++changesForNextBlock;
        }

        // A command acts on every change of its value, as a click on its button does.
        void press (const juce::String& name) { set (name, byName.at (name)->getValue() < 0.5f ? 1.0f : 0.0f); }

        void run (int blocks = 1)
        {
            for (int b = 0; b < blocks; ++b)
                processOne();
        }

        // One block carrying a controller message of channel 1.
        void runWithController (int number, int value)
        {
            // The event waits in the buffer for the next processOne(), which clears it afterwards,
            // so it is delivered once. The offset must stay below hostBlock.
            midi.addEvent (juce::MidiMessage::controllerEvent (1, number, value), 17);
            ++changesForNextBlock;
            processOne();
        }

        void runWithNotes()
        {
            // Channel 2 keeps these notes apart from the mappings, which listen on channel 1.
            // Start and end both fall into one block of 256 samples, at 10 and 200, so no note is
            // left hanging.
            midi.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100), 10);
            midi.addEvent (juce::MidiMessage::noteOff (2, 60), 200);
            processOne();
        }

        // Blocks until the condition holds, at most `limit`.
        bool runUntil (const std::function<bool()>& condition, int limit)
        {
            // The condition is tested before each block, so one that already holds costs no block.
            for (int b = 0; b < limit && ! condition(); ++b)
                processOne();

            // Asked once more because the last permitted block may have made it true.
            return condition();
        }

        // Judges the latest block only, by the peak of channel 0; the input sine has an amplitude
        // of 0.25.
        bool loopHeard() const { return lastLoudest > 0.01f; }

        // There is no way back: from here on every block is measured, so anything allowed to
        // allocate has to happen before this call.
        void startCounting() { counting = true; }

        juce::AudioPluginInstance& plugin;
        HostClock& clock;
        std::map<juce::String, juce::AudioProcessorParameter*> byName;
        // Filled by set() and press() alone. Values that a mapped controller moves inside the
        // plug-in do not count as changed here.
        std::set<juce::String> changed;
        std::vector<BlockRecord> records;
        const char* step = "";

    private:
        void processOne()
        {
            // The plug-in writes its output over this buffer, so the input is made anew for each
            // block. The phase follows the running sample time and has no jump between blocks; a
            // period is about 209 samples, so each block holds a full one.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < hostBlock; ++i)
                    buffer.setSample (ch, i, 0.25f * (float) std::sin (0.03 * (double) (time + i)));

            if (counting)
                processCounted();
            else
                plugin.processBlock (buffer, midi);

            lastLoudest = buffer.getMagnitude (0, 0, hostBlock);
            // What is left in the buffer, sent or returned by the plug-in, would otherwise be
            // delivered again with the next block.
            midi.clear();
            changesForNextBlock = 0;
            // Moved on only after the block, so that getPosition() reports the block's start while
            // it is processed.
            clock.advance (hostBlock);
            time += hostBlock;

            // A host calls at the pace of its device; the allocator thread works meanwhile.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        void processCounted()
        {
            BlockRecord record;
            record.step = step;
            record.changes = changesForNextBlock;
            {
                // The counters live only in this inner scope, around processBlock(). Their results
                // are read before they are destroyed, and the peak and the storing of the record
                // come after, so the test's own work stays out of the figures.
                const ScopedAllocationCounter allocations;
                const ScopedLockCounter locks;
                plugin.processBlock (buffer, midi);

                record.allocations = allocations.allocations();
                record.frees = allocations.frees();
                record.blockingLocks = locks.blockingLocks();
                record.tryLocks = locks.tryLocks();
                record.yields = locks.yields();
                record.numMutexes = locks.numDistinctMutexes();

                // The record's arrays have maxDistinctMutexes entries, so the count must not
                // exceed that.
                for (int i = 0; i < record.numMutexes; ++i)
                {
                    record.mutexes[i] = locks.mutexAt (i);
                    record.acquisitions[i] = locks.acquisitionsOf (i);
                    record.callers[i] = locks.callerOf (i);
                }
            }

            record.loudest = buffer.getMagnitude (0, 0, hostBlock);

            // The vector never grows here, so no old records are copied between blocks. A script
            // that outgrows the reserved 8000 blocks needs a larger reserve, as later blocks are
            // not kept.
            if (records.size() < records.capacity())
                records.push_back (record);
        }

        juce::AudioBuffer<float> buffer { 2, hostBlock };
        juce::MidiBuffer midi;
        juce::int64 time = 0;
        int changesForNextBlock = 0;
        float lastLoudest = 0.0f;
        bool counting = false;
    };

    // The second press brings a switch back to where it was, if it stood at 0 or 1, while a
    // command simply acts twice. At least one block must lie between the presses, or the value
    // would be back before the plug-in processed anything.
    void toggleTwice (HostSession& host, const juce::String& name, int blocksBetween = 2)
    {
        host.press (name);
        host.run (blocksBetween);
        host.press (name);
        host.run (blocksBetween);
    }

    // Everything a host, a controller and a performer do in a session, after a first take.
    void playSession (HostSession& host)
    {
        host.step = "overdub with global commands";
        host.set ("Record", 1.0f);
        host.run (40);
        toggleTwice (host, "PauseAll", 5);
        host.press ("StartAll");
        host.run (5);
        host.set ("Record", 0.0f);
        host.run (10);

        host.step = "stop fading out with global commands";
        host.set ("Stop", 1.0f);
        // Arrives in the same block as "Stop". The second "MuteAll" comes one block later together
        // with "StopAll", so commands meet each other while the stop is still recent.
        host.press ("MuteAll");
        host.run (1);
        host.press ("StopAll");
        host.press ("MuteAll");
        host.run (3);
        host.press ("StartAll");
        host.set ("Stop", 0.0f);
        host.run (5);
        host.set ("Play", 1.0f);
        host.run (10);

        host.step = "a take in a new loop with global commands";
        host.press ("NewLoop");
        host.run (3);
        host.press ("NextLoop");
        host.run (10);
        host.set ("Record", 1.0f);
        host.run (5);
        toggleTwice (host, "PauseAll");
        host.press ("StopAll");
        host.run (2);
        host.press ("StartAll");
        host.run (30);
        host.press ("MuteAll");
        host.run (2);
        host.press ("MuteAll");
        host.set ("Record", 0.0f);
        host.run (20);

        host.step = "loop navigation and removal";
        host.press ("PreviousLoop");
        host.run (10);
        host.set ("Loop", 1.0f / 100.0f);
        host.run (10);
        host.set ("Loop", 0.0f);
        host.run (10);
        host.press ("RemoveLoop");
        host.run (10);

        host.step = "tempo changes on a stretched track";
        host.clock.bpm = 130.0;
        host.run (40);
        host.clock.bpm = 100.0;
        host.run (40);
        host.clock.bpm = 123.0;
        host.run (20);

        host.step = "levels, switches and modes";
        // Each level moves away and back with blocks in between, so both changes are processed and
        // the later steps run at 0.75.
        for (const auto* name : { "GlobalMix", "ClickLevel", "InputLevel", "OutputLevel", "MidiQuantStrength" })
        {
            host.set (name, 0.6f);
            host.run (2);
            host.set (name, 0.75f);
            host.run (2);
        }
        host.set ("Latency", 0.52f);
        host.run (2);
        host.set ("Latency", 0.5f);
        host.run (2);
        for (const auto* name : { "Click", "Monitor", "Mute", "Solo", "Reverse", "Trigger" })
            toggleTwice (host, name, 10);
        toggleTwice (host, "Undo", 5);
        toggleTwice (host, "Redo", 5);
        for (int i = 0; i < 5; ++i)
            toggleTwice (host, "NextSnapMode", 1);
        for (int i = 0; i < 6; ++i)
            toggleTwice (host, "NextRecMode", 1);
        toggleTwice (host, "IncFixed", 1);
        host.set ("fixedSizeLength", 3.0f / 31.0f);
        host.run (2);
        // The number is the count of intervals in the normalised range, so 1 / steps is the first
        // value above the lowest: 0.2 for "Mode", 0.25 for "Quantization", 0.5 for "BounceMode".
        for (const auto& [name, steps] : { std::pair { "Mode", 5 }, std::pair { "Quantization", 4 }, std::pair { "BounceMode", 2 } })
        {
            host.set (name, 1.0f / (float) steps);
            host.run (2);
            host.set (name, 0.0f);
            host.run (2);
        }
        host.set ("Snap", 0.5f);
        host.run (2);
        host.set ("Snap", 0.0f);
        host.run (2);
        toggleTwice (host, "Bounce", 3);

        host.step = "groups";
        host.set ("SelectGroup", 3.0f / 9.0f);
        host.run (2);
        host.press ("AddToGroup");
        host.run (5);
        // Ten groups with four parameters each give 40 changes, one to a block, so a failing block
        // has a single cause.
        for (const auto letter : juce::StringArray { "A", "B", "C", "D", "E", "F", "G", "H", "I", "J" })
        {
            for (const auto* kind : { " Gain", " Pan", " Mute", " Solo" })
            {
                host.set ("Group " + letter + kind, 1.0f);
                host.run (1);
            }
        }
        host.run (10);
        // On the way back the four parameters of a group change together, which also covers
        // several changes within one block.
        for (const auto letter : juce::StringArray { "A", "B", "C", "D", "E", "F", "G", "H", "I", "J" })
        {
            host.set ("Group " + letter + " Gain", 0.7604167f);
            host.set ("Group " + letter + " Pan", 0.5f);
            host.set ("Group " + letter + " Mute", 0.0f);
            host.set ("Group " + letter + " Solo", 0.0f);
            host.run (1);
        }
        host.press ("RemoveFromGroup");
        host.run (5);

        host.step = "a new audio track, a take on it, its removal";
        host.press ("NewTrack");
        host.run (10);
        host.press ("NextTrack");
        host.run (10);
        host.set ("Record", 1.0f);
        host.run (40);
        host.set ("Record", 0.0f);
        host.run (10);
        host.press ("PreviousTrack");
        host.run (10);
        host.set ("Track", 1.0f / 100.0f);
        host.run (5);
        host.set ("Track", 0.0f);
        host.run (5);
        host.press ("RemoveTrack");
        host.run (10);

        host.step = "a MIDI track selected, stepped and removed";
        host.press ("NewMidiTrack");
        host.run (10);
        host.press ("NextTrack");
        host.run (10);
        host.set ("Record", 1.0f);
        // Recording gets a complete note in each of the 20 blocks.
        for (int i = 0; i < 20; ++i)
            host.runWithNotes();
        host.set ("Record", 0.0f);
        host.run (10);
        host.press ("NextTrack");
        host.run (5);
        host.press ("PreviousTrack");
        host.run (5);
        host.press ("NextTrack");
        host.run (5);
        host.press ("RemoveMidiTrack");
        host.run (10);

        host.step = "every mapped action";
        // Each action gets a press (127) and a release (0) in successive blocks, then two blocks
        // to settle: 4 blocks an action, 192 for all 48.
        for (int action = 0; action < numMappedActions; ++action)
        {
            host.runWithController (action, 127);
            host.runWithController (action, 0);
            host.run (2);
        }
        host.run (20);

        // Each value goes to one other value first: a host sends a value only when it differs
        // from the one it holds.
        host.step = "the values a mapped action moved, back, and a reset during a take";
        for (const auto& [name, value] : { std::pair { "Latency", 0.5f }, std::pair { "Snap", 0.0f },
                                           std::pair { "GlobalMix", 0.75f }, std::pair { "InputLevel", 0.75f },
                                           std::pair { "OutputLevel", 0.75f }, std::pair { "Mute", 0.0f },
                                           std::pair { "Solo", 0.0f }, std::pair { "Stop", 0.0f },
                                           std::pair { "Reverse", 0.0f }, std::pair { "Mode", 0.0f } })
        {
            // The detour has to stay inside 0 to 1: a target of 0 goes through 1, the others
            // through a value just below, such as 0.74 before 0.75.
            host.set (name, value == 0.0f ? 1.0f : value - 0.01f);
            host.run (2);
            host.set (name, value);
            host.run (2);
        }
        // The mapped actions may have left "Record" on, so it goes off first; the take that
        // follows then starts with a real change from 0 to 1.
        host.set ("Record", 0.0f);
        host.run (10);
        host.set ("Play", 1.0f);
        host.run (10);
        host.set ("Record", 1.0f);
        host.run (10);
        // Pressed while "Record" is still at 1, so the reset meets a running take; the value
        // returns to 0 only afterwards.
        host.press ("ResetAll");
        host.run (10);
        host.set ("Record", 0.0f);
        host.run (10);

        host.step = "a take after the reset, stretched";
        host.set ("Record", 1.0f);
        host.run (60);
        host.set ("Record", 0.0f);
        host.run (20);
        // The take was made at 123 BPM, so the move to 140 asks for stretching by a ratio other
        // than 1.
        host.clock.bpm = 140.0;
        host.run (40);
    }

    // Kept out of playSession() so that the test can listen for the loop first. It is the only
    // place that changes "Reset", which the check for untouched parameters needs.
    void resetTrack (HostSession& host)
    {
        host.step = "a track reset";
        host.press ("Reset");
        host.run (10);
    }

    // The plug-in's functions by address, as nm lists them: its own symbols are hidden from dladdr.
    class PluginSymbols
    {
    public:
        explicit PluginSymbols (const juce::File& library)
        {
            juce::ChildProcess nm;

            // If nm cannot be started the table stays empty, which isLoaded() reports.
            if (! nm.start (juce::StringArray { "nm", "-C", "--defined-only", library.getFullPathName() }))
                return;

            for (const auto& line : juce::StringArray::fromLines (nm.readAllProcessOutput()))
            {
                // A line has the form "0000000000001200 t name": 16 hex digits, a space, the type
                // letter, a space, then the name from column 19 on.
                const auto address = line.upToFirstOccurrenceOf (" ", false, false);
                const auto type = line.fromFirstOccurrenceOf (" ", false, false).substring (0, 1);

                // Only code symbols (t, T) and weak ones (w, W), which include inline and template
                // functions, are kept. The length test drops lines without a 64-bit address. Where
                // several names share an address, the first one listed stays.
                if (address.length() == 16 && (type == "t" || type == "T" || type == "W" || type == "w"))
                    functions.emplace ((std::uint64_t) address.getHexValue64(), line.substring (19));
            }
        }

        bool isLoaded() const { return ! functions.empty(); }

        juce::String functionAt (std::uint64_t offset) const
        {
            // upper_bound finds the first function that starts after the offset, so the one before
            // it is the match: with functions at 0x1000 and 0x1200, offset 0x1234 gives the
            // second. Sizes are not known, so an offset in a gap goes to the function before it;
            // one ahead of the first function gives an empty name.
            auto it = functions.upper_bound (offset);
            return it == functions.begin() ? juce::String() : std::prev (it)->second;
        }

    private:
        // Keyed by start address as written in the library file, that is, relative to where the
        // library gets loaded.
        std::map<std::uint64_t, juce::String> functions;
    };
}

TEST (HostedVst3RealTime, EveryParameterChangedInsideProcessLeavesTheHeapAndTheLocksAlone)
{
    using namespace HostedRealTime;

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    // Not yet prepared: the mappings and the play head are set first, and prepare() follows below.
    auto plugin = BuiltPlugin::load (formats, hostRate, hostBlock);
    ASSERT_NE (plugin, nullptr) << BuiltPlugin::bundle().getFullPathName();

    // Every action mapped to the controller of its number on channel 1.
    const auto state = HostedState::withProcessorStateEdited (*plugin, [] (juce::XmlElement& saved) {
        // The arguments are channel 1, type 0 for a controller, the controller number and the
        // action, so controller 5 triggers action 5.
        for (int action = 0; action < numMappedActions; ++action)
            HostedState::addSavedMapping (saved, 1, 0, action, action);
    });
    ASSERT_GT (state.getSize(), 0u);
    plugin->setStateInformation (state.getData(), (int) state.getSize());

    HostClock clock;
    plugin->setPlayHead (&clock);
    BuiltPlugin::prepare (*plugin, hostRate, hostBlock);

    HostSession host (*plugin, clock);
    // A parameter added or removed changes this number. It is a reminder to extend the script too;
    // 40 of the 87 belong to the ten groups.
    ASSERT_EQ (host.byName.size(), 87u);

    // Read by the main thread while the audio thread still runs, hence atomic. The two flags below
    // are read only after join(), so plain ones do.
    std::atomic<bool> finished { false };
    bool firstTakeHeard = false, heardAfterTempoChanges = false;

    std::thread audio ([&] {
        // The first blocks, and a first take once the allocator thread has a layer for it.
        // The framework's MIDI buffers on both sides of the wrapper grow to a block's events here.
        host.set ("Snap", 0.0f);
        host.set ("Latency", 0.5f);
        host.run (20);
        host.runWithNotes();
        // Controller 100 lies above the mapped numbers 0 to 47, so this block carries a controller
        // event without triggering an action.
        host.runWithController (100, 0);
        host.set ("Record", 1.0f);
        // 100 blocks are 25600 samples, a take of about 0.53 seconds.
        host.run (100);
        host.set ("Record", 0.0f);
        firstTakeHeard = host.runUntil ([&] { return host.loopHeard(); }, 400);
        host.run (20);

        // Everything up to here may allocate; from here on nothing in process() may, including the
        // wait for the loop and the track reset below.
        host.startCounting();
        playSession (host);

        host.step = "playing on";
        // Has to come before resetTrack(), so that it judges the loop the tempo changes acted on.
        heardAfterTempoChanges = host.runUntil ([&] { return host.loopHeard(); }, 200);
        resetTrack (host);
        // Set last, since the main thread stops dispatching messages as soon as it sees it.
        finished = true;
    });

    // The message thread runs beside it, as in a host: write-backs, hand-overs, releases.
    while (! finished.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    // Joined only after the dispatch loop has ended, as a join in its place would hold up the
    // message thread. Everything below reads the session's data without locks and depends on the
    // audio thread being gone.
    audio.join();
    plugin->releaseResources();
    // The plug-in was declared before the clock and is destroyed after it, so it must not keep the
    // pointer.
    plugin->setPlayHead (nullptr);

    // The checks wait until the thread is joined: a failed ASSERT returns at once, and destroying
    // a std::thread that is still joinable ends the program.
    ASSERT_TRUE (firstTakeHeard);
    EXPECT_TRUE (heardAfterTempoChanges);

    // Lists the parameters the script never set. Changes made before counting began are included
    // in the session's set, so a new parameter belongs in playSession() or resetTrack(), where its
    // blocks are measured.
    juce::StringArray untouched;
    for (const auto& [name, parameter] : host.byName)
        if (host.changed.count (name) == 0)
            untouched.add (name);
    EXPECT_TRUE (untouched.isEmpty()) << untouched.joinIntoString (", ");

    // Without records the loops below would pass without having checked anything.
    ASSERT_FALSE (host.records.empty());

    for (const auto& record : host.records)
    {
        EXPECT_EQ (record.allocations, 0) << record.step;
        EXPECT_EQ (record.frees, 0) << record.step;
    }

    // Where locks cannot be counted, the heap checks above still stand and the rest is skipped.
    if (! ScopedLockCounter::isAvailable())
        return;

    // Every blocking acquisition, by the function that asked for it. The plug-in's own code may
    // block only on the locks of the two track arrays and of a MIDI track's loop, held for
    // pointer work, and on the shared-pointer locks of the standard library (a layer's buffer is
    // swapped through std::atomic_store); JUCE's wrapper takes its callback lock, and JUCE's
    // parameters and the parameter state take their listener locks, for each change delivered.
    const PluginSymbols symbols (juce::File (KAVREL_VST3_LIBRARY));
    // With an empty table every caller would have an empty name and be reported as unexpected.
    ASSERT_TRUE (symbols.isLoaded());

    // Entries are matched as parts of the demangled name, so they need no argument lists and also
    // cover lambdas inside the named functions. For the same reason an entry admits any longer
    // name that contains it, so keep them specific.
    const juce::StringArray pointerWork { "KavrelAudioProcessor::renderBlock", "KavrelAudioProcessor::processMidiTracks",
                                          "KavrelAudioProcessor::publishLoopPositions", "KavrelAudioProcessor::handleBlockEvents",
                                          "KavrelAudioProcessor::getActiveTrackGroup", "KavrelAudioProcessor::applyToAllTracksBoundOutsideLocks",
                                          "KavrelAudioProcessor::writeParameter", "KavrelAudioProcessor::runEngineListeners",
                                          "KavrelAudioProcessor::selectMidiTrack",
                                          "KavrelAudioProcessor::deselectMidiTrack", "KavrelAudioProcessor::selectAudioTrack",
                                          "KavrelAudioProcessor::stepTrack", "KavrelAudioProcessor::parameterChanged",
                                          "KavrelAudioProcessor::getCurrentTrack", "KavrelAudioProcessor::runCommand",
                                          // the handlers of the command table
                                          "KavrelAudioProcessor::{lambda(KavrelAudioProcessor&, float)",
                                          "KavrelAudioProcessor::switchActiveTrack", "KavrelAudioProcessor::lookUpActiveGroup",
                                          "KavrelAudioProcessor::takeTrackOut", "KavrelAudioProcessor::finishPendingTrackRequests",
                                          "KavrelAudioProcessor::applyTempoToStretchers", "KavrelAudioProcessor::stopTransport",
                                          "MidiTrack::StartRecordingBefore", "MidiTrack::StopRecordingBefore",
                                          "MidiTrack::ChangeLoopBefore", "MidiTrack::StartResetBefore", "MidiTrack::stepCurrentLayer" };
    const juce::StringArray framework { "juce::JuceVST3Component::processAudio", "juce::AudioProcessorParameter::sendValueChangedMessageToListeners",
                                        "juce::AudioProcessorValueTreeState::ParameterAdapter::parameterValueChanged" };

    // Summed by caller and step over all blocks and mutexes, so a lock taken in hundreds of blocks
    // gives one failure with a total instead of hundreds.
    std::map<juce::String, long> unexpected;

    for (const auto& record : host.records)
    {
        for (int i = 0; i < record.numMutexes; ++i)
        {
            Dl_info info {};

            // dladdr is needed only for the library an address lies in and for its load address;
            // it returns 0 when the address belongs to no loaded library.
            if (dladdr (record.callers[i], &info) == 0 || juce::File (info.dli_fname) != juce::File (KAVREL_VST3_LIBRARY))
                continue; // the host's own side, and the standard library

            // Subtracting the load address gives the offset nm uses: a caller at 0x7f0000001234 in
            // a library loaded at 0x7f0000000000 becomes 0x1234.
            const auto caller = symbols.functionAt ((std::uint64_t) ((const char*) record.callers[i] - (const char*) info.dli_fbase));
            const auto namesAnyOf = [&caller] (const juce::StringArray& names) {
                return std::any_of (names.begin(), names.end(), [&caller] (const juce::String& name) { return caller.contains (name); });
            };

            if (! namesAnyOf (pointerWork) && ! namesAnyOf (framework))
                unexpected[caller + " (" + record.step + ")"] += record.acquisitions[i];
        }
    }

    for (const auto& [caller, count] : unexpected)
        ADD_FAILURE() << count << " blocking lock acquisitions in " << caller;

    // Checked for each block whatever the caller, so the permitted names above do not excuse a
    // yield.
    for (const auto& record : host.records)
        EXPECT_EQ (record.yields, 0) << record.step << ": a spin lock waited";
}
