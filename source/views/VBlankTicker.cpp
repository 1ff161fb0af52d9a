#include "views/VBlankTicker.h"

#include <algorithm>
#include <utility>

VBlankTicker::VBlankTicker (std::function<void()> callback, Clock clockMs)
    : onTick (std::move (callback)), clock (std::move (clockMs))
{
}

VBlankTicker::~VBlankTicker()
{
    stop();
}

void VBlankTicker::start (int periodMs)
{
    if (periodMs <= 0)
    {
        stop();
        return;
    }

    if (periodMs == period)
        return;

    period = periodMs;
    dueMs = clock() + period;

    if (! watchingVBlanks)
        startTimer (period);
}

// The watch for silent vblanks stops too: the first vblank after a restart sets it again.
void VBlankTicker::stop()
{
    period = 0;
    watchingVBlanks = false;
    stopTimer();
}

// A window taken off the desktop tells its components nothing: its vblanks just stop, and the
// timer then takes over.
void VBlankTicker::follow (juce::Component* component)
{
    attachment.reset();
    tickOnOwnTimer();

    if (component != nullptr)
        attachment = std::make_unique<juce::VBlankAttachment> (component, [this] { onVBlank(); });
}

// The vblank nearest the due time takes the tick, so the ticks keep to the period on average
// whatever the display's rate.
void VBlankTicker::onVBlank()
{
    const auto now = clock();
    const auto sinceLast = lastVBlankMs > 0.0 ? now - lastVBlankMs : 0.0;
    lastVBlankMs = now;

    if (! isRunning())
        return;

    if (! watchingVBlanks)
    {
        watchingVBlanks = true;
        startTimer (vBlankSilenceMs);
    }

    if (now + 0.5 * std::min (sinceLast, (double) period) >= dueMs)
        tick (now);
}

// While vblanks come, the timer only watches that they still do.
void VBlankTicker::timerCallback()
{
    const auto now = clock();

    if (watchingVBlanks)
    {
        if (now - lastVBlankMs < vBlankSilenceMs)
            return;

        tickOnOwnTimer();
    }

    tick (now);
}

// After a stall the next tick is a period away: the ticks missed are not made up in a burst.
void VBlankTicker::tick (double now)
{
    dueMs = now - dueMs >= period ? now + period : dueMs + period;
    onTick();
}

void VBlankTicker::tickOnOwnTimer()
{
    if (! watchingVBlanks)
        return;

    watchingVBlanks = false;

    if (isRunning())
        startTimer (period);
}
