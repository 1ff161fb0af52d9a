#include "core/KavrelContext.h"

#include <benchmark/benchmark.h>

// The audio thread hands work over through these; a push and a pop must stay a few nanoseconds.
static void ringPushPop (benchmark::State& state)
{
    auto ring = std::make_unique<SpscRing<std::shared_ptr<int>, 201>>();
    const auto element = std::make_shared<int> (1);
    std::shared_ptr<int> out;

    for (auto _ : state)
    {
        ring->tryPush (element);
        ring->tryPop (out);
        benchmark::DoNotOptimize (out);
    }
}
BENCHMARK (ringPushPop);

// One log line queued from the audio thread: a spin lock, a copy into a reserved string, a push.
// The loop hands each string straight back, as the allocator thread would.
static void logMessageQueued (benchmark::State& state)
{
    KavrelContext context;
    context.rings = std::make_unique<AllocatorRings>();
    context.loggingOn = true;
    auto* reserved = new std::string();
    reserved->reserve (KavrelContext::logLineCapacity);
    context.rings->freeLogStrings.tryPush (reserved);
    const juce::String line ("buffer dump 0.125 -0.25");
    std::string* queued = nullptr;

    for (auto _ : state)
    {
        context.logMessage (line);
        context.rings->pendingLogLines.tryPop (queued);
        context.rings->freeLogStrings.tryPush (queued);
    }
}
BENCHMARK (logMessageQueued);
