#include "views/OpenGLRenderLoop.h"

#include "engine/KavrelContext.h"
#include "views/OpenGLComponent.h"

#include <algorithm>

namespace
{
const juce::String renderLoopThumbnailShader ("thumbnail-playhead");
}

OpenGLRenderLoop::OpenGLRenderLoop() = default;
OpenGLRenderLoop::~OpenGLRenderLoop() = default;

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
void OpenGLRenderLoop::renderOpenGL()
{
    frameStartMs = clock();
    countFrame (frameStartMs);
    renderPass();
    pace();
}

// The framework holds the message-manager lock around this call whenever components repaint:
// sleeping then would stall the message thread, so such a frame goes unpaced.
void OpenGLRenderLoop::pace()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager != nullptr && messageManager->currentThreadHasLockedMessageManager())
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
// for the engine while it holds the write lock.
void OpenGLRenderLoop::renderPass()
{
    const juce::ScopedReadLock lock (renderListLock);
    auto* gate = context != nullptr ? &context->renderPasses : nullptr;

    if (gate != nullptr)
        gate->beginPass();

    const auto thumbnailsHeld = removalPending != nullptr && removalPending();

    for (const auto& entry : renderList)
    {
        const auto held = entry;

        try
        {
            renderEntry (*held, thumbnailsHeld);
        }
        catch (...)
        {
        }
    }

    if (gate != nullptr)
        gate->endPass();
}

void OpenGLRenderLoop::renderEntry (OpenGLComponentReference& entry, bool thumbnailsHeld)
{
    auto& view = *entry.glComponent;

    if (! view.isInitialised())
        view.init();

    const auto placed = view.getPlacement();

    if (! view.hasShader() || ! (placed.has_value() ? placed->shown : entry.component->isVisible()))
        return;

    if (view.shaderName != renderLoopThumbnailShader)
    {
        entry.renderer->renderOpenGL();
        return;
    }

    if (thumbnailsHeld)
        return;

    const auto inViewport = placed.has_value() ? placed->inTrackViewport : showsInViewport (*entry.component, trackViewport);

    if (entry.component->getName() == "main" || inViewport)
        entry.renderer->renderOpenGL();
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
}
