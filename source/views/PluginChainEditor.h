#pragma once

#include "project/PluginHost.h"
#include "core/PluginSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <vector>

class TrackGroup;

// The owner of the chain on show in the effects panel.
enum class EffectChainTarget
{
    none = 0,
    audioTrack = 1,
    midiTrack = 2,
    group = 3,
    master = 4
};

// The effects panel: one effect chain at a time (an audio track's, a MIDI track's, a group's or
// the master bus's) with four slot buttons, a menu per slot to load, replace, bypass, remove or
// open a plug-in, the commands that add a plug-in file, add a search folder and scan, and an
// overlay while a scan runs. The editor window shows and hides it and chooses the chain.
class PluginChainEditor : public juce::Component, public PluginHost::Listener, private juce::Timer
{
public:
    static constexpr int maxSlots = 4;

    // The panel's colours, taken from the look and feel so that they follow the theme.
    struct Palette
    {
        juce::Colour panel, target, currentTarget, text, outline, bypassed, bypassedText, bypassBadge;
    };

    static Palette paletteOf (juce::LookAndFeel& lookAndFeel);

    // Menu item ids of a slot's menu; a plug-in type k of the list has the id firstTypeItem + k.
    static constexpr int noPluginsItem = 1;
    static constexpr int removeItem = 2;
    static constexpr int bypassItem = 3;
    static constexpr int openEditorItem = 4;
    static constexpr int firstTypeItem = 100;

    // A slot of the chain on show: a plain component that opens the slot's menu on a press
    // and the plug-in's editor on a double click.
    class SlotButton : public juce::Component
    {
    public:
        SlotButton (PluginChainEditor& owner, int index);

        void mouseDown (const juce::MouseEvent& event) override;
        void mouseDoubleClick (const juce::MouseEvent& event) override;
        void paint (juce::Graphics& g) override;

        const int index;
        juce::String pluginName;
        bool bypassed = false;
        bool hasPlugin = false;
        PluginChainEditor* owner;
    };

    // A plug-in's editor in a window of its own; closing it only hides it.
    class PluginEditorWindow : public juce::DocumentWindow
    {
    public:
        PluginEditorWindow (const juce::String& title, juce::AudioProcessorEditor* editor, juce::Colour background);
        void closeButtonPressed() override;

        // The windows of one slot, kept in the slot; deleting it deletes them.
        class Set;
        Set* set = nullptr;
    };

    explicit PluginChainEditor (PluginHost& host);
    ~PluginChainEditor() override;

    void setTarget (EffectChainTarget newTarget, std::vector<PluginSlot>* chain, std::atomic<bool>* chainBusy,
                    const juce::String& title, double newSampleRate, int newBlockSize, int newNumChannels);
    void setGroup (TrackGroup* newGroup, double newSampleRate, int newBlockSize);

    void refreshSlotButtons();
    void openPluginEditor (int slotIndex);
    void showPluginMenu (int slotIndex);
    juce::PopupMenu buildPluginMenu (int slotIndex, const juce::Array<juce::PluginDescription>& types) const;
    void handlePluginMenuResult (int slotIndex, int result, const juce::Array<juce::PluginDescription>& types);
    void addPluginFile();
    void addSearchFolder();

    void pluginScanFinished() override;
    void pluginScanProgress (const juce::String& message, float progress) override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    // The editor windows opened from the panel that still exist.
    juce::Array<PluginEditorWindow*> getEditorWindows() const;

    PluginHost& host;
    EffectChainTarget target = EffectChainTarget::none;
    std::vector<PluginSlot>* shownChain = nullptr;
    std::atomic<bool>* shownChainBusy = nullptr;
    int slotLimit = maxSlots;
    int numChannels = 2;
    TrackGroup* group = nullptr;
    double sampleRate = 44100.0;
    int blockSize = 512;
    juce::OwnedArray<SlotButton> slotButtons;
    juce::TextButton addPluginButton { "Add Plugin..." };
    juce::TextButton addFolderButton { "Add Folder..." };
    juce::TextButton scanButton { "Scan Folders" };
    juce::TextButton trackButton { "Track" };
    juce::TextButton groupButton { "Group" };
    juce::TextButton masterButton { "Master" };
    juce::Label titleLabel;
    std::function<void (EffectChainTarget)> onTargetSelected;
    juce::Image spinnerImage;
    float spinnerAngle = 0.0f;
    juce::String scanMessage;
    float scanProgress = 0.0f;

private:
    void timerCallback() override;
    void selectTarget (EffectChainTarget chosen);
    void colourTargetButtons();
    void hideEditorWindows();
    void loadPlugin (int slotIndex, const juce::PluginDescription& type);
    void removePlugin (int slotIndex);
    void addTypesFromFile (const juce::File& file);
    void paintScanOverlay (juce::Graphics& g);

    // Draws the target buttons in the colours the panel gives them.
    juce::LookAndFeel_V4 targetButtonLook;
    // The windows are owned by the slot whose plug-in they show, so that they go before it.
    juce::Array<juce::Component::SafePointer<PluginEditorWindow>> editorWindows;

    JUCE_DECLARE_NON_COPYABLE (PluginChainEditor)
};
