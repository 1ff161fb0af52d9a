/*
 * Lays out and paints level meters. Bounds are narrowed from the whole meter to the area inside
 * its border, then to one strip per channel, then to the parts of a strip. Painting and hit
 * testing share this chain, so a change to the layout moves both together. Linear levels read from
 * the source become decibels, and their distance from the 0 dB end is a share of the scale's
 * floor. The flags choose orientation and style, so calls that concern one meter need the same
 * flags. The bar gradients are kept between calls.
 */
#include "look/KavrelLookAndFeel.h"

#include <cmath>

namespace
{
using KavrelMeter = KavrelMeters::LevelMeter;

bool hasKavrelMeterFlag (KavrelMeter::MeterFlags flags, int flag)
{
    return (static_cast<int> (flags) & flag) != 0;
}

// The lowest value on the scale, where a bar is empty or a reduction is full. Bars and tick labels
// both use it, which keeps them on the same scale.
float kavrelMeterFloorDb (KavrelMeter::MeterFlags flags)
{
    return hasKavrelMeterFlag (flags, KavrelMeter::Reduction) ? -30.0f : -80.0f;
}

float kavrelLevelToDb (float level, float floorDb)
{
    return level > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (level)) : floorDb;
}

// The parts of a channel strip.
enum class KavrelStripPart
{
    bar,
    ticks,
    clipLight,
    maxNumber
};

// Upright strips stack the clip light, the bar and the number box from top to bottom, with ticks
// in the right half beside the bar. Lying strips put the number box and ticks in the lower half.
// Margins are 5 percent of the strip's narrow side, while the number box has a fixed height of 25
// or a fixed width of 60.
juce::Rectangle<float> kavrelNormalStripPart (juce::Rectangle<float> strip, KavrelMeter::MeterFlags flags,
                                              KavrelStripPart part)
{
    const auto x = strip.getX();
    const auto y = strip.getY();
    const auto w = strip.getWidth();
    const auto h = strip.getHeight();

    if (! hasKavrelMeterFlag (flags, KavrelMeter::Horizontal))
    {
        const auto m = 0.05f * w;
        const auto b = 0.45f * w;
        // For a strip 40 by 300 at the origin the margin is 2 and the bar 18 wide. The clip light
        // spans 2 to 11, the bar 13 to 271 and the number box 273 to 298, so a margin separates
        // each pair.
        const auto barTop = y + 2.0f * m + b / 2.0f;
        const auto tickTop = barTop + 2.0f;

        switch (part)
        {
            case KavrelStripPart::bar: return { x + m, barTop, b, (y + h - (2.0f * m + 25.0f)) - barTop };
            case KavrelStripPart::ticks: return { x + w / 2.0f, tickTop, b, (y + h - (2.0f * m + 27.0f)) - tickTop };
            case KavrelStripPart::clipLight: return { x + m, y + m, b, b / 2.0f };
            case KavrelStripPart::maxNumber: return { x + m, y + h - (m + 25.0f), w - 2.0f * m, 25.0f };
        }

        return {};
    }

    const auto m = 0.05f * h;
    const auto c = 0.5f * h - 2.0f * m;
    // Room for the number box, with one margin before it and two after. A strip 40 high has a
    // margin of 2, which makes 66.
    const auto o = 3.0f * m + 60.0f;
    const auto length = (x + w - (4.0f * m + c / 2.0f)) - o;

    switch (part)
    {
        case KavrelStripPart::bar: return { x + o, y + m, length, c };
        case KavrelStripPart::ticks: return { x + o, y + h / 2.0f + m, length, c };
        case KavrelStripPart::clipLight: return { x + w - (c / 2.0f + m), y + m, c / 2.0f, c };
        case KavrelStripPart::maxNumber: return { x + m, y + h / 2.0f + m, 60.0f, c };
    }

    return {};
}

// The compact layout gives an upright bar the full width of the strip, and the ticks lie over the
// bar instead of beside it.
juce::Rectangle<float> kavrelMinimalStripPart (juce::Rectangle<float> strip, KavrelMeter::MeterFlags flags,
                                               KavrelStripPart part)
{
    const auto x = strip.getX();
    const auto y = strip.getY();
    const auto w = strip.getWidth();
    const auto h = strip.getHeight();
    const auto withNumber = hasKavrelMeterFlag (flags, KavrelMeter::MinimalMaxNumber);

    if (! hasKavrelMeterFlag (flags, KavrelMeter::Horizontal))
    {
        const auto m = 0.05f * w;
        const auto d = w - 2.0f * m;
        const auto barTop = y + w / 2.0f;
        // The number box shortens the bar by the strip's width. For a strip 20 by 200 at the
        // origin the bar starts at 10, just where the clip light ends, and stops at 200, or at 180
        // with the number.
        const juce::Rectangle<float> bar { x, barTop, w, (withNumber ? y + h - w : y + h) - barTop };

        switch (part)
        {
            case KavrelStripPart::bar: return bar;
            case KavrelStripPart::ticks: return { bar.getX() + 2.0f, bar.getY(), juce::jmax (0.0f, bar.getWidth() - 4.0f), bar.getHeight() };
            case KavrelStripPart::clipLight: return { x + m, y + m, d, d / 2.0f };
            case KavrelStripPart::maxNumber:
                // The empty rectangle contains no point, so hit tests miss a number that is not
                // shown.
                return withNumber ? juce::Rectangle<float> { x + m, y + h - (0.6f * d + m), d, 0.6f * d }
                                  : juce::Rectangle<float>();
        }

        return {};
    }

    const auto m = 0.05f * h;
    const auto d = h - 2.0f * m;
    const juce::Rectangle<float> bar { x + m, y + m, (x + w - (4.0f * m + d)) - (x + m), d };

    switch (part)
    {
        case KavrelStripPart::bar: return bar;
        case KavrelStripPart::ticks: return { bar.getX(), bar.getY() + 2.0f, bar.getWidth(), juce::jmax (0.0f, bar.getHeight() - 4.0f) };
        case KavrelStripPart::clipLight: return { x + w - (m + d), y + m, d, d };
        case KavrelStripPart::maxNumber: return withNumber ? juce::Rectangle<float> { x + w - (m + d), y + m, d, d } : juce::Rectangle<float>();
    }

    return {};
}

// Minimal is tested first and so wins over NoBar. With NoBar alone each part is the whole strip,
// and the number, which drawMeterChannel paints last, ends up on top.
juce::Rectangle<float> kavrelMeterStripPart (juce::Rectangle<float> strip, KavrelMeter::MeterFlags flags,
                                             KavrelStripPart part)
{
    if (hasKavrelMeterFlag (flags, KavrelMeter::Minimal))
        return kavrelMinimalStripPart (strip, flags, part);

    if (hasKavrelMeterFlag (flags, KavrelMeter::NoBar))
        return strip;

    return kavrelNormalStripPart (strip, flags, part);
}

void kavrelFillAndOutline (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill, juce::Colour outline)
{
    g.setColour (fill);
    g.fillRect (area);
    g.setColour (outline);
    g.drawRect (area, 1.0f);
}
} // namespace

// A fixed count of zero or more wins over the source, and zero means no channels. A negative count
// asks the source, and a null source counts as none.
int KavrelLookAndFeel::meterChannelCount (const KavrelMeters::LevelMeterSource* source, int fixedNumChannels) const
{
    if (fixedNumChannels >= 0)
        return fixedNumChannels;

    return source != nullptr ? source->getNumChannels() : 0;
}

juce::Rectangle<float> KavrelLookAndFeel::getMeterInnerBounds (juce::Rectangle<float> bounds, MeterFlags flags) const
{
    if (! hasKavrelMeterFlag (flags, KavrelMeters::LevelMeter::Border))
        return bounds;

    // The border grows with the shorter side. An area 200 by 100 loses 4 on each side, leaving 192
    // by 92, and a tiny area stops at size zero.
    const auto border = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.01f + 3.0f;
    return { bounds.getX() + border, bounds.getY() + border, juce::jmax (0.0f, bounds.getWidth() - 2.0f * border),
             juce::jmax (0.0f, bounds.getHeight() - 2.0f * border) };
}

// Upright meters stand side by side as columns and lying meters are stacked as rows. With four
// channels across a width of 100, channel 2 spans 50 to 75.
juce::Rectangle<float> KavrelLookAndFeel::getMeterBounds (juce::Rectangle<float> bounds, MeterFlags flags,
                                                          int numChannels, int channel) const
{
    // A single channel takes the whole area whatever its index. The test of the count also guards
    // the divisions below.
    if (hasKavrelMeterFlag (flags, KavrelMeters::LevelMeter::SingleChannel) || numChannels <= 0)
        return bounds;

    if (hasKavrelMeterFlag (flags, KavrelMeters::LevelMeter::Horizontal))
    {
        const auto part = bounds.getHeight() / (float) numChannels;
        return { bounds.getX(), bounds.getY() + part * (float) channel, bounds.getWidth(), part };
    }

    const auto part = bounds.getWidth() / (float) numChannels;
    return { bounds.getX() + part * (float) channel, bounds.getY(), part, bounds.getHeight() };
}

juce::Rectangle<float> KavrelLookAndFeel::getMeterBarBounds (juce::Rectangle<float> bounds, MeterFlags flags) const
{
    return kavrelMeterStripPart (bounds, flags, KavrelStripPart::bar);
}

juce::Rectangle<float> KavrelLookAndFeel::getMeterTickmarksBounds (juce::Rectangle<float> bounds,
                                                                   MeterFlags flags) const
{
    return kavrelMeterStripPart (bounds, flags, KavrelStripPart::ticks);
}

juce::Rectangle<float> KavrelLookAndFeel::getMeterClipIndicatorBounds (juce::Rectangle<float> bounds,
                                                                       MeterFlags flags) const
{
    return kavrelMeterStripPart (bounds, flags, KavrelStripPart::clipLight);
}

juce::Rectangle<float> KavrelLookAndFeel::getMeterMaxNumberBounds (juce::Rectangle<float> bounds,
                                                                   MeterFlags flags) const
{
    return kavrelMeterStripPart (bounds, flags, KavrelStripPart::maxNumber);
}

void KavrelLookAndFeel::drawBackground (juce::Graphics& g, MeterFlags flags, juce::Rectangle<float> bounds)
{
    g.setColour (findColour (KavrelMeters::LevelMeter::lmBackgroundColour));

    if (! hasKavrelMeterFlag (flags, KavrelMeters::LevelMeter::Border))
    {
        g.fillRect (bounds);
        return;
    }

    const auto corner = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.01f;
    g.fillRoundedRectangle (bounds, corner);
    g.setColour (findColour (KavrelMeters::LevelMeter::lmOutlineColour));
    // The line is 2 thick around a path 3 from the edge, so it covers 2 to 4 pixels inwards.
    g.drawRoundedRectangle (bounds.reduced (3.0f), corner, 2.0f);
}

// Paints the parts that depend on the current levels. In the minimal layout these are the bar and
// the clip light, while the other layouts leave the whole strip to drawMeterChannel.
void KavrelLookAndFeel::drawMeterBars (juce::Graphics& g, MeterFlags flags, juce::Rectangle<float> bounds,
                                       const KavrelMeters::LevelMeterSource* source, int fixedNumChannels,
                                       int selectedChannel)
{
    if (source == nullptr)
        return;

    const auto inner = getMeterInnerBounds (bounds, flags);
    const auto channels = meterChannelCount (source, fixedNumChannels);
    const auto single = hasKavrelMeterFlag (flags, KavrelMeters::LevelMeter::SingleChannel);

    for (int channel = 0; channel < channels; ++channel)
    {
        // The loop still counts through the channels so that the selected index reaches the source
        // unchanged.
        if (single && channel != selectedChannel)
            continue;

        const auto strip = getMeterBounds (inner, flags, channels, channel);

        if (! hasKavrelMeterFlag (flags, KavrelMeters::LevelMeter::Minimal))
        {
            drawMeterChannel (g, flags, strip, source, channel);
            continue;
        }

        if (hasKavrelMeterFlag (flags, KavrelMeters::LevelMeter::Reduction))
            drawMeterReduction (g, flags, getMeterBarBounds (strip, flags), source->getRMSLevel (channel));
        else
            drawMeterBar (g, flags, getMeterBarBounds (strip, flags), source->getRMSLevel (channel),
                          source->getMaxLevel (channel));

        drawClipIndicator (g, flags, getMeterClipIndicatorBounds (strip, flags), source->getClipFlag (channel));
    }
}

// Needs no source, just a channel count, because nothing here depends on a level. A fixed count of
// zero or more replaces the number passed in.
void KavrelLookAndFeel::drawMeterBarsBackground (juce::Graphics& g, MeterFlags flags, juce::Rectangle<float> bounds,
                                                 int numChannels, int fixedNumChannels)
{
    const auto inner = getMeterInnerBounds (bounds, flags);
    const auto channels = fixedNumChannels >= 0 ? fixedNumChannels : numChannels;
    const auto minimal = hasKavrelMeterFlag (flags, KavrelMeters::LevelMeter::Minimal);

    for (int channel = 0; channel < channels; ++channel)
    {
        const auto strip = getMeterBounds (inner, flags, channels, channel);

        if (! minimal)
        {
            drawMeterChannelBackground (g, flags, strip);
            continue;
        }

        drawMeterBarBackground (g, flags, getMeterBarBounds (strip, flags));
        drawClipIndicatorBackground (g, flags, getMeterClipIndicatorBounds (strip, flags));
    }

    if (! minimal || channels <= 0)
        return;

    // In the minimal layout one set of ticks serves all channels. It follows the bar backgrounds,
    // which would otherwise paint over it.
    drawTickMarks (g, flags, getMeterTickmarksBounds (inner, flags));

    for (int channel = 0; channel < channels; ++channel)
        drawMaxNumberBackground (g, flags, getMeterMaxNumberBounds (getMeterBounds (inner, flags, channels, channel),
                                                                    flags));
}

// The bar comes before the ticks and the number comes last, which matters when NoBar makes the
// parts share one area. The number shows the overall maximum, whereas the peak line in the bar
// uses the source's other maximum.
void KavrelLookAndFeel::drawMeterChannel (juce::Graphics& g, MeterFlags flags, juce::Rectangle<float> bounds,
                                          const KavrelMeters::LevelMeterSource* source, int channel)
{
    if (source == nullptr)
        return;

    if (hasKavrelMeterFlag (flags, KavrelMeters::LevelMeter::Reduction))
        drawMeterReduction (g, flags, getMeterBarBounds (bounds, flags), source->getRMSLevel (channel));
    else
        drawMeterBar (g, flags, getMeterBarBounds (bounds, flags), source->getRMSLevel (channel),
                      source->getMaxLevel (channel));

    drawTickMarks (g, flags, getMeterTickmarksBounds (bounds, flags));
    drawClipIndicator (g, flags, getMeterClipIndicatorBounds (bounds, flags), source->getClipFlag (channel));
    drawMaxNumber (g, flags, getMeterMaxNumberBounds (bounds, flags), source->getMaxOverallLevel (channel));
}

void KavrelLookAndFeel::drawMeterChannelBackground (juce::Graphics& g, MeterFlags flags,
                                                    juce::Rectangle<float> bounds)
{
    drawMeterBarBackground (g, flags, getMeterBarBounds (bounds, flags));
    drawTickMarks (g, flags, getMeterTickmarksBounds (bounds, flags));
    drawClipIndicatorBackground (g, flags, getMeterClipIndicatorBounds (bounds, flags));
    drawMaxNumberBackground (g, flags, getMeterMaxNumberBounds (bounds, flags));
}

// Builds a gradient on first use and hands out the stored one afterwards. Its ends and colours
// stay as first computed until it holds fewer than two colours again, so a new size or colour
// shows only after it has been cleared. Columns can share it because it varies only along y, and
// rows because it varies only along x.
juce::ColourGradient& KavrelLookAndFeel::meterGradient (MeterFlags flags, juce::Rectangle<float> bar)
{
    const auto horizontal = hasKavrelMeterFlag (flags, KavrelMeters::LevelMeter::Horizontal);
    auto& gradient = horizontal ? horizontalMeterGradient : verticalMeterGradient;

    if (gradient.getNumColours() < 2)
    {
        const auto low = findColour (KavrelMeters::LevelMeter::lmMeterGradientLowColour);
        gradient = horizontal ? juce::ColourGradient (low, bar.getX(), 0.0f, low, bar.getRight(), 0.0f, false)
                              : juce::ColourGradient (low, 0.0f, bar.getBottom(), low, 0.0f, bar.getY(), false);
        // Removes the two colours given to the constructor but keeps the end points, so the stops
        // can be set afresh.
        gradient.clearColours();
        gradient.addColour (0.0, low);
        // On a scale down to -80 dB the low colour holds up to -40, blends to the middle colour at
        // -20 and reaches the last one at 0.
        gradient.addColour (0.5, low);
        gradient.addColour (0.75, findColour (KavrelMeters::LevelMeter::lmMeterGradientMidColour));
        gradient.addColour (1.0, findColour (KavrelMeters::LevelMeter::lmMeterGradientMaxColour));
    }

    return gradient;
}

// Fills from the low end up to the RMS level and adds a line one pixel thick at the peak. Nothing
// is drawn with NoBar, and a reduction meter is passed on to drawMeterReduction.
void KavrelLookAndFeel::drawMeterBar (juce::Graphics& g, MeterFlags flags, juce::Rectangle<float> bounds, float rms,
                                      float peak)
{
    const auto floorDb = kavrelMeterFloorDb (flags);
    const auto rmsDb = kavrelLevelToDb (rms, floorDb);
    const auto peakDb = kavrelLevelToDb (peak, floorDb);

    if (hasKavrelMeterFlag (flags, KavrelMeters::LevelMeter::NoBar))
        return;

    // Steps inside the one pixel outline and then grows to whole pixels, which keeps the edges
    // sharp.
    const auto bar = bounds.reduced (1.0f).getSmallestIntegerContainer().toFloat();

    if (hasKavrelMeterFlag (flags, KavrelMeters::LevelMeter::Reduction))
    {
        drawMeterReduction (g, flags, bounds, rms);
        return;
    }

    const auto horizontal = hasKavrelMeterFlag (flags, KavrelMeters::LevelMeter::Horizontal);
    const auto length = horizontal ? bar.getWidth() : bar.getHeight();
    // Measured from the 0 dB end. An RMS of 0.1 is -20 dB, a quarter of the way to -80, so a bar
    // 200 long stays empty for 50 and is filled for 150.
    const auto rmsFromHighEnd = rmsDb / floorDb * length;

    g.setGradientFill (meterGradient (flags, bar));

    if (horizontal)
        g.fillRect (bar.withRight (bar.getRight() - rmsFromHighEnd));
    else
        g.fillRect (bar.withTop (bar.getY() + rmsFromHighEnd));

    // Peaks this low get no line, so a silent channel shows none at the bottom of its bar.
    if (peakDb <= -49.0f)
        return;

    // The highest threshold is tested first. A peak of 0.98 is about -0.2 dB and takes the over
    // colour, 0.6 is about -4.4 and takes the warning colour.
    const auto peakColourId = peakDb > -0.3f ? KavrelMeters::LevelMeter::lmMeterMaxOverColour
                            : peakDb > -5.0f ? KavrelMeters::LevelMeter::lmMeterMaxWarnColour
                                             : KavrelMeters::LevelMeter::lmMeterMaxNormalColour;
    const auto peakFromHighEnd = std::round (peakDb / floorDb * length);
    g.setColour (findColour (peakColourId));

    if (horizontal)
        g.fillRect (juce::Rectangle<float> (bar.getRight() - peakFromHighEnd - 1.0f, bar.getY(), 1.0f, bar.getHeight()));
    else
        g.fillRect (juce::Rectangle<float> (bar.getX(), bar.getY() + peakFromHighEnd, bar.getWidth(), 1.0f));
}

// The level is a gain factor, so a smaller value means a longer bar. A value of 1.0 draws nothing,
// 0.5 is about -6 dB and fills a fifth, and zero fills it all. An upright bar grows down from the
// top.
void KavrelLookAndFeel::drawMeterReduction (juce::Graphics& g, MeterFlags flags, juce::Rectangle<float> bounds,
                                            float reduction)
{
    const auto share = kavrelLevelToDb (reduction, -30.0f) / -30.0f;
    g.setColour (findColour (KavrelMeters::LevelMeter::lmMeterReductionColour));

    if (hasKavrelMeterFlag (flags, KavrelMeters::LevelMeter::Horizontal))
        g.fillRect (bounds.withWidth (bounds.getWidth() * share));
    else
        g.fillRect (bounds.withHeight (bounds.getHeight() * share));
}

void KavrelLookAndFeel::drawMeterBarBackground (juce::Graphics& g, MeterFlags, juce::Rectangle<float> bounds)
{
    g.setColour (findColour (KavrelMeters::LevelMeter::lmMeterBackgroundColour));
    g.fillRect (bounds);

    // The layouts subtract fixed sizes, so a very small strip can give a bar a negative length,
    // and the outline is then left out.
    if (bounds.getWidth() >= 0.0f && bounds.getHeight() >= 0.0f)
    {
        g.setColour (findColour (KavrelMeters::LevelMeter::lmMeterOutlineColour));
        g.drawRect (bounds, 1.0f);
    }
}

// Places eleven marks from 0 dB at the top or right to the floor at the other end. That is one
// every 8 dB down to -80 and one every 3 dB for a reduction meter, so the fourth label reads -24
// or -9.
void KavrelLookAndFeel::drawTickMarks (juce::Graphics& g, MeterFlags flags, juce::Rectangle<float> bounds)
{
    const auto floorDb = kavrelMeterFloorDb (flags);
    const auto horizontal = hasKavrelMeterFlag (flags, KavrelMeters::LevelMeter::Horizontal);
    const auto length = horizontal ? bounds.getWidth() : bounds.getHeight();

    g.setColour (findColour (KavrelMeters::LevelMeter::lmTicksColour));
    g.setFont (juce::jlimit (7.0f, 11.0f, (horizontal ? bounds.getHeight() : bounds.getWidth()) * 0.5f));

    for (int tick = 0; tick <= 10; ++tick)
    {
        const auto offset = std::round ((float) tick / 10.0f * length);
        const auto label = juce::String (juce::roundToInt (floorDb * (float) tick / 10.0f));

        if (horizontal)
        {
            const auto x = bounds.getRight() - offset;
            g.fillRect (juce::Rectangle<float> (x, bounds.getY(), 1.0f, bounds.getHeight() * 0.3f));
            // The box is 30 wide and starts 15 before the mark, which centres the label on it. The
            // upright case does the same with a height of 12.
            g.drawText (label, juce::Rectangle<float> (x - 15.0f, bounds.getY(), 30.0f, bounds.getHeight()),
                        juce::Justification::centredBottom, false);
        }
        else
        {
            const auto y = bounds.getY() + offset;
            g.fillRect (juce::Rectangle<float> (bounds.getX(), y, bounds.getWidth() * 0.3f, 1.0f));
            g.drawText (label, juce::Rectangle<float> (bounds.getX(), y - 6.0f, bounds.getWidth(), 12.0f),
                        juce::Justification::centredRight, false);
        }
    }
}

// The unlit colours equal those of drawClipIndicatorBackground, so a channel that has not clipped
// looks the same before and after this call.
void KavrelLookAndFeel::drawClipIndicator (juce::Graphics& g, MeterFlags, juce::Rectangle<float> bounds,
                                           bool hasClipped)
{
    kavrelFillAndOutline (g, bounds,
                          findColour (hasClipped ? KavrelMeters::LevelMeter::lmBackgroundClipColour
                                                 : KavrelMeters::LevelMeter::lmMeterBackgroundColour),
                          findColour (KavrelMeters::LevelMeter::lmMeterOutlineColour));
}

void KavrelLookAndFeel::drawClipIndicatorBackground (juce::Graphics& g, MeterFlags, juce::Rectangle<float> bounds)
{
    kavrelFillAndOutline (g, bounds, findColour (KavrelMeters::LevelMeter::lmMeterBackgroundColour),
                          findColour (KavrelMeters::LevelMeter::lmMeterOutlineColour));
}

// Uses the -80 floor even for reduction meters. A level of 0.5 reads "-6.0 dB" and silence reads
// "-80.0 dB".
juce::String KavrelLookAndFeel::maxNumberText (float level)
{
    return juce::String (kavrelLevelToDb (level, -80.0f), 1) + " dB";
}

void KavrelLookAndFeel::drawMaxNumber (juce::Graphics& g, MeterFlags, juce::Rectangle<float> bounds, float maxGain)
{
    // Filling the box first covers the number drawn there before.
    kavrelFillAndOutline (g, bounds, findColour (KavrelMeters::LevelMeter::lmMeterBackgroundColour),
                          findColour (KavrelMeters::LevelMeter::lmMeterOutlineColour));

    // The test uses the unrounded value. A level of 1.0 keeps the normal colour, while 1.001 reads
    // "0.0 dB" in the clip colour.
    const auto aboveZero = kavrelLevelToDb (maxGain, -80.0f) > 0.0f;
    g.setColour (findColour (aboveZero ? KavrelMeters::LevelMeter::lmTextClipColour : KavrelMeters::LevelMeter::lmTextColour));
    g.setFont (bounds.getHeight() * 0.5f);
    g.drawFittedText (maxNumberText (maxGain), bounds.toNearestInt(), juce::Justification::centred, 1);
}

void KavrelLookAndFeel::drawMaxNumberBackground (juce::Graphics& g, MeterFlags, juce::Rectangle<float> bounds)
{
    g.setColour (findColour (KavrelMeters::LevelMeter::lmMeterBackgroundColour));
    g.fillRect (bounds);
}

// Returns the first channel whose clip light holds the point, or -1 if there is none or no source.
// The area passed in must already be free of the border, as getMeterInnerBounds returns it, or the
// tested places would not match the painted ones.
int KavrelLookAndFeel::hitTestClipIndicator (juce::Point<int> position, MeterFlags flags,
                                             juce::Rectangle<float> inner,
                                             const KavrelMeters::LevelMeterSource* source) const
{
    // The -1 stands for no fixed count, so the number of channels comes from the source.
    const auto channels = meterChannelCount (source, -1);

    for (int channel = 0; channel < channels; ++channel)
        if (getMeterClipIndicatorBounds (getMeterBounds (inner, flags, channels, channel), flags)
                .contains (position.toFloat()))
            return channel;

    return -1;
}

// Works like hitTestClipIndicator on the number boxes. In the minimal layout without its number
// the boxes are empty and the result is -1.
int KavrelLookAndFeel::hitTestMaxNumber (juce::Point<int> position, MeterFlags flags, juce::Rectangle<float> inner,
                                         const KavrelMeters::LevelMeterSource* source) const
{
    const auto channels = meterChannelCount (source, -1);

    for (int channel = 0; channel < channels; ++channel)
        if (getMeterMaxNumberBounds (getMeterBounds (inner, flags, channels, channel), flags)
                .contains (position.toFloat()))
            return channel;

    return -1;
}
