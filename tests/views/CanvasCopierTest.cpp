#include "views/CanvasCopier.h"

#include "OpenGLTestRig.h"

#include <gtest/gtest.h>

using namespace juce::gl;

namespace
{
// A colour no two pixels of the canvas share, so a copy off by one pixel shows.
juce::Colour canvasColourAt (int x, int y)
{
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

    const juce::Rectangle<int> areas[] { { 0, 0, 1, 1 }, { width - 1, height - 1, 1, 1 }, { 0, 40, width, 1 },
                                         { 17, 3, 1, 90 }, { 60, 70, 101, 33 }, { width - 30, 0, 30, height } };
    auto copied = false;
    juce::OpenGLFrameBuffer canvas;
    CanvasCopier copier;
    std::vector<juce::uint8> truth;

    const auto pixels = rig.drawAndRead (
        [&] {
            GLint window = 0;
            glGetIntegerv (GL_FRAMEBUFFER_BINDING, &window);
            ASSERT_TRUE (canvas.initialise (*rig.context, width, height));
            fillCanvas (canvas);
            truth = readBack (canvas);
            glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) window);

            for (const auto& area : areas)
                copier.add (area);

            copied = copier.copy (*rig.context, canvas, (GLuint) window);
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
            const auto* canvasPixel = &truth[(size_t) (y * width + x) * 4];
            const auto pixel = rig.at (pixels, x, y);
            const OpenGLTestRig::Pixel expected { inside ? canvasPixel[0] : 255, inside ? canvasPixel[1] : 255,
                                                  inside ? canvasPixel[2] : 255 };
            ASSERT_TRUE (pixel.r == expected.r && pixel.g == expected.g && pixel.b == expected.b)
                << "at " << x << ", " << y << (inside ? " inside" : " outside");
        }
    }
}

// The framework's drawing and the views after it find the state they left.
TEST (CanvasCopier, LeavesTheTargetViewportAndTestsAsTheyWere)
{
    OpenGLTestRig rig (64, 48);
    ASSERT_TRUE (rig.isReady());

    rig.onGL ([&] {
        juce::OpenGLFrameBuffer canvas, other;
        ASSERT_TRUE (canvas.initialise (*rig.context, 64, 48));
        ASSERT_TRUE (other.initialise (*rig.context, 64, 48));
        CanvasCopier copier;
        GLint window = 0;
        glGetIntegerv (GL_FRAMEBUFFER_BINDING, &window);

        for (const auto blendAndScissor : { true, false })
        {
            glBindFramebuffer (GL_FRAMEBUFFER, other.getFrameBufferID());
            glViewport (3, 4, 20, 10);
            blendAndScissor ? glEnable (GL_BLEND) : glDisable (GL_BLEND);
            blendAndScissor ? glEnable (GL_SCISSOR_TEST) : glDisable (GL_SCISSOR_TEST);

            copier.add ({ 5, 5, 10, 10 });
            ASSERT_TRUE (copier.copy (*rig.context, canvas, (GLuint) window));

            GLint bound = 0, viewport[4] {}, texture = 0, arrayBuffer = 0;
            glGetIntegerv (GL_FRAMEBUFFER_BINDING, &bound);
            glGetIntegerv (GL_VIEWPORT, viewport);
            glGetIntegerv (GL_TEXTURE_BINDING_2D, &texture);
            glGetIntegerv (GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
            EXPECT_EQ ((GLuint) bound, other.getFrameBufferID());
            EXPECT_EQ (juce::Rectangle<int> (viewport[0], viewport[1], viewport[2], viewport[3]),
                       juce::Rectangle<int> (3, 4, 20, 10));
            EXPECT_EQ (glIsEnabled (GL_BLEND) == GL_TRUE, blendAndScissor);
            EXPECT_EQ (glIsEnabled (GL_SCISSOR_TEST) == GL_TRUE, blendAndScissor);
            EXPECT_EQ (texture, 0);
            EXPECT_EQ (arrayBuffer, 0);
        }

        glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) window);
        copier.release();
    });
}
