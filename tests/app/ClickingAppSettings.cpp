// Writes the standalone app's settings file with the metronome switched on, so that the app
// makes sound from its own audio callback without any input.
#include "engine/PluginProcessor.h"

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;

    const juce::ScopedJuceInitialiser_GUI juce;
    juce::MemoryBlock state;

    {
        KavrelAudioProcessor processor;
        processor.parameters.getParameter ("click")->setValueNotifyingHost (1.0f);
        processor.getStateInformation (state);
    }

    juce::PropertiesFile::Options options;
    juce::PropertiesFile settings (juce::File (juce::CharPointer_UTF8 (argv[1])), options);
    settings.setValue ("filterState", state.toBase64Encoding());
    return settings.save() ? 0 : 1;
}
