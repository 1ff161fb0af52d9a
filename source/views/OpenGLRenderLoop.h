#pragma once

#include "views/OpenGLComponentReference.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KavrelContext;
class OpenGLComponent;

// The render loop of the editor's shared OpenGL context: draws every registered view in
// registration order under the render list's read lock, and paces frames to at least 33 ms.
// The message thread adds and removes entries under the write lock, and takes an entry out
// before its view is deleted. The editor holds one and makes it the context's renderer.
//
// Frames cost: the context does not repaint continuously. The message thread checks every few
// milliseconds whether what a view shows changed and only then asks for a frame, and never while
// the window is unmapped or minimised. Within a frame only the views that changed are drawn
// again, into a canvas of the window's size; every view is then copied from the canvas to the
// window, whose own buffer holds nothing from one frame to the next.
class OpenGLRenderLoop : public juce::OpenGLRenderer, private juce::Timer
{
public:
    static constexpr juce::uint32 frameMs = 33;
    static constexpr int changeCheckMs = 15;

    OpenGLRenderLoop();
    ~OpenGLRenderLoop() override;

    // Message thread.
    void addReference (OpenGLComponent& view);
    void removeReference (OpenGLComponent* view);
    // Runs `change` under the write lock: no pass is drawing meanwhile. A removal nulls the
    // thumbnails' loops, takes their entries out and clears its request bit in one go.
    void withListLocked (const std::function<void()>& change);
    int size() const;
    // Message thread, after every layout and on the window's timer: where each view is now.
    void updatePlacements();
    // The views of the list, in drawing order.
    std::vector<juce::Component*> componentsInOrder() const;

    // Set before the context is attached. True while a loop or track removal is pending:
    // no thumbnail is drawn then.
    std::function<bool()> removalPending;
    // Thumbnails other than "main" are drawn only where they show in this viewport.
    juce::Viewport* trackViewport = nullptr;
    // The engine's context: its render-pass gate tells the engine when a removed loop is free.
    void setContext (std::shared_ptr<KavrelContext> engineContext);

    // Message thread: asks `openGLContext` for a frame whenever what a view shows changed, while
    // `window` is on screen; stopped before the context is detached.
    void startFramesOnChange (juce::OpenGLContext& openGLContext, juce::Component& window);
    void stopFramesOnChange();
    // Message thread: one check; true when it asked for a frame.
    bool requestFrameIfChanged();
    // Whether the window can be seen; replaceable for tests.
    std::function<bool()> windowOnScreen;

    // Render thread.
    void renderOpenGL() override;
    void newOpenGLContextCreated() override;
    void openGLContextClosing() override;
    // One walk of the list, without pacing.
    void renderPass();

    // What the pacing sleeps after a pass that began at `start` when the counter reads `now`.
    static int pacingSleepMs (juce::uint32 start, juce::uint32 now);
    // Whether a thumbnail other than "main" shows within the viewport.
    static bool showsInViewport (const juce::Component& thumbnail, const juce::Viewport* viewport);
    // Frames counted over the last full second.
    int getFrameRate() const { return frameRate.load(); }

    // Replaceable for tests.
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };
    std::function<void (int)> sleep = [] (int ms) { juce::Thread::sleep (ms); };

private:
    struct Canvas;

    void timerCallback() override;
    bool wouldDraw (const OpenGLComponentReference& entry, bool thumbnailsHeld) const;
    juce::uint64 stateOf (const OpenGLComponentReference& entry, bool thumbnailsHeld) const;
    void renderEntry (OpenGLComponentReference& entry, bool thumbnailsHeld, Canvas* canvas);
    Canvas* prepareCanvas();
    void countFrame (juce::uint32 now);
    void pace();

    std::vector<std::shared_ptr<OpenGLComponentReference>> renderList;
    juce::ReadWriteLock renderListLock;
    std::shared_ptr<KavrelContext> context;
    juce::uint32 frameStartMs = 0;
    juce::uint32 countStartMs = 0;
    int framesCounted = 0;
    std::atomic<int> frameRate { 0 };
    std::unique_ptr<Canvas> canvas;
    juce::uint32 lastRedrawMs = 0;
    bool redrawDue = true;
    juce::OpenGLContext* framesFor = nullptr;
    std::atomic<bool> windowShown { true };
    bool wasShown = false;

    JUCE_DECLARE_NON_COPYABLE (OpenGLRenderLoop)
};
