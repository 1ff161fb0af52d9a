/*
 * Keeps the meter running while leaving its looks to the LookAndFeelMethods interface, which is
 * looked up afresh for each paint, resize, flags change and click. When the current look and feel
 * does not implement it, the meter draws nothing and ignores clicks. A missing source is allowed
 * too: paint then passes zero channels and a null source, so the background is still drawn.
 */
#include "look/LevelMeter.h"

namespace KavrelMeters
{
LevelMeter::LevelMeter (MeterFlags type) : meterFlags (type)
{
    setRefreshRateHz (30);
}

LevelMeter::~LevelMeter()
{
    stopTimer();
}

void LevelMeter::setMeterFlags (MeterFlags type)
{
    meterFlags = type;

    if (auto* methods = meterLookAndFeel())
        methods->updateMeterGradients();
}

void LevelMeter::setRefreshRateHz (int hertz)
{
    startTimerHz (hertz);
}

LevelMeter::LookAndFeelMethods* LevelMeter::meterLookAndFeel() const
{
    // The look and feel may come from a parent or be JUCE's default, so the cast can give null.
    return dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel());
}

void LevelMeter::paint (juce::Graphics& g)
{
    auto* methods = meterLookAndFeel();

    if (methods == nullptr)
        return;

    const auto bounds = getLocalBounds().toFloat();
    const auto channels = meterSource != nullptr ? meterSource->getNumChannels() : 0;

    methods->drawBackground (g, meterFlags, bounds);
    methods->drawMeterBarsBackground (g, meterFlags, bounds, channels);
    methods->drawMeterBars (g, meterFlags, bounds, meterSource);
}

void LevelMeter::resized()
{
    if (auto* methods = meterLookAndFeel())
        methods->updateMeterGradients();
}

void LevelMeter::timerCallback()
{
    repaint();
}

void LevelMeter::mouseDown (const juce::MouseEvent& event)
{
    auto* methods = meterLookAndFeel();

    if (methods == nullptr || meterSource == nullptr || ! event.mods.isLeftButtonDown())
        return;

    // The hit tests take the inner bounds, whereas paint hands the drawing hooks the whole bounds.
    const auto inner = methods->getMeterInnerBounds (getLocalBounds().toFloat(), meterFlags);
    const auto position = event.getPosition();

    const auto clipChannel = methods->hitTestClipIndicator (position, meterFlags, inner, meterSource);

    if (clipChannel >= 0)
        listeners.call ([&] (Listener& l) { l.clipLightClicked (this, clipChannel, event.mods); });

    const auto numberChannel = methods->hitTestMaxNumber (position, meterFlags, inner, meterSource);

    if (numberChannel >= 0)
        listeners.call ([&] (Listener& l) { l.maxLevelClicked (this, numberChannel, event.mods); });
}
} // namespace KavrelMeters
