#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>

// The level source of the looper's own meter kit (KavrelMeters, with the meter component in
// look/). It keeps, per channel, the peak with a hold time, the peak since the last reset, an
// RMS over the last rmsWindow blocks and a clip flag.
//
// Threads: resize() on the message thread (it allocates and may wait a moment for measurements
// under way). measureBlock() allocates nothing and takes no lock; the audio thread and the
// allocator thread may measure the same source at the same time: every value is an atomic and
// the last writer wins. The getters are lock-free, for a meter widget on any thread.
namespace KavrelMeters
{
class LevelMeterSource
{
public:
    LevelMeterSource() = default;
    ~LevelMeterSource();

    // Sets the channel count and the RMS window (in blocks, at least 1); clears every value.
    void resize (int numChannels, int rmsWindow);

    // How long a peak is held before a lower one replaces it.
    void setMaxHoldMS (juce::int64 milliseconds) { holdMilliseconds.store (milliseconds); }
    juce::int64 getMaxHoldMS() const { return holdMilliseconds.load(); }

    // Measures every sample of the buffer; channels beyond getNumChannels() are ignored.
    void measureBlock (const juce::AudioBuffer<float>& buffer);
    // Measures the first numSamples samples (at most the buffer's length).
    void measureBlock (const juce::AudioBuffer<float>& buffer, int numSamples);
    void measureBlock (const float* const* channelData, int numChannels, int numSamples);
    // Same with the caller's clock (milliseconds, as nowMilliseconds()): for tests and callers
    // that read the clock once for several sources.
    void measureBlockAt (const float* const* channelData, int numChannels, int numSamples,
                         juce::int64 nowMs);

    int getNumChannels() const;
    // RMS over the last rmsWindow blocks (blocks not yet measured count as silence).
    float getRMSLevel (int channel) const;
    // The peak with the hold time applied: what a meter's peak mark shows.
    float getMaxLevel (int channel) const;
    // The highest peak since the last resize or clearMaxNum.
    float getMaxOverallLevel (int channel) const;
    // A sample above 1.0 was measured since the last resize or clearClipFlag.
    bool getClipFlag (int channel) const;

    void clearClipFlag (int channel);
    void clearAllClipFlags();
    void clearMaxNum (int channel);

    // A monotonic millisecond clock; reading it makes no system call on Linux (vDSO).
    static juce::int64 nowMilliseconds();

private:
    struct ChannelLevels
    {
        std::atomic<float> heldPeak { 0.0f };
        std::atomic<juce::int64> holdUntilMs { 0 };
        std::atomic<float> maxOverall { 0.0f };
        std::atomic<bool> clip { false };
        std::atomic<std::uint64_t> nextRmsSlot { 0 };
    };

    struct Channels
    {
        Channels (int count, int window);

        const int count;
        const int window;
        std::unique_ptr<ChannelLevels[]> levels;
        // Mean square of each of the last `window` blocks, `window` entries per channel.
        std::unique_ptr<std::atomic<float>[]> meanSquares;
    };

    // Marks a user of `channels` for its lifetime, so that resize() frees an old set only
    // when nobody reads it.
    class Access;

    std::atomic<Channels*> channels { nullptr };
    mutable std::atomic<int> users { 0 };
    std::atomic<juce::int64> holdMilliseconds { 500 };

    JUCE_DECLARE_NON_COPYABLE (LevelMeterSource)
};
} // namespace KavrelMeters
