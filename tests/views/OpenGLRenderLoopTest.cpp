#include "core/KavrelContext.h"
#include "helpers/RecordingWindowImage.h"
#include "views/BackBufferAge.h"
#include "views/OpenGLComponent.h"
#include "views/OpenGLRenderLoop.h"
#include "views/OpenGLTestRig.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

namespace
{
// A view that records what the loop asks of it and makes no GL calls.
class RenderLoopTestView : public OpenGLComponent
{
public:
    RenderLoopTestView (const char* shader, const juce::String& name, std::vector<juce::String>& drawLog)
        : OpenGLComponent (level, false), log (drawLog)
    {
        shaderName = shader;
        setName (name);
        setVisible (true);
    }

    void init() override
    {
        ++initCalls;
        if (failingInits > 0)
        {
            --failingInits;
            throw std::runtime_error ("no program");
        }
        initialised = true;
    }

    bool hasShader() const override { return withShader && initialised; }

    void renderOpenGL() override
    {
        log.push_back (getName());
        if (onDraw)
            onDraw();
        if (failsToDraw)
            throw 42;
    }

    void newOpenGLContextCreated() override { log.push_back ("created " + getName()); }
    void openGLContextClosing() override { log.push_back ("closing " + getName()); }

    std::atomic<float> level { 0.0f };
    std::vector<juce::String>& log;
    int initCalls = 0, failingInits = 0;
    bool withShader = true, failsToDraw = false;
    std::function<void()> onDraw;
};

struct RenderLoopFixture
{
    RenderLoopTestView& add (const char* shader, const juce::String& name)
    {
        views.push_back (std::make_unique<RenderLoopTestView> (shader, name, log));
        loop.addReference (*views.back());
        return *views.back();
    }

    std::vector<juce::String> pass()
    {
        log.clear();
        loop.renderPass();
        return log;
    }

    std::vector<juce::String> log;
    std::vector<std::unique_ptr<RenderLoopTestView>> views;
    OpenGLRenderLoop loop;
};

using Names = std::vector<juce::String>;
} // namespace

TEST (OpenGLRenderLoop, DrawsVisibleViewsWithAShaderInListOrderAndInitialisesEachOnce)
{
    RenderLoopFixture f;
    auto& main = f.add ("thumbnail-playhead", "main");
    auto& flash = f.add ("circle", "clickWitness");
    auto& hidden = f.add ("meterBar", "hidden meter");
    auto& shaderless = f.add ("meterBar", "no shader");
    f.add ("meterBar", "audiometer");
    f.add ("thumbnail-playhead", "tile");
    hidden.setVisible (false);
    shaderless.withShader = false;

    EXPECT_EQ (f.pass(), (Names { "main", "clickWitness", "audiometer", "tile" }));
    EXPECT_EQ (f.pass(), (Names { "main", "clickWitness", "audiometer", "tile" }));
    for (auto* view : { &main, &flash, &hidden, &shaderless })
        EXPECT_EQ (view->initCalls, 1) << view->getName();
}

TEST (OpenGLRenderLoop, PendingRemovalHoldsEveryThumbnailButNotTheMetersOrTheFlash)
{
    RenderLoopFixture f;
    std::atomic<bool> pending { true };
    f.loop.removalPending = [&pending] { return pending.load(); };
    f.add ("thumbnail-playhead", "main");
    f.add ("meterBar", "audiometer");
    f.add ("thumbnail-playhead", "thumbnail");
    f.add ("circle", "clickWitness");

    EXPECT_EQ (f.pass(), (Names { "audiometer", "clickWitness" }));
    pending = false;
    EXPECT_EQ (f.pass(), (Names { "main", "audiometer", "thumbnail", "clickWitness" }));
}

TEST (OpenGLRenderLoop, AFailingViewIsSkippedAndTriedAgainWhileTheOthersDraw)
{
    RenderLoopFixture f;
    auto& failingInit = f.add ("circle", "late");
    auto& failingDraw = f.add ("meterBar", "throws");
    f.add ("meterBar", "after");
    failingInit.failingInits = 1;
    failingDraw.failsToDraw = true;

    EXPECT_EQ (f.pass(), (Names { "throws", "after" }));
    EXPECT_EQ (f.pass(), (Names { "late", "throws", "after" }));
    EXPECT_EQ (failingInit.initCalls, 2);
}

TEST (OpenGLRenderLoop, OnlyThumbnailsShowingInTheTrackViewportAreDrawn)
{
    juce::Viewport viewport;
    juce::Component strips;
    viewport.setBounds (0, 0, 200, 100);
    viewport.setViewedComponent (&strips, false);
    strips.setSize (1000, 1000);

    std::atomic<float> v { 0.0f };
    OpenGLComponent thumbnail (v, false);
    strips.addAndMakeVisible (thumbnail);

    const std::tuple<juce::Rectangle<int>, juce::Point<int>, bool> cases[] {
        { { 50, 50, 40, 20 }, { 0, 0 }, true },     { { 500, 50, 40, 20 }, { 0, 0 }, false },
        { { 500, 50, 40, 20 }, { 450, 0 }, true },  { { 50, 50, 40, 20 }, { 450, 0 }, false },
        { { 190, 90, 40, 20 }, { 0, 0 }, true },    { { 50, 300, 40, 20 }, { 0, 250 }, true },
    };

    for (const auto& [bounds, scroll, shows] : cases)
    {
        thumbnail.setBounds (bounds);
        viewport.setViewPosition (scroll);
        EXPECT_EQ (OpenGLRenderLoop::showsInViewport (thumbnail, &viewport), shows)
            << bounds.toString() << " scrolled to " << scroll.toString();
    }

    EXPECT_TRUE (OpenGLRenderLoop::showsInViewport (thumbnail, nullptr));
}

TEST (OpenGLRenderLoop, PacingSleepsTheRestOfThirtyThreeMillisecondsAcrossACounterWrap)
{
    const std::tuple<juce::uint32, juce::uint32, int> cases[] {
        { 1000, 1000, 33 }, { 1000, 1010, 23 }, { 1000, 1032, 1 }, { 1000, 1033, 0 }, { 1000, 1040, 0 },
        // The counter wraps: 16 + 5 ms have passed.
        { 0xFFFFFFF0u, 5, 12 },
        { 0xFFFFFFFFu, 0xFFFFFFFFu, 33 },
    };

    for (const auto& [start, now, sleep] : cases)
        EXPECT_EQ (OpenGLRenderLoop::pacingSleepMs (start, now), sleep) << start << " " << now;
}

// The framework calls the renderer with the message-manager lock held whenever components repaint;
// a sleep then would stall the message thread.
TEST (OpenGLRenderLoop, PacesOnlyWhenTheMessageThreadIsNotHeld)
{
    OpenGLRenderLoop loop;
    juce::uint32 now = 5000;
    std::vector<int> sleeps;
    loop.clock = [&now] {
        const auto reading = now;
        now += 10;
        return reading;
    };
    loop.sleep = [&sleeps] (int ms) { sleeps.push_back (ms); };

    // The test's main thread is the message thread: it holds the lock by definition.
    loop.renderOpenGL();
    EXPECT_TRUE (sleeps.empty());

    std::thread renderThread ([&loop] { loop.renderOpenGL(); });
    renderThread.join();
    EXPECT_EQ (sleeps, std::vector<int> { 23 });
}

TEST (OpenGLRenderLoop, CountsFramesPerSecond)
{
    OpenGLRenderLoop loop;
    juce::uint32 now = 0;
    loop.clock = [&now] { return now; };
    loop.sleep = [] (int) {};

    for (int frame = 0; frame < 60; ++frame, now += 20)
        loop.renderOpenGL();

    // Frames at 0, 20 .. 1000 ms: the one at 1020 ms closes the first second with 52 counted.
    EXPECT_EQ (loop.getFrameRate(), 52);
}

TEST (OpenGLRenderLoop, ContextEventsReachEveryEntryInOrder)
{
    RenderLoopFixture f;
    f.add ("circle", "a");
    f.add ("meterBar", "b");

    f.loop.newOpenGLContextCreated();
    f.loop.openGLContextClosing();
    EXPECT_EQ (f.log, (Names { "created a", "created b", "closing a", "closing b" }));
}

TEST (OpenGLRenderLoop, ChangesToTheListWaitForThePassUnderWay)
{
    RenderLoopFixture f;
    auto& slow = f.add ("meterBar", "slow");
    std::promise<void> drawing, release;
    auto released = release.get_future().share();
    slow.onDraw = [&drawing, released] {
        drawing.set_value();
        released.wait();
    };

    std::thread renderThread ([&f] { f.loop.renderPass(); });
    drawing.get_future().wait();

    std::atomic<bool> added { false };
    std::vector<juce::String> otherLog;
    RenderLoopTestView tile ("thumbnail-playhead", "tile", otherLog);
    std::thread messageThread ([&] {
        f.loop.addReference (tile);
        added = true;
    });

    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_FALSE (added.load());

    release.set_value();
    renderThread.join();
    messageThread.join();
    EXPECT_TRUE (added.load());
    EXPECT_EQ (f.loop.size(), 2);

    slow.onDraw = nullptr;
    f.loop.removeReference (&tile);
    EXPECT_EQ (f.loop.size(), 1);
}

TEST (OpenGLRenderLoop, TheEngineWaitsForThePassUnderWayBeforeFreeing)
{
    RenderLoopFixture f;
    auto engine = std::make_shared<KavrelContext>();
    f.loop.setContext (engine);
    auto& slow = f.add ("meterBar", "slow");

    std::promise<void> drawing, release;
    auto released = release.get_future().share();
    slow.onDraw = [&drawing, released] {
        drawing.set_value();
        released.wait();
    };

    EXPECT_TRUE (engine->renderPasses.hasPassed (engine->renderPasses.stamp()));
    std::thread renderThread ([&f] { f.loop.renderPass(); });
    drawing.get_future().wait();

    const auto stamp = engine->renderPasses.stamp();
    EXPECT_FALSE (engine->renderPasses.hasPassed (stamp));
    auto waited = std::async (std::launch::async, [engine] { engine->renderPasses.waitForPassUnderWay(); });
    EXPECT_EQ (waited.wait_for (std::chrono::milliseconds (50)), std::future_status::timeout);

    release.set_value();
    renderThread.join();
    waited.get();
    EXPECT_TRUE (engine->renderPasses.hasPassed (stamp));
}

// A frame is asked for only when what a shown view draws changed since its last draw, and never
// while the window is off screen; coming back on screen asks for one.
TEST (OpenGLRenderLoop, AsksForAFrameOnlyWhenAShownViewChanged)
{
    RenderLoopFixture f;
    bool onScreen = true;
    f.loop.windowOnScreen = [&onScreen] { return onScreen; };
    auto& meter = f.add ("meterBar", "audiometer");
    auto& hidden = f.add ("meterBar", "hidden");
    hidden.setVisible (false);

    EXPECT_TRUE (f.loop.requestFrameIfChanged()) << "nothing drawn yet";
    f.pass();
    EXPECT_FALSE (f.loop.requestFrameIfChanged());

    hidden.level = 0.7f;
    EXPECT_FALSE (f.loop.requestFrameIfChanged()) << "a hidden view's change shows nowhere";

    meter.level = 0.5f;
    EXPECT_TRUE (f.loop.requestFrameIfChanged());
    EXPECT_EQ (f.pass(), (Names { "audiometer" }));
    EXPECT_FALSE (f.loop.requestFrameIfChanged());

    onScreen = false;
    meter.level = 0.25f;
    EXPECT_FALSE (f.loop.requestFrameIfChanged());
    EXPECT_EQ (f.pass(), Names {}) << "an unmapped window is not drawn into";

    onScreen = true;
    EXPECT_TRUE (f.loop.requestFrameIfChanged());
}

TEST (OpenGLRenderLoop, ThumbnailsOutsideTheViewportOrHeldAskForNoFrame)
{
    RenderLoopFixture f;
    bool pending = false;
    f.loop.removalPending = [&pending] { return pending; };
    f.loop.windowOnScreen = [] { return true; };

    juce::Viewport viewport;
    juce::Component strips, window;
    window.setSize (400, 300);
    window.addAndMakeVisible (viewport);
    viewport.setBounds (0, 0, 200, 100);
    viewport.setViewedComponent (&strips, false);
    strips.setSize (1000, 1000);
    f.loop.trackViewport = &viewport;

    auto& tile = f.add ("thumbnail-playhead", "tile");
    strips.addAndMakeVisible (tile);
    tile.setBounds (500, 500, 40, 20);
    f.loop.requestFrameIfChanged();
    f.pass();

    tile.level = 0.5f;
    EXPECT_FALSE (f.loop.requestFrameIfChanged()) << "scrolled out of sight";

    tile.setBounds (20, 20, 40, 20);
    pending = true;
    EXPECT_FALSE (f.loop.requestFrameIfChanged()) << "thumbnails wait while a removal is pending";
    pending = false;
    EXPECT_TRUE (f.loop.requestFrameIfChanged());
}

// With a GL context the views' pixels are kept between frames: a view that did not change is
// copied, not drawn again, and a changed one is drawn again at most once every 33 ms.
TEST (OpenGLRenderLoop, UnchangedViewsAreCopiedFromTheCanvasNotDrawnAgain)
{
    OpenGLTestRig rig (200, 100);
    ASSERT_TRUE (rig.isReady());

    struct CountingView : public OpenGLComponent
    {
        CountingView (std::atomic<float>& level) : OpenGLComponent (level, false) { shaderName = "meterBar"; }
        void renderOpenGL() override
        {
            ++draws;
            OpenGLComponent::renderOpenGL();
        }
        int draws = 0;
    };

    std::atomic<float> level { 1.0f };
    CountingView bar (level);
    bar.openGLContext = rig.context;
    bar.backgroundColour = 0xFF2040A0;
    rig.window.addAndMakeVisible (bar);
    bar.setBounds (20, 10, 60, 80);

    OpenGLRenderLoop loop;
    loop.addReference (bar);
    loop.updatePlacements();
    juce::uint32 now = 1000;
    loop.clock = [&now] { return now; };
    loop.sleep = [] (int) {};
    // The window's buffer holds nothing from the last frame: each frame clears it to red.
    loop.backBufferAge = [] { return 0; };

    const auto frame = [&] { return rig.drawAndRead ([&] { loop.renderOpenGL(); }, juce::Colours::red); };
    const auto gold = OpenGLTestRig::Pixel { 212, 175, 55 };
    const auto nearGold = [&gold] (OpenGLTestRig::Pixel p) {
        return std::abs (p.r - gold.r) < 20 && std::abs (p.g - gold.g) < 20 && std::abs (p.b - gold.b) < 30;
    };

    auto pixels = frame();
    EXPECT_EQ (bar.draws, 1);
    EXPECT_TRUE (nearGold (rig.at (pixels, 50, 12)));

    now += 40;
    pixels = frame();
    EXPECT_EQ (bar.draws, 1) << "nothing changed";
    EXPECT_TRUE (nearGold (rig.at (pixels, 50, 12))) << "the bar is still on screen, copied";
    EXPECT_EQ (rig.at (pixels, 5, 5).r, 255) << "outside the view the window is left alone";

    level = 0.0f;
    now += 10;
    frame();
    EXPECT_EQ (bar.draws, 1) << "10 ms after the last draw: not yet";

    now += 30;
    pixels = frame();
    EXPECT_EQ (bar.draws, 2);
    const auto empty = rig.at (pixels, 50, 12);
    EXPECT_FALSE (nearGold (empty));
    EXPECT_EQ (empty.b, 0xA0);

    rig.onGL ([&] { loop.openGLContextClosing(); });
}

// Two meter bars side by side in a window, drawn by a render loop on a test clock whose window
// keeps its last frame as `age` says.
struct TwoBarsOnAClock
{
    TwoBarsOnAClock()
    {
        for (auto* bar : { &left, &right })
        {
            bar->shaderName = "meterBar";
            bar->openGLContext = rig.context;
            rig.window.addAndMakeVisible (*bar);
        }

        left.setBounds (10, 10, 60, 80);
        right.setBounds (120, 10, 60, 80);
        loop.addReference (left);
        loop.addReference (right);
        loop.updatePlacements();
        loop.clock = [this] { return now; };
        loop.sleep = [] (int) {};
        loop.backBufferAge = [this] { return age; };
    }

    // One frame 40 ms on, on a window cleared to red before it, standing in for what it held;
    // `afterPass` runs on the GL thread right after the loop's pass.
    template <typename AfterPass>
    std::vector<OpenGLTestRig::Pixel> frame (AfterPass&& afterPass)
    {
        now += 40;
        return rig.drawAndRead (
            [&] {
                loop.renderOpenGL();
                afterPass();
                juce::gl::glDisable (juce::gl::GL_SCISSOR_TEST);
            },
            juce::Colours::red);
    }

    static bool isRed (OpenGLTestRig::Pixel p) { return p.r == 255 && p.g == 0 && p.b == 0; }

    OpenGLTestRig rig { 200, 100 };
    std::atomic<float> leftLevel { 1.0f }, rightLevel { 1.0f };
    OpenGLComponent left { leftLevel, false }, right { rightLevel, false };
    OpenGLRenderLoop loop;
    juce::uint32 now = 1000;
    int age = 0;
};

// Where the window keeps its last frame, a frame copies only the views that changed and leaves
// the scissor box around them, so that the framework lays its component layer there alone.
TEST (OpenGLRenderLoop, AWindowThatKeepsItsLastFrameGetsOnlyTheChangedViewsAndTheirLayer)
{
    TwoBarsOnAClock bars;
    ASSERT_TRUE (bars.rig.isReady());
    auto& rig = bars.rig;
    auto& loop = bars.loop;
    auto& age = bars.age;
    auto& rightLevel = bars.rightLevel;

    // The component layer stands in as a blue clear after the pass, as the framework lays it:
    // within the scissor box while the test is on.
    const auto frame = [&] {
        return bars.frame ([] {
            juce::gl::glClearColor (0.0f, 0.0f, 1.0f, 1.0f);
            juce::gl::glClear (juce::gl::GL_COLOR_BUFFER_BIT);
        });
    };
    const auto isRed = TwoBarsOnAClock::isRed;
    const auto isBlue = [] (OpenGLTestRig::Pixel p) { return p.r == 0 && p.g == 0 && p.b == 255; };

    auto pixels = frame();
    EXPECT_TRUE (isBlue (rig.at (pixels, 5, 5))) << "an unknown buffer gets the whole layer";

    age = 1;
    pixels = frame();
    for (auto [x, what] : { std::pair { 40, "left bar" }, std::pair { 150, "right bar" }, std::pair { 100, "between" } })
        EXPECT_TRUE (isRed (rig.at (pixels, x, 50))) << what << ": nothing changed, nothing is copied or laid";

    // Nothing covers the right bar: the layer is clear over it and is not laid again.
    rightLevel = 0.0f;
    pixels = frame();
    const auto copiedBar = rig.at (pixels, 150, 50);
    EXPECT_FALSE (isRed (copiedBar) || isBlue (copiedBar)) << "the changed bar is copied and gets no layer";
    EXPECT_TRUE (isRed (rig.at (pixels, 40, 50))) << "the unchanged bar is left as the window holds it";
    EXPECT_TRUE (isRed (rig.at (pixels, 100, 50))) << "nor is the rest of the window touched";

    // A caption over the left bar: the layer may hold it there.
    juce::Label caption;
    caption.setBounds (20, 20, 30, 10);
    rig.window.addAndMakeVisible (caption);
    loop.updatePlacements();
    bars.leftLevel = 0.5f;
    pixels = frame();
    EXPECT_TRUE (isBlue (rig.at (pixels, 40, 50))) << "the covered bar is copied and gets its layer";
    EXPECT_TRUE (isRed (rig.at (pixels, 100, 50)));

    rig.onGL ([&] { loop.openGLContextClosing(); });
}

// Components painted in a frame widen the box the layer is laid over to their area, and the
// views within the box are copied again first (where the layer turned clear, or is not opaque,
// the window must show the views as they are under it). Where the framework paints nothing,
// holding the message thread alone copies nothing more.
TEST (OpenGLRenderLoop, ComponentsPaintedInAFrameWidenTheLayersBoxAndCopyTheViewsWithin)
{
    TwoBarsOnAClock bars;
    ASSERT_TRUE (bars.rig.isReady());
    auto& rig = bars.rig;
    auto& loop = bars.loop;
    bool held = true;
    loop.messageThreadHeld = [&held] { return held; };
    bars.frame ([] {});
    bars.age = 1;

    struct Case
    {
        const char* what;
        std::optional<juce::Rectangle<int>> painted;
        bool messageThreadHeld;
        juce::Rectangle<int> box;
        // Points from the bottom left, and whether a view was copied there.
        std::vector<std::pair<juce::Point<int>, bool>> copied;
    };
    // The window is 200 x 100 with bars at x 10 to 70 and 120 to 180, y 10 to 90 from the
    // bottom: a clip's top 10 is 90 from the bottom.
    const Case cases[] = {
        { "held, nothing painted", std::nullopt, true, {}, { { { 40, 50 }, false }, { { 150, 50 }, false } } },
        { "a repaint at the right bar's top", juce::Rectangle<int> { 110, 5, 30, 20 }, true, { 110, 75, 30, 20 },
          { { { 130, 80 }, true }, { { 150, 50 }, false }, { { 40, 50 }, false } } },
        { "a repaint over both bars", juce::Rectangle<int> { 50, 40, 100, 10 }, true, { 50, 50, 100, 10 },
          { { { 60, 55 }, true }, { { 130, 55 }, true }, { { 40, 45 }, false }, { { 100, 55 }, false } } },
        { "between the bars", juce::Rectangle<int> { 80, 40, 30, 10 }, true, { 80, 50, 30, 10 },
          { { { 100, 55 }, false }, { { 60, 55 }, false } } },
        { "not on the framework's painting", juce::Rectangle<int> { 50, 40, 100, 10 }, false, {},
          { { { 60, 55 }, false }, { { 130, 55 }, false } } },
    };

    for (const auto& c : cases)
    {
        held = c.messageThreadHeld;
        bool scissored = false;
        GLint box[4] = {};
        const auto pixels = bars.frame ([&] {
            if (c.painted.has_value())
            {
                juce::Image image (juce::Image::ARGB, 200, 100, true);
                juce::Graphics g (image);
                g.reduceClipRegion (*c.painted);
                loop.componentsPainted (g, rig.window);
            }

            scissored = juce::gl::glIsEnabled (juce::gl::GL_SCISSOR_TEST) == juce::gl::GL_TRUE;
            juce::gl::glGetIntegerv (juce::gl::GL_SCISSOR_BOX, box);
        });

        for (const auto& [point, copied] : c.copied)
            EXPECT_EQ (! TwoBarsOnAClock::isRed (rig.at (pixels, point.x, point.y)), copied) << c.what << " at " << point.toString();

        EXPECT_TRUE (scissored) << c.what;
        EXPECT_EQ (juce::Rectangle<int> (box[0], box[1], box[2], box[3]), c.box) << c.what;
    }

    rig.onGL ([&] { loop.openGLContextClosing(); });
}

// The layer is not opaque over the views everywhere: a box laid over a view that was not copied
// again would lay it twice there. Every couple of seconds a frame copies every view and lays
// the whole layer anyway, in case what the window holds went astray.
TEST (OpenGLRenderLoop, AnUnchangedViewWithinTheChangedViewsBoxIsCopiedAndWholeFramesComeNowAndThen)
{
    TwoBarsOnAClock bars;
    ASSERT_TRUE (bars.rig.isReady());
    auto& rig = bars.rig;
    std::atomic<float> middleLevel { 1.0f };
    OpenGLComponent middle { middleLevel, false };
    middle.shaderName = "meterBar";
    middle.openGLContext = rig.context;
    rig.window.addAndMakeVisible (middle);
    middle.setBounds (75, 10, 40, 80);
    bars.loop.addReference (middle);
    // A veil across all three: the layer may hold something over each.
    juce::Component veil;
    veil.setBounds (0, 40, 200, 10);
    rig.window.addAndMakeVisible (veil);
    bars.loop.updatePlacements();
    bool scissored = false;
    const auto frame = [&] {
        return bars.frame ([&] { scissored = juce::gl::glIsEnabled (juce::gl::GL_SCISSOR_TEST) == juce::gl::GL_TRUE; });
    };

    frame();
    bars.age = 1;
    bars.leftLevel = 0.5f;
    bars.rightLevel = 0.5f;
    auto pixels = frame();
    EXPECT_FALSE (TwoBarsOnAClock::isRed (rig.at (pixels, 95, 50))) << "the middle bar lies within the box";

    while (scissored && bars.now < 5000)
        pixels = frame();

    EXPECT_FALSE (scissored) << "no whole frame came";
    EXPECT_LE (bars.now, 1040u + 40u + OpenGLRenderLoop::wholeFrameMs + 40u);
    EXPECT_FALSE (TwoBarsOnAClock::isRed (rig.at (pixels, 40, 50))) << "every view is copied";

    rig.onGL ([&] { bars.loop.openGLContextClosing(); });
}

TEST (OpenGLRenderLoop, OnlyMesasSoftwareRasterisersCountAsKeepingTheBackBufferWithoutAnAge)
{
    EXPECT_TRUE (BackBufferAge::swapKeepsBackBuffer ("llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_TRUE (BackBufferAge::swapKeepsBackBuffer ("softpipe"));
    EXPECT_FALSE (BackBufferAge::swapKeepsBackBuffer ("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"));
    EXPECT_FALSE (BackBufferAge::swapKeepsBackBuffer ("AMD Radeon llvmpipe-like"));
    EXPECT_FALSE (BackBufferAge::swapKeepsBackBuffer (nullptr));
}

namespace
{
template <typename Condition>
bool pumpMessagesUntil (Condition&& condition)
{
    for (int i = 0; i < 1000 && ! condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    return condition();
}
} // namespace

// A component's repaint costs a frame of the whole window: while the window is unmapped none
// reaches it, and once it shows again the held ones do.
TEST (OpenGLRenderLoop, ComponentRepaintsWaitWhileTheWindowIsOffScreen)
{
    juce::RectangleList<int> reached;
    juce::Component window, panel;
    window.setVisible (true);
    window.setSize (300, 200);
    window.addAndMakeVisible (panel);
    panel.setBounds (10, 20, 50, 40);
    window.setCachedComponentImage (new RecordingWindowImage (reached));

    juce::OpenGLContext unattached;
    OpenGLRenderLoop loop;
    std::atomic<int> checks { 0 };
    std::atomic<bool> onScreen { false };
    loop.windowOnScreen = [&] { ++checks; return onScreen.load(); };
    loop.startFramesOnChange (unattached, window);

    reached.clear();
    panel.repaint();
    const auto checksBefore = checks.load();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return checks.load() >= checksBefore + 3; }));
    EXPECT_TRUE (reached.isEmpty()) << "repainted while unmapped";

    EXPECT_EQ (loop.checkPeriodMs(), (int) OpenGLRenderLoop::visibilityCheckMs) << "off screen the check need not come more often than the server is asked";

    onScreen = true;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! reached.isEmpty(); }));
    EXPECT_EQ (reached.getBounds(), juce::Rectangle<int> (10, 20, 50, 40));
    EXPECT_EQ (loop.checkPeriodMs(), OpenGLRenderLoop::changeCheckMs);

    loop.stopFramesOnChange();
    reached.clear();
    panel.repaint();
    EXPECT_FALSE (reached.isEmpty()) << "without the loop's checks repaints go straight through";
}

// The window's repaint of what its children held asks for a frame, which draws the changed views
// too: a second frame asked for besides would only swap the window again. A repaint that lies
// outside the window asks for none, so the change asks itself.
TEST (OpenGLRenderLoop, AChangeComingWithHeldRepaintsTakesTheirFrameAndAsksForNoOther)
{
    struct Case
    {
        const char* what;
        bool viewChanges;
        juce::Rectangle<int> panelBounds;
        int framesAsked;
        bool windowRepainted;
    };

    const Case cases[] {
        { "nothing", false, {}, 0, false },
        { "a change alone", true, {}, 1, false },
        { "a change with a repaint", true, { 10, 20, 50, 40 }, 0, true },
        { "a repaint alone", false, { 10, 20, 50, 40 }, 0, true },
        { "a change with a repaint outside the window", true, { 400, 300, 50, 40 }, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RenderLoopFixture f;
        juce::RectangleList<int> reached;
        juce::Component window, panel;
        window.setVisible (true);
        window.setSize (300, 200);
        window.addAndMakeVisible (panel);
        window.setCachedComponentImage (new RecordingWindowImage (reached));
        auto& meter = f.add ("meterBar", "audiometer");
        window.addAndMakeVisible (meter);
        meter.setBounds (200, 20, 20, 100);

        juce::OpenGLContext unattached;
        std::atomic<int> checks { 0 }, framesAsked { 0 };
        f.loop.windowOnScreen = [&] { ++checks; return true; };
        f.loop.askForFrame = [&] { ++framesAsked; };
        f.loop.requestFrameIfChanged();
        f.pass();
        f.loop.startFramesOnChange (unattached, window);
        // The first check passes on what covering the children repainted.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return checks.load() >= 2; }));

        reached.clear();
        framesAsked = 0;
        meter.level = c.viewChanges ? 0.5f : 0.0f;

        if (! c.panelBounds.isEmpty())
        {
            panel.setBounds (c.panelBounds);
            reached.clear();
            panel.repaint();
        }

        // One check, then none: no frame is drawn here, so the change would ask again.
        const auto checksBefore = checks.load();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return checks.load() > checksBefore; }));
        const auto windowRepainted = ! reached.isEmpty();
        f.loop.stopFramesOnChange();

        EXPECT_EQ (framesAsked.load(), c.framesAsked);
        EXPECT_EQ (windowRepainted, c.windowRepainted);
    }
}
