/*
 * Checks that BoundedMidi fills a buffer of fixed room without using the heap, and that it copies
 * the right range of events from one buffer to another. Both tests start from a buffer whose room
 * was reserved beforehand. The range test runs once for each RangeCase listed at the end.
 */
#include "core/BoundedMidi.h"
#include "helpers/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    juce::MidiBuffer reservedBuffer()
    {
        juce::MidiBuffer buffer;
        buffer.ensureSize ((size_t) BoundedMidi::reservedBytes);
        return buffer;
    }
}

// A buffer given its room takes events until the room is used up, then drops them, and never
// grows: the audio thread gathers every track's events into such buffers.
TEST (BoundedMidiTest, EventsPastTheRoomAreDroppedAndTheBufferNeverGrows)
{
    auto buffer = reservedBuffer();
    // Compared again at the end: the same address shows that the events went into the storage
    // reserved at the start.
    const auto* storage = buffer.data.begin();
    const auto noteOn = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    const auto perEvent = BoundedMidi::bytesPerEventHeader + noteOn.getRawDataSize();

    int added = 0, refused = 0;
    long allocations = 0, frees = 0;

    {
        // The counter's scope holds only the adding, so allocations made by the test's own checks
        // stay out of the figures.
        const ScopedAllocationCounter counter;

        // Offers about twice as many events as fit, so the refusals are exercised as well as the
        // last event that still has room.
        for (int i = 0; i < 2 * BoundedMidi::reservedBytes / perEvent; ++i)
            (BoundedMidi::add (buffer, noteOn, i) ? added : refused)++;

        allocations = counter.allocations();
        frees = counter.frees();
    }

    EXPECT_EQ (added, BoundedMidi::reservedBytes / perEvent);
    EXPECT_GT (refused, 0);
    EXPECT_EQ (buffer.getNumEvents(), added);
    EXPECT_LE (buffer.data.size(), BoundedMidi::reservedBytes);
    EXPECT_EQ (buffer.data.begin(), storage);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
}

struct RangeCase
{
    int start;
    // In samples; -1 takes everything from start to the end of the source.
    int count;
    std::vector<int> expected;
};

class BoundedMidiRangeTest : public ::testing::TestWithParam<RangeCase> {};

// addAll copies the source's events from `start` on, `count` samples long, at their own positions.
TEST_P (BoundedMidiRangeTest, AddAllCopiesTheEventsOfTheRange)
{
    juce::MidiBuffer source;

    for (const auto position : { 0, 10, 63, 64, 200, 511 })
        source.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), position);

    auto destination = reservedBuffer();
    BoundedMidi::addAll (destination, source, GetParam().start, GetParam().count);

    std::vector<int> positions;

    for (const auto metadata : destination)
        positions.push_back (metadata.samplePosition);

    EXPECT_EQ (positions, GetParam().expected);
}

// Start 10 with count 54 covers samples 10 to 63, so the event at 64 stays out. Start 512 lies
// just past the last event, at 511.
INSTANTIATE_TEST_SUITE_P (Ranges, BoundedMidiRangeTest,
                          ::testing::Values (RangeCase { 0, -1, { 0, 10, 63, 64, 200, 511 } },
                                             RangeCase { 0, 64, { 0, 10, 63 } },
                                             RangeCase { 10, 54, { 10, 63 } },
                                             RangeCase { 64, -1, { 64, 200, 511 } },
                                             RangeCase { 512, -1, {} },
                                             RangeCase { 0, 0, {} }));
