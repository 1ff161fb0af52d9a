#pragma once

#include "engine/TerminationWatcher.h"

#include <juce_audio_utils/juce_audio_utils.h>

// The desktop application around the processor: JUCE's standalone window, except that the
// audio input is live by default. A looper that records silence is broken; the engine has
// its own monitoring switch against feedback.
class KavrelStandaloneApp : public juce::JUCEApplication
{
public:
    KavrelStandaloneApp();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void anotherInstanceStarted (const juce::String&) override;
    void initialise (const juce::String&) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    void keepInputLiveUnlessChosen();

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::DocumentWindow> mainWindow;
    std::unique_ptr<TerminationWatcher> terminationWatcher;
};
