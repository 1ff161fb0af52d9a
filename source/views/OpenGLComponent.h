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
    // A program that takes the view's background ("viewBackground") gives every pixel of the
    // viewport itself: no clear comes first and nothing is blended, since on a software renderer
    // a clear within a box costs a pass of its own.
    bool paintsWholeViewport() const;

    // What the view shows now, folded into one number: the render loop draws the view again only
    // when it differs from what it drew last. Values are taken at the resolution at which they
    // show (a play-head in device pixels), so a change too small to see is no change. Any thread.
    virtual juce::uint64 onScreenState() const;
    // False while the view draws nothing at all, not even its background.
    virtual bool drawsAnything() const { return true; }
    // The device-pixel rectangles a draw of the view covers, within the view's own rectangle.
    struct DrawnAreas
    {
        juce::Rectangle<int> areas[2];
        int count = 0;
    };
    virtual DrawnAreas drawnAreas (juce::Rectangle<int> viewArea) const { return { { viewArea, {} }, 1 }; }
    // The view's device-pixel rectangle (x and y from the window's bottom left) as last placed,
    // or where it is now when the window has not placed it.
    juce::Rectangle<int> placedDeviceArea() const;
    // Any thread: as last placed; covered while the window has not placed it.
    bool mayBeCovered() const;

    // The state of the last draw, kept by the render loop, and the canvas it went into (render
    // thread; 0 for none).
    std::atomic<juce::uint64> drawnState { 0 };
    juce::uint32 drawnOnCanvas = 0;
    // Render thread: the device-pixel area of the view's last draw, empty while it is not drawn,
    // and whether that draw went straight to the window, leaving the canvas without it.
    juce::Rectangle<int> drawnArea;
    bool drawnOnWindowAlone = false;

    bool isInitialised() const { return initialised.load(); }

    // Where the view sits on the context's drawing surface (the component the context is
    // attached to), taken on the message thread so that the render thread never reads component
    // positions or flags the message thread is changing.
    struct Placement
    {
        juce::Rectangle<int> areaInTopLevel;
        int topLevelWidth = 0;
        int topLevelHeight = 0;
        // Device pixels per component unit on the window's display.
        float scale = 1.0f;
        bool shown = false;
        bool inTrackViewport = true;
        // Whether the window's layer of painted components may hold something over the view.
        bool mayBeCovered = true;
    };

    // Message thread. `trackViewport` may be null.
    void updatePlacement (const juce::Viewport* trackViewport);
    // Any thread; empty until the first updatePlacement.
    std::optional<Placement> getPlacement() const;
    // Any thread: whether the last placement was taken on a drawing surface of this size in
    // device pixels. Between a resize of the window and the next placement it was not, and
    // the view's place is stale. True while the view has no placement.
    bool isPlacedOnSurfaceOf (int deviceWidth, int deviceHeight) const;
    void setContext (std::shared_ptr<KavrelContext> engineContext);
    // Message thread: marks a holder of views whose paintOverChildren draws over them now.
    static void setPaintsOverViews (juce::Component& holder, bool paints);
    // Message thread: whether anything painted may lie over the view on `surface`: a child of
    // the view, any other component over or beside it, or a holder that paints over its
    // children. The framework leaves the rest of the view's area clear in its layer.
    bool mayBeCoveredOn (const juce::Component& surface) const;
    // Message thread: the background of the context's current theme, after a theme change.
    void followTheme();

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
    // The rectangle in the drawing surface's coordinates, y from its bottom edge.
    void computeViewport();
    // The component the context draws over: the one it is attached to when that holds the view,
    // else the top-level component.
    juce::Component* drawingSurface() const;
    void clearViewport() const;
    void drawQuad();
    void setWaveColour (const Uniforms& handles) const;
    void releaseGLObjects();
    // Folds values into a state number.
    struct StateHash
    {
        juce::uint64 value = 1469598103934665603ull;

        StateHash& add (juce::uint64 part)
        {
            value = (value ^ part) * 1099511628211ull;
            value ^= value >> 29;
            return *this;
        }
    };
    // The base's share of the state: placement, background, theme.
    StateHash baseState() const;
    static juce::uint32 bitsOf (float number);
    float renderingScale() const;
    // Message thread: GL objects still alive go to the render thread, which alone may delete them.
    void disposeOnRenderThread (std::unique_ptr<Shader> program, GLuint arrayBuffer, GLuint elementBuffer);

    std::atomic<bool> initialised { false };

private:
    bool anyOtherComponentOver (const juce::Component& holder, juce::Rectangle<int> area) const;

    mutable juce::SpinLock placementLock;
    std::optional<Placement> placement;

    JUCE_DECLARE_NON_COPYABLE (OpenGLComponent)
};
