#include "views/OpenGLRenderLoop.h"

#include "engine/CaughtFailure.h"
#include "views/BackBufferAge.h"
#include "core/KavrelContext.h"
#include "views/OpenGLComponent.h"
#include "views/WindowVisibility.h"

#include <algorithm>
#include <cmath>

using namespace juce::gl;

namespace
{
const juce::String renderLoopThumbnailShader ("thumbnail-playhead");
// The state of a view that is not drawn: hidden, held or outside the track viewport.
constexpr juce::uint64 notDrawnState = 0x6e6f742064726177ull;
}

// The views' pixels, kept from frame to frame at the size of the window.
struct OpenGLRenderLoop::Canvas
{
    juce::OpenGLFrameBuffer frameBuffer;
    juce::uint32 generation = 0;
};

// Counts the canvases made, so a view drawn into an earlier one is drawn again.
static std::atomic<juce::uint32> canvasesMade { 0 };

OpenGLRenderLoop::OpenGLRenderLoop()
    : backBufferAge ([] { return BackBufferAge::ofCurrentDrawable(); })
{
}

OpenGLRenderLoop::~OpenGLRenderLoop()
{
    checks.stop();
}

void OpenGLRenderLoop::addReference (OpenGLComponent& view)
{
    auto entry = std::make_shared<OpenGLComponentReference> (view);
    const juce::ScopedWriteLock lock (renderListLock);
    renderList.push_back (std::move (entry));
}

void OpenGLRenderLoop::removeReference (OpenGLComponent* view)
{
    const juce::ScopedWriteLock lock (renderListLock);
    renderList.erase (std::remove_if (renderList.begin(), renderList.end(),
                                      [view] (const auto& entry) { return entry->glComponent == view; }),
                      renderList.end());
}

void OpenGLRenderLoop::withListLocked (const std::function<void()>& change)
{
    const juce::ScopedWriteLock lock (renderListLock);
    change();
}

int OpenGLRenderLoop::size() const
{
    const juce::ScopedReadLock lock (renderListLock);
    return (int) renderList.size();
}

void OpenGLRenderLoop::updatePlacements()
{
    const juce::ScopedReadLock lock (renderListLock);

    for (const auto& entry : renderList)
        entry->glComponent->updatePlacement (trackViewport);
}

std::vector<juce::Component*> OpenGLRenderLoop::componentsInOrder() const
{
    const juce::ScopedReadLock lock (renderListLock);
    std::vector<juce::Component*> components;

    for (const auto& entry : renderList)
        components.push_back (entry->component);

    return components;
}

void OpenGLRenderLoop::setContext (std::shared_ptr<KavrelContext> engineContext)
{
    context = std::move (engineContext);
}

//==============================================================================
void OpenGLRenderLoop::startFramesOnChange (juce::OpenGLContext& openGLContext, juce::Component& window)
{
    framesFor = &openGLContext;

    // Asking the X server is a round trip: it is asked again only after a while.
    if (windowOnScreen == nullptr)
        windowOnScreen = [&window, askedMs = juce::uint32 {}, shown = true, asked = false]() mutable
        {
            const auto now = juce::Time::getMillisecondCounter();

            if (! asked || now - askedMs >= visibilityCheckMs)
            {
                shown = WindowVisibility::isOnScreen (window);
                askedMs = now;
                asked = true;
            }

            return shown;
        };

    repaintGate = std::make_unique<RepaintGate> (window);
    checks.start (changeCheckMs);
    checks.follow (&window);
}

void OpenGLRenderLoop::stopFramesOnChange()
{
    checks.stop();
    checks.follow (nullptr);
    repaintGate.reset();
    framesFor = nullptr;
}

// The frame that the window's repaint of the held areas asks for draws the changed views too:
// a frame asked for besides would follow it with nothing to draw, but the swap of the whole
// window.
void OpenGLRenderLoop::runCheck()
{
    if (framesFor == nullptr)
        return;

    const auto changed = requestFrameIfChanged();

    if (changed)
        frameAsked = true;

    auto repainted = false;

    if (repaintGate != nullptr)
    {
        repaintGate->coverChildren();
        repainted = windowShown.load() && repaintGate->passOn();
    }

    if (changed && ! repainted)
        askForFrame != nullptr ? askForFrame() : framesFor->triggerRepaint();

    checkAtTheRateOfWhatCanShow();
}

// Off screen nothing can show before the window is found on screen again: the check then comes
// only as often as the server is asked.
void OpenGLRenderLoop::checkAtTheRateOfWhatCanShow()
{
    const auto period = windowShown.load() ? changeCheckMs : (int) visibilityCheckMs;

    checks.start (period);
}

// A window coming back on screen gets a whole frame: what it showed was drawn while unmapped.
bool OpenGLRenderLoop::requestFrameIfChanged()
{
    const auto shown = windowOnScreen == nullptr || windowOnScreen();
    windowShown = shown;
    const auto cameBack = shown && ! wasShown;
    wasShown = shown;

    // While it was off screen the framework may have laid its layer over views it did not copy.
    if (cameBack)
        wholeFrameAsked = true;

    if (! shown)
        return false;

    updatePlacements();
    const juce::ScopedReadLock lock (renderListLock);
    auto* gate = context != nullptr ? &context->renderPasses : nullptr;

    if (gate != nullptr)
        gate->beginPass (RenderPassGate::changeCheck);

    const auto thumbnailsHeld = removalPending != nullptr && removalPending();
    auto changed = cameBack;

    for (const auto& entry : renderList)
        changed = changed || stateOf (*entry, thumbnailsHeld) != entry->glComponent->drawnState.load();

    if (gate != nullptr)
        gate->endPass (RenderPassGate::changeCheck);

    return changed;
}

bool OpenGLRenderLoop::wouldDraw (const OpenGLComponentReference& entry, bool thumbnailsHeld) const
{
    const auto& view = *entry.glComponent;
    const auto placed = view.getPlacement();

    if (! (placed.has_value() ? placed->shown : entry.component->isVisible()))
        return false;

    if (view.shaderName != renderLoopThumbnailShader)
        return true;

    if (thumbnailsHeld)
        return false;

    const auto inViewport = placed.has_value() ? placed->inTrackViewport : showsInViewport (*entry.component, trackViewport);
    return entry.component->getName() == "main" || inViewport;
}

juce::uint64 OpenGLRenderLoop::stateOf (const OpenGLComponentReference& entry, bool thumbnailsHeld) const
{
    return wouldDraw (entry, thumbnailsHeld) ? entry.glComponent->onScreenState() : notDrawnState;
}

//==============================================================================
void OpenGLRenderLoop::renderOpenGL()
{
    frameStartMs = clock();
    countFrame (frameStartMs);
    redrawDue = frameAsked.exchange (false) || frameStartMs - lastRedrawMs >= frameMs - 2;

    if (redrawDue)
        lastRedrawMs = frameStartMs;

    renderPass();
    redrawDue = true;
    pace();
}

// The framework holds the message-manager lock around this call whenever components may repaint:
// sleeping then would stall the message thread, so such a frame goes unpaced.
void OpenGLRenderLoop::pace()
{
    if (messageThreadHeld != nullptr && messageThreadHeld())
        return;

    if (const auto rest = pacingSleepMs (frameStartMs, clock()); rest > 0)
        sleep (rest);
}

int OpenGLRenderLoop::pacingSleepMs (juce::uint32 start, juce::uint32 now)
{
    // Unsigned subtraction keeps the true difference across a wrap of the counter.
    const auto elapsed = now - start;
    return elapsed < frameMs ? (int) (frameMs - elapsed) : 0;
}

void OpenGLRenderLoop::countFrame (juce::uint32 now)
{
    ++framesCounted;

    if (now - countStartMs > 1000)
    {
        frameRate = framesCounted;
        framesCounted = 0;
        countStartMs = now;
    }
}

// The pass counts as under way for the engine only once it holds the lock: a writer may wait
// for the engine while it holds the write lock. Frames the framework draws for the window's
// own painting come at any rate: the views are drawn again at most once every 33 ms, and are
// copied from the canvas in between. While the window is off screen nothing is drawn.
void OpenGLRenderLoop::renderPass()
{
    canvasOfPass = nullptr;

    if (! windowShown.load())
        return;

    const juce::ScopedReadLock lock (renderListLock);
    auto* gate = context != nullptr ? &context->renderPasses : nullptr;

    if (gate != nullptr)
        gate->beginPass();

    const auto thumbnailsHeld = removalPending != nullptr && removalPending();
    auto* pixels = prepareCanvas();

    // What a view left where it was may lie on a view that did not change: all are drawn again,
    // and copied to the window as a whole.
    if (pixels != nullptr && aViewMovedOn (*pixels, thumbnailsHeld))
    {
        pixels->generation = ++canvasesMade;
        wholeFrameAsked = true;
    }

    startCopying (pixels);

    for (const auto& entry : renderList)
    {
        const auto held = entry;

        try
        {
            renderEntry (*held, thumbnailsHeld, pixels);
        }
        catch (...)
        {
            if (context != nullptr)
                context->logMessage ("Drawing a view failed: " + describeCaughtFailure());
        }
    }

    if (pixels != nullptr)
    {
        if (canvasBound)
            glBindFramebuffer (GL_FRAMEBUFFER, windowFrameBuffer);

        canvasBound = false;
        copyToWindow (*pixels);
        drawViewsOnWindow();
        limitComponentLayerToCopied();
    }

    if (gate != nullptr)
        gate->endPass();
}

void OpenGLRenderLoop::startCopying (const Canvas* pixels)
{
    const auto wholeFrameDue = wholeFrameAsked.exchange (false) || frameStartMs - lastWholeFrameMs >= wholeFrameMs;
    windowKeepsLastFrame = pixels != nullptr && ! wholeFrameDue && backBufferAge != nullptr && backBufferAge() == 1;

    if (! windowKeepsLastFrame)
        lastWholeFrameMs = frameStartMs;

    copiedToWindow = {};
    viewsToCopy.clear();
    viewsOnCanvas.clear();
    viewsForWindow.clear();
    canvasOfPass = pixels;
    GLint target = 0;

    if (pixels != nullptr)
        glGetIntegerv (GL_FRAMEBUFFER_BINDING, &target);

    windowFrameBuffer = (GLuint) target;
}

// The framework lays its layer of painted components over the window after this pass, within
// the scissor box when the test is on. Where it paints components this frame, its clearing of
// the painted area turns the test off: componentsPainted sets the box again after that.
void OpenGLRenderLoop::limitComponentLayerToCopied() const
{
    if (! windowKeepsLastFrame)
    {
        glDisable (GL_SCISSOR_TEST);
        return;
    }

    glEnable (GL_SCISSOR_TEST);
    glScissor (copiedToWindow.getX(), copiedToWindow.getY(), copiedToWindow.getWidth(), copiedToWindow.getHeight());
}

// Without a current GL context (a test's own thread) the views are drawn directly.
OpenGLRenderLoop::Canvas* OpenGLRenderLoop::prepareCanvas()
{
    auto* current = juce::OpenGLContext::getCurrentContext();
    auto* window = current != nullptr ? current->getTargetComponent() : nullptr;

    if (window == nullptr)
        return nullptr;

    const auto scale = (float) current->getRenderingScale();
    const auto width = juce::roundToInt (scale * (float) window->getWidth());
    const auto height = juce::roundToInt (scale * (float) window->getHeight());

    if (width <= 0 || height <= 0)
        return nullptr;

    if (canvas == nullptr)
        canvas = std::make_unique<Canvas>();

    if (canvas->frameBuffer.getWidth() != width || canvas->frameBuffer.getHeight() != height || ! canvas->frameBuffer.isValid())
    {
        GLint target = 0;
        glGetIntegerv (GL_FRAMEBUFFER_BINDING, &target);

        if (! canvas->frameBuffer.initialise (*current, width, height))
            return nullptr;

        canvas->frameBuffer.clear (juce::Colours::black);
        glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) target);
        canvas->generation = ++canvasesMade;
        // Views drawn straight to the window are on no canvas: the window gets them from this one.
        wholeFrameAsked = true;
    }

    return canvas.get();
}

bool OpenGLRenderLoop::aViewMovedOn (const Canvas& pixels, bool thumbnailsHeld) const
{
    for (const auto& entry : renderList)
    {
        const auto& view = *entry->glComponent;

        if (view.drawnOnCanvas != pixels.generation && ! view.drawnOnWindowAlone)
            continue;

        const auto area = wouldDraw (*entry, thumbnailsHeld) ? view.placedDeviceArea() : juce::Rectangle<int>();

        if (area != view.drawnArea)
            return true;
    }

    return false;
}

void OpenGLRenderLoop::renderEntry (OpenGLComponentReference& entry, bool thumbnailsHeld, Canvas* pixels)
{
    auto& view = *entry.glComponent;

    if (! view.isInitialised())
        view.init();

    const auto state = stateOf (entry, thumbnailsHeld);

    if (! view.hasShader() || state == notDrawnState)
    {
        view.drawnState = state;
        view.drawnArea = {};
        return;
    }

    if (pixels == nullptr)
    {
        view.drawnState = state;
        entry.renderer->renderOpenGL();
        return;
    }

    // The window was resized since the view was placed: drawn at its old place, it would land
    // on another view. It is drawn again once the window has placed it.
    if (! view.isPlacedOnSurfaceOf (pixels->frameBuffer.getWidth(), pixels->frameBuffer.getHeight()))
    {
        view.drawnOnCanvas = 0;
        return;
    }

    const auto onThisCanvas = view.drawnOnCanvas == pixels->generation;
    const auto changed = redrawDue && state != view.drawnState.load();

    // Where nothing painted lies over a view, the window's own pixels are the view's: a change is
    // drawn there, after the copies, and the canvas gets the view again for a whole frame.
    if (windowKeepsLastFrame && ! view.mayBeCovered())
    {
        if (changed || ! (onThisCanvas || view.drawnOnWindowAlone))
            viewsForWindow.push_back ({ &entry, state });
        else if (onThisCanvas && view.drawsAnything())
            viewsOnCanvas.push_back (&view);

        return;
    }

    const auto redraw = ! onThisCanvas || changed;

    if (redraw)
    {
        // The state is taken before the draw: a change during it shows on the next frame.
        view.drawnState = state;
        view.drawnOnCanvas = pixels->generation;
        view.drawnOnWindowAlone = false;
        view.drawnArea = view.placedDeviceArea();

        // The canvas stays bound for the rest of the walk: a software renderer finishes its
        // work at every change of target.
        if (! canvasBound)
            glBindFramebuffer (GL_FRAMEBUFFER, pixels->frameBuffer.getFrameBufferID());

        canvasBound = true;
        entry.renderer->renderOpenGL();
    }

    if (! view.drawsAnything())
        return;

    viewsOnCanvas.push_back (&view);

    if (redraw || ! windowKeepsLastFrame)
        viewsToCopy.push_back (&view);
}

// After every view of the pass is drawn: a software renderer finishes the canvas before the
// first copy reads it, and copying view by view between the draws would make it finish the
// canvas and the window once per view. The layer is laid again over the box around the changed
// views that something painted may cover, so the unchanged views within it go too; a changed
// view that nothing covers has a clear layer over it and was drawn on the window itself. When
// the window keeps its last frame, the copy lays the layer as the framework last painted it in
// the same pass, and the framework lays it again only where it paints anew.
void OpenGLRenderLoop::copyToWindow (const Canvas& pixels)
{
    const juce::Rectangle<int> canvasArea (pixels.frameBuffer.getWidth(), pixels.frameBuffer.getHeight());
    juce::Rectangle<int> box;

    for (const auto* view : viewsToCopy)
    {
        if (! view->mayBeCovered())
            continue;

        const auto drawn = view->drawnAreas (view->placedDeviceArea());

        for (int i = 0; i < drawn.count; ++i)
            box = box.getUnion (drawn.areas[i].getIntersection (canvasArea));
    }

    queueViewsWithin (windowKeepsLastFrame ? box : canvasArea, {});

    const auto layer = windowKeepsLastFrame ? componentLayerOver (pixels) : 0;
    const auto layerLaid = copyQueued (pixels, layer) && layer != 0;
    viewsToCopy.clear();
    copiedToWindow = layerLaid ? juce::Rectangle<int>() : box;
}

// The framework's layer as it painted it last, when it still matches the canvas.
GLuint OpenGLRenderLoop::componentLayerOver (const Canvas& pixels) const
{
    const auto matches = componentLayer != 0 && glIsTexture (componentLayer) == GL_TRUE
                         && componentLayerSize == juce::Point<int> (pixels.frameBuffer.getWidth(), pixels.frameBuffer.getHeight());
    return matches ? componentLayer : 0;
}

// The window's framebuffer is bound after the copies.
void OpenGLRenderLoop::drawViewsOnWindow()
{
    for (const auto& [entry, state] : viewsForWindow)
    {
        auto& view = *entry->glComponent;
        view.drawnState = state;
        view.drawnOnCanvas = 0;
        view.drawnOnWindowAlone = true;
        view.drawnArea = view.placedDeviceArea();

        try
        {
            entry->renderer->renderOpenGL();
        }
        catch (...)
        {
            if (context != nullptr)
                context->logMessage ("Drawing a view on the window failed: " + describeCaughtFailure());
        }
    }

    viewsForWindow.clear();
}

// Queues every part of a view within `box` and outside `alreadyCopied`.
void OpenGLRenderLoop::queueViewsWithin (juce::Rectangle<int> box, juce::Rectangle<int> alreadyCopied)
{
    if (box.isEmpty() || canvasOfPass == nullptr)
        return;

    for (const auto* view : viewsOnCanvas)
    {
        const auto drawn = view->drawnAreas (view->placedDeviceArea());

        for (int i = 0; i < drawn.count; ++i)
            if (const auto area = drawn.areas[i].getIntersection (box); ! alreadyCopied.contains (area))
                copier.add (area);
    }
}

// True when the copier drew the areas, with the layer over them when one was given.
bool OpenGLRenderLoop::copyQueued (const Canvas& pixels, GLuint layer)
{
    auto* current = juce::OpenGLContext::getCurrentContext();

    if (current != nullptr && copier.copy (*current, pixels.frameBuffer, windowFrameBuffer, layer))
        return true;

    blitQueued();
    return false;
}

// While the framework paints its layer only the framebuffer bindings may change under it.
void OpenGLRenderLoop::blitQueued()
{
    if (copier.queued().empty() || canvasOfPass == nullptr)
        return;

    bindForCopying (*canvasOfPass);

    for (const auto& area : copier.queued())
        blit (area);

    unbindAfterCopying();
    copier.clear();
}

void OpenGLRenderLoop::bindForCopying (const Canvas& pixels)
{
    GLint target = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &target);
    boundBeforeCopying = (GLuint) target;
    scissoredBeforeCopying = glIsEnabled (GL_SCISSOR_TEST) == GL_TRUE;
    glDisable (GL_SCISSOR_TEST);
    glBindFramebuffer (GL_READ_FRAMEBUFFER, pixels.frameBuffer.getFrameBufferID());
    glBindFramebuffer (GL_DRAW_FRAMEBUFFER, windowFrameBuffer);
}

void OpenGLRenderLoop::blit (juce::Rectangle<int> area)
{
    glBlitFramebuffer (area.getX(), area.getY(), area.getRight(), area.getBottom(), area.getX(), area.getY(),
                       area.getRight(), area.getBottom(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void OpenGLRenderLoop::unbindAfterCopying()
{
    glBindFramebuffer (GL_FRAMEBUFFER, boundBeforeCopying);

    if (scissoredBeforeCopying)
        glEnable (GL_SCISSOR_TEST);
}

void OpenGLRenderLoop::componentsPainted (const juce::Graphics& g, const juce::Component& window)
{
    auto* current = juce::OpenGLContext::getCurrentContext();

    if (current == nullptr || current->getTargetComponent() != &window)
        return;

    noteComponentLayer();

    if (canvasOfPass == nullptr || ! windowKeepsLastFrame || messageThreadHeld == nullptr || ! messageThreadHeld())
        return;

    const juce::Rectangle<int> canvasArea (canvasOfPass->frameBuffer.getWidth(), canvasOfPass->frameBuffer.getHeight());
    const auto painted = deviceAreaOf (g.getClipBounds()).getIntersection (canvasArea);
    const auto box = copiedToWindow.isEmpty() ? painted : copiedToWindow.getUnion (painted);
    queueViewsWithin (box, copiedToWindow);
    blitQueued();
    copiedToWindow = box;
    limitComponentLayerToCopied();
}

// The framework paints its layer into a texture of the window's size, bound as the target
// while it paints, and lays it over the window texel for pixel. It asks for bilinear filtering,
// which gives the same pixels there; a software renderer reads four texels for each, though.
// The texture is kept for the next pass, which may lay it itself.
void OpenGLRenderLoop::noteComponentLayer()
{
    GLint target = 0, kind = 0, texture = 0, bound = 0, width = 0, height = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &target);
    componentLayer = 0;

    if (target == 0)
        return;

    glGetFramebufferAttachmentParameteriv (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &kind);
    glGetFramebufferAttachmentParameteriv (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &texture);

    if (kind != GL_TEXTURE || texture == 0)
        return;

    glGetIntegerv (GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture (GL_TEXTURE_2D, (GLuint) texture);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGetTexLevelParameteriv (GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv (GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glBindTexture (GL_TEXTURE_2D, (GLuint) bound);
    componentLayer = (GLuint) texture;
    componentLayerSize = { width, height };
}

// The clip in device pixels from the window's bottom left, rounded outwards.
juce::Rectangle<int> OpenGLRenderLoop::deviceAreaOf (juce::Rectangle<int> clip) const
{
    const auto scale = (float) juce::OpenGLContext::getCurrentContext()->getRenderingScale();
    const auto height = canvasOfPass->frameBuffer.getHeight();
    const auto left = (int) std::floor (scale * (float) clip.getX());
    const auto right = (int) std::ceil (scale * (float) clip.getRight());
    const auto top = (int) std::floor (scale * (float) clip.getY());
    const auto bottom = (int) std::ceil (scale * (float) clip.getBottom());
    return juce::Rectangle<int>::leftTopRightBottom (left, height - bottom, right, height - top);
}

bool OpenGLRenderLoop::showsInViewport (const juce::Component& thumbnail, const juce::Viewport* viewport)
{
    if (viewport == nullptr)
        return true;

    const auto area = viewport->getLocalArea (&thumbnail, thumbnail.getLocalBounds());
    return area.intersects (viewport->getLocalBounds());
}

void OpenGLRenderLoop::newOpenGLContextCreated()
{
    const juce::ScopedReadLock lock (renderListLock);

    for (const auto& entry : renderList)
        entry->renderer->newOpenGLContextCreated();
}

void OpenGLRenderLoop::openGLContextClosing()
{
    const juce::ScopedReadLock lock (renderListLock);

    for (const auto& entry : renderList)
        entry->renderer->openGLContextClosing();

    canvasOfPass = nullptr;
    canvas.reset();
    componentLayer = 0;
    copier.release();
}
