#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Calls back on the message thread about every period. While the component it follows is in a
// window, the calls ride the window's vblank callbacks, which the framework makes whether or not
// anything listens: a timer of its own would wake the timer and the message threads once more
// every period. Without a window, or when the window's vblanks stop, it ticks on a timer of its
// own.
class VBlankTicker : private juce::Timer
{
public:
    using Clock = std::function<double()>;

    explicit VBlankTicker (std::function<void()> onTick,
                           Clock clockMs = [] { return juce::Time::getMillisecondCounterHiRes(); });
    ~VBlankTicker() override;

    // Ticks every periodMs from now on; a running ticker takes a new period.
    void start (int periodMs);
    void stop();
    bool isRunning() const { return period > 0; }
    // 0 while stopped.
    int getPeriodMs() const { return period; }

    // Follows the window that shows `component` wherever it goes; nullptr for none, which must
    // come before the component is deleted.
    void follow (juce::Component* component);
    // Whether the ticks come from a window's vblanks now.
    bool ridesVBlank() const { return watchingVBlanks; }

    // How long the ticks wait for a vblank before they go back to their own timer.
    static constexpr int vBlankSilenceMs = 250;

    // The window's vblank, public for tests that drive it.
    void onVBlank();

private:
    void timerCallback() override;
    void tick (double now);
    void tickOnOwnTimer();

    std::function<void()> onTick;
    Clock clock;
    int period = 0;
    double dueMs = 0.0;
    double lastVBlankMs = 0.0;
    bool watchingVBlanks = false;
    std::unique_ptr<juce::VBlankAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE (VBlankTicker)
};
