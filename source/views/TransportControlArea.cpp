/*
 * Lays out twelve buttons and two labels and passes button clicks on to the editor. One table in
 * the constructor gives the buttons their tooltip, icon and listener; `getButtons` then serves
 * both the grid layout and the destructor. A click goes through `buttonClicked`, which needs
 * `editor` to be set from outside and does nothing until then. Stop has its own path, which resets
 * the shared playhead position and direction and then settles a pending redraw request.
 */
#include "views/TransportControlArea.h"

#include "engine/MidiLearnController.h"
#include "look/KavrelLookAndFeel.h"
#include "views/ControlBandEditor.h"
#include "views/PanelHeading.h"
#include "views/PanelImages.h"

TransportControlArea::TransportControlArea()
{
    activeTrackLabel.setText ("ACTIVE TRACK", juce::dontSendNotification);
    activeTrackLabel.setFont (juce::Font (15.0f, juce::Font::bold));
    activeTrackLabel.setColour (juce::Label::textColourId, juce::Colour (PanelHeading::headingColour));
    addAndMakeVisible (activeTrackLabel);

    subtitleLabel.setFont (juce::Font (11.0f));
    // Called by hand because the framework calls it only when the look changes; the labels need
    // their colours from the start.
    lookAndFeelChanged();
    subtitleLabel.setJustificationType (juce::Justification::centredRight);
    // Clicks on the subtitle fall through to whatever lies behind it.
    subtitleLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (subtitleLabel);

    struct ButtonSetUp
    {
        CustomButton& button;
        const char* tooltip;
        const char* icon;
        // False leaves the button out of `buttonClicked`, as for Solo and Bounce.
        bool listened;
    };

    const ButtonSetUp setUps[] = {
        { recordButton, "Start/Stop recording on the active track", PanelImages::record, true },
        { playButton, "Play/Pause the recorded material on the active track or group", PanelImages::play, true },
        { stopButton, "Stop playing on the active track or group", PanelImages::stop, true },
        { clearButton, "Clear the active track", PanelImages::clear, true },
        { muteButton, "Mute the active track or group", PanelImages::mute, true },
        { soloButton, "Play exclusively the active track or group", nullptr, false },
        { monitoringButton, "Listen to input audio when this track is active", PanelImages::monitor, true },
        { reverseButton, "Reverse the audio on the active track", nullptr, true },
        { undoButton, "Undo latest overdub recording", PanelImages::undo, true },
        { redoButton, "Redo latest overdub recording", PanelImages::redo, true },
        { bounceButton, "Flatten all overdub layers to one", nullptr, false },
        { triggerButton, "Start recording when input signal exceeds the predefined threshold", nullptr, true },
    };

    for (const auto& setUp : setUps)
    {
        if (setUp.listened)
            setUp.button.addListener (this);

        setUp.button.setTooltip (setUp.tooltip);

        // A null icon leaves the button with its text, as for Revrs and Trigger.
        if (setUp.icon != nullptr)
            PanelImages::setIcon (setUp.button, setUp.icon);

        addAndMakeVisible (setUp.button);
    }
}

TransportControlArea::~TransportControlArea()
{
    // Solo and Bounce were never registered; removing an unknown listener does nothing.
    for (auto* button : getButtons())
        button->removeListener (this);
}

// Four to a row, this order gives Record to Clear, then Mute to Revrs, then Undo to Trigger.
// Moving an entry moves its button on screen.
std::array<CustomButton*, 12> TransportControlArea::getButtons()
{
    return { &recordButton, &playButton, &stopButton, &clearButton, &muteButton, &soloButton,
             &monitoringButton, &reverseButton, &undoButton, &redoButton, &bounceButton, &triggerButton };
}

// Empty because the labels and buttons paint themselves.
void TransportControlArea::paint (juce::Graphics&)
{
}

void TransportControlArea::buttonClicked (juce::Button* button)
{
    // The null test must come first, as the second test reads through the pointer. In map mode a
    // click leaves the editor's state alone.
    if (editor == nullptr || editor->getMidiLearnController().mapModeActive)
        return;

    // Buttons are told apart by address. Revrs flips the direction flag: 0 becomes 1, and any
    // other value becomes 0.
    if (button == &recordButton)
    {
        editor->markProjectChanged();
        editor->clearInputView();
    }
    else if (button == &playButton)
        editor->togglePlay();
    else if (button == &stopButton)
        stopPlayhead();
    else if (button == &clearButton)
        editor->toggleClear();
    else if (button == &reverseButton)
        editor->getPlaybackForward().store (editor->getPlaybackForward().load() == 0 ? 1 : 0);
}

void TransportControlArea::stopPlayhead()
{
    editor->getPlayheadPosition().store (0.0f);
    editor->getPlaybackForward().store (1);

    auto& requests = editor->getPendingRequests();

    // The thumbnails are told of the forward direction only if an update was pending. Clearing
    // with the inverted mask leaves the other request bits as they were.
    if ((requests.load() & ControlBandEditor::updatePlayHeadRequest) != 0)
    {
        editor->showForwardOnActiveThumbnails();
        requests.fetch_and (~ControlBandEditor::updatePlayHeadRequest);
    }
}

void TransportControlArea::resized()
{
    // At 300 x 200 this leaves 272 x 176. Heading, subtitle and gaps take 20 + 4 + 16 + 22 = 62,
    // so the grid gets 272 x 114 and each column (272 - 3 * 4) / 4 = 65. The limits keep a tiny
    // area from giving negative sizes.
    auto inner = juce::Rectangle<int> (14, 12, juce::jmax (getWidth() - 28, 0), juce::jmax (getHeight() - 24, 0));
    activeTrackLabel.setBounds (inner.removeFromTop (juce::jmin (20, inner.getHeight())));
    inner.removeFromTop (juce::jmin (4, inner.getHeight()));
    subtitleLabel.setBounds (inner.removeFromTop (juce::jmin (16, inner.getHeight())));
    inner.removeFromTop (juce::jmin (22, inner.getHeight()));

    juce::Grid grid;
    using GridTrack = juce::Grid::TrackInfo;
    using Fr = juce::Grid::Fr;
    grid.templateColumns = { GridTrack (Fr (1)), GridTrack (Fr (1)), GridTrack (Fr (1)), GridTrack (Fr (1)) };
    grid.templateRows = { GridTrack (Fr (1)), GridTrack (Fr (1)), GridTrack (Fr (1)) };
    grid.columnGap = juce::Grid::Px (4);
    grid.rowGap = juce::Grid::Px (4);
    grid.justifyItems = juce::Grid::JustifyItems::stretch;
    grid.alignItems = juce::Grid::AlignItems::stretch;
    grid.justifyContent = juce::Grid::JustifyContent::stretch;
    grid.alignContent = juce::Grid::AlignContent::stretch;
    grid.autoFlow = juce::Grid::AutoFlow::row;

    // The items name no cell, so the row flow places them in list order.
    for (auto* button : getButtons())
        grid.items.add (juce::GridItem (*button));

    grid.performLayout (inner);
}

// A label keeps the colour it was given, so a new look shows only once both are set again.
void TransportControlArea::lookAndFeelChanged()
{
    subtitleLabel.setColour (juce::Label::textColourId, KavrelLookAndFeel::faintText (getLookAndFeel(), 0x8c));
    activeTrackLabel.setColour (juce::Label::textColourId, KavrelLookAndFeel::headingText (getLookAndFeel()));
}
