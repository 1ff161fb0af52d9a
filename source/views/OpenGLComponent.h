#pragma once

#include "views/Shader.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <memory>
#include <optional>

class KavrelContext;

// A view drawn by the editor's shared OpenGL context: one screen-filling quad with the view's
// own shader, clipped to the view's rectangle of the window. It paints nothing itself and is
// opaque, so the software-painted layer leaves its rectangle free. Everything but construction,
// setContext and the destructor runs on the render thread.
class OpenGLComponent : public juce::Component, public juce::OpenGLRenderer
{
public:
    static constexpr juce::uint32 defaultBackground = 0xFF0B0B0F;

    OpenGLComponent (std::atomic<float>& value, bool valueIsProportion);
    ~OpenGLComponent() override;

    void paint (juce::Graphics&) override {}
    void resized() override {}

    void renderOpenGL() override;
    void newOpenGLContextCreated() override;
    void openGLContextClosing() override;
    virtual void updateScale();
    virtual void setUniforms();
    virtual int getTotalLength();
    virtual void init();
    virtual bool hasShader() const { return shader != nullptr; }

    bool isInitialised() const { return initialised.load(); }

    // Where the view sits in its window, taken on the message thread so that the render thread
    // never reads component positions or flags the message thread is changing.
    struct Placement
    {
        juce::Rectangle<int> areaInTopLevel;
        int topLevelHeight = 0;
        bool shown = false;
        bool inTrackViewport = true;
    };

    // Message thread. `trackViewport` may be null.
    void updatePlacement (const juce::Viewport* trackViewport);
    // Any thread; empty until the first updatePlacement.
    std::optional<Placement> getPlacement() const;
    void setContext (std::shared_ptr<KavrelContext> engineContext);

    // The device-pixel rectangle (x and y from the window's bottom left) of an area given in
    // the top-level component's coordinates, at the context's rendering scale.
    static juce::Rectangle<int> deviceViewport (juce::Rectangle<int> areaInTopLevel, int topLevelHeight, float scale);
    // The theme's colour of waveforms and bars: ink for the light theme, gold otherwise.
    static juce::Colour waveColourFor (const KavrelContext* engineContext);

    std::shared_ptr<juce::OpenGLContext> openGLContext;
    juce::String shaderName;
    std::unique_ptr<Shader> shader;
    GLuint vertexBuffer = 0, indexBuffer = 0;
    GLfloat vertices[12] { 1.0f, 1.0f, 0.0f, 1.0f, -1.0f, 0.0f, -1.0f, -1.0f, 0.0f, -1.0f, 1.0f, 0.0f };
    juce::uint32 indices[6] { 0, 1, 3, 1, 2, 3 };
    int viewportWidth = 0, viewportHeight = 0, viewportX = 0, viewportY = 0;
    int placedWidth = 0, placedHeight = 0;
    // Where the play-head is read: the timer points it at another loop while the render thread reads it.
    std::atomic<std::atomic<float>*> value;
    // ARGB; the message thread writes it while the render thread reads it.
    std::atomic<juce::uint32> backgroundColour { defaultBackground };
    bool valueIsProportion;
    std::shared_ptr<KavrelContext> context;

protected:
    // The rectangle in the top-level component's coordinates, y from its bottom edge.
    void computeViewport();
    void drawQuad (GLenum usage = juce::gl::GL_STREAM_DRAW);
    void setWaveColour (const Uniforms& handles) const;
    void releaseGLObjects();
    // Message thread: GL objects still alive go to the render thread, which alone may delete them.
    void disposeOnRenderThread (std::unique_ptr<Shader> program, GLuint arrayBuffer, GLuint elementBuffer);

    std::atomic<bool> initialised { false };

private:
    mutable juce::SpinLock placementLock;
    std::optional<Placement> placement;

    JUCE_DECLARE_NON_COPYABLE (OpenGLComponent)
};
