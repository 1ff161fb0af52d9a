/*
 * Builds the looper's window, joins its panels to the engine and takes the connections apart
 * again. The constructor works in stages: the OpenGL context, the look and feel and the shared
 * views come first because later steps hand them to the panels; the component tree, the ticks, the
 * observer registration and the callbacks follow, and the context is attached near the end. The
 * destructor stops the ticks and cuts the engine off before it detaches the context. The remaining
 * methods choose the chain shown in the effects panel and pass on quantise strength and keyboard
 * focus.
 */
#include "editor/PluginEditor.h"

#include "editor/SettingsPage.h"
#include "engine/PluginProcessor.h"
#include "views/ControlBandWiring.h"

namespace
{
    // Ten opaque ARGB colours, which connectPanels appends to groupColours in this order.
    const juce::Colour editorGroupColours[] {
        juce::Colour (0xff00ffff), juce::Colour (0xffff7f50), juce::Colour (0xffdc143c), juce::Colour (0xfffffacd),
        juce::Colour (0xff00ced1), juce::Colour (0xffff00ff), juce::Colour (0xffffa500), juce::Colour (0xffe9967a),
        juce::Colour (0xffee82ee), juce::Colour (0xff6495ed),
    };
}

// Members are initialised in the order the class declares them. projectManager and
// midiLearnController come before audioProcessor and valueTreeState, so they are given the
// parameters owner and state rather than members that are not bound yet. strips is handed
// renderLoop, which must therefore stay declared ahead of it.
KavrelAudioProcessorEditor::KavrelAudioProcessorEditor (KavrelAudioProcessor& owner,
                                                        juce::AudioProcessorValueTreeState& state)
    : juce::AudioProcessorEditor (owner),
      projectManager (&owner, this),
      midiLearnController (owner, state, *this),
      audioProcessor (owner),
      valueTreeState (state),
      strips (owner, renderLoop)
{
    // -1 means that no change is waiting. The slots are filled before the observer is registered,
    // as a loop change reported earlier would be overwritten here.
    for (auto& slot : loopChanges)
        slot.store (-1);

    setUpOpenGLContext();
    setUpLookAndFeel();
    createSharedViews();
    infoAndControlArea = std::make_unique<InfoAndControlArea>();
    commandRecorder = std::make_unique<CommandRecorder> (valueTreeState, &juce::Time::getMillisecondCounterHiRes,
                                                         [this] { return engineSettled(); });
    pluginChainEditor = std::make_unique<PluginChainEditor> (audioProcessor.pluginHost);

    buildWindowTree();
    registerViews();

    headerArea.editor = this;
    addKeyListener (headerArea.commandManager->getKeyMappings());
    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumSize, maximumSize);
    onProjectNameChanged (projectManager.projectName);
    ticks.start (timerPeriodMs);
    ticks.follow (this);
    engineTicks.start (KavrelAudioProcessor::messageThreadTickMs);
    engineTicks.follow (this);
    // From here engineTicks runs the engine's message-thread tick; the destructor hands it back.
    audioProcessor.takeOverMessageThreadTick (true);
    // From this store on the engine may call the Observer methods from any thread, even though the
    // strips are not set up yet. That works because those calls only store values and set request
    // bits.
    audioProcessor.context->observer.store (this);

    // The strip callbacks have to be in place before setupTracks, which activates a track and so
    // fills the readouts through them.
    connectStrips();
    setupTracks();
    connectPanels();
    connectMidiLearn();
    pluginChainEditor->onTargetSelected = [this] (EffectChainTarget target) { showEffectChain (target); };

    // setSize calls resized() at once, so the panels must exist by now. 1300 by 800 lies within
    // the limits set above, whose minimum is 1160 by 720.
    setSize (1300, 800);
    markActiveTrackForRefresh (true);
    // Panels built before they joined the window take its theme's colours now.
    sendLookAndFeelChange();
    repaint();

    setWantsKeyboardFocus (true);
    renderLoop.updatePlacements();
    // Once attached, the context can call this window's renderer from its own render thread, so
    // the views are registered and their placements updated beforehand.
    openGLContext->attachTo (*this);
    renderLoop.startFramesOnChange (*openGLContext, *this);
}

KavrelAudioProcessorEditor::~KavrelAudioProcessorEditor()
{
    // The ticks stop first, so that none of them runs on a window that is half taken apart.
    // engineTicks also has to stop before the engine takes its tick back, or both could drive it.
    ticks.stop();
    engineTicks.stop();
    audioProcessor.takeOverMessageThreadTick (false);

    if (headerArea.commandManager != nullptr)
        removeKeyListener (headerArea.commandManager->getKeyMappings());

    if (commandRecorder != nullptr)
        commandRecorder->stopPlayback();

    midiLearnController.detachAttachments();
    recordModeAttachment.reset();
    snapModeAttachment.reset();
    fixedLengthAttachment.reset();
    quantModeAttachment.reset();
    groupSelectAttachment.reset();
    // These are static members of CustomButton and outlive the window, so they are cleared rather
    // than left with a handler or button that belongs to it.
    CustomButton::midiLearnClickHandler = nullptr;
    CustomButton::midiLearnHighlightedButton = nullptr;

    // The pointer is cleared before the wait below. The other way round, a new call could start
    // after the wait and reach a destroyed window.
    audioProcessor.context->observer.store (nullptr);
    audioProcessor.editorOpen.exchange (false);
    // A notification that read the observer before it was cleared only stores values here;
    // wait until every such call has returned.
    audioProcessor.context->waitForObserverCalls();

    // The look and feel is a member and is destroyed before the component base class, so the
    // editor has to let go of it here.
    setLookAndFeel (nullptr);
    renderLoop.stopFramesOnChange();
    openGLContext->setContinuousRepainting (false);
    // detach ends the rendering for this component, so the views can be destroyed afterwards
    // without a frame still using them.
    openGLContext->detach();
    // No frame is drawn any more and no tick runs: the loops removed so far may go.
    audioProcessor.context->renderPasses.windowLetGoOfLoopsUpTo (audioProcessor.context->renderPasses.loopRemovalsSoFar());
}

//==============================================================================
void KavrelAudioProcessorEditor::setUpOpenGLContext()
{
    openGLContext = std::make_shared<juce::OpenGLContext>();
    // Frames are drawn when something on screen changes, not continuously (the render loop asks).
    openGLContext->setContinuousRepainting (false);
    // An opaque component promises to fill its whole area, which spares JUCE from painting what
    // lies behind it.
    setOpaque (true);
    // JUCE expects the version and the renderer to be set while the context is still unattached;
    // the constructor attaches it much later.
    openGLContext->setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    openGLContext->setRenderer (this);
}

void KavrelAudioProcessorEditor::setUpLookAndFeel()
{
    lookAndFeel = std::make_unique<KavrelLookAndFeel>();
    lookAndFeel->setDefaultSansSerifTypefaceName ("Bahnschrift");
    // The look and feel is made anew with each window, while the theme id is kept in the engine's
    // context, so a reopened window comes up in the theme in use.
    lookAndFeel->applyTheme (static_cast<KavrelThemeId> (audioProcessor.context->themeId.load()));
    setLookAndFeel (lookAndFeel.get());
}

// The large waveform and the beat flash, which the render loop draws with the shared context.
void KavrelAudioProcessorEditor::createSharedViews()
{
    mainThumbnail = std::make_shared<OpenGLAudioThumbnail> (playheadPosition, false);
    mainThumbnail->openGLContext = openGLContext;
    mainThumbnail->setLookAndFeel (lookAndFeel.get());
    mainThumbnail->mode = OpenGLAudioThumbnail::layered;
    mainThumbnail->setName ("main");
    mainThumbnail->setContext (audioProcessor.context);
    // Its panel takes the theme's colours, the light ones too.
    mainThumbnail->activate();
    mainThumbnail->visibleLayers = audioProcessor.context->visibleLayers.load();

    clickWitness = std::make_shared<OpenGLClickWitness> (hostBeatPosition);
    clickWitness->setName ("clickWitness");
    clickWitness->shaderName = "circle";
    clickWitness->setContext (audioProcessor.context);
    clickWitness->openGLContext = openGLContext;
    clickWitness->setLookAndFeel (lookAndFeel.get());
}

// The whole window, top to bottom; where a panel shows controls that another one holds, it
// adopts them here, once. The info panel and the group and global panels have no size of
// their own: they keep owning their controls and handling their events.
void KavrelAudioProcessorEditor::buildWindowTree()
{
    auto& band = *infoAndControlArea;
    auto& controls = band.controlArea;
    auto& buttons = controls.buttonControlArea;

    addAndMakeVisible (headerArea);
    headerArea.showGlobalControls (buttons.globalControlArea);

    addAndMakeVisible (band);
    controls.thumbnailAndGroupArea.thumbnailArea.setMainThumbnail (mainThumbnail);
    buttons.adoptBeatFlash (*clickWitness);
    buttons.adoptMetronomeButton (band.infoArea.clickButton);
    buttons.adoptGroupControls (controls.groupControlArea);
    buttons.adoptCommandsPanel (customArea);

    addAndMakeVisible (trackArea);
    addAndMakeVisible (trackViewport);
    // Hidden until the Effects Panel command shows it.
    addChildComponent (*pluginChainEditor);
}

// The render loop draws these first, in this order; the strips' views follow.
void KavrelAudioProcessorEditor::registerViews()
{
    renderLoop.setContext (audioProcessor.context);
    renderLoop.addReference (*mainThumbnail);
    renderLoop.addReference (*clickWitness);
    renderLoop.addReference (*infoAndControlArea->controlArea.buttonControlArea.inOutControlArea.inputMeter.audioMeter);
    renderLoop.addReference (*headerArea.outputMeter.audioMeter);
}

// What the panels call back through, read from and draw with.
void KavrelAudioProcessorEditor::connectPanels()
{
    auto& band = *infoAndControlArea;
    auto& controls = band.controlArea;
    auto& buttons = controls.buttonControlArea;
    auto& large = controls.thumbnailAndGroupArea;

    band.infoArea.clickWitness = clickWitness;
    band.infoArea.openGLContext = openGLContext;
    large.thumbnailArea.editor = this;
    large.sizeInputView (audioProcessor.context->blockSize.load(), audioProcessor.context->currentBlockSize.load());
    large.midiThumbnail.playheadPosition = &playheadPosition;
    large.midiThumbnail.parameters = &valueTreeState;

    auto& levels = buttons.inOutControlArea;
    levels.editor = this;
    levels.inputMeter.setMeterSource (&audioProcessor.inputMeter);
    levels.inputMeter.setOpenGLContext (openGLContext);
    headerArea.outputMeter.setMeterSource (&audioProcessor.outputMeter);
    headerArea.outputMeter.setOpenGLContext (openGLContext);
    // Both meters take their panel colours from the engine's theme, as the other views do.
    levels.inputMeter.audioMeter->setContext (audioProcessor.context);
    headerArea.outputMeter.audioMeter->setContext (audioProcessor.context);

    customArea.editor = this;
    customArea.recorder = commandRecorder.get();
    buttons.globalControlArea.editor = this;

    auto& modes = buttons.modeAndNavigationControlArea.modeControlArea;
    using ComboAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    // An attachment sets its box from the parameter as soon as it is made, so the box must already
    // hold its items. The destructor resets these attachments explicitly.
    recordModeAttachment = std::make_unique<ComboAttachment> (valueTreeState, "mode", modes.recordModeBox);
    snapModeAttachment = std::make_unique<ComboAttachment> (valueTreeState, "snap", modes.snapModeBox);
    fixedLengthAttachment = std::make_unique<ComboAttachment> (valueTreeState, "fixed", modes.fixedLengthBox);
    quantModeAttachment = std::make_unique<ComboAttachment> (valueTreeState, "quantMode", modes.quantizationBox);
    setupModeControls (modes);

    auto& groups = controls.groupControlArea;
    groups.editor = this;
    groupColours.addArray (editorGroupColours, juce::numElementsInArray (editorGroupColours));
    strips.groupColours = groupColours;
    groupSelectAttachment = ControlBandWiring::connectGroupControls (groups, audioProcessor);

    buttons.transportControlArea.editor = this;
    auto& navigation = buttons.modeAndNavigationControlArea.navigationControlArea;

    // Clicks on these four arrive in buttonClicked of this window.
    for (auto* button : { &navigation.nextLoopButton, &navigation.previousLoopButton, &navigation.nextTrackButton,
                          &navigation.previousTrackButton })
        button->addListener (this);
}

void KavrelAudioProcessorEditor::connectStrips()
{
    strips.openGLContext = openGLContext;
    strips.stripMouseListener = this;
    strips.trackViewport = &trackViewport;
    renderLoop.trackViewport = &trackViewport;
    // True while a track or loop removal waits for the tick. The mask is 0x20 | 0x100 = 0x120:
    // pending bits 0x140 (create and remove a loop) give 0x100, so true, while 0x40 alone gives 0.
    renderLoop.removalPending = [this] { return (pendingRequests.load() & (RemoveTrack | RemoveLoop)) != 0; };

    auto& band = *infoAndControlArea;
    auto& navigation = band.controlArea.buttonControlArea.modeAndNavigationControlArea.navigationControlArea;

    // showEffectChain hands the effects panel addresses inside a track. Before the owner of a
    // chain is deleted, the panel is therefore switched to a null group, while the old addresses
    // are still valid.
    strips.onBeforeChainOwnerDeleted = [this]
    {
        if (pluginChainEditor != nullptr)
            pluginChainEditor->setGroup (nullptr, audioProcessor.context->sampleRate.load(),
                                         audioProcessor.context->blockSize.load());
    };
    strips.onPianoRollTrackChanged = [this] (MidiTrack* track) { showPianoRoll (track); };
    // band and navigation are themselves references, so capturing them by reference reaches the
    // panels and not locals of this method. The panels belong to infoAndControlArea, which is
    // declared before strips and so is destroyed after it.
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
    // The false leaves ownership of the container with strips; the viewport must not delete it.
    trackViewport.setViewedComponent (&strips.stripContainer, false);
    trackViewport.setScrollBarsShown (true, false, false, false);
    trackViewport.setScrollBarThickness (20);
    // Puts the vertical bar, the only one shown, on the left side.
    trackViewport.setScrollBarPosition (false, true);
    strips.createStripsForExistingTracks();

    // The index is copied out under the track list's lock, which is released before any strip is
    // touched. -1 stands for no active track.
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
    // setValueNotifyingHost takes a value from 0 to 1, so the strength is first converted from the
    // parameter's own range. If no parameter has this id, nothing happens.
    if (auto* parameter = valueTreeState.getParameter ("midiQuantStrength"))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (strength));
}

void KavrelAudioProcessorEditor::connectMidiLearn()
{
    midiLearnController.setControls (ControlBandWiring::collectLearnableControls (*infoAndControlArea,
                                                                                  &headerArea.volumeSlider),
                                     ControlBandWiring::windowHooks (sliderLearnOverlays));
    // The destructor undoes this with detachAttachments.
    midiLearnController.reattachAttachments();
    commitLearnedMapping = [this] { midiLearnController.commitCapturedMapping(); };
}

void KavrelAudioProcessorEditor::showEffectChain (EffectChainTarget target)
{
    if (pluginChainEditor == nullptr)
        return;

    const auto& context = *audioProcessor.context;
    const auto sampleRate = static_cast<double> (context.sampleRate.load());
    const auto blockSize = context.blockSize.load();
    // At least two channels: an output count of 0 or 1 gives 2, and 6 stays 6.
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

    // Any target other than group or master ends up here, and the selection decides rather than
    // the argument: a selected MIDI track wins even when audioTrack was asked for, and the active
    // audio track is used only without one.
    if (auto* midiTrack = selectedMidiTrack())
    {
        // Track numbers in the titles start at 1, so index 0 reads "MIDI Track 1 Effects".
        pluginChainEditor->setTarget (EffectChainTarget::midiTrack, &midiTrack->effectChain, &midiTrack->chainBusy,
                                      "MIDI Track " + juce::String (audioProcessor.selectedMidiTrack.load() + 1) + " Effects",
                                      sampleRate, blockSize, channels);
        return;
    }

    // With no active audio track either, the panel keeps the target it had.
    if (auto* track = audioProcessor.publishedActiveTrack.load())
        pluginChainEditor->setTarget (EffectChainTarget::audioTrack, &track->effectChain, &track->chainBusy,
                                      "Track " + juce::String ((int) track->index + 1) + " Effects", sampleRate,
                                      blockSize, channels);
}

// Returns null when the index fits no track: with three tracks 0 to 2 are valid, while -1 and 3
// give null. The lock makes the size check and the lookup one step, but it ends on return and does
// not keep the track alive for the caller.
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
    // This is also called when the editor is taken out of its parent, and JUCE allows focus to be
    // grabbed only by a component that is showing.
    if (isShowing())
        grabKeyboardFocus();
}
