#include "../tests/views/OpenGLTestRig.h"
#include "RenderBenchLoops.h"
#include "core/KavrelContext.h"
#include "views/OpenGLAudioMeter.h"
#include "views/OpenGLClickWitness.h"
#include "views/OpenGLRenderLoop.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

namespace
{
using RenderBenchLoops::processCpuSeconds;

// A window of 1300 x 800 with what the editor draws for 16 tracks of one loop each: the main
// thumbnail (layered, 5 layers shown), every strip and tile thumbnail, the flash and both meters.
struct RenderBenchWindow
{
    RenderBenchWindow()
    {
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        rig = std::make_unique<OpenGLTestRig> (1300, 800);
        engine->sampleRate = 48000;

        std::mt19937 random (7);

        for (int i = 0; i < 17; ++i)
            loops.push_back (RenderBenchLoops::loopOf (i == 0 ? 8 : 1, random));

        addThumbnail (*loops[0], { 20, 140, 1260, 200 }, OpenGLAudioThumbnail::layered).setName ("main");

        for (int track = 0; track < 16; ++track)
        {
            const auto x = 20 + (track % 8) * 157, y = 360 + (track / 8) * 210;
            addThumbnail (*loops[(size_t) track + 1], { x, y, 150, 90 }, OpenGLAudioThumbnail::flattened);
            addThumbnail (*loops[(size_t) track + 1], { x, y + 100, 60, 40 }, OpenGLAudioThumbnail::flattened);
        }

        flash = std::make_unique<OpenGLClickWitness> (beat);
        place (*flash, { 600, 20, 40, 40 });
        for (auto* levels : { &input, &output })
        {
            meters.push_back (std::make_unique<OpenGLAudioMeter> ((*levels)[0], (*levels)[1]));
            place (*meters.back(), { 1100 + (int) meters.size() * 60, 20, 50, 100 });
        }

        rig->onGL ([this] { renderLoop.newOpenGLContextCreated(); });
    }

    OpenGLAudioThumbnail& addThumbnail (Loop& loop, juce::Rectangle<int> bounds, int mode)
    {
        thumbnails.push_back (RenderBenchLoops::thumbnailOf (loop, mode, mainPlayhead));
        place (*thumbnails.back(), bounds);
        return *thumbnails.back();
    }

    void place (OpenGLComponent& view, juce::Rectangle<int> bounds)
    {
        view.openGLContext = rig->context;
        view.setContext (engine);
        rig->window.addAndMakeVisible (view);
        view.setBounds (bounds);
        renderLoop.addReference (view);
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    std::unique_ptr<OpenGLTestRig> rig;
    std::shared_ptr<KavrelContext> engine = std::make_shared<KavrelContext>();
    OpenGLRenderLoop renderLoop;
    std::vector<std::unique_ptr<Loop>> loops;
    std::vector<std::unique_ptr<OpenGLAudioThumbnail>> thumbnails;
    std::unique_ptr<OpenGLClickWitness> flash;
    std::vector<std::unique_ptr<OpenGLAudioMeter>> meters;
    std::atomic<float> mainPlayhead { 0.0f };
    std::atomic<float> beat { 2.9f };
    std::array<std::atomic<float>, 2> input { 0.5f, 0.7f }, output { 0.9f, 0.3f };
};
} // namespace

namespace
{
// Every play-head, level and the beat move on, as while 16 tracks play.
void moveOn (RenderBenchWindow& window)
{
    RenderBenchLoops::moveOn (window.loops, window.mainPlayhead);

    window.beat = std::fmod (window.beat.load() + 0.05f, 4.0f);
    window.input[0] = window.input[0].load() > 0.5f ? 0.3f : 0.6f;
    window.output[1] = window.output[1].load() > 0.5f ? 0.2f : 0.8f;
}

// The seconds one render pass takes, finished on the software renderer (glFinish), without the
// pacing sleep. On a busy machine the wall time grows with the load; the CPU time the process
// spent on the pass, which `cpuSeconds` sums up, does much less.
double timedPass (RenderBenchWindow& window, double& cpuSeconds)
{
    double seconds = 0.0;
    window.rig->onGL ([&] {
        const auto cpuStart = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        window.renderLoop.renderPass();
        juce::gl::glFinish();
        seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        cpuSeconds += processCpuSeconds() - cpuStart;
    });
    return seconds;
}

void reportCpu (benchmark::State& state, double cpuSeconds)
{
    state.counters["processCpuMs"] = benchmark::Counter (1000.0 * cpuSeconds, benchmark::Counter::kAvgIterations);
}
} // namespace

// One render pass in which every view has changed since the last, so all are drawn.
static void renderPassOf16TracksAndMeters (benchmark::State& state)
{
    static RenderBenchWindow window;
    double cpuSeconds = 0.0;

    for (auto _ : state)
    {
        moveOn (window);
        state.SetIterationTime (timedPass (window, cpuSeconds));
    }

    reportCpu (state, cpuSeconds);
}
BENCHMARK (renderPassOf16TracksAndMeters)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (2.0);

// A pass in which nothing changed (a frame the window's own painting asks for): the views are
// copied from the canvas.
static void renderPassWithNothingChanged (benchmark::State& state)
{
    static RenderBenchWindow window;
    double cpuSeconds = 0.0;

    for (auto _ : state)
        state.SetIterationTime (timedPass (window, cpuSeconds));

    reportCpu (state, cpuSeconds);
}
BENCHMARK (renderPassWithNothingChanged)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (2.0);
