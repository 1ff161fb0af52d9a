/*
 * Measures peaks, clipping and RMS per channel and lets other threads read them through atomics
 * without a lock. All levels live in one heap-allocated set behind an atomic pointer. Measuring,
 * reading and clearing each hold an Access, which counts them as users, and resizing swaps in a
 * new set, then waits for the count to reach zero before deleting the old one.
 */
#include "core/LevelMeterSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace KavrelMeters
{
// Keeps one set alive for as long as the object exists. It has to stay in scope while anything
// taken from the set is in use, since resize() may delete the set once the count drops.
class LevelMeterSource::Access
{
public:
    explicit Access (const LevelMeterSource& sourceToUse) : source (sourceToUse)
    {
        // Sequentially consistent, like resize(): either resize() sees this user, or this user
        // sees the new set.
        source.users.fetch_add (1);
        current = source.channels.load();
    }

    ~Access() { source.users.fetch_sub (1); }

    Channels* get() const { return current; }

    // Null stands for both a missing set and an index out of range, so callers need a single test.
    ChannelLevels* channel (int index) const
    {
        return current != nullptr && index >= 0 && index < current->count ? &current->levels[(size_t) index]
                                                                            : nullptr;
    }

private:
    const LevelMeterSource& source;
    Channels* current = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Access)
};

// Mean squares lie in one flat array, a window's length per channel: with a window of 8, slot 2 of
// channel 1 is entry 10. The window is at least 1 because it is used as a divisor later.
LevelMeterSource::Channels::Channels (int channelCount, int rmsWindow)
    : count (std::max (0, channelCount)),
      window (std::max (1, rmsWindow)),
      levels (std::make_unique<ChannelLevels[]> ((size_t) count)),
      meanSquares (std::make_unique<std::atomic<float>[]> ((size_t) count * (size_t) window))
{
    for (size_t i = 0; i < (size_t) count * (size_t) window; ++i)
        meanSquares[i].store (0.0f, std::memory_order_relaxed);
}

LevelMeterSource::~LevelMeterSource()
{
    // Nothing waits for users here, unlike in resize(), so measuring and reading must have ended
    // before destruction.
    delete channels.exchange (nullptr);
}

void LevelMeterSource::resize (int numChannels, int rmsWindow)
{
    // The swap comes before the wait: users arriving later pick up the new set, so only earlier
    // ones can still hold the old. No levels or clip flags are carried over.
    auto* previous = channels.exchange (new Channels (numChannels, rmsWindow));

    // A measurement or a getter that picked up the previous set finishes within microseconds.
    while (users.load() != 0)
        std::this_thread::yield();

    delete previous;
}

void LevelMeterSource::measureBlock (const juce::AudioBuffer<float>& buffer)
{
    measureBlock (buffer, buffer.getNumSamples());
}

void LevelMeterSource::measureBlock (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    measureBlockAt (buffer.getArrayOfReadPointers(), buffer.getNumChannels(),
                    std::min (numSamples, buffer.getNumSamples()), nowMilliseconds());
}

void LevelMeterSource::measureBlock (const float* const* channelData, int numChannels, int numSamples)
{
    measureBlockAt (channelData, numChannels, numSamples, nowMilliseconds());
}

// The time is passed in, so the hold logic depends on the caller's clock value alone.
void LevelMeterSource::measureBlockAt (const float* const* channelData, int numChannels, int numSamples,
                                       juce::int64 nowMs)
{
    // An empty block would otherwise divide by zero in the mean below.
    if (channelData == nullptr || numSamples <= 0)
        return;

    const Access access (*this);
    auto* set = access.get();

    if (set == nullptr)
        return;

    // Channels beyond the set are ignored, and channels of the set that get no data keep their
    // last levels.
    const auto measured = std::min (numChannels, set->count);
    const auto hold = holdMilliseconds.load (std::memory_order_relaxed);

    for (int ch = 0; ch < measured; ++ch)
    {
        const auto* samples = channelData[ch];

        if (samples == nullptr)
            continue;

        float peak = 0.0f;
        double sumOfSquares = 0.0;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto value = samples[i];
            peak = std::max (peak, std::abs (value));
            sumOfSquares += static_cast<double> (value) * static_cast<double> (value);
        }

        auto& levels = set->levels[(size_t) ch];

        // A peak of exactly 1.0 does not count as clipping. Once set, the flag stays until it is
        // cleared.
        if (peak > 1.0f)
            levels.clip.store (true, std::memory_order_relaxed);

        if (peak > levels.maxOverall.load (std::memory_order_relaxed))
            levels.maxOverall.store (peak, std::memory_order_relaxed);

        // A peak at least as high as the held one is held anew; a lower one replaces it only
        // once the hold time has run out.
        if (peak >= levels.heldPeak.load (std::memory_order_relaxed))
        {
            levels.heldPeak.store (peak, std::memory_order_relaxed);
            // With a hold of 500 ms, a peak of 0.8 at time 1000 stays through time 1500; a block
            // peaking at 0.3 replaces it from 1501 on.
            levels.holdUntilMs.store (nowMs + hold, std::memory_order_relaxed);
        }
        else if (nowMs > levels.holdUntilMs.load (std::memory_order_relaxed))
        {
            // The hold time is not renewed here, so after it has run out the shown peak follows
            // falling levels block by block.
            levels.heldPeak.store (peak, std::memory_order_relaxed);
        }

        // The counter only grows and the remainder picks the slot, so the oldest entry is
        // overwritten: with a window of 8, count 9 lands in slot 1.
        const auto slot = levels.nextRmsSlot.fetch_add (1, std::memory_order_relaxed) % (std::uint64_t) set->window;
        set->meanSquares[(size_t) ch * (size_t) set->window + slot].store (
            static_cast<float> (sumOfSquares / numSamples), std::memory_order_relaxed);
    }
}

int LevelMeterSource::getNumChannels() const
{
    const Access access (*this);
    // Both reads go through the same Access, so they see one set even during a resize.
    return access.get() != nullptr ? access.get()->count : 0;
}

float LevelMeterSource::getRMSLevel (int channel) const
{
    const Access access (*this);

    if (access.channel (channel) == nullptr)
        return 0.0f;

    const auto& set = *access.get();
    double sum = 0.0;

    // Slots not yet written count as zero, so the level builds up: blocks with a mean square of
    // 0.25 and a window of 4 read 0.25 after the first and 0.5 after the fourth. Each block weighs
    // the same, whatever its length.
    for (int i = 0; i < set.window; ++i)
        sum += set.meanSquares[(size_t) channel * (size_t) set.window + (size_t) i].load (std::memory_order_relaxed);

    return static_cast<float> (std::sqrt (sum / set.window));
}

// The held peak changes only when a block is measured, so it stands still while no audio arrives.
float LevelMeterSource::getMaxLevel (int channel) const
{
    const Access access (*this);
    auto* levels = access.channel (channel);
    return levels != nullptr ? levels->heldPeak.load (std::memory_order_relaxed) : 0.0f;
}

float LevelMeterSource::getMaxOverallLevel (int channel) const
{
    const Access access (*this);
    auto* levels = access.channel (channel);
    return levels != nullptr ? levels->maxOverall.load (std::memory_order_relaxed) : 0.0f;
}

bool LevelMeterSource::getClipFlag (int channel) const
{
    const Access access (*this);
    auto* levels = access.channel (channel);
    return levels != nullptr && levels->clip.load (std::memory_order_relaxed);
}

void LevelMeterSource::clearClipFlag (int channel)
{
    const Access access (*this);

    if (auto* levels = access.channel (channel))
        levels->clip.store (false, std::memory_order_relaxed);
}

void LevelMeterSource::clearAllClipFlags()
{
    const Access access (*this);

    // The loop ends at the first index without levels, which is at once when there is no set.
    for (int ch = 0; access.channel (ch) != nullptr; ++ch)
        access.channel (ch)->clip.store (false, std::memory_order_relaxed);
}

// The next block with a peak above zero starts the maximum anew; the held peak is left alone.
void LevelMeterSource::clearMaxNum (int channel)
{
    const Access access (*this);

    if (auto* levels = access.channel (channel))
        levels->maxOverall.store (0.0f, std::memory_order_relaxed);
}

juce::int64 LevelMeterSource::nowMilliseconds()
{
    using namespace std::chrono;
    // A steady clock never runs backwards, so changing the system time cannot stretch or cut a
    // hold.
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}
} // namespace KavrelMeters
