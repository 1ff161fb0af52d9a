#include "engine/InputScopeFeed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    // A block whose samples count up from `first`, the right channel negated.
    juce::AudioBuffer<float> countingBlock (int channels, int length, int first)
    {
        juce::AudioBuffer<float> block (channels, length);

        for (int i = 0; i < length; ++i)
        {
            block.setSample (0, i, (float) (first + i));

            if (channels > 1)
                block.setSample (1, i, -(float) (first + i));
        }

        return block;
    }
}

TEST (InputScopeFeed, HandsOverBlocksInOrderAndAMonoInputFillsBothChannels)
{
    InputScopeFeed feed;
    juce::AudioBuffer<float> taken (2, 1000);

    feed.write (countingBlock (2, 300, 0), 300);
    feed.write (countingBlock (1, 200, 300), 200);
    // Only the block's own length counts, not the buffer's.
    feed.write (countingBlock (2, 512, 500), 100);

    ASSERT_EQ (feed.read (taken), 600);

    for (int i = 0; i < 600; ++i)
    {
        EXPECT_EQ (taken.getSample (0, i), (float) i) << i;
        EXPECT_EQ (taken.getSample (1, i), i < 300 || i >= 500 ? -(float) i : (float) i) << i;
    }

    EXPECT_EQ (feed.read (taken), 0);
}

TEST (InputScopeFeed, DropsWholeBlocksWhileNobodyReadsAndWrapsAroundAfterwards)
{
    InputScopeFeed feed;
    const auto blocks = InputScopeFeed::capacity / 512;

    for (int b = 0; b < blocks + 3; ++b)
        feed.write (countingBlock (2, 512, b * 512), 512);

    juce::AudioBuffer<float> taken (2, InputScopeFeed::capacity);
    ASSERT_EQ (feed.read (taken), blocks * 512);
    EXPECT_EQ (taken.getSample (0, blocks * 512 - 1), (float) (blocks * 512 - 1));

    // Across the ring's end.
    feed.write (countingBlock (2, 700, 7), 700);
    ASSERT_EQ (feed.read (taken), 700);
    EXPECT_EQ (taken.getSample (0, 0), 7.0f);
    EXPECT_EQ (taken.getSample (1, 699), -706.0f);
}

// The audio thread writes while the window reads in small pieces: samples arrive in order, and
// a block the full ring refused is missing whole, never torn. Run under ThreadSanitizer, this is
// the hand-over's race check.
TEST (InputScopeFeed, AWriterAndAReaderOnTwoThreadsKeepTheOrderAndWholeBlocks)
{
    InputScopeFeed feed;
    constexpr int blockLength = 256, blockCount = 2000;
    std::atomic<bool> writing { true };

    std::thread audio ([&] {
        for (int b = 0; b < blockCount; ++b)
        {
            feed.write (countingBlock (2, blockLength, b * blockLength), blockLength);
            std::this_thread::yield();
        }

        writing = false;
    });

    juce::AudioBuffer<float> taken (2, 300);
    int expected = 0, received = 0;
    bool whole = true;

    for (;;)
    {
        const auto stillWriting = writing.load();
        const auto count = feed.read (taken);

        for (int i = 0; i < count; ++i)
        {
            const auto value = (int) taken.getSample (0, i);
            const auto afterAGap = value > expected && value % blockLength == 0 && expected % blockLength == 0;
            whole = whole && (value == expected || afterAGap) && taken.getSample (1, i) == -(float) value;
            expected = value + 1;
        }

        received += count;

        if (count == 0 && ! stillWriting)
            break;
    }

    audio.join();
    EXPECT_TRUE (whole);
    EXPECT_GT (received, 0);
    EXPECT_EQ (received % blockLength, 0);
}
