/*
 * Lays the window out and paints it, and uses each paint to bring the readouts up to date with
 * what the engine has published. resized splits the height between header, controls and tracks
 * before the strips and the OpenGL placements are worked out. paint fills the background,
 * refreshes the labels, and outside map mode compares the Play button and the active strip with
 * their tracks. paintOverChildren then draws the overlays and tells the render loop. Since labels
 * are changed while painting, updates are mostly limited to values that differ, or each paint
 * would ask for another.
 */
#include "editor/PluginEditor.h"

#include "editor/SettingsPage.h"
#include "engine/CaughtFailure.h"
#include "engine/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
    const juce::String mapModeSelectedText { "MIDI MAP MODE - Send a MIDI CC or Note to map the selected control" };
    const juce::String mapModeIdleText { "MIDI MAP MODE - Click a control to select it for mapping" };

    // Visible with every parent up to the window, whether or not the window is on screen yet.
    bool isShownInWindowOf (const juce::Component& window, const juce::Component& component)
    {
        // The window is tested before visibility, so its own hidden state does not count. A
        // component that is not inside the window runs out of parents and gives false.
        for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        {
            if (c == &window)
                return true;

            if (! c->isVisible())
                return false;
        }

        return false;
    }

    void setTextWhenChanged (juce::Label& label, const juce::String& text, bool markForPaint = false)
    {
        // Needed because this runs during painting: an unconditional repaint would schedule the
        // next paint without end.
        if (label.getText() == text)
            return;

        label.setText (text, juce::dontSendNotification);

        // Only labels of the guarded type have the needsPaint flag; for others the request is
        // ignored.
        if (auto* guarded = dynamic_cast<vuno::Label*> (&label); guarded != nullptr && markForPaint)
            guarded->needsPaint = true;

        label.repaint();
    }
}

//==============================================================================
void KavrelAudioProcessorEditor::resized()
{
    if (settingsPage != nullptr)
        settingsPage->setBounds (getBounds().withZeroOrigin());

    // The lower limits of zero keep a window smaller than its margins from producing negative
    // sizes. At 1000 by 700 the inner area is 960 by 672, the header takes 56, and 616 remain for
    // controls and tracks.
    const auto innerWidth = juce::jmax (0, getWidth() - 40);
    const auto innerHeight = juce::jmax (0, getHeight() - 28);
    const auto headerHeight = juce::jmin (innerHeight, 56);
    const auto rest = innerHeight - headerHeight;
    headerArea.setBounds (20, 14, innerWidth, headerHeight);

    // Two fifths, rounded down; the controls get the remainder, so the two add up to the rest
    // exactly. Of 616, the tracks get 246 and the controls 370.
    const auto trackHeight = (2 * rest) / 5;
    const auto controlHeight = rest - trackHeight;
    const bool shown = pluginChainEditor != nullptr && pluginChainEditor->isVisible();

    if (infoAndControlArea != nullptr)
    {
        auto& controls = infoAndControlArea->controlArea;

        // Done only when the effects panel appears or goes. resized is called directly because
        // setBounds does not call it when the size stays the same.
        if (controls.effectsPanelShown != shown)
        {
            controls.effectsPanelShown = shown;
            controls.thumbnailAndGroupArea.setVisible (! shown);
            controls.resized();
        }

        infoAndControlArea->setBounds (20, headerHeight + 14, innerWidth, controlHeight);
    }

    // The effects panel starts at the same corner as the control area and takes the height of its
    // hidden thumbnail, but at least 100.
    if (shown)
        pluginChainEditor->setBounds (20, headerHeight + 14, innerWidth, juce::jmax (100, ControlArea::thumbnailHeightFor (controlHeight)));

    // Starts 4 below the controls and is 8 shorter than its share; the inner limit keeps the
    // height from going below zero. In the example that is y 444 and height 238.
    trackViewport.setBounds (20, headerHeight + controlHeight + 18, innerWidth, juce::jmax (trackHeight, 8) - 8);
    // The strips are made after the viewport has its new bounds, and the placements are updated
    // last, when the layout is final.
    strips.makeTracks();
    renderLoop.updatePlacements();
}

// The theme's accent, taken from the button-on colour, with alpha from 0 to 255: 0x14 is 20, about
// 8 percent.
juce::Colour KavrelAudioProcessorEditor::accent (juce::uint8 alpha) const
{
    return getLookAndFeel().findColour (juce::TextButton::buttonOnColourId).withAlpha (alpha);
}

void KavrelAudioProcessorEditor::paint (juce::Graphics& g)
{
    try
    {
        g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
        paintInfoSection();
        g.setColour (accent (0x14));
        g.drawRoundedRectangle (trackViewport.getBounds().expanded (5).toFloat(), 10.0f, 0.5f);

        if (! midiLearnController.mapModeActive)
        {
            syncPlayButton();
            checkActiveStripState();
        }

        // Comes after checkActiveStripState, so that a mismatch found in this paint repaints the
        // strips without waiting for another. Clearing the flag joins several requests into one
        // repaint.
        if (strips.tracksNeedRepaint)
        {
            strips.stripContainer.repaint();
            strips.tracksNeedRepaint = false;
        }
    }
    catch (...)
    {
        if (audioProcessor.context != nullptr)
            audioProcessor.context->logMessage ("Painting the window failed: " + describeCaughtFailure());
    }
}

// Over the panels, not under them: the drop highlight and MIDI map mode's banner and outlines
// must not be hidden by the controls they point at. Called last in the framework's painting of
// the window, so the render loop learns there where the layer changed in this frame.
void KavrelAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    try
    {
        fileDrop.paintHighlight (g);

        if (midiLearnController.mapModeActive)
            paintMidiMapOverlays (g);
    }
    catch (...)
    {
        if (audioProcessor.context != nullptr)
            audioProcessor.context->logMessage ("Painting over the panels failed: " + describeCaughtFailure());
    }

    // A changed view gets the layer laid over it again only where something may cover it.
    OpenGLComponent::setPaintsOverViews (*this, fileDrop.isHighlighted() || midiLearnController.mapModeActive);

    // Stands outside the try block, so the render loop is told even when drawing the overlays
    // threw.
    renderLoop.componentsPainted (g, *this);
}

// Play follows the current track: on while it plays as armed, off when it neither plays nor is
// armed to (the attachment then sets "play" off, as a click would).
void KavrelAudioProcessorEditor::syncPlayButton()
{
    auto& play = infoAndControlArea->controlArea.buttonControlArea.transportControlArea.playButton;
    TrackBase* current = selectedMidiTrack();

    // The audio track is used only while no MIDI track is selected; a selected index whose track
    // is missing leaves null, which counts as neither playing nor armed.
    if (current == nullptr && strips.selectedMidiTrackIndex < 0 && activeStrip() != nullptr)
        current = audioProcessor.publishedActiveTrack.load();

    const bool playing = current != nullptr && current->isPlaying.load();
    const bool armed = current != nullptr && current->isPlayArmed();

    // The mixed cases leave the button alone: armed but not yet playing, or still playing but no
    // longer armed. Switching on sends no notification, because the track is playing already.
    if (playing && armed && ! play.getToggleState())
        play.setToggleState (true, juce::dontSendNotification);
    else if (! playing && ! armed && play.getToggleState())
    {
        play.setToggleState (false, juce::sendNotification);
        play.setState (juce::Button::buttonNormal);
    }
}

void KavrelAudioProcessorEditor::checkActiveStripState()
{
    auto* track = audioProcessor.publishedActiveTrack.load();
    auto* strip = activeStrip();

    if (track == nullptr || strip == nullptr)
        return;

    // Nothing is copied into the strip here; a difference in any of the four states only asks for
    // a repaint.
    if (strip->muted != track->isMuted.load() || strip->soloed != track->isSoloed.load()
        || strip->muteArmed != track->isMuteArmed() || strip->soloArmed != track->isSoloArmed())
        strips.tracksNeedRepaint = true;
}

void KavrelAudioProcessorEditor::paintMidiMapOverlays (juce::Graphics& g)
{
    g.setColour (accent (0x4C));
    g.drawRect (getLocalBounds().toFloat(), 2.0f);

    // Drawn over the children, the banner keeps to the margin above the header, so that the menu
    // bar stays readable; its text is dark on the gold accent and light on the dark one.
    const auto banner = juce::Rectangle<int> (0, 0, getWidth(), juce::jmin (getHeight(), 22, headerArea.getY()));
    g.setColour (accent (0xD9));
    g.fillRect (banner);
    g.setColour (accent (0xff).getPerceivedBrightness() > 0.5f ? juce::Colours::black : juce::Colours::white);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    // Either kind of target counts, a highlighted button or a selected slider.
    const bool controlSelected = CustomButton::midiLearnHighlightedButton != nullptr
                                 || midiLearnController.selectedSlider != nullptr;
    g.drawText (controlSelected ? mapModeSelectedText : mapModeIdleText, banner, juce::Justification::centred, true);

    for (const auto& [slider, action] : midiLearnController.sliderActions)
    {
        juce::ignoreUnused (action);

        // Sliders on a hidden panel are skipped; their outlines would otherwise be drawn over
        // whatever is shown in their place.
        if (! isShownInWindowOf (*this, *slider))
            continue;

        // A slider's bounds are relative to its parent, so they are converted from there to the
        // window. The inset of 1 keeps the outline close within the control.
        const auto area = getLocalArea (slider->getParentComponent(), slider->getBounds()).reduced (1).toFloat();

        if (slider == midiLearnController.selectedSlider)
        {
            g.setColour (accent (0x40));
            g.fillRoundedRectangle (area, 4.0f);
            g.setColour (accent (0xCC));
            g.drawRoundedRectangle (area, 4.0f, 2.0f);
        }
        else
        {
            g.setColour (accent (0x59));
            g.drawRoundedRectangle (area, 4.0f, 1.0f);
        }
    }
}

//==============================================================================
juce::String KavrelAudioProcessorEditor::formatTime (int samples, int sampleRate)
{
    // Gives minutes, seconds and hundredths, cut off and not rounded: 3330000 samples at 48000 are
    // 69.375 seconds, shown as 01:09:37. Minutes do not wrap into hours, so they may grow past two
    // digits. A count or rate below 1 gives zeros, which also avoids dividing by zero.
    if (samples < 1 || sampleRate < 1)
        return "00:00:00";

    const double seconds = (double) samples / sampleRate;
    const auto twoDigits = [] (juce::int64 value) { return juce::String (value).paddedLeft ('0', 2); };
    const auto minutes = (juce::int64) (seconds / 60.0);
    const auto wholeSeconds = (juce::int64) seconds % 60;
    const auto hundredths = (juce::int64) ((seconds - std::floor (seconds)) * 100.0);
    return twoDigits (minutes) + ":" + twoDigits (wholeSeconds) + ":" + twoDigits (hundredths);
}

// Gives bar, beat and quarter of a beat, all counted from 1. The numerator must not be zero, since
// it divides; the caller replaces such values by 4.
juce::String KavrelAudioProcessorEditor::formatPosition (int positionSamples, double bpm, double samplesPerMinute,
                                                         int numerator, int denominator)
{
    float beats = 0.0f;

    // Tempo counts quarter notes, so the denominator scales them to the signature's beats. With
    // 2880000 samples per minute, position 132000 at 120 bpm is 5.5 quarters: 2.2.3 in 4/4. In 6/8
    // it is 11 eighths, shown as 2.6.1. Without a samples-per-minute value the result is 1.1.1.
    if (samplesPerMinute > 0.0)
        beats = (float) (positionSamples * bpm / samplesPerMinute * (denominator * 0.25));

    const auto bar = (int) (beats / (float) numerator + 1.0f);
    const auto beat = (int) (std::fmod (beats, (float) numerator) + 1.0f);
    const auto sub = (int) ((beats - std::floor (beats)) * 4.0f) + 1;
    return juce::String (bar) + "." + juce::String (beat) + "." + juce::String (sub);
}

void KavrelAudioProcessorEditor::paintInfoSection()
{
    const auto& context = *audioProcessor.context;
    const auto host = context.getHostPosition();
    auto numerator = context.numerator.load();
    auto denominator = context.denominator.load();

    // A signature from the host takes precedence over the context's own, and both numbers are
    // taken together.
    if (host.hasValue())
        if (const auto signature = host->getTimeSignature())
        {
            numerator = signature->numerator;
            denominator = signature->denominator;
        }

    // The position counts beats of the signature shown, its denominator as it came.
    const auto positionDenominator = denominator;

    numerator = numerator > 0 ? numerator : 4;
    denominator = denominator > 0 ? denominator : 4;
    const auto timeSignature = juce::String (numerator) + "/" + juce::String (denominator);
    // The host's tempo is shown when it gives one. The position further down is worked out with
    // the context's tempo instead.
    const double tempo = host.hasValue() && host->getBpm().hasValue() ? *host->getBpm() : context.bpm.load();
    const auto tempoText = juce::String (tempo, 1);

    auto& band = *infoAndControlArea;
    auto& info = band.infoArea;
    setTextWhenChanged (info.timeSignatureLabel, timeSignature, true);
    setTextWhenChanged (info.tempoLabel, "bpm: " + tempoText, true);

    auto* track = audioProcessor.publishedActiveTrack.load();
    auto* strip = activeStrip();

    // Signature and tempo are already updated at this point; everything below needs both a track
    // and its strip.
    if (track == nullptr || strip == nullptr)
        return;

    const auto sampleRate = context.sampleRate.load();
    // What the last block published; the tracks lock only keeps the current loop in place.
    int position = 0;
    int loopLength = 0;
    int layer = 0;
    {
        const juce::ScopedLock lock (audioProcessor.tracks.getLock());

        if (const auto* loop = track->currentLoop)
        {
            // The relaxed loads are each whole, but need not come from the same block. The layer
            // is stored from 0 and shown from 1, so a shown layer of 0 means there is no current
            // loop.
            position = loop->publishedPlayhead.load (std::memory_order_relaxed);
            loopLength = loop->publishedLength.load (std::memory_order_relaxed);
            layer = loop->publishedPlaybackLayer.load (std::memory_order_relaxed) + 1;
        }
    }
    const auto positionText = formatPosition (position, context.bpm.load(), context.samplesPerMinute.load(), numerator,
                                              positionDenominator);
    setTextWhenChanged (info.positionLabel, positionText, true);

    // These labels need no check of their own: setText does nothing when the text is the same.
    headerArea.projectNameLabel.setText (projectManager.projectName, juce::dontSendNotification);
    headerArea.tempoLabel.setText (tempoText, juce::dontSendNotification);
    headerArea.meterLabel.setText (timeSignature, juce::dontSendNotification);
    headerArea.positionLabel.setText (positionText, juce::dontSendNotification);

    auto& buttons = band.controlArea.buttonControlArea;
    auto& global = buttons.globalControlArea;
    // The tempo the track was recorded at is preferred; zero or less means there is none, and the
    // current tempo is shown.
    const double recordedBpm = track->recordTempo.load();
    global.tempoLabel.setText (juce::String (recordedBpm > 0.0 ? recordedBpm : tempo, 1), juce::dontSendNotification);

    const auto pitchScale = track->pitchScale.load();
    // Twelve semitones to a doubling, rounded to the nearest: a scale of 1.5 gives +7 and 0.5
    // gives -12. The logarithm needs a positive scale, so others are shown as +0.
    const auto semitones = pitchScale > 0.0f ? (int) std::lround (12.0 * std::log2 (pitchScale)) : 0;
    global.pitchLabel.setText ((semitones >= 0 ? "+" : "") + juce::String (semitones) + " st",
                               juce::dontSendNotification);

    auto& large = band.controlArea.thumbnailAndGroupArea;
    setTextWhenChanged (large.timeReadout, formatTime (position, sampleRate) + " / " + formatTime (loopLength, sampleRate));

    const double seconds = loopLength > 0 && sampleRate > 0 ? (double) loopLength / sampleRate : 0.0;
    // Recorded tempo first, then the current one, then 120, so the value handed on is always above
    // zero.
    const double loopTempo = recordedBpm > 0.0 ? recordedBpm : (tempo > 0.0 ? tempo : 120.0);

    // Compared first for the same reason as the label texts: a repaint on each pass would keep the
    // window painting.
    if (seconds != large.loopLengthSeconds || loopTempo != large.tempoBpm)
    {
        large.loopLengthSeconds = seconds;
        large.tempoBpm = loopTempo;
        large.repaint();
    }

    setTextWhenChanged (info.trackLabel, "Track: " + juce::String ((int) track->index + 1));
    setTextWhenChanged (info.loopLabel, "Loop: " + juce::String (strip->activeLoop + 1));
    setTextWhenChanged (info.layerLabel, "Layer: " + juce::String (layer));

    juce::String groupName;
    auto groupColour = findColour (juce::Label::textColourId);
    // The members change under the tracks lock, on the audio thread too.
    int groupIndex = -1;
    {
        const juce::ScopedLock lock (audioProcessor.tracks.getLock());

        // The first group that contains the track wins. Name and index are copied under the lock,
        // so the labels can be set after it is released.
        for (const auto& group : audioProcessor.groups)
            if (group->Contains (track))
            {
                groupName = group->name;
                groupIndex = group->index;
                break;
            }
    }

    // A group index beyond the colour list gives a fully transparent colour; a track without a
    // group keeps the label's default.
    if (groupIndex >= 0)
        groupColour = juce::isPositiveAndBelow (groupIndex, groupColours.size()) ? groupColours[groupIndex] : juce::Colour (0x00000000);

    if (info.groupInfoLabel.getText() != "Group: " + groupName)
    {
        setTextWhenChanged (info.groupInfoLabel, "Group: " + groupName);
        info.groupInfoLabel.setColour (juce::Label::textColourId, groupColour);
    }

    auto summary = "Track:" + juce::String ((int) track->index + 1) + "  Loop:" + juce::String (strip->activeLoop + 1)
                   + "  Layer:" + juce::String (layer);

    if (groupName.isNotEmpty())
        summary << "  Group:" << groupName;

    // A running notice hides the summary, which returns with the first paint after the notice has
    // ended.
    setTextWhenChanged (buttons.transportControlArea.subtitleLabel, isNoticeShown() ? notice : summary);
}

// Replaces any earlier notice and restarts its time. The line is written at once, and later paints
// keep it there until the end time is reached.
void KavrelAudioProcessorEditor::showNotice (const juce::String& text)
{
    notice = text;
    noticeEndsAt = juce::Time::getMillisecondCounter() + noticeMilliseconds;
    auto& line = infoAndControlArea->controlArea.buttonControlArea.transportControlArea.subtitleLabel;
    setTextWhenChanged (line, notice);
}

bool KavrelAudioProcessorEditor::isNoticeShown() const
{
    // An empty notice counts as not shown, whatever the end time, so the summary is used.
    return notice.isNotEmpty() && juce::Time::getMillisecondCounter() < noticeEndsAt;
}
