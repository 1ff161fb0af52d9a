/*
 * Lets tests work the control band without a person or a screen. DialogCapture takes over the
 * functions in DialogLauncher while it lives, FakeEditor records what the panels ask of their
 * editor, and ControlBandBench joins a real processor, the band and that editor. A test clicks a
 * component or answers a menu, runs the message loop where the effect is asynchronous, and then
 * reads counters, parameters or captured dialogs. Captured menus are flattened into MenuEntry
 * lists, which textsAt filters by submenu path.
 */
#pragma once

#include "engine/MidiLearnController.h"
#include "engine/PluginProcessor.h"
#include "views/ControlBandEditor.h"
#include "views/ControlBandWiring.h"
#include "views/DialogLauncher.h"
#include "views/InfoAndControlArea.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace PanelTestSupport
{
    // One item of a menu, with the names of the submenus it sits in, joined by " > ".
    struct MenuEntry
    {
        int id = 0;
        juce::String path;
        juce::String text;
        bool enabled = true;
        bool ticked = false;
        bool isSubmenu = false;
        bool isSeparator = false;
        bool isHeader = false;
    };

    // Walks the menu depth first: the entry of a submenu comes directly before the entries inside
    // it, so the list keeps the order of the menu. Separators and headers are kept as entries of
    // their own, and tests that count entries must allow for them.
    inline void collectMenuEntries (const juce::PopupMenu& menu, const juce::String& path, std::vector<MenuEntry>& entries)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            MenuEntry entry;
            entry.id = item.itemID;
            entry.path = path;
            entry.text = item.text;
            entry.enabled = item.isEnabled;
            entry.ticked = item.isTicked;
            entry.isSubmenu = item.subMenu != nullptr;
            entry.isSeparator = item.isSeparator;
            entry.isHeader = item.isSectionHeader;
            entries.push_back (entry);

            // The submenu's own entry keeps the path of its parent, while its items get the longer
            // one. An item in "B" inside "A" has the path "A > B", the entry for "B" has "A" and
            // the entry for "A" has an empty path.
            if (item.subMenu != nullptr)
                collectMenuEntries (*item.subMenu, path.isEmpty() ? item.text : path + " > " + item.text, entries);
        }
    }

    inline std::vector<MenuEntry> menuEntries (const juce::PopupMenu& menu)
    {
        std::vector<MenuEntry> entries;
        collectMenuEntries (menu, {}, entries);
        return entries;
    }

    // The texts of the entries directly in a menu or submenu path, in order.
    inline juce::StringArray textsAt (const std::vector<MenuEntry>& entries, const juce::String& path)
    {
        juce::StringArray texts;

        // Paths must match exactly, so items of deeper submenus are left out; an empty path asks
        // for the top level. Submenu names and section headers count as texts.
        for (const auto& entry : entries)
            if (entry.path == path && ! entry.isSeparator)
                texts.add (entry.text);

        return texts;
    }

    // Stands in for the person at the screen: keeps the last menu with its callback, answers
    // choosers with a prepared file and records the alerts. The defaults come back afterwards.
    class DialogCapture
    {
    public:
        DialogCapture()
        {
            // The handlers hold the address of this object, so it must stay where it is for as
            // long as they are installed. The functions are shared by the whole program, so they
            // also catch dialogs from code that knows nothing of this object.
            DialogLauncher::menuFunction = [this] (const juce::PopupMenu& menu, const juce::PopupMenu::Options&,
                                                   std::function<void (int)> callback)
            {
                ++menusShown;
                // Keeps a copy, so entries can still list the menu after the caller's own menu has
                // gone. A new menu replaces the callback of one that was left unanswered, without
                // calling it.
                lastMenu = menu;
                lastCallback = std::move (callback);
            };
            DialogLauncher::chooserFunction = [this] (const DialogLauncher::ChooserRequest& request,
                                                      std::function<void (const juce::File&)> callback)
            {
                chooserRequests.push_back (request);
                // Answers before the launching call returns, so chooserAnswer must be set before
                // the action that opens the chooser. If it was not set, the callback gets an empty
                // File.
                callback (chooserAnswer);
            };
            DialogLauncher::alertFunction = [this] (const DialogLauncher::AlertRequest& request) { alerts.push_back (request); };
        }

        ~DialogCapture()
        {
            // Puts back the on-screen functions, not whatever was installed before, so only one
            // capture should live at a time.
            DialogLauncher::menuFunction = &DialogLauncher::showMenuOnScreen;
            DialogLauncher::chooserFunction = &DialogLauncher::chooseFileOnScreen;
            DialogLauncher::alertFunction = &DialogLauncher::showAlertOnScreen;
        }

        std::vector<MenuEntry> entries() const { return menuEntries (lastMenu); }

        // Answers the menu shown last as a person choosing the item would (0 dismisses it).
        void choose (int itemId)
        {
            // A failed assertion returns from this method only; the calling test records the
            // failure and carries on.
            ASSERT_TRUE (lastCallback != nullptr) << "no menu is open";
            // The callback is taken out before it runs, because it may open another menu and store
            // a new callback here; clearing the member afterwards would lose that one. It also
            // means that each menu can be answered once, and a second call fails the assertion
            // above.
            auto callback = std::move (lastCallback);
            lastCallback = nullptr;
            callback (itemId);
        }

        int menusShown = 0;
        juce::PopupMenu lastMenu;
        std::function<void (int)> lastCallback;
        juce::File chooserAnswer;
        std::vector<DialogLauncher::ChooserRequest> chooserRequests;
        std::vector<DialogLauncher::AlertRequest> alerts;
    };

    // The editor as the panels see it, counting what they ask of it.
    class FakeEditor : public ControlBandEditor, public MidiLearnController::Delegate, public juce::MouseListener
    {
    public:
        // midiLearn gets this object as its delegate before the counters below are initialised, so
        // calls are counted reliably only once construction is over.
        explicit FakeEditor (KavrelAudioProcessor& owner)
            : processor (owner), midiLearn (owner, owner.parameters, *this)
        {
        }

        KavrelAudioProcessor& getProcessor() override { return processor; }
        MidiLearnController& getMidiLearnController() override { return midiLearn; }
        void togglePlay() override { ++togglePlayCalls; }
        void toggleClear() override { ++toggleClearCalls; }
        void markProjectChanged() override { ++projectChanges; }
        void clearInputView() override { ++inputViewClears; }
        std::atomic<float>& getPlayheadPosition() override { return playheadPosition; }
        std::atomic<int>& getPlaybackForward() override { return playbackForward; }
        std::atomic<int>& getPendingRequests() override { return pendingRequests; }
        void showForwardOnActiveThumbnails() override { ++forwardShown; }
        bool isHorizontalLayout() const override { return horizontalLayout; }
        void setHorizontalLayout (bool horizontal) override { horizontalLayout = horizontal; }
        void relayoutTracks() override { ++relayouts; }
        void makeTracks() override { ++makeTracksCalls; }

        void onMidiLearnRepaintNeeded() override { ++repaintRequests; }
        // The fake inherits the empty handlers of juce::MouseListener, so overlays get a valid
        // listener that does nothing with the mouse.
        juce::MouseListener* getMouseListenerForOverlays() override { return this; }

        KavrelAudioProcessor& processor;
        MidiLearnController midiLearn;
        // Starts away from zero, so that a reset to the beginning shows up as a change.
        std::atomic<float> playheadPosition { 1234.0f };
        std::atomic<int> playbackForward { 0 };
        std::atomic<int> pendingRequests { 0 };
        bool horizontalLayout = true;
        int togglePlayCalls = 0;
        int toggleClearCalls = 0;
        int projectChanges = 0;
        int inputViewClears = 0;
        int forwardShown = 0;
        int relayouts = 0;
        int makeTracksCalls = 0;
        int repaintRequests = 0;
    };

    // Runs the message loop briefly, for asynchronous notifications and calls.
    inline void runMessageLoop (int milliseconds = 30)
    {
        // Must run on the message thread. JUCE offers this call only where modal loops are
        // permitted in the build.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // A prepared processor with the whole control band wired as the editor wires it.
    class ControlBandBench : public ::testing::Test
    {
    protected:
        static constexpr double sampleRate = 44100.0;
        static constexpr int blockSize = 512;

        ControlBandBench()
        {
            // The processor gets its layout, two channels in and two out, and is prepared before
            // any control is connected to it.
            processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);

            auto& buttons = band.controlArea.buttonControlArea;
            buttons.transportControlArea.editor = &editor;
            buttons.globalControlArea.editor = &editor;
            buttons.inOutControlArea.editor = &editor;
            band.controlArea.groupControlArea.editor = &editor;
            band.controlArea.thumbnailAndGroupArea.thumbnailArea.editor = &editor;

            // The returned attachment has to be kept: once it is destroyed, the selector and its
            // parameter no longer follow each other.
            groupSelectorBinding = ControlBandWiring::connectGroupControls (band.controlArea.groupControlArea, processor);
            ControlBandWiring::moveControlsIntoStrip (band);
            editor.midiLearn.setControls (ControlBandWiring::collectLearnableControls (band, nullptr),
                                          ControlBandWiring::customButtonHooks());
            editor.midiLearn.reattachAttachments();
            band.setBounds (0, 0, 1260, 420);
            // Delivers what the wiring has queued, so that late notifications are not taken for
            // effects of the test body.
            runMessageLoop();
        }

        ~ControlBandBench() override
        {
            // These are static members and outlast the fixture. Clearing them here, while the band
            // and the editor still exist, keeps the next test from reaching a destroyed button or
            // controller through them.
            CustomButton::midiLearnClickHandler = nullptr;
            CustomButton::midiLearnHighlightedButton = nullptr;
        }

        float parameterValue (const juce::String& parameterID)
        {
            // Gives the value in the parameter's own range, not from 0 to 1. The ID must exist,
            // since the pointer is used without a check.
            return processor.parameters.getRawParameterValue (parameterID)->load();
        }

        void setParameter (const juce::String& parameterID, float value)
        {
            auto* parameter = processor.parameters.getParameter (parameterID);
            ASSERT_NE (parameter, nullptr) << parameterID;
            // Takes a value in the parameter's own range and converts it to the 0 to 1 that hosts
            // use: in a linear range from 0 to 10, 5 is sent as 0.5.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        // A press and release in the middle of a component, as the mouse gives them.
        static void click (juce::Component& component, juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
        {
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            const auto centre = component.getLocalBounds().getCentre().toFloat();
            const auto now = juce::Time::getCurrentTime();
            // Calls the handlers directly, so neither hit testing nor listeners registered on the
            // component take part. The release keeps modifier keys such as shift but drops the
            // mouse buttons.
            const juce::MouseEvent down (source, centre, modifiers, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                                         now, centre, now, 1, false);
            component.mouseDown (down);
            const juce::MouseEvent up (source, centre, modifiers.withoutMouseButtons(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                       &component, &component, now, centre, now, 1, false);
            component.mouseUp (up);
        }

        // A press as the framework hands it out: first to the component, then to a component
        // that listens to its mouse.
        static void clickWithListener (juce::Component& component, juce::MouseListener& listener, juce::ModifierKeys modifiers)
        {
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            const auto centre = component.getLocalBounds().getCentre().toFloat();
            const auto now = juce::Time::getCurrentTime();
            const juce::MouseEvent down (source, centre, modifiers, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                                         now, centre, now, 1, false);
            component.mouseDown (down);
            // A direct call to mouseDown does not reach the component's registered listeners, so
            // the listener is called by hand.
            listener.mouseDown (down);
            const juce::MouseEvent up (source, centre, modifiers.withoutMouseButtons(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                       &component, &component, now, centre, now, 1, false);
            component.mouseUp (up);
            listener.mouseUp (up);
        }

        ButtonControlArea& buttons() { return band.controlArea.buttonControlArea; }
        TransportControlArea& transport() { return buttons().transportControlArea; }
        GlobalControlArea& global() { return buttons().globalControlArea; }
        GroupControlArea& groups() { return band.controlArea.groupControlArea; }
        NavigationControlArea& navigation() { return buttons().modeAndNavigationControlArea.navigationControlArea; }
        ModeControlArea& modes() { return buttons().modeAndNavigationControlArea.modeControlArea; }

        // Declared first so that it is destroyed last: the editor and the selector binding below
        // refer to it or to its parameters.
        KavrelAudioProcessor processor;
        // Declared after the band: its attachments go before the controls they bind.
        InfoAndControlArea band;
        FakeEditor editor { processor };
        // Declared last so that it goes first, while the selector in the band and the parameter in
        // the processor, from which it has to detach, still exist.
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> groupSelectorBinding;
    };
}
