/*
 * Hosts the shared waveform view and turns a right click into a quantisation request for the
 * active track. The click checks under the tracks' lock that there is a loop to quantise, then
 * opens a menu and returns. The answer arrives later, so requestQuantisation takes the lock again
 * and checks the track anew before it writes the request fields.
 */
#include "views/ThumbnailArea.h"

#include "engine/PluginProcessor.h"
#include "views/ControlBandEditor.h"
#include "views/DialogLauncher.h"
#include "views/MidiThumbnail.h"
#include "views/OpenGLAudioThumbnail.h"

ThumbnailArea::ThumbnailArea()
{
    setOpaque (true);
    setAlpha (0.0f);
}

ThumbnailArea::~ThumbnailArea()
{
    if (mainThumbnail != nullptr)
        removeChildComponent (mainThumbnail.get());
}

void ThumbnailArea::setMainThumbnail (std::shared_ptr<OpenGLAudioThumbnail> thumbnail)
{
    // The pointer is shared, so dropping it need not delete the old view; it has to be taken out
    // of the area explicitly.
    if (mainThumbnail != nullptr)
        removeChildComponent (mainThumbnail.get());

    mainThumbnail = std::move (thumbnail);

    if (mainThumbnail == nullptr)
        return;

    // Lets clicks on the waveform fall through to this area's mouseDown.
    mainThumbnail->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*mainThumbnail);
    // Adding a child does not resize the area, so the new view gets its bounds here.
    resized();
}

void ThumbnailArea::paint (juce::Graphics& g)
{
    g.setOpacity (0.0f);
}

void ThumbnailArea::resized()
{
    if (mainThumbnail != nullptr)
        mainThumbnail->setBounds (getLocalBounds());
}

juce::PopupMenu ThumbnailArea::buildQuantizeMenu()
{
    juce::PopupMenu grids;
    grids.addItem (quarterItem, "1/4 (Quarter)");
    grids.addItem (sixteenthItem, "1/16 (Sixteenth)");
    grids.addItem (thirtySecondItem, "1/32 (Thirty-second)");

    juce::PopupMenu menu;
    menu.addSubMenu ("Quantize Audio", grids);
    return menu;
}

// gridForItem passes the ids on unchanged, so both menus must number their grids alike.
static_assert (ThumbnailArea::quarterItem == MidiThumbnail::quantizeQuarterItem
               && ThumbnailArea::sixteenthItem == MidiThumbnail::quantizeSixteenthItem
               && ThumbnailArea::thirtySecondItem == MidiThumbnail::quantizeThirtySecondItem);

int ThumbnailArea::gridForItem (int itemId, int samplesPerBeat)
{
    return MidiThumbnail::gridForMenuItem (itemId, samplesPerBeat);
}

void ThumbnailArea::requestQuantisation (KavrelAudioProcessor& processor, Track* track, int itemId, int samplesPerBeat)
{
    const auto grid = gridForItem (itemId, samplesPerBeat);

    // A menu closed without a choice answers 0, which ends here.
    if (grid < 1)
        return;

    const juce::ScopedLock lock (processor.tracks.getLock());

    // The pointer was kept while the menu was open, so it is compared with the active track before
    // it is dereferenced.
    if (processor.activeTrack != track || track == nullptr)
        return;

    // The allocator thread reads the flag first: the values go in before it.
    track->quantizeGrid = grid;
    track->quantizeStrength = 100.0f;
    track->quantizePending.store (true, std::memory_order_release);
}

void ThumbnailArea::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu() || editor == nullptr)
        return;

    auto& processor = editor->getProcessor();
    Track* track = nullptr;

    {
        const juce::ScopedLock lock (processor.tracks.getLock());
        track = processor.activeTrack;

        if (track == nullptr || track->currentLoop == nullptr || track->currentLoop->publishedLength.load() == 0)
            return;
    }

    // Read once at the click: the grid follows this value even if it changes while the menu is
    // open.
    const auto samplesPerBeat = processor.context->samplesPerBeat.load();

    if (samplesPerBeat <= 0)
        return;

    // The answer counts only while this area, and with it the editor, is still there.
    juce::Component::SafePointer<ThumbnailArea> area (this);
    DialogLauncher::showMenu (buildQuantizeMenu(), juce::PopupMenu::Options().withTargetComponent (this),
                              [area, track, samplesPerBeat] (int result)
    {
        if (area != nullptr && area->editor != nullptr)
            requestQuantisation (area->editor->getProcessor(), track, result, samplesPerBeat);
    });
}
