#include "look/KavrelLookAndFeel.h"
#include "views/OpenGLComponent.h"
#include "views/OpenGLRenderLoop.h"
#include "views/OpenGLTestRig.h"

#include <gtest/gtest.h>

// The render loop with the framework's own layer of painted components, as the editor has it:
// what a frame lays over a window that keeps its last frame must leave the same picture as a
// frame that paints and lays everything.
namespace
{
using Pixel = OpenGLTestRig::Pixel;
using Picture = std::vector<Pixel>;

// A component that fills itself with one colour, opaque or not.
struct Patch : public juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (colour); }
    juce::Colour colour;
};

// The editor's shape: an opaque background with OpenGL views and components over and beside
// them, and the render loop told of every painting of the layer.
class LayeredWindow : public juce::Component
{
public:
    explicit LayeredWindow (OpenGLRenderLoop& renderLoop) : loop (renderLoop) {}

    void paint (juce::Graphics& g) override { g.fillAll (findColour (juce::ResizableWindow::backgroundColourId)); }

    void paintOverChildren (juce::Graphics& g) override
    {
        if (juce::OpenGLContext::getCurrentContext() != nullptr)
            ++layerPaints;

        loop.componentsPainted (g, *this);
    }

    std::atomic<int> layerPaints { 0 };

private:
    OpenGLRenderLoop& loop;
};

// Reads the window's back buffer at the start of a frame, before the loop's pass: on Mesa's
// software rasteriser it holds the last frame as it went to the screen.
class ReadingRenderer : public juce::OpenGLRenderer
{
public:
    ReadingRenderer (OpenGLRenderLoop& renderLoop, const juce::Component& window) : loop (renderLoop), target (window) {}

    void newOpenGLContextCreated() override { loop.newOpenGLContextCreated(); }
    void openGLContextClosing() override { loop.openGLContextClosing(); }

    void renderOpenGL() override
    {
        if (readWanted.exchange (false))
            readBackBuffer();

        if (workWanted.exchange (false))
            beforePass();

        loop.renderOpenGL();
    }

    std::atomic<bool> readWanted { false };
    std::atomic<int> reads { 0 };
    // Set on the message thread while no work is wanted, then wanted: runs on the next frame
    // before the pass.
    std::function<void()> beforePass;
    std::atomic<bool> workWanted { false };
    Picture picture;

private:
    void readBackBuffer()
    {
        using namespace juce::gl;
        const auto width = target.getWidth(), height = target.getHeight();
        std::vector<juce::uint8> raw ((size_t) (width * height * 4));
        GLint bound = 0;
        glGetIntegerv (GL_READ_FRAMEBUFFER_BINDING, &bound);
        glBindFramebuffer (GL_READ_FRAMEBUFFER, 0);
        glReadBuffer (GL_BACK);
        glPixelStorei (GL_PACK_ALIGNMENT, 1);
        glReadPixels (0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        glBindFramebuffer (GL_READ_FRAMEBUFFER, (GLuint) bound);
        picture.clear();

        for (size_t i = 0; i < raw.size(); i += 4)
            picture.push_back ({ raw[i], raw[i + 1], raw[i + 2] });

        ++reads;
    }

    OpenGLRenderLoop& loop;
    const juce::Component& target;
};

template <typename Condition>
bool pumpUntil (Condition&& condition)
{
    for (int i = 0; i < 3000 && ! condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return condition();
}

// A 240 x 160 window in a theme: a meter bar at (20, 20, 80, 100) under a half-transparent
// veil over its right half, an opaque patch at (150, 20, 60, 40) away from the bar, a second
// bar at (150, 90, 60, 50) and a spot at (120, 130) of the background that is neither.
struct LayerRig
{
    explicit LayerRig (KavrelThemeId theme)
    {
        lookAndFeel.applyTheme (theme);
        window.setLookAndFeel (&lookAndFeel);
        window.setOpaque (true);
        window.setSize (240, 160);

        for (auto* bar : { &leftBar, &lowerBar })
        {
            bar->shaderName = "meterBar";
            bar->openGLContext = context;
            bar->backgroundColour = 0xFF204060;
            window.addAndMakeVisible (*bar);
            loop.addReference (*bar);
        }

        leftBar.setBounds (20, 20, 80, 100);
        lowerBar.setBounds (150, 90, 60, 50);
        veil.colour = lookAndFeel.findColour (juce::TextButton::buttonOnColourId).withAlpha ((juce::uint8) 0x60);
        veil.setBounds (60, 30, 40, 80);
        patch.colour = lookAndFeel.findColour (juce::Label::textColourId);
        patch.setOpaque (true);
        patch.setBounds (150, 20, 60, 40);
        window.addAndMakeVisible (veil);
        window.addAndMakeVisible (patch);

        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        loop.updatePlacements();
        loop.windowOnScreen = [this] {
            ++checks;
            return true;
        };
        // A still clock: no whole frame comes as a safety net, however long the test takes,
        // unless a test moves it on.
        loop.clock = [this] { return clockMs.load(); };
        loop.sleep = [] (int) {};
        loop.messageThreadHeld = [] { return juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager(); };

        context->setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        context->setContinuousRepainting (false);
        context->setRenderer (&reader);
        context->attachTo (window);
        loop.startFramesOnChange (*context, window);
        // The loop's first check finds the window come on screen and asks for a whole frame.
        ready = pumpUntil ([this] { return context->isAttached() && window.layerPaints.load() > 0 && checks.load() > 0; });
        // Once a frame has begun after the frame that began after the check, that whole frame is drawn.
        shown();
        shown();
    }

    ~LayerRig()
    {
        loop.stopFramesOnChange();
        context->detach();
        window.removeFromDesktop();
        window.setLookAndFeel (nullptr);
    }

    // Runs `change` on the message thread and waits until the layer was painted after it; the
    // frame that did so is on screen once the next frame has begun.
    template <typename Change>
    bool changeAndPaint (Change&& change)
    {
        const auto paints = window.layerPaints.load();
        change();
        return pumpUntil ([&] { return window.layerPaints.load() > paints; });
    }

    // What the window shows after the frames so far.
    Picture shown()
    {
        const auto reads = reader.reads.load();
        reader.readWanted = true;
        context->triggerRepaint();
        pumpUntil ([&] { return reader.reads.load() > reads; });
        return reader.picture;
    }

    // What a frame that paints and lays the whole window leaves.
    Picture wholeFrame()
    {
        changeAndPaint ([this] { window.repaint(); });
        return shown();
    }

    // Spoils the window's buffer at `area` (GL coordinates) on the next frame, before the pass,
    // standing in for pixels that only a lay of the whole layer would cover again.
    void spoil (juce::Rectangle<int> area)
    {
        std::atomic<bool> spoiled { false };
        reader.beforePass = [area, &spoiled] {
            using namespace juce::gl;
            GLint bound = 0;
            glGetIntegerv (GL_FRAMEBUFFER_BINDING, &bound);
            glBindFramebuffer (GL_FRAMEBUFFER, 0);
            glEnable (GL_SCISSOR_TEST);
            glScissor (area.getX(), area.getY(), area.getWidth(), area.getHeight());
            glClearColor (1.0f, 0.0f, 1.0f, 1.0f);
            glClear (GL_COLOR_BUFFER_BIT);
            glDisable (GL_SCISSOR_TEST);
            glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) bound);
            spoiled = true;
        };
        reader.workWanted = true;
        context->triggerRepaint();
        pumpUntil ([&] { return spoiled.load(); });
    }

    Pixel at (const Picture& picture, int x, int yFromTop) const
    {
        return picture[(size_t) ((window.getHeight() - 1 - yFromTop) * window.getWidth() + x)];
    }

    // How many pixels differ, and the first of them from the top left.
    std::pair<int, juce::Point<int>> differences (const Picture& a, const Picture& b) const
    {
        int count = 0;
        juce::Point<int> first { -1, -1 };

        for (int y = 0; y < window.getHeight(); ++y)
            for (int x = 0; x < window.getWidth(); ++x)
            {
                const auto p = at (a, x, y), q = at (b, x, y);

                if (p.r == q.r && p.g == q.g && p.b == q.b)
                    continue;

                if (count++ == 0)
                    first = { x, y };
            }

        return { count, first };
    }

    KavrelLookAndFeel lookAndFeel;
    OpenGLRenderLoop loop;
    LayeredWindow window { loop };
    std::atomic<float> leftLevel { 0.6f }, lowerLevel { 0.3f };
    OpenGLComponent leftBar { leftLevel, false }, lowerBar { lowerLevel, false };
    Patch veil, patch;
    std::shared_ptr<juce::OpenGLContext> context = std::make_shared<juce::OpenGLContext>();
    ReadingRenderer reader { loop, window };
    std::atomic<int> checks { 0 };
    std::atomic<juce::uint32> clockMs { 1000 };
    bool ready = false;
};

bool isSpoiled (Pixel p) { return p.r == 255 && p.g == 0 && p.b == 255; }

const std::pair<KavrelThemeId, const char*> themes[] = { { KavrelThemeId::dark, "dark" }, { KavrelThemeId::light, "light" } };
} // namespace

// A component's repaint lays the layer over that component's area, not over the whole window,
// and under a half-transparent component the views are copied again first, so that the layer
// is never laid twice over the same view pixels.
TEST (OpenGLComponentLayer, AComponentsRepaintLeavesWhatAWholeFrameLeavesAndLaysNoMore)
{
    for (const auto& [theme, name] : themes)
    {
        SCOPED_TRACE (name);
        LayerRig rig (theme);
        ASSERT_TRUE (rig.ready);
        rig.wholeFrame();
        // Below the patch and right of the bars: background only.
        rig.spoil ({ 110, 10, 10, 10 });

        ASSERT_TRUE (rig.changeAndPaint ([&] {
            rig.patch.colour = rig.patch.colour.contrasting();
            rig.patch.repaint();
        }));
        const auto afterPatch = rig.shown();
        ASSERT_TRUE (rig.changeAndPaint ([&] { rig.veil.repaint(); }));
        const auto afterVeil = rig.shown();
        const auto whole = rig.wholeFrame();

        EXPECT_TRUE (isSpoiled (rig.at (afterVeil, 115, 145))) << "the layer was laid beyond the repainted components";
        EXPECT_FALSE (isSpoiled (rig.at (whole, 115, 145)));

        for (const auto& [picture, what] : { std::pair { &afterPatch, "after the patch" }, std::pair { &afterVeil, "after the veil" } })
        {
            const auto [differing, first] = rig.differences (*picture, whole);
            EXPECT_EQ (differing, 100) << what << ": more than the spoiled spot differs, first at " << first.toString();
        }
    }
}

// A view that changes in a frame in which a component elsewhere repaints: the box the layer is
// laid over holds both, and every view within it is copied again first.
TEST (OpenGLComponentLayer, AViewChangeWithARepaintElsewhereLeavesWhatAWholeFrameLeaves)
{
    for (const auto& [theme, name] : themes)
    {
        SCOPED_TRACE (name);
        LayerRig rig (theme);
        ASSERT_TRUE (rig.ready);
        rig.wholeFrame();

        ASSERT_TRUE (rig.changeAndPaint ([&] {
            rig.leftLevel = 0.9f;
            rig.lowerLevel = 0.8f;
            rig.veil.repaint();
        }));
        const auto incremental = rig.shown();
        const auto whole = rig.wholeFrame();
        const auto [differing, first] = rig.differences (incremental, whole);
        EXPECT_EQ (differing, 0) << "first at " << first.toString();
    }
}

// Between a resize of the window and the window's next placement of its views, a frame must not
// draw a view at its old place: counted from the bottom of a taller window, that place lies over
// another view's area, which the layer leaves open. Once placed, the frame is as a whole frame.
TEST (OpenGLComponentLayer, AViewIsNotDrawnAtItsPlaceFromBeforeAResize)
{
    for (const auto& [theme, name] : themes)
    {
        SCOPED_TRACE (name);
        LayerRig rig (theme);
        ASSERT_TRUE (rig.ready);
        const juce::Colour staleColour (0xFF30C050);
        rig.leftBar.backgroundColour = staleColour.getARGB();
        rig.leftLevel = 0.0f;
        rig.wholeFrame();
        // Its check places the views: without it, only this test does.
        rig.loop.stopFramesOnChange();

        // 40 taller: the left bar's old place, counted from the bottom, is now 40 lower, where
        // the lower bar moves to.
        ASSERT_TRUE (rig.changeAndPaint ([&] {
            rig.window.setSize (240, 200);
            rig.lowerBar.setBounds (20, 130, 80, 30);
        }));
        const auto beforePlacing = rig.shown();
        int stalePixels = 0;

        for (int y = 130; y < 160; ++y)
            for (int x = 20; x < 100; ++x)
                if (const auto p = rig.at (beforePlacing, x, y); juce::Colour (p.r, p.g, p.b) == staleColour)
                    ++stalePixels;

        EXPECT_EQ (stalePixels, 0) << "the left bar was drawn where it was before the resize";

        rig.loop.updatePlacements();
        const auto placed = rig.wholeFrame();
        EXPECT_EQ (juce::Colour (rig.at (placed, 50, 30).r, rig.at (placed, 50, 30).g, rig.at (placed, 50, 30).b), staleColour)
            << "the left bar is not drawn at its place once placed";
    }
}

// A view that lay over another and moves away leaves nothing of itself on the other view: the
// canvas keeps the other view's pixels only while nothing moved over them.
TEST (OpenGLComponentLayer, AViewMovedAwayFromAnotherLeavesNoTraceOnIt)
{
    for (const auto& [theme, name] : themes)
    {
        SCOPED_TRACE (name);
        LayerRig rig (theme);
        ASSERT_TRUE (rig.ready);
        const juce::Colour leftColour (0xFF30C050), lowerColour (0xFF204060);
        rig.leftBar.backgroundColour = leftColour.getARGB();

        const auto moveLowerBar = [&rig] (juce::Rectangle<int> bounds) {
            auto moved = rig.changeAndPaint ([&] {
                rig.lowerBar.setBounds (bounds);
                rig.loop.updatePlacements();
                rig.window.repaint();
            });
            return std::pair { moved, rig.shown() };
        };
        const auto colourAt = [&rig] (const Picture& picture, int x, int y) {
            const auto p = rig.at (picture, x, y);
            return juce::Colour (p.r, p.g, p.b);
        };

        // Over the top of the left bar (20, 20, 80, 100), whose level leaves it empty there; the
        // later view of the list lies on top.
        const auto [movedOver, over] = moveLowerBar ({ 30, 25, 20, 20 });
        ASSERT_TRUE (movedOver);
        EXPECT_EQ (colourAt (over, 35, 30), lowerColour);
        const auto [movedBack, after] = moveLowerBar ({ 150, 90, 60, 50 });
        ASSERT_TRUE (movedBack);

        EXPECT_EQ (colourAt (after, 35, 30), leftColour) << "the lower bar's old pixels stay on the left bar";
        EXPECT_EQ (colourAt (after, 25, 50), leftColour);
        EXPECT_EQ (colourAt (after, 165, 100), lowerColour);
    }
}

// A holder seen through paints its children into a layer of its own, where a view's area stays
// clear: a view inside it that nothing else covers changes without the layer laid again, and the
// window shows what a whole frame shows.
TEST (OpenGLComponentLayer, AViewInAHolderSeenThroughChangesAsAWholeFrameShowsIt)
{
    struct Framed : public juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.setColour (juce::Colours::orange);
            g.drawRect (getLocalBounds(), 3);
        }
    };

    for (const auto& [theme, name] : themes)
    {
        SCOPED_TRACE (name);
        LayerRig rig (theme);
        ASSERT_TRUE (rig.ready);
        Framed holder;
        holder.setAlpha (0.5f);

        ASSERT_TRUE (rig.changeAndPaint ([&] {
            rig.window.addAndMakeVisible (holder);
            holder.setBounds (140, 80, 80, 70);
            holder.addAndMakeVisible (rig.lowerBar);
            rig.lowerBar.setBounds (10, 10, 60, 50);
            rig.loop.updatePlacements();
        }));
        rig.wholeFrame();
        ASSERT_FALSE (rig.lowerBar.mayBeCovered());

        rig.lowerLevel = 0.9f;
        ASSERT_TRUE (pumpUntil ([&] { return rig.lowerBar.drawnState.load() == rig.lowerBar.onScreenState(); }));
        const auto incremental = rig.shown();
        const auto whole = rig.wholeFrame();
        const auto [differing, first] = rig.differences (incremental, whole);
        EXPECT_EQ (differing, 0) << "first at " << first.toString();
        holder.removeChildComponent (&rig.lowerBar);
        rig.loop.updatePlacements();
    }
}

// A view changes while nothing is repainted. One that nothing covers is drawn on the window
// alone; one under a half-transparent component has the layer laid over it again, so the veil
// stays over the new level. Either way the next whole frame, which copies every view from the
// canvas, shows it as it is now and not as the canvas had it before.
TEST (OpenGLComponentLayer, AViewThatChangesAloneShowsInTheNextWholeFrameAsItIsNow)
{
    struct Case
    {
        const char* what;
        OpenGLComponent LayerRig::*view;
        std::atomic<float> LayerRig::*level;
        float newLevel;
        bool covered;
    };

    const Case cases[] = { { "nothing over it", &LayerRig::lowerBar, &LayerRig::lowerLevel, 0.9f, false },
                           { "under the veil", &LayerRig::leftBar, &LayerRig::leftLevel, 0.95f, true } };

    for (const auto& [theme, name] : themes)
        for (const auto& [what, viewOf, levelOf, newLevel, covered] : cases)
        {
            SCOPED_TRACE (juce::String (name) + ", " + what);
            LayerRig rig (theme);
            ASSERT_TRUE (rig.ready);
            auto& view = rig.*viewOf;
            const auto before = rig.wholeFrame();
            ASSERT_EQ (view.mayBeCovered(), covered);

            rig.*levelOf = newLevel;
            ASSERT_TRUE (pumpUntil ([&] { return view.drawnState.load() == view.onScreenState(); }));
            const auto changed = rig.shown();
            rig.clockMs = rig.clockMs.load() + OpenGLRenderLoop::wholeFrameMs + OpenGLRenderLoop::frameMs;
            rig.shown();
            const auto whole = rig.shown();

            const auto [changedPixels, firstChanged] = rig.differences (before, changed);
            EXPECT_GT (changedPixels, 0) << "the new level never showed";
            const auto [differing, first] = rig.differences (changed, whole);
            EXPECT_EQ (differing, 0) << "first at " << first.toString();
        }
}
