/*
 * Splits a level meter in two: LevelMeter holds the state and decides when to draw, while
 * LookAndFeelMethods decides where things lie and how they look. The two meet through the
 * component's current look and feel, which has to implement the interface. Clicks go the other
 * way: the interface's hit tests turn a position into a channel, and the meter passes that channel
 * to its Listener objects.
 */
#pragma once

#include "core/LevelMeterSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The meter component of the project's small level-meter kit, with the drawing interface a look
// and feel implements. It repaints on a timer from its level source and announces clicks on a
// channel's clip light or peak number to its listeners.
namespace KavrelMeters
{
// JUCE delivers ticks, paints and clicks on the message thread; no lock guards the members, so the
// setters belong there too.
class LevelMeter : public juce::Component,
                   public juce::Timer
{
public:
    // Bits of the meter type, as the drawing hooks test them.
    enum MeterFlags
    {
        // Each flag is its own bit. Combining them with | yields an int that must be cast back:
        // Horizontal | Border is 0x09.
        Default = 0x00,
        Horizontal = 0x01,
        NoBar = 0x02,
        SingleChannel = 0x04,
        Border = 0x08,
        Reduction = 0x10,
        Minimal = 0x20,
        MinimalMaxNumber = 0x40
    };

    // Ids for JUCE's setColour and findColour. They count up from the first, so
    // lmTextDeactiveColour is 0x2200002 and lmMeterReductionColour 0x2200011; an id inserted in
    // the middle shifts all those after it.
    enum ColourIds
    {
        lmTextColour = 0x2200001,
        lmTextDeactiveColour,
        lmTextClipColour,
        lmTicksColour,
        lmOutlineColour,
        lmBackgroundColour,
        lmBackgroundClipColour,
        lmMeterForegroundColour,
        lmMeterOutlineColour,
        lmMeterBackgroundColour,
        lmMeterMaxNormalColour,
        lmMeterMaxWarnColour,
        lmMeterMaxOverColour,
        lmMeterGradientLowColour,
        lmMeterGradientMidColour,
        lmMeterGradientMaxColour,
        lmMeterReductionColour
    };

    // Meant to be a second base class beside juce::LookAndFeel, since the meter finds it by a
    // dynamic_cast from there.
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        virtual void setupDefaultMeterColours() = 0;
        // Called after a resize or a flags change. It gets neither the meter nor its size, so a
        // look and feel shared by several meters cannot tell which one changed.
        virtual void updateMeterGradients() = 0;

        virtual juce::Rectangle<float> getMeterInnerBounds (juce::Rectangle<float> bounds, MeterFlags flags) const = 0;
        virtual juce::Rectangle<float> getMeterBounds (juce::Rectangle<float> bounds, MeterFlags flags,
                                                       int numChannels, int channel) const = 0;
        virtual juce::Rectangle<float> getMeterBarBounds (juce::Rectangle<float> bounds, MeterFlags flags) const = 0;
        virtual juce::Rectangle<float> getMeterTickmarksBounds (juce::Rectangle<float> bounds, MeterFlags flags) const = 0;
        virtual juce::Rectangle<float> getMeterClipIndicatorBounds (juce::Rectangle<float> bounds,
                                                                    MeterFlags flags) const = 0;

        // The meter paints in the order background, bars background, bars, so later hooks draw
        // over earlier ones.
        virtual void drawBackground (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds) = 0;
        // The two take the meter's whole bounds and lay the channels out in its inner bounds.
        virtual void drawMeterBars (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds,
                                    const LevelMeterSource* source, int fixedNumChannels = -1,
                                    int selectedChannel = -1) = 0;
        // numChannels is 0 when the meter has no source. The meter relies on the -1 default, which
        // C++ takes from this declaration, not from an override.
        virtual void drawMeterBarsBackground (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds,
                                              int numChannels, int fixedNumChannels = -1) = 0;
        // The meter itself does not call this or the drawing hooks below; they run only when an
        // implementation calls them.
        virtual void drawMeterChannel (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds,
                                       const LevelMeterSource* source, int channel) = 0;
        virtual void drawMeterChannelBackground (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds) = 0;
        virtual void drawMeterBar (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds, float rms,
                                   float peak) = 0;
        virtual void drawMeterReduction (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds,
                                         float reduction) = 0;
        virtual void drawMeterBarBackground (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds) = 0;
        virtual void drawTickMarks (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds) = 0;
        virtual void drawClipIndicator (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds,
                                        bool hasClipped) = 0;
        virtual void drawClipIndicatorBackground (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds) = 0;
        virtual juce::Rectangle<float> getMeterMaxNumberBounds (juce::Rectangle<float> bounds,
                                                                MeterFlags flags) const = 0;
        virtual void drawMaxNumber (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds, float maxGain) = 0;
        virtual void drawMaxNumberBackground (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds) = 0;

        // The channel whose clip light (peak number) holds the position, or -1.
        virtual int hitTestClipIndicator (juce::Point<int> position, MeterFlags flags, juce::Rectangle<float> inner,
                                          const LevelMeterSource* source) const = 0;
        // The meter calls both hit tests only with a non-null source and takes 0 or more as a hit.
        virtual int hitTestMaxNumber (juce::Point<int> position, MeterFlags flags, juce::Rectangle<float> inner,
                                      const LevelMeterSource* source) const = 0;
    };

    // One left press can trigger both calls, the clip light first, if both hit tests report a
    // channel.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void clipLightClicked (LevelMeter* meter, int channel, juce::ModifierKeys modifiers) = 0;
        virtual void maxLevelClicked (LevelMeter* meter, int channel, juce::ModifierKeys modifiers) = 0;
    };

    explicit LevelMeter (MeterFlags type = Default);
    ~LevelMeter() override;

    // The source is not owned: it must outlive the meter or be replaced with null first, because
    // each repaint reads it.
    void setMeterSource (const LevelMeterSource* source) { meterSource = source; }
    const LevelMeterSource* getMeterSource() const { return meterSource; }

    void setMeterFlags (MeterFlags type);
    MeterFlags getMeterFlags() const { return meterFlags; }

    // The interval is whole milliseconds, so 30 Hz becomes 33 ms. Zero or less stops the timer,
    // and with it the regular repaints.
    void setRefreshRateHz (int hertz);

    // Listeners are not owned and must be removed before they are destroyed; adding one twice has
    // no further effect.
    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void timerCallback() override;

private:
    LookAndFeelMethods* meterLookAndFeel() const;

    const LevelMeterSource* meterSource = nullptr;
    MeterFlags meterFlags;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
} // namespace KavrelMeters
