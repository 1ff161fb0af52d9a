#include "editor/PluginEditor.h"

#include "editor/CommandIds.h"
#include "editor/SettingsPage.h"
#include "engine/PluginProcessor.h"
#include "views/ControlBandWiring.h"

namespace
{
    const juce::Colour editorGroupColours[] {
        juce::Colour (0xff00ffff), juce::Colour (0xffff7f50), juce::Colour (0xffdc143c), juce::Colour (0xfffffacd),
        juce::Colour (0xff00ced1), juce::Colour (0xffff00ff), juce::Colour (0xffffa500), juce::Colour (0xffe9967a),
        juce::Colour (0xffee82ee), juce::Colour (0xff6495ed),
    };
}

KavrelAudioProcessorEditor::KavrelAudioProcessorEditor (KavrelAudioProcessor& owner,
                                                        juce::AudioProcessorValueTreeState& state)
    : juce::AudioProcessorEditor (owner),
      projectManager (&owner, this),
      midiLearnController (owner, state, *this),
      audioProcessor (owner),
      valueTreeState (state),
      strips (owner, renderLoop)
{
    openGLContext = std::make_shared<juce::OpenGLContext>();
    // Frames are drawn when something on screen changes, not continuously (the render loop asks).
    openGLContext->setContinuousRepainting (false);
    setOpaque (true);
    openGLContext->setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    openGLContext->setRenderer (this);

    lookAndFeel = std::make_unique<KavrelLookAndFeel>();
    lookAndFeel->setDefaultSansSerifTypefaceName ("Bahnschrift");
    lookAndFeel->applyTheme (static_cast<KavrelThemeId> (audioProcessor.context->themeId.load()));
    setLookAndFeel (lookAndFeel.get());

    mainThumbnail = std::make_shared<OpenGLAudioThumbnail> (playheadPosition, false);
    mainThumbnail->openGLContext = openGLContext;
    mainThumbnail->setLookAndFeel (lookAndFeel.get());
    mainThumbnail->mode = OpenGLAudioThumbnail::layered;
    mainThumbnail->setName ("main");
    mainThumbnail->setContext (audioProcessor.context);
    // Its panel takes the theme's colours, the light ones too.
    mainThumbnail->activate();
    mainThumbnail->visibleLayers = audioProcessor.context->visibleLayers.load();

    buildInfoAndControlArea();

    clickWitness = std::make_shared<OpenGLClickWitness> (hostBeatPosition);
    clickWitness->setName ("clickWitness");
    clickWitness->shaderName = "circle";
    clickWitness->setContext (audioProcessor.context);
    infoAndControlArea->infoArea.clickWitness = clickWitness;

    renderLoop.setContext (audioProcessor.context);
    renderLoop.addReference (*mainThumbnail);
    renderLoop.addReference (*clickWitness);
    setupThumbnailArea();

    auto& levels = infoAndControlArea->controlArea.buttonControlArea.inOutControlArea;
    renderLoop.addReference (*levels.inputMeter.audioMeter);
    renderLoop.addReference (*headerArea.outputMeter.audioMeter);

    headerArea.editor = this;
    addKeyListener (headerArea.commandManager->getKeyMappings());
    addAndMakeVisible (headerArea);
    addAndMakeVisible (*infoAndControlArea);

    infoAndControlArea->infoArea.openGLContext = openGLContext;
    clickWitness->openGLContext = openGLContext;
    clickWitness->setLookAndFeel (&infoAndControlArea->infoArea.getLookAndFeel());
    infoAndControlArea->infoArea.addAndMakeVisible (*clickWitness);

    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumSize, maximumSize);
    onProjectNameChanged (projectManager.projectName);
    startTimer (timerPeriodMs);
    audioProcessor.context->observer.store (this);

    connectStrips();
    setupTracks();

    levels.editor = this;
    levels.inputMeter.setMeterSource (&audioProcessor.inputMeter);
    levels.inputMeter.setOpenGLContext (openGLContext);
    // Both meters take their panel colours from the engine's theme, as the other views do.
    levels.inputMeter.audioMeter->setContext (audioProcessor.context);

    auto& buttons = infoAndControlArea->controlArea.buttonControlArea;
    commandRecorder = std::make_unique<CommandRecorder> (valueTreeState, &juce::Time::getMillisecondCounterHiRes,
                                                         [this] { return engineSettled(); });
    customArea.editor = this;
    customArea.recorder = commandRecorder.get();
    buttons.adoptCommandsPanel (customArea);

    headerArea.outputMeter.setMeterSource (&audioProcessor.outputMeter);
    headerArea.outputMeter.setOpenGLContext (openGLContext);
    headerArea.outputMeter.audioMeter->setContext (audioProcessor.context);

    buttons.globalControlArea.editor = this;

    auto& modes = buttons.modeAndNavigationControlArea.modeControlArea;
    using ComboAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    recordModeAttachment = std::make_unique<ComboAttachment> (valueTreeState, "mode", modes.recordModeBox);
    snapModeAttachment = std::make_unique<ComboAttachment> (valueTreeState, "snap", modes.snapModeBox);
    fixedLengthAttachment = std::make_unique<ComboAttachment> (valueTreeState, "fixed", modes.fixedLengthBox);
    quantModeAttachment = std::make_unique<ComboAttachment> (valueTreeState, "quantMode", modes.quantizationBox);
    setupModeControls (modes);

    auto& groups = infoAndControlArea->controlArea.groupControlArea;
    groups.editor = this;
    groupColours.addArray (editorGroupColours, juce::numElementsInArray (editorGroupColours));
    strips.groupColours = groupColours;
    groupSelectAttachment = ControlBandWiring::connectGroupControls (groups, audioProcessor);

    buttons.transportControlArea.editor = this;
    auto& navigation = buttons.modeAndNavigationControlArea.navigationControlArea;
    navigation.nextLoopButton.addListener (this);
    navigation.previousLoopButton.addListener (this);
    navigation.nextTrackButton.addListener (this);
    navigation.previousTrackButton.addListener (this);
    connectMidiLearn();

    moveControlsIntoPlace();
    setupEffectsPanel();

    setSize (1300, 800);
    markActiveTrackForRefresh (true);
    // Panels built before they joined the window take its theme's colours now.
    sendLookAndFeelChange();
    repaint();

    setWantsKeyboardFocus (true);
    renderLoop.updatePlacements();
    openGLContext->attachTo (*this);
    renderLoop.startFramesOnChange (*openGLContext, *this);
}

KavrelAudioProcessorEditor::~KavrelAudioProcessorEditor()
{
    stopTimer();

    if (headerArea.commandManager != nullptr)
        removeKeyListener (headerArea.commandManager->getKeyMappings());

    if (commandRecorder != nullptr)
        commandRecorder->stopPlayback();

    audioProcessor.midiMappingPlayer.onWindowAction = nullptr;
    midiLearnController.detachAttachments();
    recordModeAttachment.reset();
    snapModeAttachment.reset();
    fixedLengthAttachment.reset();
    quantModeAttachment.reset();
    groupSelectAttachment.reset();
    CustomButton::midiLearnClickHandler = nullptr;
    CustomButton::midiLearnHighlightedButton = nullptr;

    audioProcessor.context->observer.store (nullptr);
    audioProcessor.editorOpen.exchange (false);
    // A notification that read the observer before it was cleared only stores values here;
    // wait until every such call has returned.
    audioProcessor.context->waitForObserverCalls();
    juce::Thread::sleep (notificationGraceMs);

    setLookAndFeel (nullptr);
    renderLoop.stopFramesOnChange();
    openGLContext->setContinuousRepainting (false);
    openGLContext->detach();
}

//==============================================================================
void KavrelAudioProcessorEditor::buildInfoAndControlArea()
{
    infoAndControlArea = std::make_unique<InfoAndControlArea>();
}

void KavrelAudioProcessorEditor::setupThumbnailArea()
{
    auto& large = infoAndControlArea->controlArea.thumbnailAndGroupArea;
    large.thumbnailArea.editor = this;
    large.sizeInputView (audioProcessor.context->blockSize.load(), audioProcessor.context->currentBlockSize.load());
    large.thumbnailArea.setMainThumbnail (mainThumbnail);
    large.midiThumbnail.playheadPosition = &playheadPosition;
    large.midiThumbnail.parameters = &valueTreeState;
}

void KavrelAudioProcessorEditor::connectStrips()
{
    strips.openGLContext = openGLContext;
    strips.stripMouseListener = this;
    strips.trackViewport = &trackViewport;
    renderLoop.trackViewport = &trackViewport;
    renderLoop.removalPending = [this] { return (pendingRequests.load() & (RemoveTrack | RemoveLoop)) != 0; };

    auto& band = *infoAndControlArea;
    auto& navigation = band.controlArea.buttonControlArea.modeAndNavigationControlArea.navigationControlArea;

    strips.onBeforeChainOwnerDeleted = [this]
    {
        if (pluginChainEditor != nullptr)
            pluginChainEditor->setGroup (nullptr, audioProcessor.context->sampleRate.load(),
                                         audioProcessor.context->blockSize.load());
    };
    strips.onPianoRollTrackChanged = [this] (MidiTrack* track) { showPianoRoll (track); };
    strips.onTrackReadoutChanged = [&band, &navigation] (const juce::String& text)
    {
        band.infoArea.trackLabel.setText (text, juce::dontSendNotification);
        band.infoArea.trackLabel.repaint();
        navigation.trackReadout.setText (text, juce::dontSendNotification);
    };
    strips.onLoopReadoutChanged = [&band, &navigation] (const juce::String& text)
    {
        band.infoArea.loopLabel.setText (text, juce::dontSendNotification);
        band.infoArea.loopLabel.repaint();
        navigation.loopReadout.setText (text, juce::dontSendNotification);
    };
    strips.onGroupSelectorReset = [this] { onGroupComboReset(); };
    strips.onLoopViewCleared = [this] { updateLoopVisualiser(); };
    strips.onProjectChanged = [this] { markProjectChanged(); };
}

void KavrelAudioProcessorEditor::setupTracks()
{
    addAndMakeVisible (trackArea);
    trackViewport.setViewedComponent (&strips.stripContainer, false);
    trackViewport.setScrollBarsShown (true, false, false, false);
    trackViewport.setScrollBarThickness (20);
    trackViewport.setScrollBarPosition (false, true);
    addAndMakeVisible (trackViewport);
    strips.createStripsForExistingTracks();

    const auto activeIndex = [this] {
        const juce::ScopedLock lock (audioProcessor.tracks.getLock());
        return audioProcessor.activeTrack != nullptr ? (int) audioProcessor.activeTrack->index : -1;
    }();

    // Marks the strip and shows its track and loop in the readouts, which start at 1.
    if (strips.trackComponents[activeIndex] != nullptr)
        strips.doChangeTrack (activeIndex);
}

void KavrelAudioProcessorEditor::setupModeControls (ModeControlArea& modes)
{
    modes.onQuantizeStrengthChanged = [this] (float strength) { setQuantiseStrength (strength); };
    modes.quantizationBox.setTooltip ("Post-recording quantization. Right-click for strength.");
}

void KavrelAudioProcessorEditor::setQuantiseStrength (float strength)
{
    if (auto* parameter = valueTreeState.getParameter ("midiQuantStrength"))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (strength));
}

void KavrelAudioProcessorEditor::connectMidiLearn()
{
    midiLearnController.setControls (ControlBandWiring::collectLearnableControls (*infoAndControlArea,
                                                                                  &headerArea.volumeSlider),
                                     ControlBandWiring::customButtonHooks());
    midiLearnController.reattachAttachments();
    commitLearnedMapping = [this] { midiLearnController.commitCapturedMapping(); };

    // A mapped "Toggle Layout" runs as its command does.
    audioProcessor.midiMappingPlayer.onWindowAction = [this] (std::uint16_t action)
    {
        if (action == toggleLayoutAction)
            headerArea.commandManager->invokeDirectly (CommandIds::toggleLayout, false);
    };
}

void KavrelAudioProcessorEditor::moveControlsIntoPlace()
{
    auto& global = infoAndControlArea->controlArea.buttonControlArea.globalControlArea;
    headerArea.globalControls = &global;

    for (auto* button : { &global.pauseAllButton, &global.startAllButton, &global.stopAllButton,
                          &global.muteAllButton, &global.clearAllButton })
        headerArea.addAndMakeVisible (*button);

    headerArea.resized();
    ControlBandWiring::moveControlsIntoStrip (*infoAndControlArea);
}

void KavrelAudioProcessorEditor::setupEffectsPanel()
{
    pluginChainEditor = std::make_unique<PluginChainEditor> (audioProcessor.pluginHost);
    pluginChainEditor->onTargetSelected = [this] (EffectChainTarget target) { showEffectChain (target); };
    addChildComponent (*pluginChainEditor);
}

void KavrelAudioProcessorEditor::showEffectChain (EffectChainTarget target)
{
    if (pluginChainEditor == nullptr)
        return;

    const auto& context = *audioProcessor.context;
    const auto sampleRate = static_cast<double> (context.sampleRate.load());
    const auto blockSize = context.blockSize.load();
    const auto channels = juce::jmax (2, context.numOutputChannels.load());

    if (target == EffectChainTarget::group)
    {
        pluginChainEditor->setGroup (audioProcessor.selectedGroup, sampleRate, blockSize);
        return;
    }

    if (target == EffectChainTarget::master)
    {
        pluginChainEditor->setTarget (EffectChainTarget::master, &audioProcessor.masterChain,
                                      &audioProcessor.masterChainBusy, "Master Effects", sampleRate, blockSize, channels);
        return;
    }

    if (auto* midiTrack = selectedMidiTrack())
    {
        pluginChainEditor->setTarget (EffectChainTarget::midiTrack, &midiTrack->effectChain, &midiTrack->chainBusy,
                                      "MIDI Track " + juce::String (audioProcessor.selectedMidiTrack.load() + 1) + " Effects",
                                      sampleRate, blockSize, channels);
        return;
    }

    if (auto* track = audioProcessor.activeTrack)
        pluginChainEditor->setTarget (EffectChainTarget::audioTrack, &track->effectChain, &track->chainBusy,
                                      "Track " + juce::String ((int) track->index + 1) + " Effects", sampleRate,
                                      blockSize, channels);
}

MidiTrack* KavrelAudioProcessorEditor::selectedMidiTrack() const
{
    const auto index = audioProcessor.selectedMidiTrack.load();
    const juce::ScopedLock lock (audioProcessor.midiTracks.getLock());
    return juce::isPositiveAndBelow (index, audioProcessor.midiTracks.size()) ? audioProcessor.midiTracks[index] : nullptr;
}

TrackComponent* KavrelAudioProcessorEditor::activeStrip() const
{
    return strips.trackComponents[strips.activeTrackIndex];
}

// The standalone frame gives the window no focus of its own: the editor takes it, so that the
// command keys reach its key listener.
void KavrelAudioProcessorEditor::parentHierarchyChanged()
{
    if (isShowing())
        grabKeyboardFocus();
}
