// The 35 commands run against the real window: each through the header's command manager and,
// where it has one, through its key, the way a key press in the window reaches the manager.

#include "editor/CommandIds.h"
#include "editor/PluginEditor.h"
#include "editor/SettingsPage.h"
#include "engine/PluginProcessor.h"
#include "helpers/ModalAlerts.h"
#include "helpers/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

using ModalAlerts::press;
using ModalAlerts::pump;
using ModalAlerts::topAlert;
using ModalAlerts::topTitle;

namespace
{
    using Key = juce::KeyPress;
    // A default ModifierKeys holds no flags, so a key built with it matches a press without Shift,
    // Ctrl or Alt.
    const juce::ModifierKeys noMods;
    // JUCE maps commandModifier to Ctrl on Linux and Windows and to Cmd on macOS, so the same key
    // cases hold on each platform.
    const juce::ModifierKeys cmd { juce::ModifierKeys::commandModifier };
    const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };
    const juce::ModifierKeys cmdShift { juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier };

    // Counts the clicks a button hands its listeners.
    struct ClickCounter : public juce::Button::Listener
    {
        // Listens from construction to destruction, so the button has to outlive the counter. A
        // counter made inside a loop starts again at zero in each round.
        explicit ClickCounter (juce::Button& b) : button (b) { button.addListener (this); }
        ~ClickCounter() override { button.removeListener (this); }
        void buttonClicked (juce::Button*) override { ++clicks; }

        juce::Button& button;
        int clicks = 0;
    };

    // Every value a parameter was set to, in order.
    struct ParameterLog : public juce::AudioProcessorValueTreeState::Listener
    {
        // Keeps its own copy of the ids, so the destructor unregisters exactly what was registered
        // here. The tree has to outlive the log.
        ParameterLog (juce::AudioProcessorValueTreeState& state, juce::StringArray ids) : parameters (state), watched (ids)
        {
            for (const auto& id : watched)
                parameters.addParameterListener (id, this);
        }

        ~ParameterLog() override
        {
            for (const auto& id : watched)
                parameters.removeParameterListener (id, this);
        }

        // Called within the call that sets the parameter, so a test can count the entries as soon
        // as the command returns. An id that was not touched has no entry, and looking it up with
        // [] gives an empty list.
        void parameterChanged (const juce::String& id, float value) override { values[id].push_back (value); }

        juce::AudioProcessorValueTreeState& parameters;
        juce::StringArray watched;
        std::map<juce::String, std::vector<float>> values;
    };

    // The processor with its window open, the choosers and problem reports of the project
    // manager answered here, and the user guide written into the temporary home.
    class CommandBench : public ::testing::Test
    {
    protected:
        // The low rate keeps the sample counts small: a block of 64 samples lasts 8 ms, and 12
        // samples are 1.5 ms.
        static constexpr double sampleRate = 8000.0;
        static constexpr int blockSize = 64;

        // The processor is prepared before its window is created, and the project manager's
        // dialogs are replaced before a test can run a command. createEditor() hands over
        // ownership, which the fixture keeps in editor.
        CommandBench()
        {
            processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
            editor.reset (static_cast<KavrelAudioProcessorEditor*> (processor.createEditor()));

            auto& manager = editor->projectManager;
            // Answers within the call instead of opening a dialog: it notes the request and the
            // number of tracks at that moment, then hands chooserAnswer to the callback. What
            // follows the choice has therefore started before the command returns, and a test has
            // to set chooserAnswer beforehand.
            manager.launchChooser = [this] (const ProjectManager::ChooserRequest& request, ProjectManager::ChooserCallback callback)
            {
                chooserRequests.push_back (request);
                tracksWhenChoosing.push_back (trackCount());
                callback (chooserAnswer);
            };
            manager.reportProblem = [this] (const juce::String& title, const juce::String&) { problems.add (title); };
            // The guide is written below the temporary home, and the opener only notes the path.
            // Returning true tells the guide that a program took the file; a later test returns
            // false to get the notice.
            editor->headerArea.userGuide = UserGuide (home.getUserFolder(), [this] (const juce::File& file)
                                                      {
                                                          openedGuides.add (file.getFullPathName());
                                                          return true;
                                                      });
            pump();
        }

        // The editor goes explicitly and first, because the callbacks installed in it write to
        // members declared after it. Those would be destroyed before the editor if the default
        // member order were left to do the work.
        ~CommandBench() override
        {
            ModalAlerts::dismissAll();
            editor.reset();
        }

        HeaderArea& header() { return editor->headerArea; }
        TransportControlArea& transport() { return editor->infoAndControlArea->controlArea.buttonControlArea.transportControlArea; }
        GlobalControlArea& global() { return editor->infoAndControlArea->controlArea.buttonControlArea.globalControlArea; }

        // The second argument asks for a synchronous call, so the command has run when this
        // returns. The expectation covers only that the manager found a target that performed it,
        // not what it did.
        void viaManager (juce::CommandID id) { EXPECT_TRUE (header().commandManager->invokeDirectly (id, false)); }

        // Looks the key up in the manager's mappings as the window's key listener does. The result
        // is true only when a mapped, enabled command was invoked, so a missing mapping fails here
        // with the key's name.
        void viaKey (const Key& key)
        {
            EXPECT_TRUE (header().commandManager->getKeyMappings()->keyPressed (key, editor.get())) << key.getTextDescription();
        }

        // Runs the command by the given path: its key when there is one, else the manager.
        void run (juce::CommandID id, const Key& key, bool byKey)
        {
            // A default-built key is not valid. Commands without a key pass Key() and go through
            // the manager in both rounds.
            if (byKey && key.isValid())
                viaKey (key);
            else
                viaManager (id);
        }

        // Reads the parameter in its own range, not normalised to 0..1. The pointer is not
        // checked, so the id must exist in the tree.
        float plain (const juce::String& id) { return processor.parameters.getRawParameterValue (id)->load(); }

        // Takes the list's lock for the count, since the engine shares the list. The launchChooser
        // callback uses it too, in the middle of a command.
        int trackCount()
        {
            const juce::ScopedLock lock (processor.tracks.getLock());
            return processor.tracks.size();
        }

        // Needs an active audio track: the pointer is dereferenced unchecked, so the pitch test
        // keeps its own pointer while it clears the active track.
        Track& activeTrack() { return *processor.activeTrack; }

        // Processes one silent block on the test's thread. Requests that the engine carries out in
        // its audio callback, such as a step to the next track, show their result only after this.
        void runBlock()
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            buffer.clear();
            processor.processBlock (buffer, midi);
        }

        // Declared first, so it is set up before the processor and the window are built and is
        // removed after both are gone.
        TemporaryHome home;
        KavrelAudioProcessor processor;
        std::unique_ptr<KavrelAudioProcessorEditor> editor;
        // What the next chooser returns. An empty File stands for a cancelled dialog.
        juce::File chooserAnswer;
        std::vector<ProjectManager::ChooserRequest> chooserRequests;
        // One entry per chooser request, taken before the answer is given. It shows whether the
        // session was still whole while the user was choosing.
        std::vector<int> tracksWhenChoosing;
        juce::StringArray problems;
        juce::StringArray openedGuides;
    };

    // A command with the name used in traces and its key; an invalid key means that it has none.
    struct PathCase
    {
        const char* name;
        juce::CommandID id;
        Key key;
    };

    // Both ways a command arrives, the manager first.
    const bool bothPaths[] = { false, true };
}

// Commands that change a command parameter once (the engine takes every change as one request,
// as for a panel button's click) or toggle one through its transport button's attachment.
TEST_F (CommandBench, EachCommandChangesItsParameterOnce)
{
    using namespace CommandIds;

    struct Case
    {
        juce::CommandID id;
        Key key;
        const char* parameter;
        // True for the toggles that reach the parameter through a button's attachment. For these
        // only the resulting value is checked, not the number of writes.
        bool throughButton;
    };

    const Case cases[] = {
        { undo, Key ('z', cmd, 0), "undo", false },
        { redo, Key ('z', cmdShift, 0), "redo", false },
        { startAll, Key (Key::spaceKey, shift, 0), "startAll", false },
        { stopAll, Key (Key::escapeKey, noMods, 0), "stopAll", false },
        { pauseAll, Key ('p', noMods, 0), "pauseAll", false },
        { clearAll, Key(), "resetAll", false },
        { nextTrack, Key (Key::tabKey, noMods, 0), "nextTrack", false },
        { previousTrack, Key (Key::tabKey, shift, 0), "previousTrack", false },
        { nextLoop, Key (']', noMods, 0), "nextLoop", false },
        { previousLoop, Key ('[', noMods, 0), "previousLoop", false },
        { newAudioTrack, Key ('t', cmd, 0), "newTrack", false },
        { newMidiTrack, Key ('t', cmdShift, 0), "newMidiTrack", false },
        { mute, Key ('m', noMods, 0), "mute", true },
        { solo, Key ('s', noMods, 0), "solo", true },
        { monitor, Key ('i', noMods, 0), "monitor", true },
    };

    for (const auto& c : cases)
        for (const bool byKey : bothPaths)
        {
            SCOPED_TRACE (juce::String (c.parameter) + (byKey ? " by key" : " by manager"));
            // Read anew in each round, because the value is left flipped: from 0 the manager's
            // round ends at 1, and the key's round takes it back to 0.
            const auto before = plain (c.parameter);
            // Created after the old value is read and destroyed at the end of the round, so it
            // holds only the writes of this one command.
            ParameterLog log (processor.parameters, { c.parameter });

            run (c.id, c.key, byKey);

            // A request is a change of value, not a pulse, so a command that set 1 and then 0
            // again would fail here, as would one that always wrote 1.
            EXPECT_EQ (plain (c.parameter), before == 0.0f ? 1.0f : 0.0f);

            if (! c.throughButton)
                EXPECT_EQ (log.values[c.parameter].size(), 1u) << "one change is one request";
        }
}

// One key press is one request of the engine: one new track, one new MIDI track, one step to the
// next track (carried out at the end of the next block), however often it is pressed.
TEST_F (CommandBench, TrackCommandsMakeOneRequestPerPress)
{
    // The session starts with one audio track, so the presses bring the count to 2 and then 3,
    // with 1 and then 2 MIDI tracks beside them. The new tracks are there without a block being
    // processed.
    for (int press = 1; press <= 2; ++press)
    {
        viaKey (Key ('t', cmd, 0));
        EXPECT_EQ (trackCount(), 1 + press);
        viaKey (Key ('t', cmdShift, 0));
        EXPECT_EQ (processor.midiTracks.size(), press);
    }

    // Tab walks the audio tracks, then the MIDI tracks; Shift+Tab walks back.
    const auto position = [this] {
        // Puts both kinds of track on one scale: audio tracks are 0 to 2 and MIDI tracks start at
        // 3, the audio count left by the loop above. A negative selectedMidiTrack means that an
        // audio track is the current one.
        const auto midi = processor.selectedMidiTrack.load();
        return midi >= 0 ? 3 + midi : (int) activeTrack().index;
    };

    // From position 0, four presses pass audio tracks 1 and 2 and then MIDI tracks 0 and 1, which
    // count as 3 and 4. Each press needs its own block before the position is read.
    for (const auto expected : { 1, 2, 3, 4 })
    {
        viaKey (Key (Key::tabKey, noMods, 0));
        runBlock();
        EXPECT_EQ (position(), expected) << "Tab goes to the next track";
    }

    // From the last MIDI track at 4 one step back gives 3, the first MIDI track.
    viaKey (Key (Key::tabKey, shift, 0));
    runBlock();
    EXPECT_EQ (position(), 3) << "Shift+Tab goes back";
}

TEST_F (CommandBench, RecordAndPlayToggleTheirButtonsAndRecordMarksTheProject)
{
    for (const bool byKey : bothPaths)
    {
        SCOPED_TRACE (byKey ? "by key" : "by manager");
        // Cleared in each round so that the flag can only come from this record command. The first
        // round turns the button one way and the second turns it back, and both must mark the
        // project.
        editor->projectManager.hasUnsavedChanges = false;
        const auto recordBefore = transport().recordButton.getToggleState();
        run (CommandIds::record, Key ('r', noMods, 0), byKey);
        EXPECT_NE (transport().recordButton.getToggleState(), recordBefore);
        EXPECT_EQ (plain ("record"), recordBefore ? 0.0f : 1.0f);
        EXPECT_TRUE (editor->projectManager.hasUnsavedChanges);

        // Taken just before the command, because the expected parameter value is the opposite of
        // the button's state at this moment.
        const auto playBefore = transport().playButton.getToggleState();
        run (CommandIds::playStop, Key (Key::spaceKey, noMods, 0), byKey);
        EXPECT_EQ (plain ("play"), playBefore ? 0.0f : 1.0f);
    }
}

TEST_F (CommandBench, MuteAllTogglesAroundTheMiddleOfItsRange)
{
    auto* muteAll = processor.parameters.getParameter ("muteAll");

    // The middle itself counts as on: 0.5 goes to 0, while 0.49 still goes to 1. The two ends show
    // the plain toggle.
    for (const auto& [start, expected] : { std::pair { 0.0f, 1.0f }, std::pair { 0.5f, 0.0f }, std::pair { 1.0f, 0.0f },
                                           std::pair { 0.49f, 1.0f } })
        for (const bool byKey : bothPaths)
        {
            SCOPED_TRACE (juce::String (start) + (byKey ? " by key" : " by manager"));
            // Set before the log is attached, so the test's own write is not counted as the
            // command's.
            muteAll->setValueNotifyingHost (start);
            ParameterLog log (processor.parameters, { "muteAll" });
            run (CommandIds::muteAll, Key ('M', shift, 0), byKey);
            EXPECT_EQ (log.values["muteAll"].size(), 1u) << "one write";
            EXPECT_FLOAT_EQ (muteAll->getValue(), expected);
        }
}

TEST_F (CommandBench, TempoStepsStopAtTheBoundInTheirDirectionOnly)
{
    struct Case
    {
        double from;
        bool up;
        double to;
    };

    // A step is 10 BPM. Going up is limited by 200 only and going down by 30 only: 195 up would be
    // 205 and becomes 200, and 250 up drops to 200, but 250 down gives 240 rather than jumping to
    // the upper bound. From 20, one step up gives 30.
    const Case cases[] = {
        { 120.0, true, 130.0 }, { 195.0, true, 200.0 }, { 200.0, true, 200.0 }, { 250.0, true, 200.0 },
        { 35.0, false, 30.0 },  { 30.0, false, 30.0 },  { 250.0, false, 240.0 }, { 20.0, true, 30.0 },
    };

    for (const auto& c : cases)
        for (const bool byKey : bothPaths)
        {
            SCOPED_TRACE (juce::String (c.from) + (c.up ? " up" : " down") + (byKey ? " by key" : ""));
            // Set again for each path, since the round before has already moved the tempo.
            processor.context->bpm = c.from;
            run (c.up ? CommandIds::tempoUp : CommandIds::tempoDown, Key (c.up ? Key::upKey : Key::downKey, cmd, 0), byKey);
            EXPECT_DOUBLE_EQ (processor.context->bpm.load(), c.to);
        }
}

TEST_F (CommandBench, PitchStepsRoundToSemitonesOnTheActiveTrackOnly)
{
    // Gives the session a bystander. The cases below need tracks[1] not to be the active track, or
    // resetting it to 1.0 would overwrite the starting value.
    viaManager (CommandIds::newAudioTrack);
    ASSERT_EQ (trackCount(), 2);
    auto& other = *processor.tracks[1];
    // Converts semitones to the playback ratio: 12 gives 2.0, 0 gives 1.0 and -12 gives 0.5.
    const auto semitones = [] (double s) { return (float) std::pow (2.0, s / 12.0); };

    struct Case
    {
        float from;
        bool up;
        float to;
    };

    // The current pitch is rounded to a whole semitone before the step: 0.4 up is 0 + 1 = 1, 0.5
    // up is 1 + 1 = 2, and -0.5 down is -1 - 1 = -2. The bounds are 6 and -6, each for its own
    // direction, so 9 down gives 8 and is not pulled to 6.
    const Case cases[] = {
        { 1.0f, true, semitones (1) },          { semitones (6), true, semitones (6) },
        { semitones (-6), false, semitones (-6) }, { semitones (0.4), true, semitones (1) },
        { semitones (0.5), true, semitones (2) },  { semitones (-0.5), false, semitones (-2) },
        { semitones (9), false, semitones (8) },
    };

    for (const auto& c : cases)
        for (const bool byKey : bothPaths)
        {
            SCOPED_TRACE (juce::String (c.from) + (c.up ? " up" : " down") + (byKey ? " by key" : ""));
            // Both tracks get their starting values in each round. The bystander stays at 1.0, so
            // a step applied to the wrong track or to both is noticed.
            activeTrack().pitchScale = c.from;
            other.pitchScale = 1.0f;
            run (c.up ? CommandIds::pitchUp : CommandIds::pitchDown, Key (c.up ? Key::upKey : Key::downKey, cmdShift, 0), byKey);
            EXPECT_FLOAT_EQ (activeTrack().pitchScale.load(), c.to);
            EXPECT_FLOAT_EQ (other.pitchScale.load(), 1.0f);
        }

    // Without an active audio track nothing changes.
    auto* active = processor.activeTrack;
    active->pitchScale = 1.0f;
    {
        // Both pointers are cleared under one lock, so code that takes the lock cannot see one set
        // and the other null. The command runs after the lock is released.
        const juce::ScopedLock lock (processor.tracks.getLock());
        processor.activeTrack = nullptr;
        processor.publishedActiveTrack = nullptr;
    }
    // The manager still has to report the command as performed; having nothing to act on is not a
    // failure.
    viaManager (CommandIds::pitchUp);
    {
        // The pointers are put back before anything is checked, so the session is whole again when
        // the fixture is torn down.
        const juce::ScopedLock lock (processor.tracks.getLock());
        processor.activeTrack = active;
        processor.publishedActiveTrack = active;
    }
    EXPECT_FLOAT_EQ (active->pitchScale.load(), 1.0f);
}

// Reverse flips the shown direction once per command, also while MIDI learn holds the panel's
// own handling back; twice restores it.
TEST_F (CommandBench, ReverseFlipsTheDirectionOncePerCommand)
{
    // The second round repeats the same steps with MIDI learn on. If the command relied on the
    // panel's handling, the direction would stay at 1 there.
    for (const bool learning : { false, true })
    {
        SCOPED_TRACE (learning ? "MIDI learn on" : "MIDI learn off");
        editor->midiLearnController.mapModeActive = learning;
        editor->playbackForward = 1;
        const auto reverseBefore = plain ("reverse");

        // The key flips 1 to 0 and the manager's call flips it back to 1, so one round covers both
        // paths. The parameter has to move along each time and end at its first value.
        viaKey (Key ('r', cmd, 0));
        EXPECT_EQ (editor->playbackForward.load(), 0);
        EXPECT_NE (plain ("reverse"), reverseBefore);

        viaManager (CommandIds::reverse);
        EXPECT_EQ (editor->playbackForward.load(), 1);
        EXPECT_EQ (plain ("reverse"), reverseBefore);
    }

    // Learning is still on after the last round, so it is switched off before the window closes.
    editor->midiLearnController.mapModeActive = false;
}

// Stop, Clear Track and Bounce click their buttons through the message queue; a disabled button
// ignores the click. The timer keeps Bounce disabled while the active track plays.
TEST_F (CommandBench, ClickedButtonsActOnlyWhileEnabled)
{
    // Holds a reference to the live button, so the cases are valid only while the editor exists.
    struct Case
    {
        PathCase command;
        juce::Button& button;
    };

    const Case cases[] = {
        { { "stop", CommandIds::stop, Key() }, transport().stopButton },
        { { "clear", CommandIds::clearTrack, Key (Key::deleteKey, noMods, 0) }, transport().clearButton },
        { { "bounce", CommandIds::bounce, Key ('b', noMods, 0) }, transport().bounceButton },
    };

    for (const auto& c : cases)
        for (const bool enabled : { true, false })
            for (const bool byKey : bothPaths)
            {
                SCOPED_TRACE (juce::String (c.command.name) + (enabled ? " enabled" : " disabled") + (byKey ? " by key" : ""));
                const bool isBounce = c.command.id == CommandIds::bounce;

                if (isBounce)
                {
                    // Bounce cannot be set by hand here, because the timer would overwrite it
                    // during a pump. The state is brought about through the track instead: to get
                    // a disabled button the track is marked as playing, and the assertion confirms
                    // that the timer has run.
                    activeTrack().isPlaying = ! enabled;
                    pump();
                    ASSERT_EQ (c.button.isEnabled(), enabled) << "the timer sets Bounce";
                }
                else
                {
                    c.button.setEnabled (enabled);
                }

                // Attached once the button is in its state for this round, so only a click caused
                // by the command is counted.
                ClickCounter counter (c.button);
                run (c.command.id, c.command.key, byKey);
                // Nothing has been dispatched since the command, so a count above zero would mean
                // that the button was clicked directly. After the pump the click has either
                // arrived or been ignored.
                EXPECT_EQ (counter.clicks, 0) << "the click comes through the message queue";
                pump();
                EXPECT_EQ (counter.clicks, enabled ? 1 : 0);
                // Restores the button and the track so that the next round starts from the same
                // state, whichever case this was.
                c.button.setEnabled (true);
                activeTrack().isPlaying = false;
            }

    // keyPressed() returns false when no command takes the key, so this shows that Delete alone is
    // mapped to Clear Track.
    EXPECT_FALSE (header().commandManager->getKeyMappings()->keyPressed (Key (Key::backspaceKey), editor.get()))
        << "Backspace clears nothing";
}

// Play / Stop on a selected MIDI track: in a synced snap mode it only arms the track, with
// "No Sync" it starts and stops at once.
TEST_F (CommandBench, PlayStopOnAMidiTrackArmsWhenSyncedAndActsAtOnceWithoutSync)
{
    // The track is made and selected in the engine directly. The window takes the selection over
    // in its own time, hence the longer pump and the check of the strips' index before any command
    // is sent.
    processor.processNewMidiTrack();
    processor.selectMidiTrack (0);
    pump (200);
    ASSERT_EQ (editor->strips.selectedMidiTrackIndex, 0);
    auto& midiTrack = *processor.midiTracks[0];
    midiTrack.currentLoop->length = 96000;

    for (const bool byKey : bothPaths)
    {
        SCOPED_TRACE (byKey ? "by key" : "by manager");
        const Key space (Key::spaceKey, noMods, 0);

        // The button is set back without notification, so no listener acts on it as if it had been
        // clicked. The track's own flags are then cleared by hand, and each round starts stopped
        // and unarmed.
        transport().playButton.setToggleState (false, juce::dontSendNotification);
        midiTrack.isPlaying = false;
        midiTrack.setPlayArmed (false);
        midiTrack.snapMode = (int) SnapMode::measure;
        run (CommandIds::playStop, space, byKey);
        // No audio block is processed in this test, so no bar can pass and the track has to stay
        // armed and silent.
        EXPECT_TRUE (midiTrack.isPlayArmed());
        EXPECT_FALSE (midiTrack.isPlaying.load()) << "waits for the bar";

        // The first command left the button on and the track armed. Both are undone, so that the
        // start below comes from a fresh press without sync.
        transport().playButton.setToggleState (false, juce::dontSendNotification);
        midiTrack.setPlayArmed (false);
        midiTrack.snapMode = (int) SnapMode::noSync;
        run (CommandIds::playStop, space, byKey);
        EXPECT_TRUE (midiTrack.isPlaying.load()) << "starts at once";

        // Nothing is reset before this second press: it has to find the track playing and stop it.
        run (CommandIds::playStop, space, byKey);
        EXPECT_FALSE (midiTrack.isPlaying.load()) << "stops at once";
    }
}

TEST_F (CommandBench, ToggleLayoutSwitchesTheStripsAndTheLayoutButtons)
{
    for (const bool byKey : bothPaths)
    {
        // The second round brings the first layout back. The rows button follows horizontalLayout
        // and the columns button is its opposite, so just one of the two is lit.
        const bool before = editor->strips.horizontalLayout;
        run (CommandIds::toggleLayout, Key ('l', cmd, 0), byKey);
        EXPECT_EQ (editor->strips.horizontalLayout, ! before);
        EXPECT_EQ (global().layoutRowsButton.getToggleState(), ! before);
        EXPECT_EQ (global().layoutColumnsButton.getToggleState(), before);
    }
}

// The panel opens on the selected group when it shows a group or nothing; a track's chain stays.
TEST_F (CommandBench, EffectsPanelOpensOnTheSelectedGroupUnlessItShowsATrack)
{
    auto& panel = *editor->pluginChainEditor;
    auto& controls = editor->infoAndControlArea->controlArea;
    processor.selectedGroup = processor.groups[2].get();
    // The panel must not show a chain yet; otherwise opening it would not prove that a panel
    // without a target takes the selected group.
    ASSERT_EQ (panel.target, EffectChainTarget::none);

    viaKey (Key ('e', cmd, 0));
    EXPECT_TRUE (panel.isVisible());
    EXPECT_TRUE (controls.effectsPanelShown) << "the window laid itself out again";
    EXPECT_EQ (panel.group, processor.groups[2].get());
    EXPECT_EQ (panel.target, EffectChainTarget::group);

    viaManager (CommandIds::toggleEffectsPanel);
    EXPECT_FALSE (panel.isVisible());
    EXPECT_FALSE (controls.effectsPanelShown);

    // The panel now belongs to a track while a different group is selected. Had the command
    // followed the selection again, the target would turn into a group.
    editor->showEffectChain (EffectChainTarget::audioTrack);
    processor.selectedGroup = processor.groups[4].get();
    viaManager (CommandIds::toggleEffectsPanel);
    EXPECT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.target, EffectChainTarget::audioTrack) << "a track's chain is kept";

    // Without a panel the command does nothing.
    auto kept = std::move (editor->pluginChainEditor);
    // The move leaves the editor's pointer null. The panel itself lives on in kept, still visible
    // from the step before, so a command that reached it anyway would hide it.
    viaManager (CommandIds::toggleEffectsPanel);
    EXPECT_TRUE (kept->isVisible());
    editor->pluginChainEditor = std::move (kept);
}

// Settings builds a fresh page from the current values each time; the page covers the window,
// has the editor as its one listener and a Close button that MIDI learn leaves alone.
TEST_F (CommandBench, SettingsShowsAFreshPageWithTheCurrentValuesAndOneListener)
{
    auto& context = *processor.context;
    context.latencySamples = 12; // 1.5 ms at 8 kHz, shown as 2
    context.maxUndo = 7;
    context.visibleLayers = 9;
    // The value is normalised, so 1.0 is the last choice of the parameter; the page must then show
    // item index 2, counted from zero.
    processor.parameters.getParameter ("bounceMode")->setValueNotifyingHost (1.0f);
    editor->strips.tracksPerRow = 3;

    viaKey (Key (',', cmd, 0));
    // A copy that shares ownership of the page with the editor. It keeps the page alive during the
    // checks and has to be released before the second half.
    auto first = editor->settingsPage;
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getParentComponent(), editor.get());
    EXPECT_TRUE (first->isVisible());
    EXPECT_EQ (first->getBounds(), editor->getLocalBounds());
    EXPECT_TRUE (first->closeButton.excludedFromMidiLearn);
    EXPECT_EQ (&first->getLookAndFeel(), &editor->getLookAndFeel());
    EXPECT_DOUBLE_EQ (first->latencySlider.getValue(), 2.0);
    EXPECT_DOUBLE_EQ (first->maxUndoSlider.getValue(), 7.0);
    EXPECT_DOUBLE_EQ (first->tracksPerRowSlider.getValue(), 3.0);
    EXPECT_DOUBLE_EQ (first->visibleLayersSlider.getValue(), 9.0);
    EXPECT_EQ (first->bounceModeCombo.getSelectedItemIndex(), 2);
    // The slider shows 2 ms, which would be 16 samples at 8 kHz. Filling in the sliders must not
    // write that rounded value back over the 12.
    EXPECT_EQ (context.latencySamples.load(), 12) << "opening the page changes no value";

    // A SafePointer owns nothing and turns null when the component is deleted. With the test's own
    // share reset, it becomes null only if the editor really lets the first page go.
    juce::Component::SafePointer<SettingsPage> firstPage (first.get());
    first.reset();
    viaManager (CommandIds::showSettings);
    EXPECT_EQ (firstPage, nullptr) << "the earlier page is released";
    ASSERT_NE (editor->settingsPage, nullptr);
    EXPECT_EQ (editor->settingsPage->listeners.size(), 1);
    EXPECT_TRUE (editor->settingsPage->listeners.contains (editor.get()));
    // JUCE draws children with a higher index in front of those with a lower one.
    EXPECT_GT (editor->getIndexOfChildComponent (editor->settingsPage.get()),
               editor->getIndexOfChildComponent (editor->pluginChainEditor.get())) << "the page lies over the panels";
}

TEST_F (CommandBench, SaveAsAlwaysAsksAndSaveAsksOnlyForAProjectWithoutAFile)
{
    const auto archive = home.getFolder().getChildFile ("Songs").getChildFile ("Set.kvl");
    archive.getParentDirectory().createDirectory();
    chooserAnswer = archive;

    viaKey (Key ('s', cmd, 0));
    ASSERT_EQ (chooserRequests.size(), 1u) << "a new project asks for a file";
    EXPECT_EQ (chooserRequests[0].title, "Save As");
    ASSERT_TRUE (archive.existsAsFile());
    EXPECT_FALSE (editor->projectManager.needsSaveAs);

    // The file of the first save is removed, so its presence afterwards can only come from the
    // second save. The request count stays at 1, which shows that the known file was used without
    // asking.
    archive.deleteFile();
    viaManager (CommandIds::saveProject);
    EXPECT_EQ (chooserRequests.size(), 1u) << "a project with a file is written at once";
    EXPECT_TRUE (archive.existsAsFile());

    for (const bool byKey : bothPaths)
    {
        // Counted relative to the rounds before, so that each path has to bring exactly one new
        // request.
        const auto asked = chooserRequests.size();
        run (CommandIds::saveProjectAs, Key ('s', cmdShift, 0), byKey);
        ASSERT_EQ (chooserRequests.size(), asked + 1) << "Save As asks even for a project with a file";
        EXPECT_EQ (chooserRequests.back().title, "Save As");
        EXPECT_TRUE (chooserRequests.back().forSaving);
    }
}

// New and Open ask before discarding a take, whichever way it was recorded; without one they
// ask nothing. A cancelled Open keeps the session; a chosen project replaces it only then.
TEST_F (CommandBench, NewAndOpenAskBeforeDiscardingATakeAndOpenResetsOnlyAfterTheChoice)
{
    // take starts a recording in one particular way, and asks tells whether the question about
    // saving must follow.
    struct Case
    {
        const char* what;
        std::function<void()> take;
        bool asks;
    };

    const Case cases[] = {
        { "nothing recorded", [] {}, false },
        { "the Record command", [this] { viaKey (Key ('r', noMods, 0)); }, true },
        { "a strip's record button", [this] { activeTrack().StartRecordingBefore(); }, true },
    };

    for (const auto& c : cases)
        for (const auto& [command, key] : { std::pair { CommandIds::newProject, Key ('n', cmd, 0) },
                                            std::pair { CommandIds::openProject, Key ('o', cmd, 0) } })
        {
            SCOPED_TRACE (juce::String (c.what) + (command == CommandIds::newProject ? " then New" : " then Open"));
            // Both marks of unsaved work are cleared, because an earlier round's take would
            // otherwise raise the question in the rounds that expect none. The empty answer
            // cancels Open's chooser, so all rounds run on the same session.
            editor->projectManager.hasUnsavedChanges = false;
            processor.context->contentChanged = false;
            chooserRequests.clear();
            chooserAnswer = juce::File();
            c.take();

            viaKey (key);

            if (c.asks)
            {
                // An assertion rather than an expectation: without the question on top there would
                // be no "No" to press.
                ASSERT_EQ (topTitle(), "Save current project?");
                EXPECT_TRUE (chooserRequests.empty()) << "nothing before the answer";
                press ("No");
            }

            if (command == CommandIds::newProject)
            {
                // New brings up a dialog of its own after the question. Cancelling it leaves the
                // session as it was for the next round.
                EXPECT_EQ (topTitle(), "New Kavrel Project");
                press ("Cancel");
            }
            else
            {
                ASSERT_EQ (chooserRequests.size(), 1u);
                EXPECT_EQ (chooserRequests[0].title, "Open Project");
            }

            // Ends the take by hand for the next round. The button is set with a synchronous
            // notification, so its listeners have followed before the round ends.
            activeTrack().isRecording = false;
            transport().recordButton.setToggleState (false, juce::sendNotificationSync);
        }

}

// Open replaces the session only after a project was chosen: a cancelled chooser keeps the
// second track, a chosen one-track project replaces both.
TEST_F (CommandBench, OpenResetsTheSessionOnlyAfterAProjectWasChosen)
{
    // Saved while the session has a single track. The second track is added afterwards, so the
    // track count tells the saved project from the current session.
    const auto archive = home.getFolder().getChildFile ("One.kvl");
    chooserAnswer = archive;
    viaManager (CommandIds::saveProjectAs);
    ASSERT_TRUE (archive.existsAsFile());

    viaManager (CommandIds::newAudioTrack);
    pump();
    ASSERT_EQ (trackCount(), 2);
    ASSERT_EQ (editor->strips.trackComponents.size(), 2);

    // The order matters: the cancelled round has to come first, because the chosen project leaves
    // one track and the second round also expects two tracks at the time of choosing.
    for (const auto& [answer, tracksAfter] : { std::pair { juce::File(), 2 }, std::pair { archive, 1 } })
    {
        SCOPED_TRACE (answer == juce::File() ? "cancelled" : "chosen");
        editor->projectManager.hasUnsavedChanges = false;
        processor.context->contentChanged = false;
        tracksWhenChoosing.clear();
        chooserAnswer = answer;
        viaKey (Key ('o', cmd, 0));
        pump();
        ASSERT_EQ (tracksWhenChoosing.size(), 1u);
        EXPECT_EQ (tracksWhenChoosing[0], 2) << "nothing is reset before the choice";
        EXPECT_EQ (trackCount(), tracksAfter);
        EXPECT_EQ (editor->strips.trackComponents.size(), tracksAfter);
    }

    EXPECT_EQ (editor->headerArea.projectNameLabel.getText(), "One");
}

TEST_F (CommandBench, HelpCommandsOpenAWindowEachTimeAndWriteTheGuide)
{
    // The key and the manager each open a window; the second call must not reuse or replace the
    // first.
    viaKey (Key ('/', cmd, 0));
    viaManager (CommandIds::showKeyboardShortcuts);
    ASSERT_EQ (editor->helpWindows.size(), 2);
    editor->helpWindows[0]->closeButtonPressed();
    EXPECT_EQ (editor->helpWindows.size(), 1) << "closing one leaves the other";

    viaManager (CommandIds::openUserGuide);
    viaManager (CommandIds::openUserGuide);
    const auto guide = home.getUserFolder().getChildFile (UserGuide::fileName);
    // The guide is written and opened twice at the same path. The size check then shows that the
    // file holds one copy of the content and that the second write was not appended to the first.
    EXPECT_EQ (openedGuides, juce::StringArray (guide.getFullPathName(), guide.getFullPathName()));
    EXPECT_EQ (guide.getSize(), (juce::int64) UserGuide::fileContent().getSize());
}

// A command that cannot act says why in the info line under the active track's heading, and
// the line shows the track again once the notice has had its time.
TEST_F (CommandBench, CommandsThatCannotActSayWhyInTheInfoLine)
{
    // The same label carries both the track's line and the notices, so its text alone does not
    // tell whether a notice is active. The helper below therefore asks the editor as well.
    auto& line = transport().subtitleLabel;
    const auto shows = [this, &line] (const juce::String& words) {
        return editor->isNoticeShown() && line.getText().contains (words);
    };

    // With snap at the bottom of its range the take starts within one block. The assertion makes
    // sure that the saves below really happen during a recording.
    processor.parameters.getParameter ("snap")->setValueNotifyingHost (0.0f);
    viaKey (Key ('r', noMods, 0));
    runBlock();
    ASSERT_TRUE (activeTrack().isRecording.load());

    for (const bool byKey : bothPaths)
        for (const auto& [id, key] : { std::pair { CommandIds::saveProject, Key ('s', cmd, 0) },
                                       std::pair { CommandIds::saveProjectAs, Key ('s', cmdShift, 0) } })
        {
            // Ends the notice of the round before, so the text checked here must come from this
            // round's command.
            editor->noticeEndsAt = 0;
            run (id, key, byKey);
            EXPECT_TRUE (chooserRequests.empty()) << "a save during a take opens nothing";
            EXPECT_TRUE (shows ("Not saved")) << line.getText();
        }

    // An end time of 0 has long passed. Painting the section directly spares the wait for the
    // window's timer, and the line has to fall back to the track.
    editor->noticeEndsAt = 0;
    editor->paintInfoSection();
    EXPECT_TRUE (line.getText().startsWith ("Track:1")) << line.getText();

    // A guide that no program opens.
    editor->headerArea.userGuide = UserGuide (home.getUserFolder(), [] (const juce::File&) { return false; });
    viaManager (CommandIds::openUserGuide);
    EXPECT_TRUE (shows ("User guide not shown")) << line.getText();

    // xdg-open that finds no browser (or one that will not start) ends with a failure, later.
    const auto fakeBin = home.getFolder().getChildFile ("bin");
    ASSERT_TRUE (fakeBin.createDirectory().wasOk());
    const auto opener = fakeBin.getChildFile ("xdg-open");
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nsleep 0.3\nexit 4\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin");
    // The folder is put in front of the old PATH, so this script is found before an installed
    // xdg-open. The variable belongs to the whole process, so no assertion that leaves the test
    // early may stand between here and the line that restores it.
    setenv ("PATH", (fakeBin.getFullPathName() + ":" + path).toRawUTF8(), 1);

    editor->noticeEndsAt = 0;
    // Built without an opener of its own, the guide takes its default way through xdg-open.
    editor->headerArea.userGuide = UserGuide (home.getUserFolder());
    viaManager (CommandIds::openUserGuide);
    // The command must not wait for the process: right after the call there is neither a success
    // nor a failure to report.
    EXPECT_FALSE (editor->isNoticeShown()) << "xdg-open has not ended yet";

    // Pumps until the failure arrives, at most 400 times, and stops at the first sight of the
    // notice so that it cannot run out before it is checked.
    for (int i = 0; i < 400 && ! shows ("no browser"); ++i)
        pump();

    setenv ("PATH", path.toRawUTF8(), 1);
    EXPECT_TRUE (shows ("no browser")) << line.getText();
}

// Every id counts as performed, also one outside the table, which changes nothing.
TEST_F (CommandBench, AnIdOutsideTheTableIsReportedAsPerformedAndDoesNothing)
{
    const auto bpm = processor.context->bpm.load();
    // The whole parameter tree as text, so a change to any parameter shows up as a difference, not
    // just one in a parameter the test names.
    const auto state = processor.parameters.copyState().createXml()->toString();

    for (const juce::CommandID id : { 0x300001, 0x300202, 0x123 })
    {
        // Calls the target directly, because the manager looks a command up among the registered
        // ones before it passes it on. The pump gives anything that was posted by mistake the
        // chance to take effect before the checks.
        EXPECT_TRUE (header().perform (juce::ApplicationCommandTarget::InvocationInfo (id)));
        pump();
    }

    EXPECT_DOUBLE_EQ (processor.context->bpm.load(), bpm);
    EXPECT_EQ (processor.parameters.copyState().createXml()->toString(), state);
    EXPECT_EQ (editor->settingsPage, nullptr);
    EXPECT_TRUE (chooserRequests.empty());
}
