#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// A 1000-point picture of a layer or a loop, published by one thread at a time and read by any
// other (the render thread, the window) without tearing. A sequence counter guards the points:
// odd while a writer rewrites them, so a reader that overlaps a write reads again. The points are
// atomics, so neither side ever reads a plain float another thread is writing.
class Waveform
{
public:
    static constexpr int points = 1000;
    using Points = std::array<float, points>;

    Waveform() noexcept;

    // Any thread: replaces the picture. Writers take turns; a writer waits only for another
    // writer's copy of 1000 floats. Every publish moves the version on.
    void publish (const float* values) noexcept;
    void clear() noexcept;

    // Any thread: a copy of one whole published picture.
    void read (float* destination) const noexcept;
    Points read() const noexcept;
    // One point as last published.
    float operator[] (int point) const noexcept { return values[(std::size_t) point].load (std::memory_order_relaxed); }

    // Moves on with every publish, so a view draws a rebuilt picture again.
    std::uint32_t version() const noexcept;

private:
    std::uint32_t beginWrite() noexcept;

    std::atomic<std::uint32_t> sequence { 0 };
    std::atomic<std::uint32_t> changes { 0 };
    std::array<std::atomic<float>, points> values;
};
