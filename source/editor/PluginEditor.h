#pragma once

#include "editor/CommandRecorder.h"
#include "editor/CustomArea.h"
#include "editor/FileDropImport.h"
#include "editor/HeaderArea.h"
#include "editor/HelpWindow.h"
#include "editor/SettingsPage.h"
#include "engine/MidiLearnController.h"
#include "core/Observer.h"
#include "look/ImageViewport.h"
#include "look/KavrelLookAndFeel.h"
#include "project/ProjectManager.h"
#include "views/ControlBandEditor.h"
#include "views/InfoAndControlArea.h"
#include "views/OpenGLAudioThumbnail.h"
#include "views/OpenGLClickWitness.h"
#include "views/OpenGLRenderLoop.h"
#include "views/PluginChainEditor.h"
#include "views/SliderLearnOverlays.h"
#include "views/TrackArea.h"
#include "views/TrackStripList.h"
#include "views/VBlankTicker.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>

class KavrelAudioProcessor;

// The one window of the looper. The engine reaches it only through Observer, whose calls store
// their arguments and set request bits; a 20 ms timer does the component work on the message
// thread. It owns every panel, strip and view, and one OpenGL context that all views share.
class KavrelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   public juce::Button::Listener,
                                   public juce::Slider::Listener,
                                   public Observer,
                                   public juce::ChangeListener,
                                   public SettingsPage::Listener,
                                   public juce::DragAndDropContainer,
                                   public juce::FileDragAndDropTarget,
                                   public juce::OpenGLRenderer,
                                   public ProjectManager::Delegate,
                                   public MidiLearnController::Delegate,
                                   public ControlBandEditor
{
public:
    enum EditorRequest : int
    {
        UpdatePlayHead = 0x2,
        CreateTrack = 0x8,
        ChangeTrack = 0x10,
        RemoveTrack = 0x20,
        CreateLoop = 0x40,
        ChangeLoop = 0x80,
        RemoveLoop = 0x100,
        UpdatePlayState = 0x200,
        ChangeLayer = 0x400,
        CreateMidiTrack = 0x4000,
        RemoveMidiTrack = 0x8000,
        SelectMidiTrack = 0x10000,
        ToggleLayout = 0x20000,
    };

    // Below this size the panels no longer fit their controls and texts.
    static constexpr int minimumWidth = 1160;
    static constexpr int minimumHeight = 720;
    static constexpr int maximumSize = 8192;
    // A request step that throws this often in a row is dropped, so later steps run again.
    static constexpr int maxRequestAttempts = 3;
    static constexpr int midiOutputPollPeriod = 30;

    KavrelAudioProcessorEditor (KavrelAudioProcessor& processor, juce::AudioProcessorValueTreeState& state);
    ~KavrelAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void parentHierarchyChanged() override;

    //==============================================================================
    // Observer: any thread; store, set a bit, return.
    void askToCreateTrack() override;
    void askToChangeTrack (int trackIndex) override;
    void askToRemoveTrack (int trackIndex) override;
    void askToCreateMidiTrack() override;
    void askToSelectMidiTrack (int trackIndex) override;
    void askToRemoveMidiTrack (int trackIndex) override;
    void askToUpdatePlayState (int trackIndex) override;
    void askToUpdatePlayHead (int position, bool reversed) override;
    void askToUpdateHostPosition (int timeInSamples) override;
    void askToChangeLoop (int trackIndex, int loopIndex) override;
    void askToChangeLayer (int trackIndex, int layerIndex) override;
    void askToCreateLoop() override;
    void askToRemoveLoop() override;
    void askToToggleLayout() override;
    void updateLoopVisualiser();

    //==============================================================================
    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void clicked (juce::Button* button) override;
    void sliderChanged (juce::Slider* slider) override;
    void comboChanged (juce::ComboBox* box) override;
    // The 20 ms tick, which `ticks` calls.
    void timerCallback();

    //==============================================================================
    void renderOpenGL() override;
    void newOpenGLContextCreated() override;
    void openGLContextClosing() override;

    //==============================================================================
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;

    //==============================================================================
    // ProjectManager::Delegate
    void onProjectNameChanged (const juce::String& name) override;
    void onTotalResetRequested() override;
    void onTrackCreated (int index) override;
    void onTracksLoaded() override;
    void onThumbnailVisibilityChanged (bool visible) override;
    void onGroupComboReset() override;
    void markActiveTrackForRefresh (bool shouldRefresh) override;
    std::vector<ProjectTrackStrip> getTrackComponents() override;
    int getActiveTrackIdx() override;
    int getActiveLoopIdx() override;
    void markActiveStrip (int stripIndex) override;

    // MidiLearnController::Delegate
    void onMidiLearnRepaintNeeded() override;
    juce::MouseListener* getMouseListenerForOverlays() override;

    // ControlBandEditor
    KavrelAudioProcessor& getProcessor() override { return audioProcessor; }
    MidiLearnController& getMidiLearnController() override { return midiLearnController; }
    void togglePlay() override;
    void toggleClear() override;
    void markProjectChanged() override { projectManager.hasUnsavedChanges = true; }
    void clearInputView() override;
    std::atomic<float>& getPlayheadPosition() override { return playheadPosition; }
    std::atomic<int>& getPlaybackForward() override { return playbackForward; }
    std::atomic<int>& getPendingRequests() override { return pendingRequests; }
    void showForwardOnActiveThumbnails() override;
    bool isHorizontalLayout() const override { return strips.horizontalLayout; }
    void setHorizontalLayout (bool horizontal) override;
    void relayoutTracks() override;
    void makeTracks() override { strips.makeTracks(); }

    //==============================================================================
    // Paints nothing itself: writes the time signature, tempo and position readouts of the info
    // section, the header and the global panel into their labels (arming an info label only when
    // its text changed); the labels draw in their own paint.
    void paintInfoSection();
    static juce::String formatTime (int samples, int sampleRate);
    // The play-head position text bar.beat.sixteenth for a position in samples.
    static juce::String formatPosition (int positionSamples, double bpm, double samplesPerMinute,
                                        int numerator, int denominator);
    void showEffectChain (EffectChainTarget target);
    // Opens a further keyboard-shortcuts window; the window closes with the editor at the latest.
    void showHelpWindow();
    // Says in the info line, under the active track's heading, why a command did nothing; after a
    // few seconds the line shows the active track again.
    void showNotice (const juce::String& text);
    bool isNoticeShown() const;
    static constexpr juce::uint32 noticeMilliseconds = 6000;

    // Replaceable for tests: how many MIDI output devices there are now.
    std::function<int()> countMidiOutputs = [] { return juce::MidiOutput::getAvailableDevices().size(); };
    // Called by the timer's first step; the MIDI-learn commit.
    std::function<void()> commitLearnedMapping;

    //==============================================================================
    std::unique_ptr<KavrelLookAndFeel> lookAndFeel;
    ProjectManager projectManager;
    // Outlives the controller, which takes its covers away when it goes in map mode.
    SliderLearnOverlays sliderLearnOverlays;
    MidiLearnController midiLearnController;
    std::unique_ptr<CommandRecorder> commandRecorder;
    CustomArea customArea;
    std::unique_ptr<PluginChainEditor> pluginChainEditor;
    std::atomic<int> pendingRequests { 0 };
    std::shared_ptr<juce::OpenGLContext> openGLContext;
    std::atomic<float> playheadPosition { 0.0f };
    std::atomic<float> hostBeatPosition { 0.0f };
    HeaderArea headerArea;
    std::unique_ptr<InfoAndControlArea> infoAndControlArea;
    std::shared_ptr<SettingsPage> settingsPage;
    KavrelAudioProcessor& audioProcessor;
    std::shared_ptr<OpenGLAudioThumbnail> mainThumbnail;
    std::shared_ptr<OpenGLClickWitness> clickWitness;
    std::atomic<int> playbackForward { 1 };
    juce::Array<juce::Colour> groupColours;
    juce::AudioProcessorValueTreeState& valueTreeState;
    // The render list and its lock; the strips register their thumbnails in it.
    OpenGLRenderLoop renderLoop;
    // Every 20 ms, on the window's vblanks while the editor is in one.
    VBlankTicker ticks { [this] { timerCallback(); } };
    // The engine's message-thread tick, taken over on the same vblanks while the editor is open.
    VBlankTicker engineTicks { [this] { audioProcessor.runMessageThreadTick(); } };
    // The strips, their container and the track indexes the window shows as active and selected.
    TrackStripList strips;
    ImageViewport trackViewport;
    std::atomic<int> selectMidiTrackIndex { -1 };
    std::atomic<int> changeTrackIndex { 0 };
    std::atomic<int> changeLayerIndex { -1 };
    std::atomic<int> removeMidiTrackIndex { -1 };
    std::atomic<int> playStateTrackIndex { -1 };
    int loopBecomingActive = -1;
    // The loop each track changed to since the last tick, -1 for none, by track index: the
    // audio thread's report takes no lock and allocates nothing. Tracks past the table are
    // followed by the every-tick refresh of the active strip only.
    static constexpr int loopChangeSlots = 256;
    std::array<std::atomic<int>, loopChangeSlots> loopChanges;
    // Dropped audio files: the highlight, the target and the import (PluginEditorFileDrop.cpp).
    FileDropImport fileDrop { audioProcessor, *this, strips, fileDropWindowState() };
    bool loopDragActive = false;
    juce::OwnedArray<HelpWindow> helpWindows;
    juce::String notice;
    juce::uint32 noticeEndsAt = 0;

private:
    using Step = void (KavrelAudioProcessorEditor::*)();
    struct RequestStep
    {
        int bit;
        Step run;
    };

    FileDropImport::WindowState fileDropWindowState();
    void setUpOpenGLContext();
    void setUpLookAndFeel();
    void createSharedViews();
    void buildWindowTree();
    void registerViews();
    void connectStrips();
    void setupTracks();
    void connectPanels();
    void setupModeControls (ModeControlArea& modes);
    void connectMidiLearn();
    // No track change or removal is pending in the engine or the window.
    bool engineSettled() const;

    void runRequestSteps();
    void letGoOfRemovedLoops (juce::uint32 removalsCounted);
    void runEveryTickSteps();
    // Meters showing silence stop their own timers; this tick wakes them when sound comes, and
    // lets them rest while the window is off screen.
    void restOrWakeMeters();
    void applyPlayHead();
    void createTrackStrip();
    void createMidiTrackStrip();
    void removeMidiTrackStrip();
    void changeTrackStrip();
    void selectMidiTrackStrip();
    void createLoopTile();
    void removeTrackStrip();
    void changeLoopTiles();
    void changeLayer();
    void removeLoopTile();
    void updatePlayState();
    void toggleLayout();
    void updateAudioStripLights();
    void updateMidiStrips();
    void feedInputView();
    void repaintPianoRoll();
    void pollMidiOutputs();
    void followSelectedGroupInEffectsPanel();
    void enableBounceButton();
    TrackComponent* activeStrip() const;
    MidiTrack* selectedMidiTrack() const;

    void syncPlayButton();
    void checkActiveStripState();
    void paintMidiMapOverlays (juce::Graphics& g);
    juce::Colour accent (juce::uint8 alpha) const;
    void selectStripUnder (const juce::MouseEvent& event);
    void selectSliderForLearning (const juce::MouseEvent& event);
    void makeTrackActive (int trackIndex);
    void dragLoopOut (const juce::MouseEvent& event);
    void showPianoRoll (MidiTrack* track);
    void moveLoopHighlight (int step);
    void applyTheme (int themeId);

    static constexpr int timerPeriodMs = 20;
    static constexpr int loopDragThreshold = 8;

    // Removes the shown settings page on a later pass of the message loop.
    void closeSettingsPage();
    void setQuantiseStrength (float strength);
    // Takes the bit from the request word; true when it was set.
    bool takeRequest (int bit);

    TrackArea trackArea;
    juce::SharedResourcePointer<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> recordModeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> snapModeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> fixedLengthAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> quantModeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> groupSelectAttachment;
    int midiOutputPollTicks = 0;
    int lastMidiOutputCount = -1;
    // Mapped "Toggle Layout" presses not yet carried out; two presses before a tick toggle twice.
    std::atomic<int> layoutToggles { 0 };
    // What a tick takes from the engine's input feed for the scrolling input view.
    juce::AudioBuffer<float> inputViewSamples { InputScopeFeed::numChannels, 4096 };
    std::map<int, int> requestFailures;
    // The request steps of a tick, in the order they run.
    static const std::array<RequestStep, 13> requestSteps;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavrelAudioProcessorEditor)
};
