#pragma once

#include "engine/AllocatorThread.h"
#include "engine/KavrelContext.h"
#include "engine/LevelMeterSource.h"
#include "engine/MidiMapping.h"
#include "engine/ParameterDefinitions.h"
#include "project/PluginHost.h"
#include "project/PluginSlot.h"
#include "tracks/MidiTrack.h"
#include "tracks/Track.h"
#include "tracks/TrackEventHandler.h"
#include "tracks/TrackGroup.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

class KavrelAudioProcessor : public juce::AudioProcessor,
                             public juce::AudioProcessorValueTreeState::Listener,
                             public TrackEventHandler
{
public:
    KavrelAudioProcessor();
    ~KavrelAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    void init();
    void cleanup();
    void initGroups();
    void addTrack (bool makeActive);

    // The learned MIDI mappings, in the order learned, and the entry being learned.
    MidiMapping midiMappings[maxMidiMappings] {};
    int numMidiMappings = 0;
    int waitingForMidi = 0;
    PendingMidiMapping pendingMapping {};
    int pendingMessageCount = 0;

    PluginHost pluginHost;
    std::shared_ptr<KavrelContext> context;
    TrackGroup* activeGroup = nullptr;
    TrackGroup* selectedGroup = nullptr;
    Track* activeTrack = nullptr;
    juce::OwnedArray<Track, juce::CriticalSection> tracks;
    juce::OwnedArray<MidiTrack, juce::CriticalSection> midiTracks;
    std::atomic<int> selectedMidiTrack { -1 };
    std::atomic<bool> editorOpen { false };
    std::atomic<bool> midiOutputLost { false };
    std::vector<std::unique_ptr<TrackGroup>> groups;
    std::vector<PluginSlot> masterChain;
    std::atomic<bool> masterChainBusy { false };
    FFAU::LevelMeterSource inputMeter;
    FFAU::LevelMeterSource outputMeter;
    std::atomic<int> pendingTrackChange { -1 };
    std::atomic<int> pendingTrackRemoval { -1 };
    std::atomic<bool> trackChangeInProgress { false };
    bool lastGroupEditOnMidi = false;
    std::atomic<bool> anySolo { false };
    double globalGainCurrent = -1.0;
    juce::int64 internalClock = 0;
    double lastTempo = 0.0;
    int lastNumerator = 0;
    int lastDenominator = 0;
    juce::AudioProcessorValueTreeState parameters;
    juce::AudioBuffer<float> layerScratchBuffer;
    juce::MidiBuffer outgoingMidi;
    juce::MidiBuffer layerEventMidi;
    juce::MidiBuffer instrumentInputMidi;
    AllocatorThread allocatorThread;

private:
    void loadMetronomeSamples();
    void registerParameterListeners();
    void pushGlobalValuesToEngine();
    void applyGroupParameter (const juce::String& parameterID, float newValue);
    void prepareChains (double sampleRate, int samplesPerBlock);
    void prepareTrackStretcher (Track& track, int samplesPerBlock);
    void prepareStretcher (Track& track, int channels, int samplesPerBlock);
    void restoreMidiMappings (const juce::XmlElement& mappings);
    void insertMidiMapping (const MidiMapping& mapping);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavrelAudioProcessor)
};
