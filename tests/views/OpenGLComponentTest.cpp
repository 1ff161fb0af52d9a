#include "core/KavrelContext.h"
#include "look/ComponentMarks.h"
#include "views/OpenGLClickWitness.h"
#include "views/OpenGLComponent.h"
#include "views/OpenGLTestRig.h"
#include "views/OpenGLViewPixels.h"

#include <gtest/gtest.h>

namespace
{
class ProportionTestView : public OpenGLComponent
{
public:
    ProportionTestView (std::atomic<float>& v, bool proportion) : OpenGLComponent (v, proportion) {}
    int getTotalLength() override { return 480; }
};
} // namespace

TEST (OpenGLComponent, ViewportIsScaledFromTheBottomAndRoundedTiesToEven)
{
    struct Case
    {
        juce::Rectangle<int> area;
        int topLevelHeight;
        float scale;
        juce::Rectangle<int> expected;
    };

    const Case cases[] {
        { { 10, 30, 100, 20 }, 400, 2.0f, { 20, 700, 200, 40 } },
        { { 10, 30, 100, 20 }, 400, 1.0f, { 10, 350, 100, 20 } },
        // 1.5 x 5 = 7.5 -> 8 and 1.5 x 3 = 4.5 -> 4: ties go to the even neighbour.
        { { 5, 0, 3, 5 }, 10, 1.5f, { 8, 8, 4, 8 } },
        { { 0, 0, 0, 0 }, 100, 2.0f, { 0, 200, 0, 0 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (OpenGLComponent::deviceViewport (c.area, c.topLevelHeight, c.scale), c.expected) << c.area.toString();
}

TEST (OpenGLComponent, ThemeSetsBackgroundAndWaveColourOnlyWithAContext)
{
    std::atomic<float> v { 0.0f };
    OpenGLComponent view (v, false);
    EXPECT_EQ (view.backgroundColour.load(), OpenGLComponent::defaultBackground);
    EXPECT_EQ (OpenGLComponent::waveColourFor (nullptr), juce::Colour::fromFloatRGBA (0.831f, 0.686f, 0.216f, 1.0f));
    EXPECT_TRUE (view.isOpaque());

    auto engine = std::make_shared<KavrelContext>();
    engine->themeId = 1;
    view.setContext (engine);
    EXPECT_EQ (view.backgroundColour.load(), 0xFFFAF8F4u);
    EXPECT_EQ (OpenGLComponent::waveColourFor (engine.get()), juce::Colour::fromFloatRGBA (0.102f, 0.102f, 0.133f, 1.0f));

    // Read when the context is given, not later.
    engine->themeId = 0;
    EXPECT_EQ (view.backgroundColour.load(), 0xFFFAF8F4u);
    engine->themeId = 7;
    view.setContext (engine);
    EXPECT_EQ (view.backgroundColour.load(), 0xFF08080Cu);
}

TEST (OpenGLComponent, ViewportFollowsTheTopLevelComponentAndProportionsScaleTheValue)
{
    OpenGLTestRig rig (400, 300);
    ASSERT_TRUE (rig.isReady());

    juce::Component holder;
    rig.window.addAndMakeVisible (holder);
    holder.setBounds (30, 40, 200, 200);

    // The flash draws a full-size dot for a beat phase of 0.999 on a downbeat; 0.999 x 480 proportionally.
    std::atomic<float> beat { 0.999f };
    OpenGLClickWitness flash (beat);
    flash.openGLContext = rig.context;
    holder.addAndMakeVisible (flash);
    flash.setBounds (10, 20, 100, 50);

    std::atomic<float> fraction { 0.5f };
    ProportionTestView plain (fraction, false), proportional (fraction, true);
    plain.openGLContext = proportional.openGLContext = rig.context;
    for (auto* view : { &plain, &proportional })
    {
        view->shaderName = "meterBar";
        rig.window.addAndMakeVisible (*view);
        view->setBounds (300, 0, 10, 10);
    }

    rig.drawAndRead ([&] {
        flash.init();
        flash.renderOpenGL();
    });

    // In the window: x 40, y 300 - (60 + 50) = 190.
    EXPECT_EQ (flash.viewportX, 40);
    EXPECT_EQ (flash.viewportY, 190);
    EXPECT_EQ (flash.viewportWidth, 100);
    EXPECT_EQ (flash.viewportHeight, 50);

    // The offset each view hands its shader.
    rig.onGL ([&] {
        for (auto* view : { &plain, &proportional })
        {
            view->init();
            view->renderOpenGL();
        }
        GLfloat offset = 0;
        juce::gl::glGetUniformfv (plain.shader->program->getProgramID(), plain.shader->uniforms->offset->uniformID, &offset);
        EXPECT_FLOAT_EQ (offset, 0.5f);
        juce::gl::glGetUniformfv (proportional.shader->program->getProgramID(),
                                  proportional.shader->uniforms->offset->uniformID, &offset);
        EXPECT_FLOAT_EQ (offset, 240.0f);
        for (auto* view : std::initializer_list<OpenGLComponent*> { &plain, &proportional, &flash })
            view->openGLContextClosing();
    });
}

// The standalone app's editor sits inside a window with a title bar and a border; the context
// draws over the editor only, so a view's place is measured from the editor.
TEST (OpenGLComponent, PlaceIsMeasuredFromTheComponentTheContextIsAttachedTo)
{
    juce::Component frame;
    frame.setSize (408, 334);
    frame.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    frame.setVisible (true);
    juce::Component editor;
    frame.addAndMakeVisible (editor);
    editor.setBounds (4, 30, 400, 300);

    auto context = std::make_shared<juce::OpenGLContext>();
    context->attachTo (editor);

    std::atomic<float> level { 0.0f };
    OpenGLComponent view (level, false);
    view.openGLContext = context;
    editor.addAndMakeVisible (view);
    view.setBounds (10, 20, 100, 50);
    view.updatePlacement (nullptr);

    // From the editor's bottom left: x 10, y 300 - 70; not 14 and 334 - 100 from the frame's.
    EXPECT_EQ (view.placedDeviceArea(), juce::Rectangle<int> (10, 230, 100, 50));

    context->detach();
    view.openGLContext.reset();
    view.updatePlacement (nullptr);
    EXPECT_EQ (view.placedDeviceArea(), juce::Rectangle<int> (14, 234, 100, 50));
    frame.removeFromDesktop();
}

TEST (OpenGLClickWitness, DotGrowsWithTheBeatAndDoublesOnTheDownbeat)
{
    OpenGLTestRig rig;
    ASSERT_TRUE (rig.isReady());

    struct Case
    {
        float beat;
        float downbeat;
    };
    // 0.2 cubed is below the fade floor of 0.01; 0.9 cubed x 0.1 = 0.0729 of the view.
    const Case cases[] { { 3.2f, 0.0f }, { 3.2f, 1.0f }, { 5.9f, 0.0f }, { 4.9f, 1.0f }, { 2.0f, 0.0f } };
    const ViewPixels::Rgb gold { 0.831f, 0.686f, 0.216f };
    const auto background = ViewPixels::rgbOf (OpenGLComponent::defaultBackground);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.beat) + " downbeat " + juce::String (c.downbeat));
        std::atomic<float> beat { c.beat };
        OpenGLClickWitness flash (beat);
        flash.downbeat = c.downbeat;
        flash.openGLContext = rig.context;
        rig.window.addAndMakeVisible (flash);
        // Device rectangle x 100..300, y 50..250, centre (200, 150).
        flash.setBounds (100, 50, 200, 200);

        const auto pixels = rig.drawAndRead ([&] {
            flash.init();
            flash.renderOpenGL();
        });

        const auto phase = c.beat - std::floor (c.beat);
        const auto r = phase * phase * phase;
        const auto radiusPx = r > 0.01f ? r * 0.1f * (1.0f + c.downbeat) * 200.0f : 0.0f;

        for (int dx : { 0, 5, 10, 13, 16, 20, 26, 28, 31, 40 })
        {
            const auto distance = std::hypot ((float) dx + 0.5f, 0.5f);
            if (std::abs (distance - radiusPx) < 1.0f)
                continue;
            const auto inside = distance < radiusPx;
            EXPECT_TRUE (ViewPixels::near (rig.at (pixels, 200 + dx, 150), inside ? gold : background)) << dx;
        }

        rig.onGL ([&] { flash.openGLContextClosing(); });
    }
}

// The flash asks for a frame only when a pixel joins the dot: the covered count tells it.
TEST (OpenGLClickWitness, CoveredPixelsCountWhatTheDotHolds)
{
    const std::tuple<juce::Rectangle<int>, float, juce::uint64> cases[] {
        { { 0, 0, 10, 10 }, 0.0f, 0 },    // no dot
        { { 0, 0, 10, 10 }, 0.05f, 0 },   // half a pixel: no pixel centre inside
        { { 0, 0, 10, 10 }, 0.08f, 4 },   // the four centre pixels
        { { 0, 0, 10, 10 }, 0.5f, 80 },   // the inscribed disc: about pi x 25
        { { 0, 0, 20, 10 }, 0.08f, 4 },   // an ellipse on a wide view: two pixels each way from the middle
        { { 0, 0, 0, 0 }, 0.5f, 0 },
    };

    for (const auto& [area, radius, covered] : cases)
        EXPECT_EQ (OpenGLClickWitness::coveredPixels (area, radius), covered) << area.toString() << " radius " << radius;
}

// A view counts as covered wherever the framework may paint something over it in its layer of
// components; it is clear only where nothing but its own holders lies over its area.
TEST (OpenGLComponent, IsCoveredWhereAnythingPaintedMayLieOverIt)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::Component& window, juce::Component& strip, juce::Component& other, OpenGLComponent& view)> arrange;
        bool covered;
    };

    // A window with a strip at (0, 0, 200, 50) holding the view at (10, 10, 100, 30), and one
    // more component, not yet shown, that each case places.
    const Case cases[] {
        { "nothing beside its holders", [] (auto&, auto&, auto&, auto&) {}, false },
        { "a caption of the strip over it", [] (auto&, auto& strip, auto& other, auto&) {
              strip.addAndMakeVisible (other);
              other.setBounds (20, 15, 30, 10);
          }, true },
        { "a panel beneath it, from another holder", [] (auto& window, auto&, auto& other, auto&) {
              window.addAndMakeVisible (other);
              other.toBack();
              other.setBounds (0, 20, 300, 10);
          }, true },
        { "a backdrop beneath it that stays behind the views", [] (auto& window, auto&, auto& other, auto&) {
              window.addAndMakeVisible (other);
              other.toBack();
              other.setBounds (0, 20, 300, 10);
              other.getProperties().set (ComponentMarks::staysBehindViews, true);
          }, false },
        { "a child of its own", [] (auto&, auto&, auto& other, auto& view) {
              view.addAndMakeVisible (other);
              other.setBounds (0, 0, 5, 5);
          }, true },
        { "a hidden caption over it", [] (auto&, auto& strip, auto& other, auto&) {
              strip.addChildComponent (other);
              other.setBounds (20, 15, 30, 10);
          }, false },
        { "a button beside it, touching its edge", [] (auto&, auto& strip, auto& other, auto&) {
              strip.addAndMakeVisible (other);
              other.setBounds (110, 10, 20, 30);
          }, false },
        { "a strip that paints over its children", [] (auto&, auto& strip, auto&, auto&) {
              OpenGLComponent::setPaintsOverViews (strip, true);
          }, true },
        { "a window that paints over its children", [] (auto& window, auto&, auto&, auto&) {
              OpenGLComponent::setPaintsOverViews (window, true);
          }, true },
        // Painted into a layer of its own, where the view's area stays clear as well.
        { "a strip seen through", [] (auto&, auto& strip, auto&, auto&) { strip.setAlpha (0.5f); }, false },
        { "a strip turned", [] (auto&, auto& strip, auto&, auto&) {
              strip.setTransform (juce::AffineTransform::rotation (0.1f));
          }, true },
    };

    for (const auto& c : cases)
    {
        juce::Component window, strip, other;
        std::atomic<float> v { 0.0f };
        OpenGLComponent view (v, false);
        window.setSize (400, 100);
        window.addAndMakeVisible (strip);
        strip.setBounds (0, 0, 200, 50);
        strip.addAndMakeVisible (view);
        view.setBounds (10, 10, 100, 30);
        c.arrange (window, strip, other, view);

        EXPECT_EQ (view.mayBeCoveredOn (window), c.covered) << c.what;
        view.updatePlacement (nullptr);
        EXPECT_EQ (view.mayBeCovered(), c.covered) << c.what;
    }

    std::atomic<float> v { 0.0f };
    OpenGLComponent unplaced (v, false);
    EXPECT_TRUE (unplaced.mayBeCovered()) << "a view not yet placed";
}
