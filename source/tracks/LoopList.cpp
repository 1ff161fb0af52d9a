/*
 * Owns a track's loops in a vector guarded by a spin lock held for each short access. add moves a
 * loop in, swapping in a vector of twice the room when the old one is full; removeLast moves the
 * last one out to the caller. clear, which the destructor runs, repeats removeLast until the list
 * is empty.
 */
#include "tracks/LoopList.h"

#include <algorithm>
#include <iterator>

LoopList::LoopList()
{
    loops.reserve (reservedLoops);
}

LoopList::~LoopList()
{
    clear();
}

int LoopList::size() const
{
    const juce::SpinLock::ScopedLockType scopedLock (lock);
    return (int) loops.size();
}

bool LoopList::hasRoom() const
{
    const juce::SpinLock::ScopedLockType scopedLock (lock);
    return loops.size() < loops.capacity();
}

Loop* LoopList::operator[] (int loopIndex) const
{
    const juce::SpinLock::ScopedLockType scopedLock (lock);
    // The lock covers only the lookup: the raw pointer returned does not keep the loop alive.
    return juce::isPositiveAndBelow (loopIndex, (int) loops.size()) ? loops[(size_t) loopIndex].get() : nullptr;
}

Loop* LoopList::getLast() const
{
    const juce::SpinLock::ScopedLockType scopedLock (lock);
    return loops.empty() ? nullptr : loops.back().get();
}

bool LoopList::contains (const Loop* loop) const
{
    const juce::SpinLock::ScopedLockType scopedLock (lock);
    return std::any_of (loops.begin(), loops.end(), [loop] (const auto& held) { return held.get() == loop; });
}

// Room is made outside the lock and handed in under it: the audio thread, which takes the lock
// too, never waits on an allocation. Only the message thread adds past the room.
void LoopList::add (std::unique_ptr<Loop> loop)
{
    for (;;)
    {
        size_t capacity = 0;
        {
            const juce::SpinLock::ScopedLockType scopedLock (lock);

            if (loops.size() < loops.capacity())
            {
                loops.push_back (std::move (loop));
                return;
            }

            capacity = loops.capacity();
        }

        std::vector<std::unique_ptr<Loop>> roomier;
        roomier.reserve (capacity * 2);
        {
            const juce::SpinLock::ScopedLockType scopedLock (lock);

            // Another thread may have changed the storage while the lock was open; the next round
            // then starts afresh, and loop is still held because nothing has moved it yet.
            if (loops.capacity() != capacity || loops.size() >= roomier.capacity())
                continue;

            std::move (loops.begin(), loops.end(), std::back_inserter (roomier));
            roomier.push_back (std::move (loop));
            // A full list of 16 gets room for 32 here. The old storage ends up in roomier, which
            // is freed after the lock is released.
            loops.swap (roomier);
        }

        return;
    }
}

std::unique_ptr<Loop> LoopList::removeLast()
{
    const juce::SpinLock::ScopedLockType scopedLock (lock);

    if (loops.empty())
        return {};

    auto last = std::move (loops.back());
    loops.pop_back();
    return last;
}

void LoopList::clear()
{
    while (auto last = removeLast())
        last.reset();
}
