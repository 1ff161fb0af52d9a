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
    keepInputLiveUnlessChosen();

    mainWindow = std::make_unique<KavrelStandaloneWindow> (getApplicationName(), appProperties.getUserSettings());
    mainWindow->setVisible (true);
    terminationWatcher = std::make_unique<TerminationWatcher> ([this] { systemRequestedQuit(); });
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
