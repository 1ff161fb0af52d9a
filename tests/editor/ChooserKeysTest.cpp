// The Save As and Open choosers on the desktop, opened by their commands in the app's own
// window and answered from the keyboard: the chooser's name box has the keys as soon as it
// shows, so a typed name and Return save or open the project, and Escape closes the chooser
// and leaves everything as it was; with a window manager and without one, for keys handed to
// the window by JUCE and for key presses through the X server.

#include "editor/CommandIds.h"
#include "editor/EditorTestSupport.h"
#include "engine/KavrelStandaloneWindow.h"
#include "helpers/DesktopWindowManager.h"
#include "project/ChooserKeyboardFocus.h"

#include <cstdlib>

namespace
{
    void pump (int milliseconds = 50) { EditorTestSupport::runMessageLoop (milliseconds); }

    // Pumps the message loop, on a busy machine for up to 20 s, until the condition holds.
    template <typename Condition>
    bool pumpUntil (Condition&& condition)
    {
        for (int attempt = 0; attempt < 400 && ! condition(); ++attempt)
            pump();

        return condition();
    }

    juce::FileChooserDialogBox* openChooser()
    {
        return dynamic_cast<juce::FileChooserDialogBox*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    }

    bool nameBoxHasTheKeys()
    {
        auto* chooser = openChooser();
        auto* nameBox = chooser != nullptr ? ChooserKeyboardFocus::nameBoxOf (*chooser) : nullptr;
        return nameBox != nullptr && nameBox->hasKeyboardFocus (false) && chooser->getPeer()->isFocused();
    }

    // How the keys reach the chooser.
    enum class KeyPath
    {
        // Handed to the window's focused component, as JUCE hands on the X server's key events.
        window,
        // Pressed through the X server (XTEST), which sends them to the window with its focus.
        xServer
    };

    juce::String describe (KeyPath path) { return path == KeyPath::window ? "keys through the window" : "keys through the X server"; }

    void press (KeyPath path, const juce::String& typed, const juce::KeyPress& key, const juce::String& xKeyName)
    {
        if (path == KeyPath::xServer)
        {
            juce::ChildProcess typing, pressing;
            ASSERT_TRUE (typing.start (juce::StringArray { "xdotool", "type", "--delay", "30", typed }));
            typing.waitForProcessToFinish (20000);
            ASSERT_TRUE (pressing.start (juce::StringArray { "xdotool", "key", xKeyName }));
            pressing.waitForProcessToFinish (20000);
            return;
        }

        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_NE (focused, nullptr);
        auto* peer = focused->getPeer();

        for (auto character : typed)
            peer->handleKeyPress (juce::KeyPress ((int) character, {}, character));

        peer->handleKeyPress (key);
    }
}

// The app's window as the app builds it, its audio finding no device, with a window manager
// or without one.
class ChooserKeys : public ::testing::Test
{
protected:
    explicit ChooserKeys (bool managed) : withWindowManager (managed) {}

    void SetUp() override
    {
        if (withWindowManager && ! DesktopWindowManager::isInstalled())
            GTEST_SKIP() << "openbox is not installed";

        if (! withWindowManager && DesktopWindowManager::isRunning())
            GTEST_SKIP() << "a window manager runs on the display";

        if (withWindowManager)
        {
            windowManager = std::make_unique<DesktopWindowManager>();
            ASSERT_TRUE (windowManager->isManaging());
        }

        setenv ("JACK_DEFAULT_SERVER", ("kavrel-chooser-test-" + juce::String (juce::Time::currentTimeMillis())).toRawUTF8(), 1);
        settings.setValue ("shouldMuteInput", false);
        home.getUserFolder().createDirectory();
        window = std::make_unique<KavrelStandaloneWindow> ("Kavrel", &settings);
        window->setVisible (true);
        pump (300);
    }

    void TearDown() override
    {
        if (auto* chooser = openChooser())
            chooser->exitModalState (0);

        pump();
        window = nullptr;
        windowManager = nullptr;
    }

    ProjectManager& projects()
    {
        return dynamic_cast<KavrelAudioProcessorEditor*> (window->getAudioProcessor()->getActiveEditor())->projectManager;
    }

    // Runs the command as its menu item does and waits until its chooser has the keys.
    void openChooserBy (juce::CommandID command, const juce::String& where)
    {
        auto* editor = dynamic_cast<KavrelAudioProcessorEditor*> (window->getAudioProcessor()->getActiveEditor());
        ASSERT_TRUE (editor->headerArea.commandManager->invokeDirectly (command, false)) << where;
        ASSERT_TRUE (pumpUntil (nameBoxHasTheKeys)) << where << ": the chooser's name box has no keyboard focus";
    }

    void saveAs (const juce::String& name, KeyPath path)
    {
        openChooserBy (CommandIds::saveProjectAs, "save " + name);
        press (path, name, juce::KeyPress (juce::KeyPress::returnKey), "Return");
        ASSERT_TRUE (pumpUntil ([&] { return archive (name).existsAsFile(); })) << describe (path) << ": " << name << " not saved";
    }

    juce::File archive (const juce::String& name) const { return home.getUserFolder().getChildFile (name + ".kvl"); }

    void expectSaveAsAnswersItsKeys();
    void expectOpenAnswersItsKeys();

    const bool withWindowManager;
    std::unique_ptr<DesktopWindowManager> windowManager;
    const TemporaryHome home;
    juce::PropertySet settings;
    std::unique_ptr<KavrelStandaloneWindow> window;
};

class ChooserKeysWithoutWindowManager : public ChooserKeys
{
protected:
    ChooserKeysWithoutWindowManager() : ChooserKeys (false) {}
};

class ChooserKeysUnderAWindowManager : public ChooserKeys
{
protected:
    ChooserKeysUnderAWindowManager() : ChooserKeys (true) {}
};

void ChooserKeys::expectSaveAsAnswersItsKeys()
{
    for (const auto& [path, name] : { std::pair { KeyPath::window, "take" }, std::pair { KeyPath::xServer, "overdub" } })
    {
        const auto where = describe (path) + ", " + name;

        openChooserBy (CommandIds::saveProjectAs, where);
        press (path, name, juce::KeyPress (juce::KeyPress::escapeKey), "Escape");
        EXPECT_TRUE (pumpUntil ([] { return openChooser() == nullptr; })) << where << ": Escape left the chooser open";
        EXPECT_FALSE (archive (name).exists()) << where;
        EXPECT_NE (projects().projectName, name) << where;

        saveAs (name, path);
        EXPECT_TRUE (pumpUntil ([] { return openChooser() == nullptr; })) << where;
        EXPECT_EQ (projects().projectName, name) << where;
        EXPECT_FALSE (projects().hasUnsavedChanges) << where;
    }

    EXPECT_EQ (home.getUserFolder().findChildFiles (juce::File::findFiles, true, "*.kvl").size(), 2);
}

void ChooserKeys::expectOpenAnswersItsKeys()
{
    saveAs ("first", KeyPath::window);

    for (const auto& [path, current] : { std::pair { KeyPath::window, "second" }, std::pair { KeyPath::xServer, "third" } })
    {
        const auto where = describe (path);
        saveAs (current, KeyPath::window);

        openChooserBy (CommandIds::openProject, where);
        press (path, "first.kvl", juce::KeyPress (juce::KeyPress::escapeKey), "Escape");
        EXPECT_TRUE (pumpUntil ([] { return openChooser() == nullptr; })) << where << ": Escape left the chooser open";
        EXPECT_EQ (projects().projectName, current) << where;

        openChooserBy (CommandIds::openProject, where);
        press (path, "first.kvl", juce::KeyPress (juce::KeyPress::returnKey), "Return");
        EXPECT_TRUE (pumpUntil ([&] { return projects().projectName == "first"; })) << where << ": the project read is "
                                                                                    << projects().projectName;
        EXPECT_TRUE (pumpUntil ([] { return openChooser() == nullptr; })) << where;
    }
}

TEST_F (ChooserKeysWithoutWindowManager, SaveAsSavesTheTypedNameOnReturnAndNothingOnEscape) { expectSaveAsAnswersItsKeys(); }
TEST_F (ChooserKeysUnderAWindowManager, SaveAsSavesTheTypedNameOnReturnAndNothingOnEscape) { expectSaveAsAnswersItsKeys(); }
TEST_F (ChooserKeysWithoutWindowManager, OpenOpensTheTypedProjectOnReturnAndKeepsTheProjectOnEscape) { expectOpenAnswersItsKeys(); }
TEST_F (ChooserKeysUnderAWindowManager, OpenOpensTheTypedProjectOnReturnAndKeepsTheProjectOnEscape) { expectOpenAnswersItsKeys(); }
