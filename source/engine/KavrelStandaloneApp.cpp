#include "engine/KavrelStandaloneApp.h"

#include "engine/KavrelStandaloneWindow.h"

KavrelStandaloneApp::KavrelStandaloneApp()
{
    juce::PropertiesFile::Options options;
    options.applicationName = getApplicationName();
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = "~/.config";
    appProperties.setStorageParameters (options);
}

const juce::String KavrelStandaloneApp::getApplicationName() { return JucePlugin_Name; }
const juce::String KavrelStandaloneApp::getApplicationVersion() { return JucePlugin_VersionString; }
bool KavrelStandaloneApp::moreThanOneInstanceAllowed() { return true; }
void KavrelStandaloneApp::anotherInstanceStarted (const juce::String&) {}

void KavrelStandaloneApp::initialise (const juce::String&)
{
    // First: a request to quit that comes while the window is being built is acted on as soon as
    // the message loop runs, instead of ending the app at once.
    terminationWatcher = std::make_unique<TerminationWatcher> ([this] { systemRequestedQuit(); });
    keepInputLiveUnlessChosen();

    mainWindow = std::make_unique<KavrelStandaloneWindow> (getApplicationName(), appProperties.getUserSettings());
    mainWindow->setVisible (true);
}

void KavrelStandaloneApp::keepInputLiveUnlessChosen()
{
    auto* settings = appProperties.getUserSettings();

    if (! settings->containsKey ("shouldMuteInput"))
        settings->setValue ("shouldMuteInput", false);
}

void KavrelStandaloneApp::shutdown()
{
    // Every way out (close button, SIGTERM, SIGINT) keeps the performer's state. The watcher goes
    // last: until the state is on disk, a second request to quit (a terminal's Ctrl+C reaches
    // the app and the script that started it, which passes it on) must not end the app at once.
    if (auto* window = dynamic_cast<juce::StandaloneFilterWindow*> (mainWindow.get()))
        window->pluginHolder->savePluginState();

    mainWindow = nullptr;
    appProperties.saveIfNeeded();
    terminationWatcher = nullptr;
}

void KavrelStandaloneApp::systemRequestedQuit()
{
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (100, [] {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
        return;
    }

    quit();
}

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new KavrelStandaloneApp(); }
