/*
 * Builds, lays out and paints the strip of one audio track. Button presses leave as requests to
 * the track, while paint reads the strip's own flags, group name and colours and passes them to
 * the light and labels, so a changed field shows at the next repaint. resized places the first row
 * and hands the x it reached to the tiles, which continue on that row in the horizontal layout and
 * stack below it otherwise. Adding, removing or selecting a tile lays the strip out again.
 */
#include "views/TrackComponent.h"

#include "look/KavrelLookAndFeel.h"
#include "project/StorableText.h"
#include "tracks/Track.h"

const juce::String TrackComponent::lightTooltip {
    "Highlights the current state of the track:\n\tGreen: Playing\n\tRed: Recording\n\tBlue: Muted\n\tOrange: Soloed"
};

TrackComponent::TrackComponent (int stripIndex, std::vector<std::atomic<float>*> loopProgress,
                                bool& layoutInRows, Track* shownTrack)
    : horizontalLayout (layoutInRows),
      track (shownTrack),
      index (stripIndex)
{
    // The name counts from 1 and the component ID from 0: index 0 gives "Track 1" and "Track 0".
    setName ("Track " + juce::String (index + 1));
    setComponentID ("Track " + juce::String (index));

    blinker.setTooltip (lightTooltip);
    setOpaque (false);
    thumbnailFrame.setOpaque (false);
    // Drawn whole: at half opacity the names were dim and the window's logo showed through.
    setPaintingIsUnclipped (true);

    // An empty list or a null first entry falls back on noProgress, since the thumbnail takes a
    // reference.
    auto* firstProgress = loopProgress.empty() || loopProgress.front() == nullptr ? &noProgress : loopProgress.front();
    // Made before the tiles: addLoop reads its GL context, and the layout it triggers places it.
    stripThumbnail = std::make_unique<OpenGLAudioThumbnail> (*firstProgress, true);
    stripThumbnail->mode = 1;
    addAndMakeVisible (*stripThumbnail);

    for (auto* progress : loopProgress)
    {
        // The first null ends the list; entries after it are not looked at.
        if (progress == nullptr)
            break;

        addLoop (*progress);
    }

    setUpLabels();
    addAndMakeVisible (blinker);
    setUpButtons();
}

TrackComponent::~TrackComponent()
{
    // Destroys the tiles while the strip's other members, stripThumbnail among them, still exist.
    loops.clear();
}

void TrackComponent::setUpLabels()
{
    // The strip starts listening further down, so this first text does not come back through
    // labelTextChanged.
    nameLabel.setText (getName(), juce::sendNotification);
    nameLabel.setFont (juce::Font (14.0f));
    nameLabel.setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    // A single click does nothing, a double click edits, and losing the focus keeps the typed
    // text.
    nameLabel.setEditable (false, true, false);
    nameLabel.setTooltip ("Name of the track. \nDouble-click to edit");
    nameLabel.addListener (this);
    addAndMakeVisible (nameLabel);

    indexLabel.setFont (juce::Font (14.0f));
    // labelTextChanged does not ask which label called, so a notification from here would make the
    // number the strip's name.
    indexLabel.setText (juce::String (index + 1), juce::dontSendNotification);
    indexLabel.addListener (this);
    indexLabel.setTooltip ("index of the track");
    addAndMakeVisible (indexLabel);

    groupLabel.setFont (juce::Font (10.0f));
    groupLabel.addListener (this);
    groupLabel.setTooltip ("The group this track belongs to");
    addAndMakeVisible (groupLabel);
}

namespace
{
    // The buttons hand the track the first halves they stand for, without arming; the track keeps
    // its own rules and runs them on the audio thread at its next block.
    void pressOn (Track* track, Track::StripButton button)
    {
        if (track != nullptr)
            track->requestStripButton (button);
    }
}

void TrackComponent::setUpButtons()
{
    const std::pair<CustomButton*, const char*> tooltips[] { { &recordButton, "Record on this track" },
                                                             { &playButton, "Play/Stop this track" },
                                                             { &muteButton, "Mute this track" },
                                                             { &resetButton, "Reset this track" } };

    for (const auto& [button, tooltip] : tooltips)
    {
        button->setTooltip (tooltip);
        addAndMakeVisible (*button);
    }

    recordButton.onClick = [this] { pressOn (track, Track::StripButton::record); };
    playButton.onClick = [this] { pressOn (track, Track::StripButton::play); };
    muteButton.onClick = [this] { pressOn (track, Track::StripButton::mute); };
    resetButton.onClick = [this] { pressOn (track, Track::StripButton::reset); };
}

//==============================================================================
void TrackComponent::addLoop (std::atomic<float>& progress)
{
    // The size is read before the tile is added, so the first tile gets index 0.
    auto* tile = loops.add (std::make_unique<LoopComponent> (progress, loops.size()));
    tile->thumbnail->openGLContext = stripThumbnail->openGLContext;
    addAndMakeVisible (*tile);
    // A new tile starts inactive; selectLoopTile activates the chosen one.
    tile->thumbnail->deactivate();
    resized();
}

void TrackComponent::removeLoop()
{
    // The array deletes the tile, and a deleted component leaves its parent by itself.
    loops.removeLast();
    resized();
}

void TrackComponent::selectLoopTile (int loopIndex)
{
    // The array answers null for an index out of range, so a tile that was removed meanwhile is
    // simply skipped.
    if (auto* shown = loops[activeLoop])
        shown->thumbnail->deactivate();

    activeLoop = loopIndex;

    if (auto* chosen = loops[activeLoop])
    {
        chosen->thumbnail->activate();
        resized();
    }
}

// Typed or pasted, a name keeps only what a project can store and a label can show.
void TrackComponent::labelTextChanged (juce::Label* label)
{
    const auto name = StorableText::cleanName (label->getText());
    setName (name);

    // Writes the cleaned name back without a notification, which would call this method again.
    if (name != label->getText())
        label->setText (name, juce::dontSendNotification);
}

StripLight::Flags TrackComponent::lightFlags() const
{
    // Filled by position: the order must match the declaration of StripLight::Flags, or the light
    // shows the wrong state without a compile error.
    return { soloed, soloArmed, recording, recordArmed, muted, muteArmed, playing, playArmed };
}

//==============================================================================
void TrackComponent::paint (juce::Graphics& g)
{
    for (auto* label : { &indexLabel, &nameLabel, &groupLabel })
        label->needsPaint = true;

    // The strip paints unclipped: filling the whole clip would cover its neighbours too.
    const auto background = findColour (KavrelColourIds::trackBackgroundColourId);
    g.setColour (background);
    g.fillRect (getLocalBounds());

    const auto ink = KavrelLookAndFeel::readableOn (findColour (juce::TextButton::textColourOffId), background);
    indexLabel.setColour (juce::Label::textColourId, ink);
    nameLabel.setColour (juce::Label::textColourId, ink);

    if (active)
    {
        g.setColour (findColour (KavrelColourIds::activeTrackHighlightColourId));
        g.drawRoundedRectangle (getLocalBounds().toFloat(), 2.5f, 1.5f);
    }

    // The editor exists only during an edit and is new for each one, so its colours are set while
    // painting.
    if (auto* editor = nameLabel.getCurrentTextEditor())
    {
        editor->setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
        editor->setColour (juce::TextEditor::highlightColourId, juce::Colours::blue);
    }

    blinker.apply (StripLight::forAudioTrack (lightFlags()));

    groupLabel.setText (" " + groupName, juce::dontSendNotification);
    groupLabel.setColour (juce::Label::textColourId,
                          KavrelLookAndFeel::readableOn (groupColour, findColour (KavrelColourIds::trackBackgroundColourId),
                                                                        KavrelLookAndFeel::readableSmallTextContrast));
}

// A part that does not fit the width is hidden.
int TrackComponent::layOutFirstRow()
{
    const auto width = getWidth();
    const auto h = itemHeight;
    const auto m = margin;
    auto x = m;

    // A hidden part keeps its old bounds, so the row's x must be advanced by what fits, not by the
    // parts' positions.
    const auto place = [] (juce::Component& part, bool fits, juce::Rectangle<int> bounds) {
        part.setVisible (fits);

        if (fits)
            part.setBounds (bounds);
    };

    const auto indexFits = h + m + 10 <= width;
    place (indexLabel, indexFits, { m, m, h + 10, h });
    // With an item height of 20 and a margin of 4, the label ends at 34 and x becomes 38; without
    // the label x is 8.
    x = (indexFits ? h + m + 10 : x) + m;

    const auto lightSize = (int) (0.8 * h);
    const auto lightFits = x + lightSize <= width;
    place (blinker, lightFits, { x, (int) (1.5 * m), lightSize, lightSize });
    x += lightFits ? lightSize + m : 0;

    const auto room = width - x - m;
    // The name takes up to 100 pixels of the remaining room, 60 if 60 are left, and is hidden
    // below 20.
    const auto nameWidth = juce::jmin (room, 100);
    place (nameLabel, room >= 20, { x, m, nameWidth, h });
    x += room >= 20 ? nameWidth : 0;

    x += h;
    const auto groupFits = x + 2 * h <= width;
    place (groupLabel, groupFits, { x, m, 2 * h, h });
    x += groupFits ? 2 * h + 4 : 0;

    // Centres the 18-pixel buttons on the row: a height of 24 and a margin of 4 give 7.
    const auto y = (h - 18) / 2 + m;

    for (auto* button : { &recordButton, &playButton, &muteButton, &resetButton })
    {
        const auto fits = x + 22 <= width;
        place (*button, fits, { x, y, 22, 18 });
        // Each button takes 22 pixels and a gap of 2. One that does not fit leaves x alone, and as
        // all are equally wide, those after it are hidden too.
        x += fits ? 24 : 0;
    }

    return x;
}

void TrackComponent::layOutTiles (int x)
{
    const auto m = margin;
    const auto fullWidth = juce::jmax (0, getWidth() - 4 * m);

    for (auto* tile : loops)
    {
        // Cut to a whole number: a strip margin of 10 gives 2, one of 4 gives 0.
        tile->margin = (int) (0.2 * m);

        if (horizontalLayout)
        {
            tile->setBounds (x, m, 55, itemHeight);
            x += m + 55;
        }
        else
        {
            // The added 1 skips the first row, so tile 0 starts at rowHeight + 2 * m.
            tile->setBounds (2 * m, (tile->loopIndex + 1) * rowHeight + 2 * m, fullWidth, rowHeight - m);
        }

        // The margin changed even where the size did not.
        tile->resized();
    }

    if (horizontalLayout)
    {
        thumbnailFrame.setBounds (2 * m, rowHeight + 2 * m, fullWidth, rowHeight);
        stripThumbnail->setBounds (thumbnailFrame.getBounds());
    }

    // In rows the tiles fill the space below the first row, so the strip's own waveform is hidden.
    stripThumbnail->setVisible (horizontalLayout);
}

void TrackComponent::resized()
{
    repaint();
    const auto x = layOutFirstRow();
    // The extra 6 pixels part the tiles from the buttons; in rows the tiles ignore x.
    layOutTiles (horizontalLayout ? x + 6 : x);
}
