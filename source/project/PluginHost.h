#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Knows the VST3 (and, on macOS, Audio Unit) plug-ins of the machine and keeps the host's
// files in the user folder ~/Kavrel. The processor owns exactly one.
class PluginHost
{
public:
    PluginHost();

    // The files of the user folder; asking for either path creates the folder when it is missing.
    juce::File getPluginListFile() const;
    juce::File getSettingsFile() const;

    // Left behind by a scan that crashed, beside the list file. Only the framework's directory
    // scanner reads and writes it (the next scan blacklists what it names), so nothing here deletes it.
    juce::File getCrashMarkerFile() const;

    // Writes knownPlugins to the list file ("KNOWNPLUGINS"); a failed write is ignored.
    void savePluginList();

    // Appends a folder (no duplicate check) and writes the settings file with all folders.
    void addCustomPath (const juce::String& fullPath);

    // Start-up readers, called by the processor's constructor in this order. A missing,
    // unreadable or malformed file changes nothing and reports nothing.
    void restoreSettings();
    void restorePluginList();

    // The framework's text form of a search path, and its reading: joined by ";", a path
    // holding ";" in double quotes; read parts are trimmed and empty ones dropped.
    static juce::String joinSearchPath (const juce::StringArray& paths);
    static juce::StringArray splitSearchPath (const juce::String& text);

    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    juce::StringArray customPaths;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginHost)
};
