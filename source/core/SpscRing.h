#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// Fixed-size lock-free ring for exactly one producer thread and one consumer thread.
// N slots hold at most N - 1 elements. No operation blocks, allocates or calls the system.
template <typename T, std::size_t N>
class SpscRing
{
    static_assert (N >= 2, "a ring needs at least two slots");

public:
    SpscRing() = default;

    ~SpscRing()
    {
        T discarded;
        while (tryPop (discarded))
            discarded = T();
    }

    bool tryPush (const T& element)
    {
        const auto write = writeIndex.load (std::memory_order_relaxed);
        const auto next = advance (write);

        if (next == readIndex.load (std::memory_order_acquire))
            return false;

        new (slotAddress (write)) T (element);
        writeIndex.store (next, std::memory_order_release);
        return true;
    }

    // Moves the element in; on failure the caller's element is left untouched. A thread that
    // must not free an object (the audio thread handing a job back) uses this form: with a
    // copy, its own reference could be the last one once the consumer has let the job go.
    bool tryPush (T&& element)
    {
        const auto write = writeIndex.load (std::memory_order_relaxed);
        const auto next = advance (write);

        if (next == readIndex.load (std::memory_order_acquire))
            return false;

        new (slotAddress (write)) T (std::move (element));
        writeIndex.store (next, std::memory_order_release);
        return true;
    }

    bool tryPop (T& element)
    {
        const auto read = readIndex.load (std::memory_order_relaxed);

        if (read == writeIndex.load (std::memory_order_acquire))
            return false;

        auto* slot = std::launder (reinterpret_cast<T*> (slotAddress (read)));
        element = std::move (*slot);
        slot->~T();
        readIndex.store (advance (read), std::memory_order_release);
        return true;
    }

    bool isEmpty() const
    {
        return writeIndex.load (std::memory_order_acquire) == readIndex.load (std::memory_order_acquire);
    }

    bool isFull() const
    {
        return advance (writeIndex.load (std::memory_order_acquire)) == readIndex.load (std::memory_order_acquire);
    }

    std::size_t size() const
    {
        const auto write = writeIndex.load (std::memory_order_acquire);
        const auto read = readIndex.load (std::memory_order_acquire);
        return static_cast<std::size_t> (write >= read ? write - read : write + N - read);
    }

    static constexpr std::size_t capacity() { return N - 1; }

private:
    static constexpr std::uint64_t advance (std::uint64_t index) { return (index + 1) % N; }

    void* slotAddress (std::uint64_t index) { return storage + index * sizeof (T); }

    std::atomic<std::uint64_t> writeIndex { 0 };
    alignas (64) std::atomic<std::uint64_t> readIndex { 0 };
    alignas (alignof (T)) unsigned char storage[N * sizeof (T)];
};
