/*
 * Shows one effect chain at a time as a column of slots and turns clicks on them into changes of
 * that chain. A press opens a menu whose result comes back later to handlePluginMenuResult, which
 * loads, bypasses, removes or opens a plug-in; the buttons hold copies of the chain's state and
 * are refreshed after a change. The chain and its busy flag are borrowed from the caller of
 * setTarget or setGroup, and slots stay inert until one is given. Plug-in windows are owned by the
 * chain's slots, while the panel tracks them through pointers that turn null when a window dies.
 */
#include "views/PluginChainEditor.h"

#include "look/KavrelLookAndFeel.h"

#include "core/EffectChain.h"
#include "tracks/TrackGroup.h"
#include "views/DialogLauncher.h"
#include "views/PanelImages.h"

#include <algorithm>

// Holds the windows opened for one slot's plug-in. It is a Component so that the slot's
// editorWindow can own it, although it is not put on screen itself.
class PluginChainEditor::PluginEditorWindow::Set : public juce::Component
{
public:
    PluginEditorWindow* add (std::unique_ptr<PluginEditorWindow> window)
    {
        // The back pointer lets the panel's destructor delete a window through its owner instead
        // of behind the owner's back.
        window->set = this;
        return windows.add (std::move (window));
    }

    // Deletes the window too, since an OwnedArray deletes what it removes.
    void erase (PluginEditorWindow* window) { windows.removeObject (window); }

private:
    juce::OwnedArray<PluginEditorWindow> windows;
};

namespace
{
    // In radians per timer tick: at 0.08 every 30 ms a full turn takes about 79 ticks, or some 2.4
    // seconds.
    constexpr float spinnerStep = 0.08f;
    constexpr int spinnerPeriodMs = 30;

    void showChainPanelWarning (const juce::String& title, const juce::String& message)
    {
        DialogLauncher::showAlert ({ juce::MessageBoxIconType::WarningIcon, title, message });
    }

    // True for a type the menu must not offer for this target. Audio tracks and the master bus
    // refuse instruments and types from a container of several plug-ins; MIDI tracks and groups
    // take both.
    bool leftOutOfTarget (EffectChainTarget target, const juce::PluginDescription& type)
    {
        const auto audioOnly = target == EffectChainTarget::audioTrack || target == EffectChainTarget::master;
        return audioOnly && (type.isInstrument || type.hasSharedContainer);
    }
}

PluginChainEditor::SlotButton::SlotButton (PluginChainEditor& panel, int slotIndex)
    : index (slotIndex), owner (&panel)
{
}

void PluginChainEditor::SlotButton::mouseDown (const juce::MouseEvent&)
{
    // The slots stay visible without a chain, so a press then has to do nothing.
    if (owner->shownChain != nullptr)
        owner->showPluginMenu (index);
}

void PluginChainEditor::SlotButton::mouseDoubleClick (const juce::MouseEvent&)
{
    // This flag dates from the last refresh; openPluginEditor checks the index against the chain
    // itself.
    if (hasPlugin)
        owner->openPluginEditor (index);
}

void PluginChainEditor::SlotButton::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const auto whole = getLocalBounds().toFloat();
    const auto colours = paletteOf (getLookAndFeel());

    if (hasPlugin)
    {
        g.setColour (bypassed ? colours.bypassed : colours.currentTarget);
        g.fillRoundedRectangle (whole, 3.0f);
        const juce::Rectangle<int> textArea (8, 0, getWidth() - 16, getHeight());
        g.setColour (bypassed ? colours.bypassedText : colours.text);
        g.setFont (juce::Font (13.0f));
        g.drawText (pluginName, textArea, juce::Justification::centredLeft, true);

        if (bypassed)
        {
            g.setColour (colours.bypassBadge);
            g.setFont (juce::Font (10.0f));
            g.drawText ("BYP", textArea, juce::Justification::centredRight, true);
        }
    }
    else
    {
        g.setColour (colours.target);
        g.fillRoundedRectangle (whole, 3.0f);
        // Faint, but readable: the performer reads where a plug-in goes.
        g.setColour (KavrelLookAndFeel::readableOn (colours.target.overlaidWith (colours.text.withAlpha (0.6f)), colours.target));
        g.setFont (juce::Font (12.0f));
        // Slots count from 0 inside and from 1 on screen, so index 0 reads "Slot 1".
        g.drawText ("Slot " + juce::String (index + 1) + " - Click to add", getLocalBounds(),
                    juce::Justification::centred, true);
    }

    g.setColour (colours.outline);
    // The half-pixel inset keeps the 1-pixel line inside the component: at a width of 100 it runs
    // from 0.5 to 99.5 and covers 0 to 100, so neither edge is clipped.
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 3.0f, 1.0f);
}

// Derives the whole palette from four colours of the look and feel. Fills are mixed from the panel
// colour, and each text colour is passed through readableOn with the fill it is drawn on, so fills
// have to be computed before the texts that depend on them.
PluginChainEditor::Palette PluginChainEditor::paletteOf (juce::LookAndFeel& lookAndFeel)
{
    const auto panel = lookAndFeel.findColour (juce::TextButton::buttonColourId);
    const auto text = lookAndFeel.findColour (juce::TextButton::textColourOffId);
    const auto accent = lookAndFeel.findColour (juce::TextButton::buttonOnColourId);
    const auto dim = lookAndFeel.findColour (juce::Label::textColourId);

    Palette colours;
    colours.panel = panel;
    // Only 7% of the way to the text colour, so an empty slot stands out slightly from the panel
    // in light and dark themes alike.
    colours.target = panel.interpolatedWith (text, 0.07f);
    colours.currentTarget = panel.interpolatedWith (accent, 0.3f);
    colours.text = KavrelLookAndFeel::readableOn (text, colours.currentTarget, KavrelLookAndFeel::readableSmallTextContrast);
    // 0x26 of 255 is about 15% opacity. The cast picks the 8-bit overload of withAlpha; a plain
    // int would be ambiguous with the float one, which takes 0 to 1.
    colours.outline = text.withAlpha (static_cast<juce::uint8> (0x26));
    colours.bypassed = panel.interpolatedWith (dim, 0.2f);
    colours.bypassedText = KavrelLookAndFeel::readableOn (dim, colours.bypassed);
    colours.bypassBadge = KavrelLookAndFeel::readableOn (juce::Colours::orange, colours.bypassed);
    return colours;
}

PluginChainEditor::PluginEditorWindow::PluginEditorWindow (const juce::String& title, juce::AudioProcessorEditor* editor,
                                                           juce::Colour background)
    : juce::DocumentWindow (title, background,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
{
    // The window takes ownership of the editor and sizes itself to fit it, so the size used for
    // centring below is already the editor's.
    setContentOwned (editor, true);
    setResizable (true, false);
    centreWithSize (getWidth(), getHeight());
}

void PluginChainEditor::PluginEditorWindow::closeButtonPressed()
{
    // The window and its editor live on in the slot's set until the set or the panel goes.
    setVisible (false);
}

PluginChainEditor::PluginChainEditor (PluginHost& pluginHost)
    : host (pluginHost)
{
    spinnerImage = PanelImages::load (PanelImages::spinner);

    // The position in slotButtons equals the button's index, which showPluginMenu relies on to
    // find the button under a menu.
    for (int i = 0; i < maxSlots; ++i)
        addAndMakeVisible (slotButtons.add (std::make_unique<SlotButton> (*this, i)));

    addPluginButton.onClick = [this] { addPluginFile(); };
    addFolderButton.onClick = [this] { addSearchFolder(); };
    scanButton.onClick = [this] { host.startScan(); };
    trackButton.onClick = [this] { selectTarget (EffectChainTarget::audioTrack); };
    groupButton.onClick = [this] { selectTarget (EffectChainTarget::group); };
    masterButton.onClick = [this] { selectTarget (EffectChainTarget::master); };

    for (auto* button : { &trackButton, &groupButton, &masterButton })
    {
        // These buttons get a look of their own, so their colours do not follow the theme by
        // themselves; lookAndFeelChanged and colourTargetButtons set them explicitly.
        button->setLookAndFeel (&targetButtonLook);
        addAndMakeVisible (*button);
    }

    for (auto* button : { &addPluginButton, &addFolderButton, &scanButton })
        addAndMakeVisible (*button);

    titleLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (titleLabel);

    setVisible (false);
    // Paired with removeListener in the destructor; without that the host would call a panel that
    // no longer exists.
    host.addListener (this);
}

PluginChainEditor::~PluginChainEditor()
{
    stopTimer();
    hideEditorWindows();
    host.removeListener (this);

    // The look is a member declared after the buttons and so is destroyed before them; they have
    // to let go of it first.
    for (auto* button : { &trackButton, &groupButton, &masterButton })
        button->setLookAndFeel (nullptr);

    // The panel's windows go with it; the slots keep their plug-ins.
    for (auto& window : editorWindows)
        if (auto* open = window.getComponent(); open != nullptr && open->set != nullptr)
            open->set->erase (open);
}

// Puts another chain on show. The panel keeps the two pointers without owning them, so they must
// stay valid until the next call replaces them. The sample rate, block size and channel count are
// what later plug-ins are prepared with.
void PluginChainEditor::setTarget (EffectChainTarget newTarget, std::vector<PluginSlot>* chain,
                                   std::atomic<bool>* chainBusy, const juce::String& title, double newSampleRate,
                                   int newBlockSize, int newNumChannels)
{
    // Choosing what is already on show must not close the plug-in windows the user has open.
    if (chain == shownChain && newTarget == target)
        return;

    // Done before the switch, so that windows of the old chain do not stay up beside the new one.
    // They are hidden, not deleted.
    hideEditorWindows();
    target = newTarget;
    shownChain = chain;
    shownChainBusy = chainBusy;
    slotLimit = maxSlots;
    numChannels = newNumChannels;
    // Cleared for every target; setGroup fills it in again after its own call to this method.
    group = nullptr;
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    titleLabel.setText (title, juce::dontSendNotification);
    refreshSlotButtons();
    colourTargetButtons();
    repaint();
}

// Shows a group's chain, or with null empties the panel so that the slots no longer react.
void PluginChainEditor::setGroup (TrackGroup* newGroup, double newSampleRate, int newBlockSize)
{
    if (newGroup == nullptr)
    {
        hideEditorWindows();
        target = EffectChainTarget::none;
        shownChain = nullptr;
        shownChainBusy = nullptr;
        group = nullptr;
        titleLabel.setText ("No Target Selected", juce::dontSendNotification);
        refreshSlotButtons();
        repaint();
        return;
    }

    // A group without a bus buffer is taken as stereo.
    const auto channels = newGroup->busBuffer != nullptr ? newGroup->busBuffer->getNumChannels() : 2;
    setTarget (EffectChainTarget::group, &newGroup->pluginChain, &newGroup->chainBusy,
               "Group " + newGroup->name + " Effects", newSampleRate, newBlockSize, channels);
    // Has to follow setTarget, which resets group to null.
    group = newGroup;
}

// Copies the chain's state into the buttons, which do not watch the chain themselves; call it
// after any change to the chain. With two plug-ins loaded, buttons 0 and 1 show them and 2 and 3
// are reset to empty.
void PluginChainEditor::refreshSlotButtons()
{
    for (auto* button : slotButtons)
    {
        const auto i = static_cast<size_t> (button->index);

        if (shownChain != nullptr && i < shownChain->size())
        {
            const auto& slot = (*shownChain)[i];
            button->pluginName = slot.description.name;
            button->bypassed = slot.bypassed.load();
            button->hasPlugin = true;
        }
        else
        {
            button->pluginName = {};
            button->bypassed = false;
            button->hasPlugin = false;
        }

        button->repaint();
    }
}

void PluginChainEditor::colourTargetButtons()
{
    const auto colours = paletteOf (getLookAndFeel());
    const auto colourFor = [&colours] (bool current) { return current ? colours.currentTarget : colours.target; };
    // The one track button stands for audio and MIDI tracks alike.
    trackButton.setColour (juce::TextButton::buttonColourId,
                           colourFor (target == EffectChainTarget::audioTrack || target == EffectChainTarget::midiTrack));
    groupButton.setColour (juce::TextButton::buttonColourId, colourFor (target == EffectChainTarget::group));
    masterButton.setColour (juce::TextButton::buttonColourId, colourFor (target == EffectChainTarget::master));
}

void PluginChainEditor::selectTarget (EffectChainTarget chosen)
{
    // The callback may answer by calling setTarget, so the buttons are coloured after it, by the
    // target then in force rather than by the one clicked.
    if (onTargetSelected)
        onTargetSelected (chosen);

    colourTargetButtons();
}

void PluginChainEditor::hideEditorWindows()
{
    for (auto& window : editorWindows)
        if (window != nullptr)
            window->setVisible (false);
}

// Includes windows the user has closed, since closing hides them; entries whose window was deleted
// are left out.
juce::Array<PluginChainEditor::PluginEditorWindow*> PluginChainEditor::getEditorWindows() const
{
    juce::Array<PluginEditorWindow*> open;

    for (const auto& window : editorWindows)
        if (window != nullptr)
            open.add (window.getComponent());

    return open;
}

// Builds the menu without showing it. Types are grouped into effects and instruments, and the
// commands for a loaded plug-in appear when the slot holds one.
juce::PopupMenu PluginChainEditor::buildPluginMenu (int slotIndex, const juce::Array<juce::PluginDescription>& types) const
{
    juce::PopupMenu menu;

    if (types.isEmpty())
    {
        menu.addItem (noPluginsItem, "No plugins - use Add Plugin or Scan Folders", false);
    }
    else
    {
        juce::PopupMenu effects, instruments;

        for (int k = 0; k < types.size(); ++k)
        {
            const auto& type = types.getReference (k);

            if (leftOutOfTarget (target, type))
                continue;

            auto& submenu = type.isInstrument ? instruments : effects;
            // The id comes from the position in the full list, not in the submenu, so types left
            // out leave gaps. If type 0 is skipped and type 1 is offered, the latter has id 101
            // and still maps back to index 1.
            submenu.addItem (firstTypeItem + k, type.name + " (" + type.pluginFormatName + ")");
        }

        if (effects.getNumItems() > 0)
            menu.addSubMenu ("Effects", effects);

        if (instruments.getNumItems() > 0)
            menu.addSubMenu ("Instruments", instruments);
    }

    if (shownChain != nullptr && static_cast<size_t> (slotIndex) < shownChain->size())
    {
        const auto bypassed = (*shownChain)[static_cast<size_t> (slotIndex)].bypassed.load();
        menu.addSeparator();
        menu.addItem (removeItem, "Remove Plugin");
        menu.addItem (bypassItem, bypassed ? "Enable" : "Bypass");
        menu.addItem (openEditorItem, "Open Editor");
    }

    return menu;
}

// Returns before a choice is made. The callback carries its own copy of the type list, because a
// scan may change the host's list while the menu is open and the ids would then point at other
// types.
void PluginChainEditor::showPluginMenu (int slotIndex)
{
    if (shownChain == nullptr)
        return;

    const auto types = host.knownPlugins.getTypes();
    juce::Component::SafePointer<PluginChainEditor> panel (this);
    juce::PopupMenu::Options options;

    if (slotIndex >= 0 && slotIndex < slotButtons.size())
        options = options.withTargetComponent (slotButtons[slotIndex]);

    DialogLauncher::showMenu (buildPluginMenu (slotIndex, types), options, [panel, slotIndex, types] (int result)
    {
        // The panel may have been deleted while the menu was open.
        if (panel != nullptr)
            panel->handlePluginMenuResult (slotIndex, result, types);
    });
}

// Carries out a menu choice. The types must be the list the menu was built from. A result that
// matches no item, such as 0, changes nothing.
void PluginChainEditor::handlePluginMenuResult (int slotIndex, int result, const juce::Array<juce::PluginDescription>& types)
{
    if (shownChain == nullptr || slotIndex < 0)
        return;

    // Checked again here because the chain can have changed since the menu was built.
    const auto holdsPlugin = static_cast<size_t> (slotIndex) < shownChain->size();

    if (result == openEditorItem)
    {
        openPluginEditor (slotIndex);
    }
    else if (result == bypassItem)
    {
        if (holdsPlugin)
        {
            auto& flag = (*shownChain)[static_cast<size_t> (slotIndex)].bypassed;
            flag.store (! flag.load());
        }

        refreshSlotButtons();
    }
    else if (result == removeItem)
    {
        if (holdsPlugin)
            removePlugin (slotIndex);

        refreshSlotButtons();
    }
    else if (result >= firstTypeItem && result - firstTypeItem < types.size())
    {
        loadPlugin (slotIndex, types.getReference (result - firstTypeItem));
    }
}

// The caller must have checked that a chain is shown and that the slot holds a plug-in.
void PluginChainEditor::removePlugin (int slotIndex)
{
    // The chain retires the plug-in's editor windows before the plug-in itself.
    EffectChain (*shownChain, shownChainBusy).remove (static_cast<size_t> (slotIndex));
}

// Creates and prepares a plug-in, then hands it to the chain. Each failure shows a warning and
// returns with the chain untouched. Needs a shown chain and a slot index of 0 or more, which
// handlePluginMenuResult checks.
void PluginChainEditor::loadPlugin (int slotIndex, const juce::PluginDescription& type)
{
    if (sampleRate <= 0.0 || blockSize < 1)
    {
        showChainPanelWarning ("Audio not ready", "Start playback or set up an audio device, then try again.");
        return;
    }

    // An occupied slot is replaced and an empty one appends, whichever empty slot was clicked:
    // with two plug-ins loaded, choosing for slot index 3 appends a third. Replacing is allowed in
    // a full chain, so the limit is tested for appending alone.
    const auto replacing = static_cast<size_t> (slotIndex) < shownChain->size();

    if (! replacing && static_cast<int> (shownChain->size()) >= slotLimit)
    {
        showChainPanelWarning ("Effect chain is full", "Remove an existing plugin first.");
        return;
    }

    juce::String error;
    auto instance = host.formatManager.createPluginInstance (type, sampleRate, blockSize, error);

    if (instance == nullptr)
    {
        showChainPanelWarning ("Failed to load plugin", type.name + (error.isNotEmpty() ? ": " + error : juce::String()));
        return;
    }

    // The channel layout and rate are set before prepareToPlay, and both before the chain receives
    // the plug-in, so it is ready to process when it arrives there.
    instance->setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);

    PluginSlot slot;
    slot.instance = std::move (instance);
    slot.description = type;
    slot.bypassed.store (false);

    EffectChain chain (*shownChain, shownChainBusy);

    if (replacing)
        chain.replace (static_cast<size_t> (slotIndex), std::move (slot));
    else
        chain.append (std::move (slot));

    refreshSlotButtons();
}

// Opens a new window on the slot's plug-in. An index without a plug-in is ignored, so callers need
// not check.
void PluginChainEditor::openPluginEditor (int slotIndex)
{
    if (shownChain == nullptr || slotIndex < 0 || static_cast<size_t> (slotIndex) >= shownChain->size())
        return;

    auto& slot = (*shownChain)[static_cast<size_t> (slotIndex)];

    if (slot.instance == nullptr)
        return;

    juce::AudioProcessorEditor* editor = slot.instance->hasEditor() ? slot.instance->createEditor() : nullptr;

    // Covers plug-ins without an editor and those whose createEditor returns null. The editor is a
    // raw pointer until the window takes it over below.
    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (*slot.instance);

    // Null both when the slot has no holder yet and when it holds some other component; either way
    // a new set takes its place.
    auto* set = dynamic_cast<PluginEditorWindow::Set*> (slot.editorWindow.get());

    if (set == nullptr)
    {
        slot.editorWindow = std::make_unique<PluginEditorWindow::Set>();
        set = static_cast<PluginEditorWindow::Set*> (slot.editorWindow.get());
    }

    auto* window = set->add (std::make_unique<PluginEditorWindow> (slot.description.name, editor, paletteOf (getLookAndFeel()).panel));
    window->setVisible (true);
    window->setAlwaysOnTop (true);
    // Only a tracking pointer is kept here; the slot's set owns the window.
    editorWindows.add (window);
}

void PluginChainEditor::addPluginFile()
{
    juce::Component::SafePointer<PluginChainEditor> panel (this);
    DialogLauncher::ChooserRequest request;
    request.title = "Select Plugin File";
    request.patterns = "*.vst3;*.component";
    // A VST3 plug-in on Linux is a bundle folder.
    request.chooseDirectories = true;
    request.chooseFiles = true;

    DialogLauncher::chooseFile (request, [panel] (const juce::File& chosen)
    {
        // The chooser answers later, so the panel may be gone by then; an empty or vanished file
        // is ignored.
        if (panel != nullptr && chosen.exists())
            panel->addTypesFromFile (chosen);
    });
}

// Asks the plug-in formats in turn and stops at the first that finds types in the file, adding all
// of those and saving the list. If none does, the list stays as it was.
void PluginChainEditor::addTypesFromFile (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();

    for (auto* format : host.formatManager.getFormats())
    {
        // A known extension is tried with its own format alone; a file with another extension is
        // offered to every format.
        if (extension == ".vst3" && format->getName() != "VST3")
            continue;

        if (extension == ".component" && format->getName() != "AudioUnit")
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, file.getFullPathName());

        if (found.isEmpty())
            continue;

        for (auto* type : found)
            host.knownPlugins.addType (*type);

        host.savePluginList();
        return;
    }
}

void PluginChainEditor::addSearchFolder()
{
    juce::Component::SafePointer<PluginChainEditor> panel (this);
    DialogLauncher::ChooserRequest request;
    request.title = "Select Plugin Directory";
    request.chooseDirectories = true;
    request.chooseFiles = false;

    DialogLauncher::chooseFile (request, [panel] (const juce::File& chosen)
    {
        if (panel != nullptr && chosen.isDirectory())
            panel->host.addCustomPath (chosen.getFullPathName());
    });
}

void PluginChainEditor::pluginScanProgress (const juce::String& message, float progress)
{
    scanMessage = message;
    scanProgress = progress;

    // Progress comes many times in a scan; starting the timer again each time would restart its
    // interval and could hold the spinner still.
    if (! isTimerRunning())
        startTimer (spinnerPeriodMs);

    repaint();
}

void PluginChainEditor::pluginScanFinished()
{
    stopTimer();
    scanMessage.clear();
    scanProgress = 0.0f;
    repaint();
}

void PluginChainEditor::timerCallback()
{
    spinnerAngle += spinnerStep;

    // Taking off one turn keeps the angle small without a visible jump.
    if (spinnerAngle > juce::MathConstants<float>::twoPi)
        spinnerAngle -= juce::MathConstants<float>::twoPi;

    repaint();
}

void PluginChainEditor::paint (juce::Graphics& g)
{
    const auto colours = paletteOf (getLookAndFeel());
    g.fillAll (colours.panel);
    g.setColour (colours.outline);
    g.drawRect (getLocalBounds(), 1);
}

// Colours given to the buttons and the label are fixed values, so a theme change has to set them
// again; the painting methods fetch the palette afresh each time.
void PluginChainEditor::lookAndFeelChanged()
{
    const auto colours = paletteOf (getLookAndFeel());
    titleLabel.setColour (juce::Label::textColourId, colours.text);

    for (auto* button : { &trackButton, &groupButton, &masterButton })
        button->setColour (juce::TextButton::textColourOffId, colours.text);

    colourTargetButtons();
    repaint();
}

// Over the slots and buttons, so that the scan is seen whatever the panel holds.
void PluginChainEditor::paintOverChildren (juce::Graphics& g)
{
    if (host.isScanning())
        paintScanOverlay (g);
}

void PluginChainEditor::paintScanOverlay (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const auto colours = paletteOf (getLookAndFeel());
    g.fillAll (colours.panel.withAlpha (static_cast<juce::uint8> (0xDD)));

    const auto cx = w / 2.0f;
    const auto cy = h / 2.0f - 20.0f;

    if (spinnerImage.isValid())
    {
        // The spinner takes 30% of the width up to 48 pixels: 30 at a width of 100, and 48 from
        // 160 on.
        const auto size = std::min (0.3f * w, 48.0f);
        const auto scale = size / static_cast<float> (spinnerImage.getWidth());
        // The order matters: the image's centre is moved to the origin first, so that it scales
        // and turns about its own middle, and then it is moved into place.
        const auto transform = juce::AffineTransform::translation (-spinnerImage.getWidth() / 2.0f,
                                                                   -spinnerImage.getHeight() / 2.0f)
                                   .scaled (scale)
                                   .rotated (spinnerAngle)
                                   .translated (cx, cy);
        g.drawImageTransformed (spinnerImage, transform);
    }

    // Leaves 8 pixels at each side up to a width of 136, beyond which the bar stays at 120. A
    // progress of 0.5 then fills 60 pixels.
    const auto barWidth = std::min (w - 16.0f, 120.0f);
    g.setColour (findColour (juce::ProgressBar::backgroundColourId));
    g.fillRoundedRectangle (cx - barWidth / 2.0f, cy + 32.0f, barWidth, 4.0f, 2.0f);
    g.setColour (findColour (juce::ProgressBar::foregroundColourId));
    g.fillRoundedRectangle (cx - barWidth / 2.0f, cy + 32.0f, barWidth * scanProgress, 4.0f, 2.0f);

    g.setColour (colours.text);
    g.setFont (juce::Font (11.0f));
    g.drawText (scanMessage, juce::Rectangle<float> (8.0f, cy + 42.0f, w - 16.0f, 16.0f), juce::Justification::centred, true);
}

// Cuts strips off the top: targets, title and commands, then the slots. Each strip is limited to
// the height that is left, so a low panel shrinks its last rows.
void PluginChainEditor::resized()
{
    auto area = getLocalBounds().reduced (4);
    const auto width = area.getWidth();

    auto targets = area.removeFromTop (std::min (area.getHeight(), 22));
    trackButton.setBounds (targets.removeFromLeft (width / 3));
    groupButton.setBounds (targets.removeFromLeft (width / 3));
    // The last button of a row takes the rest, including pixels lost to integer division.
    masterButton.setBounds (targets);
    area.removeFromTop (std::min (2, area.getHeight()));

    auto commands = area.removeFromTop (std::min (24, area.getHeight()));
    titleLabel.setBounds (commands.removeFromLeft (width / 2));
    const auto third = commands.getWidth() / 3;
    addPluginButton.setBounds (commands.removeFromLeft (third));
    addFolderButton.setBounds (commands.removeFromLeft (third));
    scanButton.setBounds (commands);
    area.removeFromTop (std::min (4, area.getHeight()));

    // A panel 200 high leaves 192 inside the border and 140 after the strips and gaps, so rows are
    // 35 high; taller panels stop at 36.
    const auto rowHeight = std::min ({ area.getHeight() / slotButtons.size(), 36 });

    for (auto* button : slotButtons)
    {
        auto row = area.removeFromTop (std::min (rowHeight, area.getHeight()));
        button->setBounds (row.reduced (0, 1));
    }
}
