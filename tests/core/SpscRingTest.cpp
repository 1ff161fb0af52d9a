/*
 * Pins down the contract of a fixed-size queue between one producer and one consumer, and of the
 * block of such queues that holds spare layers and log strings. The first tests run on a single
 * thread and walk the two indices through filling, emptying and wrapping, then follow ownership of
 * strings and shared pointers through push, pop and destruction. The block's tests add a renewal
 * flag that holds spares back until the old ones are discarded. The last two run a real producer
 * thread against the test thread, where a refused push or pop means yield and try again.
 */
#include "core/AllocatorRings.h"
#include "core/SpscRing.h"
#include "tracks/Layer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

// One slot stays free so that a full ring differs from an empty one: with four elements in four
// slots the write index would meet the read index again, which is how empty looks.
TEST (SpscRing, FourSlotRingHoldsThree)
{
    SpscRing<int, 4> ring;
    EXPECT_TRUE (ring.isEmpty());
    EXPECT_EQ (ring.capacity(), 3u);

    EXPECT_TRUE (ring.tryPush (1));
    EXPECT_TRUE (ring.tryPush (2));
    EXPECT_TRUE (ring.tryPush (3));
    EXPECT_TRUE (ring.isFull());
    EXPECT_FALSE (ring.tryPush (4));
    EXPECT_EQ (ring.size(), 3u);

    int value = 0;
    ASSERT_TRUE (ring.tryPop (value));
    EXPECT_EQ (value, 1);
    EXPECT_FALSE (ring.isFull());
    // The pop freed a place, so the 4 refused above now fits; the loop below proves that the
    // refused push overwrote nothing.
    EXPECT_TRUE (ring.tryPush (4));

    for (int expected : { 2, 3, 4 })
    {
        ASSERT_TRUE (ring.tryPop (value));
        EXPECT_EQ (value, expected);
    }

    EXPECT_TRUE (ring.isEmpty());
}

TEST (SpscRing, IndicesWrapAfterNAlternations)
{
    SpscRing<int, 4> ring;

    // Four rounds take each index through 0, 1, 2, 3 and back to 0, with the ring empty after
    // every round.
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE (ring.tryPush (i));
        int value = -1;
        ASSERT_TRUE (ring.tryPop (value));
        EXPECT_EQ (value, i);
        EXPECT_TRUE (ring.isEmpty());
        EXPECT_EQ (ring.size(), 0u);
    }

    // Both indices are back at slot 0: the ring again takes exactly three.
    EXPECT_TRUE (ring.tryPush (10));
    EXPECT_TRUE (ring.tryPush (11));
    EXPECT_TRUE (ring.tryPush (12));
    EXPECT_FALSE (ring.tryPush (13));
}

TEST (SpscRing, SizeWhenWriteIndexHasWrapped)
{
    SpscRing<int, 4> ring;
    int value = 0;

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (ring.tryPush (i));

    ASSERT_TRUE (ring.tryPop (value));
    ASSERT_TRUE (ring.tryPop (value)); // read index 2, write index 3
    ASSERT_TRUE (ring.tryPush (3));    // write index 0
    ASSERT_TRUE (ring.tryPush (4));    // write index 1 < read index 2

    // With the write index at 1 and the read index at 2, plain subtraction would give -1; adding
    // the slot count first gives 3.
    EXPECT_EQ (ring.size(), 1u + 4u - 2u);
    EXPECT_TRUE (ring.isFull());

    for (int expected : { 2, 3, 4 })
    {
        ASSERT_TRUE (ring.tryPop (value));
        EXPECT_EQ (value, expected);
    }
}

TEST (SpscRing, PopFromEmptyLeavesArgumentUnchanged)
{
    SpscRing<std::string, 4> ring;
    std::string out = "unchanged";
    EXPECT_FALSE (ring.tryPop (out));
    EXPECT_EQ (out, "unchanged");

    SpscRing<std::shared_ptr<int>, 4> pointers;
    auto kept = std::make_shared<int> (7);
    EXPECT_FALSE (pointers.tryPop (kept));
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (*kept, 7);
}

// A pop must leave no copy behind in its slot. Otherwise the count would be 2, and the object
// would live on until that slot was overwritten or the ring destroyed.
TEST (SpscRing, PoppedSharedPointerCarriesTheRingsOnlyReference)
{
    SpscRing<std::shared_ptr<int>, 4> ring;
    auto object = std::make_shared<int> (42);
    const std::weak_ptr<int> watch = object;

    ASSERT_TRUE (ring.tryPush (object));
    object.reset();
    EXPECT_FALSE (watch.expired()); // the ring keeps it alive

    std::shared_ptr<int> popped;
    ASSERT_TRUE (ring.tryPop (popped));
    EXPECT_EQ (popped.use_count(), 1);
    popped.reset();
    EXPECT_TRUE (watch.expired());
}

TEST (SpscRing, MovingPushLeavesElementOnFailureAndTakesItOnSuccess)
{
    // Two slots hold one element, so the second push meets a full ring.
    SpscRing<std::shared_ptr<int>, 2> ring;
    auto first = std::make_shared<int> (1);
    ASSERT_TRUE (ring.tryPush (std::move (first)));
    EXPECT_EQ (first, nullptr);

    auto second = std::make_shared<int> (2);
    // std::move is only a cast: the ring may take the element only once it has found room. The
    // retry loop in the shared pointer thread test relies on this.
    EXPECT_FALSE (ring.tryPush (std::move (second)));
    ASSERT_NE (second, nullptr); // still the caller's
    EXPECT_EQ (second.use_count(), 1);
}

TEST (SpscRing, DestroyingTheRingReleasesItsElements)
{
    std::weak_ptr<int> watch;

    {
        SpscRing<std::shared_ptr<int>, 4> ring;
        auto object = std::make_shared<int> (1);
        watch = object;
        ring.tryPush (std::move (object));
    }

    EXPECT_TRUE (watch.expired());
}

TEST (AllocatorRings, DestroyingTheBlockReleasesSpareLayersAndLogStrings)
{
    // Declared outside the inner scope, so that the weak pointers outlive the block and can tell
    // whether its layers are gone.
    std::array<std::weak_ptr<Layer>, 3> layers;

    {
        auto rings = std::make_unique<AllocatorRings>();

        for (auto& watch : layers)
        {
            auto layer = std::make_shared<Layer> (1, 16);
            watch = layer;
            ASSERT_TRUE (rings->spareLayers.tryPush (std::move (layer)));
        }

        EXPECT_TRUE (rings->spareLayers.isFull());

        // The block owns the strings in both log rings (a leak checker sees any left behind).
        for (int i = 0; i < 5; ++i)
        {
            ASSERT_TRUE (rings->freeLogStrings.tryPush (new std::string ("free")));
            ASSERT_TRUE (rings->pendingLogLines.tryPush (new std::string ("pending")));
        }
    }

    for (const auto& watch : layers)
        EXPECT_TRUE (watch.expired());
}

TEST (AllocatorRings, TakersSeeNoSpareLayerWhileARenewalIsPending)
{
    AllocatorRings rings;
    auto layer = std::make_shared<Layer> (1, 8);
    const std::weak_ptr<Layer> watch = layer;
    ASSERT_TRUE (rings.spareLayers.tryPush (std::move (layer)));

    // While the flag is up a take is refused although one layer is there, and that layer stays in
    // the ring.
    rings.renewSpares.store (true);
    std::shared_ptr<Layer> taken;
    EXPECT_FALSE (rings.takeSpareLayer (taken));
    EXPECT_EQ (taken, nullptr);
    EXPECT_EQ (rings.spareLayers.size(), 1u);

    // Discarding empties the ring, releases the old layer and lowers the flag, so a layer pushed
    // afterwards can be taken.
    ASSERT_TRUE (rings.discardSparesForRenewal());
    EXPECT_FALSE (rings.renewSpares.load());
    EXPECT_TRUE (rings.spareLayers.isEmpty());
    EXPECT_TRUE (watch.expired());

    ASSERT_TRUE (rings.spareLayers.tryPush (std::make_shared<Layer> (1, 8)));
    EXPECT_TRUE (rings.takeSpareLayer (taken));
    EXPECT_NE (taken, nullptr);
    EXPECT_FALSE (rings.takeSpareLayer (taken)); // empty again
}

namespace SpscRingThreadTest
{
    // The check words are computed from the sequence number, so a slot read half-written or stale
    // shows as a mismatch: sequence 2 goes with 6, 10 and ~2.
    struct Payload
    {
        std::uint64_t sequence = 0;
        std::array<std::uint64_t, 3> check {};
    };
}

// One producer and one consumer at full speed: every element arrives, in order, complete.
TEST (SpscRing, TwoThreadsKeepOrderAndLoseNothing)
{
    using SpscRingThreadTest::Payload;
    constexpr std::uint64_t count = 200000;
    // 63 elements fit at a time, so 200000 of them take the indices round the 64 slots 3125 times.
    SpscRing<Payload, 64> ring;

    std::thread producer ([&ring] {
        for (std::uint64_t i = 0; i < count;)
        {
            Payload payload;
            payload.sequence = i;
            payload.check = { i * 3, i * 5, ~i };

            // The number advances only on success; after a refusal the same payload is built
            // again, so the sequence has no gaps.
            if (ring.tryPush (payload))
                ++i;
            else
                std::this_thread::yield();
        }
    });

    std::uint64_t expected = 0;
    std::uint64_t faults = 0;

    while (expected < count)
    {
        Payload payload;

        if (! ring.tryPop (payload))
        {
            std::this_thread::yield();
            continue;
        }

        if (payload.sequence != expected || payload.check[0] != expected * 3 || payload.check[1] != expected * 5
            || payload.check[2] != ~expected)
            ++faults;

        ++expected;
    }

    // Joined before the final check, so that no push can still be under way when the ring is asked
    // whether it is empty.
    producer.join();
    EXPECT_EQ (faults, 0u);
    EXPECT_TRUE (ring.isEmpty());
}

// Objects handed over by shared pointer are complete on the other side and released there.
TEST (SpscRing, TwoThreadsHandOverSharedPointers)
{
    constexpr int count = 20000;
    SpscRing<std::shared_ptr<std::array<int, 16>>, 8> ring;

    std::thread producer ([&ring] {
        for (int i = 0; i < count;)
        {
            auto item = std::make_shared<std::array<int, 16>>();
            item->fill (i);

            // Moving from the same item again is sound because a refused push leaves it untouched.
            while (! ring.tryPush (std::move (item)))
                std::this_thread::yield();

            ++i;
        }
    });

    int received = 0;
    int faults = 0;
    std::shared_ptr<std::array<int, 16>> item;

    while (received < count)
    {
        if (! ring.tryPop (item))
        {
            std::this_thread::yield();
            continue;
        }

        // All sixteen values equal the running count, which checks order and completeness
        // together.
        for (auto value : *item)
            if (value != received)
                ++faults;

        // A count of 1 shows that neither the producer's moved-from pointer nor the ring's slot
        // still shares the array.
        if (item.use_count() != 1)
            ++faults;

        // Drops the last reference here, so the array is freed on the consumer's thread.
        item.reset();
        ++received;
    }

    producer.join();
    EXPECT_EQ (faults, 0);
}
