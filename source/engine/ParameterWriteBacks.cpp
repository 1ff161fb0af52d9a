/*
 * Splits a parameter write in two: the writing thread stores the value and raises the flag at the
 * parameter's index, and flush later lowers the flag and notifies with the value held then.
 * Several writes between two flushes therefore end in one notification.
 */
#include "engine/ParameterWriteBacks.h"

#include "engine/MessageThreadCheck.h"

namespace
{
    // One per thread, so a listener call on another thread during a flush is not taken for a
    // replay.
    thread_local bool replaying = false;
}

ParameterWriteBacks::ParameterWriteBacks (juce::AudioProcessor& owner) : processor (owner)
{
    for (auto& flag : written)
        flag.store (false, std::memory_order_relaxed);
}

bool ParameterWriteBacks::writeSilently (juce::RangedAudioParameter& parameter, float normalised) noexcept
{
    if (MessageThreadCheck::isMessageThread())
        return false;

    const auto index = parameter.getParameterIndex();

    // A parameter past the table is notified as before: the table covers every parameter made.
    if (! juce::isPositiveAndBelow (index, capacity))
        return false;

    parameter.setValue (normalised);
    // Raised after the value is set: the release pairs with the acquire in flush, which then reads
    // this value or a later one.
    written[(size_t) index].store (true, std::memory_order_release);
    return true;
}

void ParameterWriteBacks::flush()
{
    const auto& all = processor.getParameters();
    const juce::ScopedValueSetter<bool> replay (replaying, true);

    // The flag is lowered before the value is read, so a write landing in between raises it again
    // for the next flush.
    for (int index = 0; index < juce::jmin (all.size(), capacity); ++index)
        if (written[(size_t) index].exchange (false, std::memory_order_acquire))
            if (auto* parameter = all[index])
                parameter->setValueNotifyingHost (parameter->getValue());
}

bool ParameterWriteBacks::isReplaying() noexcept { return replaying; }
