/*
 * Shows one MIDI track as a strip and turns button clicks into calls on that track. The strip
 * keeps copies of the track's flags for its light, and these change only when copyStateFromTrack
 * runs, which each button does after acting. The note preview is instead worked out from the live
 * track at every paint. It starts where the last button ends, so resized must have placed the
 * buttons first.
 */
#include "views/MidiTrackComponent.h"

#include "look/KavrelLookAndFeel.h"
#include "project/StorableText.h"
#include "tracks/MidiLayer.h"
#include "tracks/MidiTrack.h"

const juce::String MidiTrackComponent::lightTooltip { "Track state:\n\tGreen: Playing\n\tRed: Recording\n\tBlue: Muted\n\tOrange: Soloed" };
// The three colours are one blue and differ in alpha alone, so lower layers and the glow look
// fainter than the current layer.
const juce::Colour MidiTrackComponent::currentLayerNote { 0xE655AAFF };
const juce::Colour MidiTrackComponent::lowerLayerNote { 0x6655AAFF };
const juce::Colour MidiTrackComponent::glowColour { 0x5955AAFF };

MidiTrackComponent::MidiTrackComponent (int stripIndex, bool& layoutInRows, MidiTrack* shownTrack)
    : track (shownTrack),
      index (stripIndex),
      horizontalLayout (layoutInRows)
{
    // The index counts from 0 and the visible texts from 1: index 0 gives "MIDI Track 1" and "M1",
    // but the component ID "MidiTrack 0". The name must be set before setUpLabels, which copies it
    // into the name label.
    setName ("MIDI Track " + juce::String (index + 1));
    setComponentID ("MidiTrack " + juce::String (index));
    setOpaque (false);
    // JUCE then sets no clip for paint, so what is drawn there has to stay within the strip by its
    // own arithmetic.
    setPaintingIsUnclipped (true);
    blinker.setTooltip (lightTooltip);

    setUpLabels();
    addAndMakeVisible (blinker);
    setUpButtons();
    groupLabel.setFont (juce::Font (10.0f));
    groupLabel.setTooltip ("The group this track belongs to");
    addAndMakeVisible (groupLabel);
}

MidiTrackComponent::~MidiTrackComponent() = default;

void MidiTrackComponent::setUpLabels()
{
    // Set before the listener is added, so this first text does not come back through
    // labelTextChanged.
    nameLabel.setText (getName(), juce::sendNotification);
    nameLabel.setFont (juce::Font (14.0f));
    nameLabel.setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    // A double-click opens the editor, a single click does not, and losing focus keeps the typed
    // text.
    nameLabel.setEditable (false, true, false);
    nameLabel.addListener (this);
    nameLabel.setTooltip ("Name of the MIDI track. \nDouble-click to edit");
    addAndMakeVisible (nameLabel);

    indexLabel.setFont (juce::Font (14.0f));
    indexLabel.setText ("M" + juce::String (index + 1), juce::dontSendNotification);
    indexLabel.setTooltip ("MIDI track index");
    addAndMakeVisible (indexLabel);
}

void MidiTrackComponent::setUpButtons()
{
    const std::pair<CustomButton*, const char*> tooltips[] { { &recordButton, "Record MIDI on this track" },
                                                             { &playButton, "Play/Stop MIDI on this track" },
                                                             { &muteButton, "Mute this MIDI track" },
                                                             { &resetButton, "Clear all recorded MIDI on this track" } };

    for (const auto& [button, tooltip] : tooltips)
    {
        button->setTooltip (tooltip);
        addAndMakeVisible (*button);
    }

    // The track is tested at each click, not once here, because the pointer is public and may be
    // null. The running state is read at the click too and decides the direction.
    recordButton.onClick = [this] {
        if (track != nullptr)
            toggle (track->isRecording, &MidiTrack::setRecordingArmed, &MidiTrack::StartRecordingBefore,
                    &MidiTrack::StopRecordingBefore);
    };
    playButton.onClick = [this] {
        if (track != nullptr)
            toggle (track->isPlaying, &MidiTrack::setPlayArmed, &MidiTrack::StartPlaybackBefore,
                    &MidiTrack::StopPlaybackBefore);
    };
    muteButton.onClick = [this] {
        if (track != nullptr)
            toggle (track->isMuted, &MidiTrack::setMuteArmed, &MidiTrack::StartMuteBefore, &MidiTrack::StopMuteBefore);
    };
    resetButton.onClick = [this] {
        if (track == nullptr)
            return;

        // Reset has no armed state: it is asked for at once in every snap mode.
        track->StartResetBefore();
        copyStateFromTrack();
        repaint();
    };
}

// The new armed value is the opposite of the running state, not of the armed flag. With playback
// stopped, a click calls setPlayArmed (true), and then StartPlaybackBefore if nothing is synced.
// isOn is passed by value, so arming cannot change which of start and stop is chosen.
void MidiTrackComponent::toggle (bool isOn, void (MidiTrack::*arm) (bool), void (MidiTrack::*start)(),
                                 void (MidiTrack::*stop)())
{
    (track->*arm) (! isOn);

    if (track->getSnapMode() == SnapMode::noSync)
        (track->*(isOn ? stop : start))();

    // Copied after both calls, so the repaint shows their result.
    copyStateFromTrack();
    repaint();
}

void MidiTrackComponent::copyStateFromTrack()
{
    // Without a track the flags keep their last values.
    if (track == nullptr)
        return;

    recording = track->isRecording;
    playing = track->isPlaying;
    muted = track->isMuted;
    soloed = track->isSoloed;
    recordArmed = track->isRecordingArmed();
    playArmed = track->isPlayArmed();
    muteArmed = track->isMuteArmed();
    soloArmed = track->isSoloArmed();
}

StripLight::Flags MidiTrackComponent::lightFlags() const
{
    // The values are matched by position and all are bool, so a swapped pair would still compile
    // and show the wrong light.
    return { soloed, soloArmed, recording, recordArmed, muted, muteArmed, playing, playArmed };
}

void MidiTrackComponent::mouseDown (const juce::MouseEvent&)
{
    // Calling an empty std::function throws, hence the test. The strip reports the press and
    // leaves its own selected flag to others.
    if (onSelect)
        onSelect (*this);
}

// Typed or pasted, a name keeps only what a project can store and a label can show.
void MidiTrackComponent::labelTextChanged (juce::Label* label)
{
    const auto name = StorableText::cleanName (label->getText());
    setName (name);

    // The cleaned name is written back only if cleaning changed it, and without notification, so
    // this method is not entered again.
    if (name != label->getText())
        label->setText (name, juce::dontSendNotification);
}

//==============================================================================
void MidiTrackComponent::resized()
{
    // Items run left to right, each starting where the previous one ended. With a height of 15 and
    // a margin of 3, the name starts at 51, the group at 154 and the first button at 187.
    const auto h = itemHeight;
    const auto m = margin;

    indexLabel.setBounds (m, m, h + 15, h);
    auto x = m + indexLabel.getWidth() + m;

    const auto lightSize = (int) (0.8 * h);
    blinker.setBounds (x, (int) (1.5 * m), lightSize, lightSize);
    x += blinker.getWidth() + m;

    nameLabel.setBounds (x, m, 100, h);
    x += nameLabel.getWidth() + m;

    groupLabel.setBounds (x, m, 2 * h, h);
    x += groupLabel.getWidth();

    const auto y = (getHeight() - 18) / 2;
    auto buttonX = x + m;

    for (auto* button : { &recordButton, &playButton, &muteButton, &resetButton })
    {
        // Buttons keep a fixed size of 22 by 18 with gaps of 2, whatever itemHeight is. In the
        // example above the last one ends at 281, from which computePreview measures.
        button->setBounds (buttonX, y, 22, 18);
        buttonX += 24;
    }
}

void MidiTrackComponent::paint (juce::Graphics& g)
{
    for (auto* label : { &indexLabel, &nameLabel, &groupLabel })
        label->needsPaint = true;

    const auto bounds = getLocalBounds().toFloat();
    const juce::Colour blueGrey { 0xFF4466AA };
    const auto background = findColour (juce::ResizableWindow::backgroundColourId).interpolatedWith (blueGrey, 0.18f);
    g.setColour (background);
    g.fillRoundedRectangle (bounds, 3.0f);

    // The group's name and colour are plain public fields with no setter, so each paint carries
    // them into the label.
    groupLabel.setText (" " + groupName, juce::dontSendNotification);
    // Text colours are chosen against the blended background actually drawn, so it has to be
    // computed before them.
    groupLabel.setColour (juce::Label::textColourId, KavrelLookAndFeel::readableOn (groupColour, background,
                                                                                          KavrelLookAndFeel::readableSmallTextContrast));
    const auto ink = KavrelLookAndFeel::readableOn (findColour (juce::TextButton::textColourOffId), background);
    indexLabel.setColour (juce::Label::textColourId, ink);
    nameLabel.setColour (juce::Label::textColourId, ink);

    // Inset by half a pixel so the thin outline stays inside the strip; the sizes are held at 0
    // for a strip less than one pixel wide or high.
    const juce::Rectangle<float> border { 0.5f, 0.5f, juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                                          juce::jmax (0.0f, bounds.getHeight() - 1.0f) };
    g.setColour (juce::Colour (0x4C4466AA));
    g.drawRoundedRectangle (border, 3.0f, 0.5f);

    if (selected)
    {
        g.setColour (juce::Colour (0xCC4466AA));
        g.drawRoundedRectangle (border, 3.0f, 1.5f);
    }

    // The editor exists only during an edit, so its colours are set here and not once at
    // construction.
    if (auto* editor = nameLabel.getCurrentTextEditor())
    {
        editor->setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
        editor->setColour (juce::TextEditor::highlightColourId, juce::Colours::blue);
    }

    const auto preview = computePreview();

    if (preview.hasPanel)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4C));
        g.fillRoundedRectangle (preview.panel, 2.0f);
    }

    for (const auto& [box, colour] : preview.notes)
    {
        g.setColour (colour);
        g.fillRect (box);
    }

    if (preview.playheadX.has_value())
    {
        const auto p = *preview.playheadX;
        // The fade length must equal the one in addGlow, which gets the same panel width;
        // otherwise the gradient would end before or after the filled area.
        g.setGradientFill ({ glowColour, p, 0.0f, glowColour.withAlpha ((juce::uint8) 0), p - juce::jmin (80.0f, 0.3f * preview.panel.getWidth()), 0.0f, false });

        for (const auto& part : preview.glow)
            g.fillRect (part);

        if (getHeight() > 8)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xD9));
            // The position is cut to a whole pixel so the line stays sharp.
            g.fillRect (juce::Rectangle<float> ((float) (int) p, 4.0f, 1.0f, preview.panel.getHeight()));
        }
    }

    blinker.apply (StripLight::forMidiTrack (lightFlags()));
}

//==============================================================================
MidiTrackComponent::Preview MidiTrackComponent::computePreview() const
{
    Preview preview;
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    const auto buttonsEnd = (float) resetButton.getRight();
    // Before the first layout the last button ends at 0, so the end of the name label is used
    // instead. With buttons ending at 281 and a strip 600 wide, left is 287, the panel is 305 wide
    // and runs from 291 to 596.
    const auto left = juce::jmin (buttonsEnd > 0.0f ? buttonsEnd + 6.0f : (float) nameLabel.getRight() + 10.0f, width);
    const auto previewWidth = width - left - 8.0f;

    if (previewWidth < 21.0f)
        return preview;

    const auto previewHeight = juce::jmax (0.0f, height - 8.0f);
    const auto x0 = left + 4.0f;
    preview.panel = { x0, 4.0f, previewWidth, previewHeight };
    preview.hasPanel = true;

    if (track == nullptr)
        return preview;

    std::vector<std::shared_ptr<MidiLayer>> layers;
    // Room first, so the loop lock, which the audio thread takes every block, covers pointer work only.
    layers.reserve (MidiLoop::reservedLayers);
    int currentLayer = -1, length = 0, playhead = 0;
    bool hasPlayhead = false;
    {
        const juce::ScopedLock lock (track->loopLock);

        if (track->currentLoop == nullptr || track->layers == nullptr || track->layers->empty())
            return preview;

        // Copying the shared pointers keeps the layers alive after the lock is released.
        layers.assign (track->layers->begin(), track->layers->end());
        currentLayer = track->currentLoop->currentLayer;
        length = track->loopLength != nullptr ? *track->loopLength : 0;

        // During a first recording the loop has no length yet, so the part recorded so far fills
        // the width: at position 48000, a note at 24000 starts halfway.
        if (length <= 0 && track->isRecording && track->recordPosition > 0)
            length = track->recordPosition;

        hasPlayhead = track->playhead != nullptr;
        playhead = hasPlayhead ? *track->playhead : 0;
    }

    if (length <= 0 || currentLayer < 0)
        return preview;

    // The current layer may lie past the end of the copied list, so the index is bounded by both.
    const auto lastLayer = juce::jmin (currentLayer, (int) layers.size() - 1);
    std::vector<std::vector<MidiNote>> shown;
    // The range starts inverted so the first note sets both ends; found tells an empty loop from a
    // real range.
    auto lowest = 127, highest = 0;
    auto found = false;

    for (int i = 0; i <= lastLayer; ++i)
    {
        // The copies are kept for the drawing pass below, so no note can fall outside the range
        // measured here.
        shown.push_back (layers[(size_t) i]->getNotesCopy());

        for (const auto& note : shown.back())
        {
            lowest = juce::jmin (lowest, note.num);
            highest = juce::jmax (highest, note.num);
            found = true;
        }
    }

    if (! found)
        return preview;

    const auto rows = (float) (highest - lowest + 1);
    // A wide range would make rows thinner than a pixel: 48 pitches in a height of 32 give 0.67,
    // raised to 1.
    const auto rowHeight = juce::jmax (previewHeight / rows, 1.0f);
    const auto smallest = juce::jmax (0.005f * previewWidth, 2.0f);
    const auto reversed = track->isReversed.load();
    const auto len = (float) length;

    for (int i = 0; i <= lastLayer; ++i)
        for (const auto& note : shown[(size_t) i])
        {
            const auto w = note.length > 0 ? (float) note.length / len * previewWidth : smallest;
            const auto startX = (float) note.start / len * previewWidth;
            // In reverse the note's end becomes its left edge, so its width is subtracted too. In
            // a width of 300, a note at 75 that is 37.5 wide moves to 187.5.
            const auto x = reversed ? previewWidth - startX - w : startX;
            // Higher pitches lie nearer the top. With pitches 60 to 64 in a height of 30, 64 gets
            // y 0 and 60 gets y 24.
            const auto y = previewHeight - (float) (note.num - lowest + 1) / rows * previewHeight;
            preview.notes.push_back ({ { x0 + x, 4.0f + y, w, rowHeight }, i == currentLayer ? currentLayerNote : lowerLayerNote });
        }

    if (track->isPlaying && hasPlayhead)
    {
        auto p = (float) playhead / len * previewWidth;

        if (reversed)
            p = previewWidth - p;

        preview.playheadX = p + x0;
        // Must follow the assignment above, because addGlow reads playheadX without testing it.
        addGlow (preview, x0, previewWidth, previewHeight);
    }

    return preview;
}

// Behind the playhead; split across the preview's ends where it would start before the left edge.
void MidiTrackComponent::addGlow (Preview& preview, float x0, float width, float height) const
{
    const auto p = *preview.playheadX;
    const auto glow = juce::jmin (80.0f, 0.3f * width);

    if (glow <= 2.0f)
        return;

    const auto start = p - glow;

    if (start < x0)
    {
        // The part cut off at the left edge reappears at the right end. With the panel at 291, 305
        // wide, and the playhead at 311, an 80 wide glow starts at 231: 60 of it goes to 536 to
        // 596 and 20 to 291 to 311.
        preview.glow.push_back ({ start + width, 4.0f, x0 - start, height });
        preview.glow.push_back ({ x0, 4.0f, p - x0, height });
    }
    else
    {
        preview.glow.push_back ({ start, 4.0f, glow, height });
    }
}
