#include "tracks/LoopList.h"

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
    return juce::isPositiveAndBelow (loopIndex, (int) loops.size()) ? loops[(size_t) loopIndex].get() : nullptr;
}

Loop* LoopList::getLast() const
{
    const juce::SpinLock::ScopedLockType scopedLock (lock);
    return loops.empty() ? nullptr : loops.back().get();
}

void LoopList::add (std::unique_ptr<Loop> loop)
{
    const juce::SpinLock::ScopedLockType scopedLock (lock);
    loops.push_back (std::move (loop));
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
