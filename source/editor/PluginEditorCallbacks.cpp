#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"

namespace
{
// One tile on or back from `tile` among `count`, wrapping round at both ends.
int editorNeighbourTile (int tile, int step, int count)
{
    return ((tile + step) % count + count) % count;
}
} // namespace

// Only the two loop buttons act here; what the navigation buttons do to the engine goes through
// their parameter attachments.
void KavrelAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (midiLearnController.mapModeActive || infoAndControlArea == nullptr)
        return;

    auto& navigation = infoAndControlArea->controlArea.buttonControlArea.modeAndNavigationControlArea.navigationControlArea;

    if (button == &navigation.nextLoopButton)
        moveLoopHighlight (1);
    else if (button == &navigation.previousLoopButton)
        moveLoopHighlight (-1);
}

// The highlight starts from the strip's current loop and moves one tile per press; the engine's
// loop change clears it.
void KavrelAudioProcessorEditor::moveLoopHighlight (int step)
{
    auto* strip = activeStrip();

    if (strip == nullptr)
        return;

    auto& tiles = strip->loops;
    const auto count = tiles.size();

    if (juce::isPositiveAndBelow (loopBecomingActive, count))
        tiles[loopBecomingActive]->unHighlightBecomingActive();
    else
        loopBecomingActive = strip->activeLoop;

    if (count > 0)
        loopBecomingActive = editorNeighbourTile (loopBecomingActive, step, count);

    if (juce::isPositiveAndBelow (loopBecomingActive, count))
        tiles[loopBecomingActive]->highlightBecomingActive();
}

void KavrelAudioProcessorEditor::sliderValueChanged (juce::Slider*) {}

void KavrelAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*) {}

void KavrelAudioProcessorEditor::clicked (juce::Button* button)
{
    if (settingsPage == nullptr || audioProcessor.context == nullptr)
        return;

    auto& page = *settingsPage;
    auto& context = *audioProcessor.context;

    if (button == &page.closeButton)
        closeSettingsPage();
    else if (button == &page.loggingButton)
        context.loggingOn = button->getToggleState();
    else if (button == &page.postMixButton)
        context.postMixMonitoring = button->getToggleState();
}

// The page is never removed inside its own button's click; a removal that finds no page, or no
// window any more, does nothing.
void KavrelAudioProcessorEditor::closeSettingsPage()
{
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<KavrelAudioProcessorEditor> (this)]
    {
        if (safeThis == nullptr || safeThis->settingsPage == nullptr)
            return;

        safeThis->removeChildComponent (safeThis->settingsPage.get());
        safeThis->settingsPage.reset();
    });
}

// Values are truncated toward zero. The latency goes to the context only: the parameter "latency"
// replaces it when the audio is prepared again or the parameter changes. A new row count waits
// for the track area's next layout.
void KavrelAudioProcessorEditor::sliderChanged (juce::Slider* slider)
{
    if (settingsPage == nullptr || audioProcessor.context == nullptr)
        return;

    auto& page = *settingsPage;
    auto& context = *audioProcessor.context;
    const auto value = slider->getValue();

    if (slider == &page.maxUndoSlider)
    {
        context.maxUndo = (int) value;
    }
    else if (slider == &page.latencySlider)
    {
        context.latencySamples = (int) (value * (double) context.sampleRate.load() * (double) 0.001f);
    }
    else if (slider == &page.tracksPerRowSlider)
    {
        strips.tracksPerRow = (int) value;
    }
    else if (slider == &page.visibleLayersSlider)
    {
        context.visibleLayers = (int) value;

        if (mainThumbnail != nullptr)
            mainThumbnail->visibleLayers = (int) value;
    }
}

void KavrelAudioProcessorEditor::comboChanged (juce::ComboBox* combo)
{
    if (settingsPage == nullptr)
        return;

    if (combo == &settingsPage->bounceModeCombo)
    {
        if (auto* bounceMode = valueTreeState.getParameter ("bounceMode"))
            bounceMode->setValueNotifyingHost (bounceMode->convertTo0to1 ((float) (combo->getSelectedId() - 1)));
    }
    else if (combo == &settingsPage->themeCombo)
    {
        applyTheme (combo->getSelectedId() - 1);
    }
}

// The OpenGL views read the context's theme for themselves; the main thumbnail's active colours
// are set here.
void KavrelAudioProcessorEditor::applyTheme (int themeId)
{
    if (audioProcessor.context != nullptr)
        audioProcessor.context->themeId = themeId;

    auto* kavrelLook = dynamic_cast<KavrelLookAndFeel*> (&getLookAndFeel());

    if (kavrelLook == nullptr)
        return;

    kavrelLook->applyTheme (static_cast<KavrelThemeId> (themeId));
    sendLookAndFeelChange();

    if (mainThumbnail != nullptr)
        mainThumbnail->activate();

    // The beat flash took its background from the theme it was made in.
    if (clickWitness != nullptr)
        clickWitness->followTheme();

    // The strips' and tiles' thumbnails chose their colours from the theme when they were made.
    for (auto* strip : strips.trackComponents)
    {
        strip->stripThumbnail->activate();

        for (auto* tile : strip->loops)
            tile->loopIndex == strip->activeLoop ? tile->thumbnail->activate() : tile->thumbnail->deactivate();
    }

    repaint();

    if (settingsPage != nullptr)
        settingsPage->repaint();

    for (auto* window : helpWindows)
        window->sendLookAndFeelChange();
}
