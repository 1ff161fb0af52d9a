#include "core/ParameterWriteBacks.h"

#include "core/MessageThreadCheck.h"

namespace
{
    thread_local bool replaying = false;
}

ParameterWriteBacks::ParameterWriteBacks (juce::AudioProcessor& owner, Delivery deliverDroppedChange)
    : processor (owner), deliver (std::move (deliverDroppedChange))
{
    for (size_t i = 0; i < capacity; ++i)
    {
        written[i].store (false, std::memory_order_relaxed);
        heard[i].store (0.0f, std::memory_order_relaxed);
        silent[i].store (0.0f, std::memory_order_relaxed);
    }

    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);
}

ParameterWriteBacks::~ParameterWriteBacks()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
}

bool ParameterWriteBacks::writeSilently (juce::RangedAudioParameter& parameter, float normalised) noexcept
{
    if (MessageThreadCheck::isMessageThread())
        return false;

    const auto index = parameter.getParameterIndex();

    // A parameter past the table is notified as before: the table covers every parameter made.
    if (! juce::isPositiveAndBelow (index, capacity))
        return false;

    if (! written[(size_t) index].load (std::memory_order_acquire))
        heard[(size_t) index].store (parameter.getValue(), std::memory_order_relaxed);

    silent[(size_t) index].store (normalised, std::memory_order_relaxed);
    parameter.setValue (normalised);
    written[(size_t) index].store (true, std::memory_order_release);
    return true;
}

void ParameterWriteBacks::flush()
{
    // The message thread never waits: a held flush is the next tick's.
    const juce::ScopedTryLock held (flushLock);

    if (! held.isLocked())
        return;

    const auto& all = processor.getParameters();
    const juce::ScopedValueSetter<bool> replay (replaying, true);

    for (int index = 0; index < juce::jmin (all.size(), capacity); ++index)
    {
        if (! written[(size_t) index].exchange (false, std::memory_order_acquire))
            continue;

        auto* parameter = all[index];

        if (parameter == nullptr)
            continue;

        // A value written back unchanged (a new first track bound with what the parameter held)
        // is no edit: told of one, a host may send it back later, over a state it restored since.
        const auto value = parameter->getValue();

        if (value != heard[(size_t) index].load (std::memory_order_relaxed))
            parameter->setValueNotifyingHost (value);

        heard[(size_t) index].store (value, std::memory_order_relaxed);
    }
}

bool ParameterWriteBacks::isReplaying() noexcept { return replaying; }

// A change made through the parameter while a silent write waits for its flush.
void ParameterWriteBacks::parameterValueChanged (int parameterIndex, float newValue)
{
    if (replaying || ! juce::isPositiveAndBelow (parameterIndex, capacity)
        || ! written[(size_t) parameterIndex].load (std::memory_order_acquire))
        return;

    auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[parameterIndex]);

    if (ranged == nullptr)
        return;

    // The parameter state compares values in the parameter's own units.
    const auto value = ranged->convertFrom0to1 (newValue);
    const auto index = (size_t) parameterIndex;
    const auto droppedAsNoChange = value == ranged->convertFrom0to1 (heard[index].load (std::memory_order_relaxed));
    const auto changesEngine = value != ranged->convertFrom0to1 (silent[index].load (std::memory_order_relaxed));
    heard[index].store (newValue, std::memory_order_relaxed);
    silent[index].store (newValue, std::memory_order_relaxed);

    if (droppedAsNoChange && changesEngine && deliver != nullptr)
        deliver (ranged->paramID, value);
}
