#pragma once

#include "views/CanvasCopier.h"
#include "views/OpenGLComponentReference.h"
#include "views/RepaintGate.h"
#include "views/VBlankTicker.h"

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
// Frames cost: the context does not repaint continuously. The message thread checks once a frame
// whether what a view shows changed and only then asks for a frame, and never while the window
// is unmapped or minimised. The repaints of the window's components are held back and passed on
// at the same check, so they share that frame, and while the window is off screen they wait
// until it shows again. Within a frame only the views that changed are drawn
// again, into a canvas of the window's size, and copied from there to the window. When the
// window's buffer still holds the last frame, only those views are copied, and the framework's
// layer of painted components is laid over their area alone; a changed view that nothing painted
// lies over is then drawn straight to the window instead. Otherwise every view is copied from
// the canvas and the whole layer laid.
class OpenGLRenderLoop : public juce::OpenGLRenderer
{
public:
    static constexpr juce::uint32 frameMs = 33;
    // Checking as often as frames may come shows a change as soon as drawing continuously would.
    static constexpr int changeCheckMs = (int) frameMs;
    // How long a window keeps counting as shown or hidden before the server is asked again.
    static constexpr juce::uint32 visibilityCheckMs = 250;
    // How long a window that keeps its last frame goes at most without a whole frame.
    static constexpr juce::uint32 wholeFrameMs = 2000;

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
    // `window` is on screen, and holds back the repaints of the window's children until then;
    // stopped before the context is detached.
    void startFramesOnChange (juce::OpenGLContext& openGLContext, juce::Component& window);
    void stopFramesOnChange();
    // Message thread: one check; true when it asked for a frame.
    bool requestFrameIfChanged();
    // Whether the window can be seen; replaceable for tests.
    std::function<bool()> windowOnScreen;
    // Asks for a frame when no repaint of the window did; the context's by default, replaceable
    // for tests.
    std::function<void()> askForFrame;
    // Any thread: whether the window was on screen at the last check.
    bool isWindowShown() const { return windowShown.load(); }
    // Message thread: how often the check runs now, 0 while stopped.
    int checkPeriodMs() const { return checks.getPeriodMs(); }

    // Render thread.
    void renderOpenGL() override;
    void newOpenGLContextCreated() override;
    void openGLContextClosing() override;
    // One walk of the list, without pacing.
    void renderPass();
    // Render thread, from the paintOverChildren of `window`, the component the context is
    // attached to, while the framework paints its layer: `g`'s clip is the area painted in this
    // frame. Widens the box the layer is laid over to hold it, copying the views within first.
    // Does nothing when `window` paints anywhere else (a snapshot on the message thread).
    void componentsPainted (const juce::Graphics& g, const juce::Component& window);

    // What the pacing sleeps after a pass that began at `start` when the counter reads `now`.
    static int pacingSleepMs (juce::uint32 start, juce::uint32 now);
    // Whether a thumbnail other than "main" shows within the viewport.
    static bool showsInViewport (const juce::Component& thumbnail, const juce::Viewport* viewport);
    // Frames counted over the last full second.
    int getFrameRate() const { return frameRate.load(); }

    // Replaceable for tests.
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };
    std::function<void (int)> sleep = [] (int ms) { juce::Thread::sleep (ms); };
    // Render thread: frames since the window's back buffer was drawn, 0 when unknown.
    std::function<int()> backBufferAge;
    // Render thread: whether the framework holds the message-manager lock around the renderer in
    // this frame, as it does in every frame in which it may paint components.
    std::function<bool()> messageThreadHeld = [] {
        const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        return messageManager != nullptr && messageManager->currentThreadHasLockedMessageManager();
    };

private:
    struct Canvas;

    void runCheck();
    void checkAtTheRateOfWhatCanShow();
    bool wouldDraw (const OpenGLComponentReference& entry, bool thumbnailsHeld) const;
    juce::uint64 stateOf (const OpenGLComponentReference& entry, bool thumbnailsHeld) const;
    void renderEntry (OpenGLComponentReference& entry, bool thumbnailsHeld, Canvas* canvas);
    bool aViewMovedOn (const Canvas& pixels, bool thumbnailsHeld) const;
    void startCopying (const Canvas* pixels);
    void copyToWindow (const Canvas& pixels);
    void queueViewsWithin (juce::Rectangle<int> box, juce::Rectangle<int> alreadyCopied);
    bool copyQueued (const Canvas& pixels, GLuint layer = 0);
    GLuint componentLayerOver (const Canvas& pixels) const;
    void drawViewsOnWindow();
    void blitQueued();
    void bindForCopying (const Canvas& pixels);
    static void blit (juce::Rectangle<int> area);
    void unbindAfterCopying();
    void limitComponentLayerToCopied() const;
    void noteComponentLayer();
    juce::Rectangle<int> deviceAreaOf (juce::Rectangle<int> clip) const;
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
    juce::uint32 lastWholeFrameMs = 0;
    std::atomic<bool> wholeFrameAsked { true };
    // Render thread, within a pass: whether the window keeps the last frame, and the
    // device-pixel box copied to it so far, which the layer is laid over.
    bool windowKeepsLastFrame = false;
    juce::Rectangle<int> copiedToWindow;
    // The views whose areas go from the canvas to the window at the end of the pass, and every
    // view the canvas shows, until the framework has laid its layer; their room is kept from
    // pass to pass.
    std::vector<const OpenGLComponent*> viewsToCopy;
    std::vector<const OpenGLComponent*> viewsOnCanvas;
    // The changed views nothing painted lies over, drawn straight to the window after the
    // copies, with the state each was taken at.
    std::vector<std::pair<OpenGLComponentReference*, juce::uint64>> viewsForWindow;
    const Canvas* canvasOfPass = nullptr;
    CanvasCopier copier;
    // The texture the framework last painted its layer into, and its size in device pixels.
    GLuint componentLayer = 0;
    juce::Point<int> componentLayerSize;
    juce::uint32 windowFrameBuffer = 0;
    bool canvasBound = false;
    juce::uint32 boundBeforeCopying = 0;
    bool scissoredBeforeCopying = false;
    juce::OpenGLContext* framesFor = nullptr;
    std::atomic<bool> windowShown { true };
    bool wasShown = false;
    // Set when the check asked for the frame: its changed views are drawn whenever it comes.
    std::atomic<bool> frameAsked { false };
    std::unique_ptr<RepaintGate> repaintGate;
    // The change checks, on the window's vblanks.
    VBlankTicker checks { [this] { runCheck(); } };

    JUCE_DECLARE_NON_COPYABLE (OpenGLRenderLoop)
};
