#include "RenderBenchLoops.h"
#include "core/KavrelContext.h"
#include "views/OpenGLAudioMeter.h"
#include "views/OpenGLRenderLoop.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

// Whole frames of a window laid out as the editor is while 16 tracks play, drawn by the render
// loop through an attached context as the editor's is: the loop's pass, the framework's painting
// of the one component that changed (a time readout over the large view), its layer laid over
// the changed views that something covers, and the swap. The render-pass benchmarks time the
// pass alone.
namespace
{
using RenderBenchLoops::processCpuSeconds;

// The editor's shape at 1300 x 800: an opaque background; the large view with a time readout
// on a see-through plate over it, as the window has it; five track rows' views, one meter pair,
// none of them under a component; the loop told of every painting of the layer.
class FrameBenchWindow : public juce::Component
{
public:
    FrameBenchWindow()
    {
        std::mt19937 random (11);

        for (int i = 0; i < 6; ++i)
            loops.push_back (RenderBenchLoops::loopOf (i == 0 ? 8 : 1, random));

        addThumbnail (*loops[0], { 24, 140, 1252, 135 }, OpenGLAudioThumbnail::layered).setName ("main");

        for (int row = 0; row < 5; ++row)
            addThumbnail (*loops[(size_t) row + 1], { 51, 560 + row * 55, 1218, 18 }, OpenGLAudioThumbnail::flattened);

        meter = std::make_unique<OpenGLAudioMeter> (levels[0], levels[1]);
        place (*meter, { 1182, 300, 26, 169 });

        readout.setColour (juce::Label::backgroundColourId, juce::Colours::black.withAlpha ((juce::uint8) 0xB2));
        readout.setColour (juce::Label::textColourId, juce::Colours::white);
        readout.setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (readout);
        readout.setBounds (1080, 144, 192, 22);
        setOpaque (true);
        setSize (1300, 800);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF1B1D22)); }
    void paintOverChildren (juce::Graphics& g) override { renderLoop.componentsPainted (g, *this); }

    // Every play-head and level moves on and the readout shows the new time, as while 16
    // tracks play.
    void moveOn (int frame)
    {
        RenderBenchLoops::moveOn (loops, mainPlayhead);

        levels[0] = levels[0].load() > 0.5f ? 0.3f : 0.6f;
        readout.setText ("00:01:" + juce::String (frame % 60).paddedLeft ('0', 2) + " / 00:01:25", juce::dontSendNotification);
    }

    OpenGLRenderLoop renderLoop;
    std::shared_ptr<juce::OpenGLContext> context = std::make_shared<juce::OpenGLContext>();

private:
    OpenGLAudioThumbnail& addThumbnail (Loop& loop, juce::Rectangle<int> bounds, int mode)
    {
        thumbnails.push_back (RenderBenchLoops::thumbnailOf (loop, mode, mainPlayhead));
        place (*thumbnails.back(), bounds);
        return *thumbnails.back();
    }

    void place (OpenGLComponent& view, juce::Rectangle<int> bounds)
    {
        view.openGLContext = context;
        view.setContext (engine);
        addAndMakeVisible (view);
        view.setBounds (bounds);
        renderLoop.addReference (view);
    }

    std::shared_ptr<KavrelContext> engine = std::make_shared<KavrelContext>();
    std::vector<std::unique_ptr<Loop>> loops;
    std::atomic<float> mainPlayhead { 0.0f };
    std::vector<std::unique_ptr<OpenGLAudioThumbnail>> thumbnails;
    std::unique_ptr<OpenGLAudioMeter> meter;
    std::array<std::atomic<float>, 2> levels { 0.5f, 0.7f };
    juce::Label readout;
};

// Counts the frames begun; the loop draws every view that changed, its clock moved on a whole
// frame each time so that no frame waits for the 33 ms pacing.
class CountingRenderer : public juce::OpenGLRenderer
{
public:
    explicit CountingRenderer (OpenGLRenderLoop& renderLoop) : loop (renderLoop)
    {
        loop.clock = [this] { return clockMs.load(); };
        loop.sleep = [] (int) {};
    }

    void newOpenGLContextCreated() override { loop.newOpenGLContextCreated(); }
    void openGLContextClosing() override { loop.openGLContextClosing(); }

    void renderOpenGL() override
    {
        clockMs += OpenGLRenderLoop::frameMs;
        loop.renderOpenGL();
        ++frames;
    }

    std::atomic<int> frames { 0 };

private:
    OpenGLRenderLoop& loop;
    std::atomic<juce::uint32> clockMs { 1000 };
};

struct FrameBench
{
    FrameBench()
    {
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        window = std::make_unique<FrameBenchWindow>();
        renderer = std::make_unique<CountingRenderer> (window->renderLoop);
        window->renderLoop.windowOnScreen = [] { return true; };
        window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window->setVisible (true);
        auto& context = *window->context;
        context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        context.setContinuousRepainting (false);
        context.setRenderer (renderer.get());
        context.attachTo (*window);
        pumpUntil ([&] { return context.isAttached() && renderer->frames.load() > 2; });
        window->renderLoop.updatePlacements();
    }

    ~FrameBench()
    {
        window->context->detach();
        window->removeFromDesktop();
    }

    template <typename Condition>
    static bool pumpUntil (Condition&& condition)
    {
        for (int i = 0; i < 2000 && ! condition(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        return condition();
    }

    // One frame after every view moved on, and the start of the next, by which the first's layer
    // and swap are done.
    void frame (int index)
    {
        window->moveOn (index);
        const auto begun = renderer->frames.load();
        window->context->triggerRepaint();
        pumpUntil ([&] { return renderer->frames.load() > begun; });
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    std::unique_ptr<FrameBenchWindow> window;
    std::unique_ptr<CountingRenderer> renderer;
};
} // namespace

static void frameOf16TracksWithTheComponentLayer (benchmark::State& state)
{
    static FrameBench bench;
    double cpuSeconds = 0.0;
    int index = 0;

    for (auto _ : state)
    {
        const auto cpuStart = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        bench.frame (index++);
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        cpuSeconds += processCpuSeconds() - cpuStart;
    }

    state.counters["processCpuMs"] = benchmark::Counter (1000.0 * cpuSeconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK (frameOf16TracksWithTheComponentLayer)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (3.0);
