#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <functional>
#include <memory>
#include <vector>

// A window on the (Xvfb) desktop with the editor's kind of OpenGL context attached: GL 3.2, no
// component painting, no continuous repainting, so only what a test draws reaches the pixels.
class OpenGLTestRig
{
public:
    struct Pixel
    {
        int r, g, b;
    };

    // With a renderer the context repaints continuously through it, as the editor's does.
    explicit OpenGLTestRig (int width = 400, int height = 300, juce::OpenGLRenderer* renderer = nullptr)
        : context (std::make_shared<juce::OpenGLContext>())
    {
        window.setSize (width, height);
        window.setOpaque (true);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);

        context->setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        context->setComponentPaintingEnabled (false);
        context->setContinuousRepainting (renderer != nullptr);
        context->setRenderer (renderer != nullptr ? renderer : &idle);
        context->attachTo (window);

        for (int attempt = 0; attempt < 200 && ! context->isAttached(); ++attempt)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        ready = context->isAttached() && onGL ([] {});
    }

    ~OpenGLTestRig()
    {
        context->detach();
        window.removeFromDesktop();
    }

    bool isReady() const { return ready; }

    // Runs `work` on the render thread with the context current; false when that never happened.
    bool onGL (std::function<void()> work)
    {
        std::atomic<bool> done { false };
        context->executeOnGLThread ([&] (juce::OpenGLContext&) {
                                        work();
                                        done = true;
                                    },
                                    true);
        return done.load();
    }

    // Clears the window's back buffer, draws and reads the whole window back (row 0 = bottom).
    std::vector<Pixel> drawAndRead (std::function<void()> draw, juce::Colour clearColour = juce::Colours::black)
    {
        std::vector<juce::uint8> raw ((size_t) (window.getWidth() * window.getHeight() * 4));
        onGL ([&] {
            using namespace juce::gl;
            glViewport (0, 0, window.getWidth(), window.getHeight());
            glDisable (GL_SCISSOR_TEST);
            glDisable (GL_BLEND);
            glClearColor (clearColour.getFloatRed(), clearColour.getFloatGreen(), clearColour.getFloatBlue(), 1.0f);
            glClear (GL_COLOR_BUFFER_BIT);
            draw();
            glFinish();
            glPixelStorei (GL_PACK_ALIGNMENT, 1);
            glReadPixels (0, 0, window.getWidth(), window.getHeight(), GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        });

        std::vector<Pixel> pixels;
        pixels.reserve (raw.size() / 4);
        for (size_t i = 0; i < raw.size(); i += 4)
            pixels.push_back ({ raw[i], raw[i + 1], raw[i + 2] });
        return pixels;
    }

    Pixel at (const std::vector<Pixel>& pixels, int x, int yFromBottom) const
    {
        return pixels[(size_t) (yFromBottom * window.getWidth() + x)];
    }

    juce::Component window;
    std::shared_ptr<juce::OpenGLContext> context;

private:
    struct IdleRenderer : juce::OpenGLRenderer
    {
        void newOpenGLContextCreated() override {}
        void renderOpenGL() override {}
        void openGLContextClosing() override {}
    };

    IdleRenderer idle;
    bool ready = false;
};
