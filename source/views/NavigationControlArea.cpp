/*
 * Arranges two groups side by side, loops in the left half and tracks in the right, each with a
 * caption, a row of previous, readout and next, and a row of buttons that add and remove. The
 * constructor only sets texts and tooltips, paint draws a faint frame round each half, and resized
 * computes every position from the current size. Both layout methods split the width at the same
 * integer half, so the frames and their contents stay aligned. Sizes are clamped at zero, and the
 * last item in a row absorbs the rounding remainder.
 */
#include "views/NavigationControlArea.h"

NavigationControlArea::NavigationControlArea()
{
    // Replaces the "Loops: " text the header gives this label; the track caption's text is
    // replaced in the same way.
    loopCaption.setText ("Loop", juce::dontSendNotification);
    addAndMakeVisible (loopCaption);
    previousLoopButton.setTooltip ("Go to previous loop on active track or group");
    addAndMakeVisible (previousLoopButton);
    loopReadout.setText ("1", juce::dontSendNotification);
    loopReadout.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (loopReadout);
    nextLoopButton.setTooltip ("Go to next loop on active track or group");
    addAndMakeVisible (nextLoopButton);
    newLoopButton.setTooltip ("Create new loop on active track");
    addAndMakeVisible (newLoopButton);
    removeLoopButton.setTooltip ("Remove latest loop from active track");
    addAndMakeVisible (removeLoopButton);

    trackCaption.setText ("Track", juce::dontSendNotification);
    addAndMakeVisible (trackCaption);
    previousTrackButton.setTooltip ("Go to previous track");
    addAndMakeVisible (previousTrackButton);
    trackReadout.setText ("1", juce::dontSendNotification);
    trackReadout.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (trackReadout);
    nextTrackButton.setTooltip ("Go to next track");
    addAndMakeVisible (nextTrackButton);
    newTrackButton.setTooltip ("Create new audio track");
    addAndMakeVisible (newTrackButton);
    newMidiTrackButton.setTooltip ("Create new MIDI track");
    addAndMakeVisible (newMidiTrackButton);
    removeMidiTrackButton.setTooltip ("Remove latest MIDI track");
    addAndMakeVisible (removeMidiTrackButton);
    removeTrackButton.setTooltip ("Remove latest track");
    addAndMakeVisible (removeTrackButton);
}

void NavigationControlArea::paint (juce::Graphics& g)
{
    loopCaption.needsPaint = true;
    loopReadout.needsPaint = true;
    trackCaption.needsPaint = true;
    trackReadout.needsPaint = true;

    const auto w = getWidth();
    const auto h = getHeight();
    const auto half = w / 2;
    g.setColour (findColour (juce::TextButton::buttonOnColourId).withAlpha (static_cast<juce::uint8> (15)));
    // Each frame sits 5 pixels inside its half, leaving 10 between them. A width of 401 splits at
    // 200 and gives frames 190 and 191 wide.
    g.drawRoundedRectangle (juce::Rectangle<int> (5, 5, juce::jmax (0, half - 10), juce::jmax (0, h - 10)).toFloat(), 7.0f, 0.5f);
    g.drawRoundedRectangle (juce::Rectangle<int> (half + 5, 5, juce::jmax (0, w - half - 10), juce::jmax (0, h - 10)).toFloat(),
                            7.0f, 0.5f);
}

void NavigationControlArea::resized()
{
    const auto w = getWidth();
    const auto half = w / 2;
    // Heights are handed out from the top: a height of 78 leaves 70 inside the margins, of which
    // 15 go to the caption, 2 to the gap, and 26 and 27 to the rows.
    const auto innerHeight = juce::jmax (getHeight() - 8, 0);
    const auto captionHeight = juce::jmin (innerHeight, 15);
    // Taking at most what the caption left keeps the rows' share from going negative in a very low
    // component.
    const auto gap = juce::jmin (innerHeight - captionHeight, 2);
    const auto rest = innerHeight - captionHeight - gap;
    const auto firstRowHeight = rest / 2;
    const auto secondRowHeight = rest - firstRowHeight;
    const auto firstRowY = 4 + captionHeight + gap;
    const auto secondRowY = firstRowY + firstRowHeight;

    const auto loopWidth = juce::jmax (half - 16, 0);
    loopCaption.setBounds (8, 4, loopWidth, captionHeight);
    // A group 100 wide gives 33 to the previous button, 33 to the readout and the remaining 34 to
    // the next button.
    const auto loopThird = loopWidth / 3;
    previousLoopButton.setBounds (8, firstRowY, loopThird, firstRowHeight);
    const auto loopReadoutWidth = juce::jmin (loopWidth - loopThird, loopThird);
    loopReadout.setBounds (8 + loopThird, firstRowY, loopReadoutWidth, firstRowHeight);
    nextLoopButton.setBounds (8 + loopThird + loopReadoutWidth, firstRowY, loopWidth - loopThird - loopReadoutWidth,
                              firstRowHeight);
    const auto loopHalf = loopWidth / 2;
    newLoopButton.setBounds (8, secondRowY, loopHalf, secondRowHeight);
    removeLoopButton.setBounds (8 + loopHalf, secondRowY, loopWidth - loopHalf, secondRowHeight);

    const auto trackX = half + 8;
    // Measured from w - half and not from half, so the extra pixel of an odd width belongs to the
    // track side.
    const auto trackWidth = juce::jmax (w - half - 16, 0);
    trackCaption.setBounds (trackX, 4, trackWidth, captionHeight);
    const auto trackThird = trackWidth / 3;
    previousTrackButton.setBounds (trackX, firstRowY, trackThird, firstRowHeight);
    const auto trackReadoutWidth = juce::jmin (trackWidth - trackThird, trackThird);
    trackReadout.setBounds (trackX + trackThird, firstRowY, trackReadoutWidth, firstRowHeight);
    nextTrackButton.setBounds (trackX + trackThird + trackReadoutWidth, firstRowY,
                               trackWidth - trackThird - trackReadoutWidth, firstRowHeight);

    // Four buttons share this row: with a track width of 103, the first three get 25 each and the
    // last gets 28.
    const auto quarter = trackWidth / 4;
    auto x = trackX;
    auto remaining = trackWidth;

    for (auto* button : { &newTrackButton, &newMidiTrackButton, &removeMidiTrackButton })
    {
        const auto width = juce::jmin (remaining, quarter);
        button->setBounds (x, secondRowY, width, secondRowHeight);
        x += width;
        remaining -= width;
    }

    // Taking the remainder, not a quarter, makes the row end flush with the one above.
    removeTrackButton.setBounds (x, secondRowY, remaining, secondRowHeight);
}
