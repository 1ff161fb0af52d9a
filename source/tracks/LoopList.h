#pragma once

#include "tracks/Loop.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// The loops of an audio track, in number order. The message thread adds loops while the audio
// thread reads them, adds prepared ones within the room and removes the last one, so every
// operation holds a short lock. Unlike
// the framework's arrays, removing never gives storage back: the audio thread neither
// allocates nor frees here, and takes the removed loop to hand it on.
class LoopList
{
public:
    static constexpr int reservedLoops = 16;

    LoopList();
    ~LoopList();

    int size() const;
    // Another loop fits the room reserved: adding it allocates nothing.
    bool hasRoom() const;
    // Null outside the list.
    Loop* operator[] (int loopIndex) const;
    Loop* getLast() const;
    bool contains (const Loop* loop) const;

    void add (std::unique_ptr<Loop> loop);
    // Takes the last loop out of the list; empty when the list is.
    std::unique_ptr<Loop> removeLast();
    // Destroys every loop, from the last to the first.
    void clear();

private:
    std::vector<std::unique_ptr<Loop>> loops;
    mutable juce::SpinLock lock;

    JUCE_DECLARE_NON_COPYABLE (LoopList)
};
