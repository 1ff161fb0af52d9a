/*
 * Frames the large view and draws what lies over it: corner mask, outline and ruler. Input blocks
 * enter through showInput, which counts the samples since the last sound so that a silent input
 * stops costing repaints; sizeInputView and clearInput reset that count. The ruler keeps no marks:
 * at each paint they are computed from the loop length, tempo and unit, so changing one of those
 * fields needs a repaint to show. The static ruler functions use nothing but their arguments.
 */
#include "views/ThumbnailAndGroupArea.h"

#include "views/OpenGLComponent.h"

#include <cmath>

namespace
{
    constexpr int rulerStripHeight = 16;
    constexpr int rulerClickHeight = 20;
    constexpr float frameCorner = 10.0f;
    constexpr int inputViewWidth = 160;
    constexpr int inputViewHeight = 22;
    constexpr int inputCaptionWidth = 44;
}

ThumbnailAndGroupArea::ThumbnailAndGroupArea()
{
    timeReadout.setJustificationType (juce::Justification::centredRight);
    timeReadout.setFont (juce::Font (14.0f));
    timeReadout.setInterceptsMouseClicks (false, false);
    inputView.setInterceptsMouseClicks (false, false);
    inputCaption.setFont (juce::Font (10.0f, juce::Font::bold));
    inputCaption.setJustificationType (juce::Justification::centred);
    inputCaption.setInterceptsMouseClicks (false, false);
    // Its background is see-through, so the large view shows behind it.
    inputView.setOpaque (false);
    // It repaints when it is fed, not on a timer of its own.
    inputView.setRepaintRate (0);
    // Zeros select the fallbacks, 1024 columns of 256 samples, so the history length is valid
    // before the first showInput.
    sizeInputView (0, 0);
    // Its frame's mask and the ruler lie over the large view.
    OpenGLComponent::setPaintsOverViews (*this, true);

    addAndMakeVisible (thumbnailArea);
    addChildComponent (midiThumbnail);
    addAndMakeVisible (timeReadout);
    addAndMakeVisible (inputView);
    addAndMakeVisible (inputCaption);
    setOpaque (true);
    // Construction triggers no such callback, so the first colours are set by calling it here.
    lookAndFeelChanged();
}

int ThumbnailAndGroupArea::inputViewColumns (int blockSize)
{
    return blockSize > 0 ? blockSize : 1024;
}

int ThumbnailAndGroupArea::inputViewSamplesPerColumn (int lastBlockLength)
{
    return lastBlockLength > 0 ? lastBlockLength : 256;
}

void ThumbnailAndGroupArea::sizeInputView (int blockSize, int lastBlockLength)
{
    inputView.setBufferSize (inputViewColumns (blockSize));
    inputView.setSamplesPerBlock (inputViewSamplesPerColumn (lastBlockLength));
    // The cast comes before the multiplication, which therefore runs in 64 bits; 1024 columns of
    // 256 samples give 262144.
    inputHistoryLength = (juce::int64) inputViewColumns (blockSize) * inputViewSamplesPerColumn (lastBlockLength);
    // Has to follow the new history length, from which it derives the silence counter.
    clearInput();
}

void ThumbnailAndGroupArea::showInput (const float* const* channelData, int numChannels, int numSamples)
{
    // One nonzero sample in one channel is enough to count as sound, and the loop stops at the
    // first such channel.
    bool sounding = false;

    for (int ch = 0; ch < numChannels && ! sounding; ++ch)
        sounding = juce::FloatVectorOperations::findMaximum (channelData[ch], numSamples) > 0.0f
                   || juce::FloatVectorOperations::findMinimum (channelData[ch], numSamples) < 0.0f;

    // Once the whole history is silent, more silence changes nothing in it.
    if (! sounding && samplesSinceSound > inputHistoryLength)
        return;

    inputView.pushBuffer (channelData, numChannels, numSamples);
    // Silence after a sound must still be pushed until it has scrolled the sound out. With a
    // history of 262144 samples and blocks of 256, silent blocks 1 to 1024 are pushed and
    // repainted, block 1025 is pushed without a repaint, and later ones return above.
    samplesSinceSound = sounding ? 0 : samplesSinceSound + numSamples;

    if (samplesSinceSound <= inputHistoryLength)
        inputView.repaint();
}

void ThumbnailAndGroupArea::clearInput()
{
    inputView.clear();
    // One past the history length is the silent state: silent blocks are dropped at once until a
    // sound sets the counter to 0.
    samplesSinceSound = inputHistoryLength + 1;
    inputView.repaint();
}

// The readout and the input view take the theme's text and accent, so both read on either theme.
void ThumbnailAndGroupArea::lookAndFeelChanged()
{
    timeReadout.setColour (juce::Label::textColourId,
                           findColour (juce::TextButton::textColourOffId).withAlpha (static_cast<juce::uint8> (0xCC)));
    // A plate of the window's colour keeps it readable over the playhead's trail.
    timeReadout.setColour (juce::Label::backgroundColourId,
                           findColour (juce::ResizableWindow::backgroundColourId).withAlpha (static_cast<juce::uint8> (0xB2)));
    // The caption copies the readout's colours, so the readout must have been coloured first.
    inputCaption.setColour (juce::Label::textColourId, timeReadout.findColour (juce::Label::textColourId));
    inputCaption.setColour (juce::Label::backgroundColourId, timeReadout.findColour (juce::Label::backgroundColourId));
    inputView.setColours (juce::Colours::transparentBlack,
                          findColour (juce::TextButton::buttonOnColourId).withAlpha (static_cast<juce::uint8> (0xB2)));
}

ThumbnailAndGroupArea::~ThumbnailAndGroupArea() = default;

void ThumbnailAndGroupArea::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const juce::Rectangle<int> views (4, 4, juce::jmax (0, w - 8), juce::jmax (0, h - 8));
    thumbnailArea.setBounds (views);
    midiThumbnail.setBounds (views);
    timeReadout.setBounds (w - 200, 4, 192, 22);
    // Leaves 12 pixels before the time readout: at a width of 400 the view gets 132, ends at 188,
    // and the readout starts at 200. At 268 or less nothing is left, and the caption collapses
    // with the view.
    const auto inputWidth = juce::jmin (inputViewWidth, juce::jmax (0, w - 224 - inputCaptionWidth));
    inputCaption.setBounds (12, 6, inputWidth > 0 ? inputCaptionWidth : 0, inputViewHeight);
    inputView.setBounds (12 + inputCaptionWidth, 6, inputWidth, inputViewHeight);
}

void ThumbnailAndGroupArea::mouseDown (const juce::MouseEvent& event)
{
    // With a height of 200, a press at y 180 is ignored and one at 181 switches the unit.
    if (event.y <= getHeight() - rulerClickHeight)
        return;

    rulerInBeats = ! rulerInBeats;
    repaint();
}

void ThumbnailAndGroupArea::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
    const juce::Rectangle<int> frame (2, 2, juce::jmax (0, getWidth() - 4), juce::jmax (0, getHeight() - 4));
    g.setColour (findColour (juce::TextButton::buttonColourId).withAlpha (static_cast<juce::uint8> (0x26)));
    g.fillRoundedRectangle (frame.toFloat(), frameCorner);
    paintOutline (g);
}

void ThumbnailAndGroupArea::paintOutline (juce::Graphics& g)
{
    const juce::Rectangle<int> frame (2, 2, juce::jmax (0, getWidth() - 4), juce::jmax (0, getHeight() - 4));
    g.setColour (findColour (juce::TextButton::buttonOnColourId).withAlpha (static_cast<juce::uint8> (0x14)));
    g.drawRoundedRectangle (frame.toFloat(), frameCorner, 0.5f);
}

void ThumbnailAndGroupArea::paintOverChildren (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto innerWidth = juce::jmax (0, w - 10);
    const auto innerHeight = juce::jmax (0, h - 10);

    // With the even-odd rule the area inside both shapes stays unfilled, so just the border and
    // the corners outside the rounded rectangle take the window's colour. That rounds off the
    // square views beneath.
    juce::Path mask;
    mask.addRectangle (0.0f, 0.0f, static_cast<float> (w), static_cast<float> (h));
    mask.addRoundedRectangle (5.0f, 5.0f, static_cast<float> (innerWidth), static_cast<float> (innerHeight), frameCorner);
    mask.setUsingNonZeroWinding (false);
    g.setColour (findColour (juce::ResizableWindow::backgroundColourId));
    g.fillPath (mask);

    // The mask has just covered the outline drawn in paint(), so it is drawn again.
    paintOutline (g);

    // The length must be positive because the mark positions are divided by it.
    if (loopLengthSeconds > 0.0 && innerWidth >= 10)
        paintRuler (g, innerWidth, innerHeight);
}

void ThumbnailAndGroupArea::paintRuler (juce::Graphics& g, int innerWidth, int innerHeight)
{
    const auto on = findColour (juce::TextButton::buttonOnColourId).withAlpha (1.0f);
    // The strip sits on the inner bottom edge: for a height of 100 it starts at 79, and minor
    // ticks from 88.6 and major ones from 83.8 both end at 95.
    const auto rulerTop = static_cast<float> (5 + innerHeight - juce::jmin (innerHeight, rulerStripHeight));
    g.setFont (juce::Font (9.0f));

    for (const auto& mark : computeRulerMarks (loopLengthSeconds, rulerInBeats, tempoBpm, innerWidth))
    {
        const auto x = static_cast<float> (mark.x);

        if (! mark.major)
        {
            g.setColour (on.withAlpha (static_cast<juce::uint8> (0x40)));
            g.fillRect (x, rulerTop + 9.6f, 1.0f, 6.4f);
            continue;
        }

        g.setColour (on.withAlpha (static_cast<juce::uint8> (0x66)));
        g.fillRect (x, rulerTop + 4.8f, 1.0f, 11.2f);
        g.setColour (on.withAlpha (static_cast<juce::uint8> (0x80)));
        g.drawText (mark.label, juce::Rectangle<int> (mark.x - 20, static_cast<int> (rulerTop), 40, 9),
                    juce::Justification::centred, false);
    }
}

ThumbnailAndGroupArea::RulerIntervals ThumbnailAndGroupArea::computeRulerIntervals (double loopSeconds, bool inBeats,
                                                                                     double tempo)
{
    if (inBeats)
    {
        const auto beat = 60.0 / tempo;
        const auto beats = loopSeconds / beat;

        // At 120 BPM a beat lasts 0.5 s, so a 4 s loop has 8 beats and gets a major mark per beat
        // and a minor one per quarter beat.
        if (beats <= 8.0)
            return { beat, beat / 4.0 };

        // Longer loops get a major mark per bar of four beats. The minor step is one beat up to 32
        // beats, which is 16 s at 120 BPM, and two beats beyond.
        return { 4.0 * beat, beats > 32.0 ? 2.0 * beat : beat };
    }

    if (loopSeconds <= 2.0)
        return { 0.5, 0.1 };
    if (loopSeconds <= 10.0)
        return { 1.0, 0.5 };
    if (loopSeconds <= 30.0)
        return { 5.0, 1.0 };
    if (loopSeconds <= 120.0)
        return { 10.0, 5.0 };

    return { 30.0, 10.0 };
}

juce::String ThumbnailAndGroupArea::rulerLabel (double time, const RulerIntervals& intervals, bool inBeats, double tempo)
{
    if (inBeats)
    {
        const auto beat = 60.0 / tempo;
        // Rounded rather than cut, since a time just below a whole beat would otherwise be
        // labelled one beat too low.
        const auto beats = static_cast<int> (std::round (time / beat));
        const auto bar = beats / 4;

        // Marks a whole bar apart need no beat number; the small tolerance absorbs floating-point
        // error in the comparison.
        if (intervals.major >= 4.0 * beat - 1.0e-9)
            return juce::String (bar + 1);

        // Bars and beats count from 1: at 120 BPM, 2.5 s is 5 beats in, hence bar index 1 and the
        // label "2.2".
        return juce::String (bar + 1) + "." + juce::String (beats - 4 * bar + 1);
    }

    // A decimal appears only when the major step is below a second, as in "0.5s" against "5s".
    if (time < 60.0)
        return juce::String (time, intervals.major < 1.0 ? 1 : 0) + "s";

    // From a minute on the seconds are padded to two digits, so 90 s reads "1:30".
    const auto minutes = static_cast<int> (time / 60.0);
    const auto seconds = static_cast<int> (std::fmod (time, 60.0));
    return juce::String (minutes) + ":" + juce::String (seconds).paddedLeft ('0', 2);
}

std::vector<ThumbnailAndGroupArea::RulerMark> ThumbnailAndGroupArea::computeRulerMarks (double loopSeconds, bool inBeats,
                                                                                        double tempo, int innerWidth)
{
    std::vector<RulerMark> marks;
    const auto intervals = computeRulerIntervals (loopSeconds, inBeats, tempo);
    // The 5 is the left inset of the mask's opening. In a 4 s loop over 390 pixels, 1 s falls at
    // 97.5 + 5, cut to 102.
    const auto xOf = [&] (double t) { return static_cast<int> (t / loopSeconds * innerWidth + 5.0); };

    // Counted in whole steps so that a long loop does not drift from summed intervals.
    for (int step = 1; step * intervals.minor < loopSeconds; ++step)
        marks.push_back ({ step * intervals.minor, xOf (step * intervals.minor), false, {} });

    // Major steps are whole multiples of the minor step, so a major mark falls on a minor one;
    // coming later in the list, it is painted over it.
    for (int step = 1; step * intervals.major < loopSeconds; ++step)
    {
        const auto t = step * intervals.major;
        marks.push_back ({ t, xOf (t), true, rulerLabel (t, intervals, inBeats, tempo) });
    }

    return marks;
}
