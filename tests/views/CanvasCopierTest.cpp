/*
 * Runs CanvasCopier on a real GL context and compares the window's pixels and the GL state
 * afterwards with what is expected. The two pixel tests fill a canvas with position-dependent
 * colours, read it back as the truth, queue areas with add() and have copy() bring them to the
 * window, once without and once with a layer on top. Drawing happens inside the rig's callback,
 * and the pixels are checked after it returns. The third test ignores the picture and looks only
 * at bindings, viewport and enable flags.
 */
#include "views/CanvasCopier.h"

#include "OpenGLTestRig.h"

#include <gtest/gtest.h>

using namespace juce::gl;

namespace
{
// A colour no two pixels of the canvas share, so a copy off by one pixel shows.
juce::Colour canvasColourAt (int x, int y)
{
    // The factors 7 and 5 are odd, so for up to 256 columns and rows red alone identifies x and
    // green alone identifies y, even after the cast wraps. For example, x 37 gives 259, stored as
    // 3, and no other x below 256 gives 3.
    return juce::Colour ((juce::uint8) (x * 7), (juce::uint8) (y * 5), (juce::uint8) ((x + y) * 3));
}

void fillCanvas (juce::OpenGLFrameBuffer& canvas)
{
    std::vector<juce::PixelARGB> pixels ((size_t) (canvas.getWidth() * canvas.getHeight()));

    for (int y = 0; y < canvas.getHeight(); ++y)
        for (int x = 0; x < canvas.getWidth(); ++x)
            pixels[(size_t) (y * canvas.getWidth() + x)] = canvasColourAt (x, y).getPixelARGB();

    canvas.writePixels (pixels.data(), { canvas.getWidth(), canvas.getHeight() });
}

// The canvas as GL holds it, row 0 at the bottom.
std::vector<juce::uint8> readBack (const juce::OpenGLFrameBuffer& canvas)
{
    // Needs an active context, and leaves the canvas bound as the framebuffer. A caller that goes
    // on to draw in the window has to bind the window again, as both pixel tests do.
    std::vector<juce::uint8> raw ((size_t) (canvas.getWidth() * canvas.getHeight() * 4));
    glBindFramebuffer (GL_FRAMEBUFFER, canvas.getFrameBufferID());
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    glReadPixels (0, 0, canvas.getWidth(), canvas.getHeight(), GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    return raw;
}
} // namespace

// Areas at the window's edges, one pixel wide and high, and inside: each pixel of them is the
// canvas's, every pixel outside them keeps what the window had.
TEST (CanvasCopier, CopiesEveryQueuedAreaPixelForPixelAndNothingElse)
{
    constexpr int width = 203, height = 117;
    OpenGLTestRig rig (width, height);
    ASSERT_TRUE (rig.isReady());

    // Some areas overlap: the full-width row crosses the one-pixel column at (17, 40), and the
    // block on the right takes in the corner pixel. A pixel queued twice must still equal the
    // canvas's.
    const juce::Rectangle<int> areas[] { { 0, 0, 1, 1 }, { width - 1, height - 1, 1, 1 }, { 0, 40, width, 1 },
                                         { 17, 3, 1, 90 }, { 60, 70, 101, 33 }, { width - 30, 0, 30, height } };
    // Stays false if an ASSERT inside the callback fails, since that returns from the lambda only.
    // The check after drawAndRead then ends the test before the empty truth is indexed.
    auto copied = false;
    juce::OpenGLFrameBuffer canvas;
    CanvasCopier copier;
    std::vector<juce::uint8> truth;

    const auto pixels = rig.drawAndRead (
        [&] {
            GLint window = 0;
            // The target is asked for instead of being assumed to be framebuffer 0, and it is
            // needed twice: to bind it again after readBack and to tell copy() where to draw.
            glGetIntegerv (GL_FRAMEBUFFER_BINDING, &window);
            ASSERT_TRUE (canvas.initialise (*rig.context, width, height));
            fillCanvas (canvas);
            truth = readBack (canvas);
            glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) window);

            for (const auto& area : areas)
                copier.add (area);

            copied = copier.copy (*rig.context, canvas, (GLuint) window);
            // GL objects have to be freed while their context is active, hence the release inside
            // the callback.
            canvas.release();
            copier.release();
        },
        juce::Colours::white);

    ASSERT_TRUE (copied);
    EXPECT_TRUE (copier.queued().empty());

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto inside = std::any_of (std::begin (areas), std::end (areas),
                                             [x, y] (const auto& area) { return area.contains (x, y); });
            // Truth is indexed with the area's own y and no flip, so the canvas row that GL counts
            // as y is the one expected at y in the window. Outside the areas the expected 255 is
            // the white passed to drawAndRead.
            const auto* canvasPixel = &truth[(size_t) (y * width + x) * 4];
            const auto pixel = rig.at (pixels, x, y);
            const OpenGLTestRig::Pixel expected { inside ? canvasPixel[0] : 255, inside ? canvasPixel[1] : 255,
                                                  inside ? canvasPixel[2] : 255 };
            // The match is exact, with no tolerance, because a copy without a layer blends
            // nothing. ASSERT ends the test at the first wrong pixel instead of reporting
            // thousands.
            ASSERT_TRUE (pixel.r == expected.r && pixel.g == expected.g && pixel.b == expected.b)
                << "at " << x << ", " << y << (inside ? " inside" : " outside");
        }
    }
}

// The framework's layer is premultiplied: clear, half-covering and opaque texels, in stripes
// across the copied area. Each copied pixel is the layer laid over the canvas as the framework's
// blending lays it, to within rounding; outside the area the window keeps what it had.
TEST (CanvasCopier, WithALayerEachCopiedPixelIsTheLayerLaidOverTheCanvas)
{
    constexpr int width = 96, height = 64;
    OpenGLTestRig rig (width, height);
    ASSERT_TRUE (rig.isReady());

    const juce::Rectangle<int> area { 10, 6, 70, 50 };
    const auto layerColourAt = [] (int x, int) {
        // Stripes are 5 pixels wide and repeat every 20. The copied area starts at x 10, in the
        // 0xB2 stripe, and its 70 columns hold 14 stripes, so each alpha occurs at least three
        // times.
        const juce::uint8 alphas[] { 0x00, 0x60, 0xB2, 0xFF };
        return juce::Colour ((juce::uint8) 0x40, (juce::uint8) 0xC0, (juce::uint8) 0x20, alphas[(x / 5) % 4]);
    };
    auto copied = false;
    juce::OpenGLFrameBuffer canvas, layer;
    CanvasCopier copier;
    std::vector<juce::uint8> canvasTruth, layerTruth;

    const auto pixels = rig.drawAndRead (
        [&] {
            GLint window = 0;
            glGetIntegerv (GL_FRAMEBUFFER_BINDING, &window);
            ASSERT_TRUE (canvas.initialise (*rig.context, width, height));
            ASSERT_TRUE (layer.initialise (*rig.context, width, height));
            fillCanvas (canvas);
            std::vector<juce::PixelARGB> layerPixels ((size_t) (width * height));

            // getPixelARGB() premultiplies the colour: green 0xC0 (192) at alpha 0x60 (96) is
            // stored as about 72.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    layerPixels[(size_t) (y * width + x)] = layerColourAt (x, y).getPixelARGB();

            layer.writePixels (layerPixels.data(), { width, height });
            canvasTruth = readBack (canvas);
            // The layer is read back too, so the expectation starts from the rounded values GL
            // stores and not from the ideal colours.
            layerTruth = readBack (layer);
            glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) window);
            copier.add (area);
            copied = copier.copy (*rig.context, canvas, (GLuint) window, layer.getTextureID());
            canvas.release();
            layer.release();
            copier.release();
        },
        juce::Colours::white);

    ASSERT_TRUE (copied);

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto i = (size_t) (y * width + x) * 4;
            const auto inside = area.contains (x, y);
            // The layer's colour already contains its alpha, so only the canvas is scaled. With
            // layer green 72, alpha 96 and canvas green 100, under is about 0.624 and the result
            // 72 + 62.4 = 134.4. Alpha 0 leaves the canvas as it is, alpha 255 hides it.
            const auto under = 1.0 - layerTruth[i + 3] / 255.0;
            const auto expected = [&] (int c) { return inside ? layerTruth[i + (size_t) c] + under * canvasTruth[i + (size_t) c] : 255.0; };
            const auto pixel = rig.at (pixels, x, y);

            ASSERT_NEAR (pixel.r, expected (0), 1.0) << "at " << x << ", " << y;
            ASSERT_NEAR (pixel.g, expected (1), 1.0) << "at " << x << ", " << y;
            ASSERT_NEAR (pixel.b, expected (2), 1.0) << "at " << x << ", " << y;
        }
    }
}

// The framework's drawing and the views after it find the state they left.
TEST (CanvasCopier, LeavesTheTargetViewportAndTestsAsTheyWere)
{
    OpenGLTestRig rig (64, 48);
    ASSERT_TRUE (rig.isReady());

    rig.onGL ([&] {
        // The canvas gets no content here, since no pixel is compared. The other buffer has two
        // uses: it is the target bound before each copy, and in the third pass its texture is the
        // layer.
        juce::OpenGLFrameBuffer canvas, other;
        ASSERT_TRUE (canvas.initialise (*rig.context, 64, 48));
        ASSERT_TRUE (other.initialise (*rig.context, 64, 48));
        CanvasCopier copier;
        GLint window = 0;
        glGetIntegerv (GL_FRAMEBUFFER_BINDING, &window);

        // Three passes: blending and scissor on, both off, and both on again with a layer. A
        // copier that simply ended with one fixed setting would fail one of the first two.
        for (const auto [blendAndScissor, layer] : { std::pair { true, 0u }, std::pair { false, 0u },
                                                     std::pair { true, other.getTextureID() } })
        {
            glBindFramebuffer (GL_FRAMEBUFFER, other.getFrameBufferID());
            // An offset, small viewport matches neither the canvas nor the queued area, so one
            // left behind by the copy shows up.
            glViewport (3, 4, 20, 10);
            blendAndScissor ? glEnable (GL_BLEND) : glDisable (GL_BLEND);
            blendAndScissor ? glEnable (GL_SCISSOR_TEST) : glDisable (GL_SCISSOR_TEST);

            copier.add ({ 5, 5, 10, 10 });
            ASSERT_TRUE (copier.copy (*rig.context, canvas, (GLuint) window, layer));

            GLint bound = 0, viewport[4] {}, texture = 0, arrayBuffer = 0, unit = 0, secondTexture = 0;
            // The active unit is read before anything switches it, because GL_TEXTURE_BINDING_2D
            // answers for the active unit only. Unit 1 is then queried, and the original unit is
            // made active again so that the later texture query refers to it.
            glGetIntegerv (GL_ACTIVE_TEXTURE, &unit);
            glActiveTexture (GL_TEXTURE1);
            glGetIntegerv (GL_TEXTURE_BINDING_2D, &secondTexture);
            glActiveTexture ((GLenum) unit);
            glGetIntegerv (GL_FRAMEBUFFER_BINDING, &bound);
            glGetIntegerv (GL_VIEWPORT, viewport);
            glGetIntegerv (GL_TEXTURE_BINDING_2D, &texture);
            glGetIntegerv (GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
            EXPECT_EQ ((GLuint) bound, other.getFrameBufferID());
            EXPECT_EQ (juce::Rectangle<int> (viewport[0], viewport[1], viewport[2], viewport[3]),
                       juce::Rectangle<int> (3, 4, 20, 10));
            EXPECT_EQ (glIsEnabled (GL_BLEND) == GL_TRUE, blendAndScissor);
            EXPECT_EQ (glIsEnabled (GL_SCISSOR_TEST) == GL_TRUE, blendAndScissor);
            // The copy has to leave no texture bound on either unit and no array buffer, with unit
            // 0 active.
            EXPECT_EQ (texture, 0);
            EXPECT_EQ (secondTexture, 0);
            EXPECT_EQ (unit, (GLint) GL_TEXTURE0);
            EXPECT_EQ (arrayBuffer, 0);
        }

        // The loop leaves the other buffer bound, so the window is bound again before control
        // returns to the rig.
        glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) window);
        copier.release();
    });
}
