#pragma once

#include "core/PluginSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <optional>
#include <vector>

// Knows the VST3 (and, on macOS, Audio Unit) plug-ins of the machine, scans the performer's
// folders for them a file per timer tick on the message thread, makes the instances of the
// effect chains and keeps the host's files in the user folder ~/Kavrel. The processor owns
// exactly one.
class PluginHost : private juce::Timer
{
public:
    // Scan progress, reported on the message thread.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Once at the end of every scan.
        virtual void pluginScanFinished() = 0;
        virtual void pluginScanProgress (const juce::String& message, float progress);
    };

    PluginHost();
    ~PluginHost() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Scans the custom folders with every format in turn and saves the list at the end.
    // Does nothing while a scan runs or when there are no custom folders.
    void startScan();
    bool isScanning() const noexcept { return scanning; }

    // A "pluginChain" element: one "plugin" per slot with its description, bypass flag and state.
    static juce::ValueTree serializeChain (const std::vector<PluginSlot>& chain);

    // Appends the plug-ins of a "pluginChain" element to a chain of at most four slots, each
    // configured for the given channel count, rate and block size before it goes in. Only
    // plug-ins of known, non-blacklisted types are made; one that is not known or fails to
    // load keeps its saved element in an empty slot. Answers the names of those plug-ins.
    // Without a rate or a block size nothing is restored.
    juce::StringArray restoreChain (const juce::ValueTree& chainTree, std::vector<PluginSlot>& chain,
                                    std::atomic<bool>* busy, int blockSize, double sampleRate, int numChannels);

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
    void scanNextFormat();
    void finishScan();
    void timerCallback() override;
    void reportProgress();
    juce::FileSearchPath getSearchPath() const;

    static juce::ValueTree serializeSlot (const PluginSlot& slot);
    static std::optional<juce::PluginDescription> readDescription (const juce::ValueTree& plugin);
    PluginSlot restoreSlot (const juce::ValueTree& plugin, const juce::PluginDescription& description,
                            int blockSize, double sampleRate, int numChannels);
    std::unique_ptr<juce::AudioPluginInstance> createKnownInstance (const juce::PluginDescription& description,
                                                                    int blockSize, double sampleRate);
    std::optional<juce::PluginDescription> findKnownType (const juce::PluginDescription& description) const;
    static void restoreState (juce::AudioPluginInstance& instance, const juce::String& base64State);

    std::unique_ptr<juce::PluginDirectoryScanner> scanner;
    int formatIndex = 0;
    bool scanning = false;
    float progress = 0.0f;
    juce::String status;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginHost)
};
