/*
 * Draws one view as a shaded quad inside its rectangle of a shared GL surface, and tells the
 * render loop where that rectangle lies and what it shows. The message thread measures the
 * component in updatePlacement and stores the result under a spin lock; the render thread works
 * from that copy. A draw runs computeViewport, updateScale, the background clear if the program
 * needs one, setUniforms and drawQuad, in that order. The state number is hashed from the same
 * placement, colours and value, so a change in one of them brings a new draw.
 */
#include "views/OpenGLComponent.h"

#include "engine/CaughtFailure.h"
#include "core/KavrelContext.h"
#include "look/ComponentMarks.h"

#include <cmath>
#include <cstring>

using namespace juce::gl;

juce::uint32 OpenGLComponent::bitsOf (float number)
{
    juce::uint32 bits;
    std::memcpy (&bits, &number, sizeof bits);
    return bits;
}

OpenGLComponent::OpenGLComponent (std::atomic<float>& valueSource, bool isProportion)
    : value (&valueSource), valueIsProportion (isProportion)
{
    setOpaque (true);
    setAlpha (1.0f);
}

OpenGLComponent::~OpenGLComponent()
{
    // After openGLContextClosing the shader is null and both names are 0, so this call returns at
    // once.
    disposeOnRenderThread (std::move (shader), vertexBuffer, indexBuffer);
}

void OpenGLComponent::disposeOnRenderThread (std::unique_ptr<Shader> program, GLuint arrayBuffer, GLuint elementBuffer)
{
    if (program == nullptr && arrayBuffer == 0 && elementBuffer == 0)
        return;

    if (openGLContext == nullptr || ! openGLContext->isAttached())
    {
        // The GL objects went with their context; the program must not call GL without one.
        if (program != nullptr)
            program->program.release();
        return;
    }

    std::shared_ptr<Shader> leftover (std::move (program));
    // The closing `false` means the caller does not wait for the render thread. The lambda holds
    // copies of the buffer names and nothing of the view, which may be gone when it runs.
    openGLContext->executeOnGLThread (
        [leftover, arrayBuffer, elementBuffer] (juce::OpenGLContext&) mutable {
            leftover.reset();
            for (auto buffer : { arrayBuffer, elementBuffer })
                if (buffer != 0)
                    glDeleteBuffers (1, &buffer);
        },
        false);
}

void OpenGLComponent::init()
{
    if (initialised)
        return;

    // Needs the context current on this thread, as do the buffer calls below.
    shader = std::make_unique<Shader> (shaderName.toRawUTF8(), openGLContext.get());
    updateScale();
    // The quad never changes: it is uploaded once, not on every draw.
    glGenBuffers (1, &vertexBuffer);
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData (GL_ARRAY_BUFFER, sizeof (vertices), vertices, GL_STATIC_DRAW);
    glGenBuffers (1, &indexBuffer);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData (GL_ELEMENT_ARRAY_BUFFER, sizeof (indices), indices, GL_STATIC_DRAW);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, 0);
    // Set last: if building the shader throws, the flag stays false and the render loop calls init
    // again on its next pass.
    initialised = true;
}

void OpenGLComponent::newOpenGLContextCreated()
{
    init();
}

// The view stays initialised, so it is not built again in a later context.
void OpenGLComponent::openGLContextClosing()
{
    releaseGLObjects();
}

// Needs a current context. The names go back to 0 so that neither a second call nor the destructor
// deletes them again.
void OpenGLComponent::releaseGLObjects()
{
    shader.reset();

    for (auto* buffer : { &vertexBuffer, &indexBuffer })
    {
        if (*buffer != 0)
            glDeleteBuffers (1, buffer);
        *buffer = 0;
    }
}

void OpenGLComponent::setContext (std::shared_ptr<KavrelContext> engineContext)
{
    context = std::move (engineContext);
    followTheme();
}

// Without a context the background stays as it was. The colour is part of baseState, so a new
// theme makes the render loop draw the view again.
void OpenGLComponent::followTheme()
{
    if (context != nullptr)
        backgroundColour = context->themeId.load() == 1 ? 0xFFFAF8F4 : 0xFF08080C;
}

// Component y runs down from the top and GL's y runs up from the bottom, so the lower edge becomes
// the origin. At scale 1.5 in a surface 600 high, an area at (10, 20) of 100 by 50 gives x 15, y
// 1.5 * (600 - 70) = 795, width 150 and height 75.
juce::Rectangle<int> OpenGLComponent::deviceViewport (juce::Rectangle<int> area, int topLevelHeight, float scale)
{
    // nearbyint rounds ties to even in the default rounding mode.
    const auto scaled = [scale] (int length) { return (int) std::nearbyint (scale * (float) length); };
    return { scaled (area.getX()), scaled (topLevelHeight - area.getBottom()), scaled (area.getWidth()),
             scaled (area.getHeight()) };
}

juce::Colour OpenGLComponent::waveColourFor (const KavrelContext* engineContext)
{
    if (engineContext != nullptr && engineContext->themeId.load() == 1)
        return juce::Colour::fromFloatRGBA (0.102f, 0.102f, 0.133f, 1.0f);

    return juce::Colour::fromFloatRGBA (0.831f, 0.686f, 0.216f, 1.0f);
}

// The context draws over the component it is attached to, which in the standalone app lies
// inside a window with a title bar and a border: the view's place is measured from that component.
juce::Component* OpenGLComponent::drawingSurface() const
{
    // A target that does not hold this view is passed over, since the view's area could not be
    // measured within it.
    if (openGLContext != nullptr)
        if (auto* target = openGLContext->getTargetComponent(); target != nullptr && (target == this || target->isParentOf (this)))
            return target;

    return getTopLevelComponent();
}

void OpenGLComponent::updatePlacement (const juce::Viewport* trackViewport)
{
    // Filled without the lock, which is then held only for the assignment, so the render thread
    // never spins through the component walk. If no display is found the scale stays 1.
    Placement now;
    auto* top = drawingSurface();
    now.areaInTopLevel = top->getLocalArea (this, getLocalBounds());
    now.topLevelWidth = top->getWidth();
    now.topLevelHeight = top->getHeight();
    // As the framework's context takes it for its rendering scale, without reading the render thread's copy.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (top->getScreenBounds()))
        now.scale = (float) display->scale;
    now.shown = isVisible();
    now.mayBeCovered = mayBeCoveredOn (*top);
    now.inTrackViewport = trackViewport == nullptr
                          || trackViewport->getLocalArea (this, getLocalBounds()).intersects (trackViewport->getLocalBounds());

    const juce::SpinLock::ScopedLockType lock (placementLock);
    placement = now;
}

std::optional<OpenGLComponent::Placement> OpenGLComponent::getPlacement() const
{
    const juce::SpinLock::ScopedLockType lock (placementLock);
    return placement;
}

namespace
{
const juce::Identifier paintsOverViewsId ("paintsOverViews");
}

void OpenGLComponent::setPaintsOverViews (juce::Component& holder, bool paints)
{
    // Takes effect at the next updatePlacement, where mayBeCoveredOn reads the property. A holder
    // that was never marked counts as not painting over its views.
    holder.getProperties().set (paintsOverViewsId, paints);
}

// What the framework paints over an opaque view: its children, components that overlap it (a
// component beneath it that belongs to another holder is not clipped by it), and its holders'
// paintOverChildren. A transform on the way makes the view count as covered. A holder seen
// through paints its children into a layer of its own, where the view's area stays clear too.
bool OpenGLComponent::mayBeCoveredOn (const juce::Component& surface) const
{
    for (const auto* child : getChildren())
        if (child->isVisible())
            return true;

    if (isTransformed() || (&surface != this && ! surface.isParentOf (this)))
        return true;

    // Walks up to the surface and includes it, because its paintOverChildren can reach the view as
    // well.
    for (const auto* holder = getParentComponent(); holder != nullptr; holder = holder->getParentComponent())
    {
        if (holder->getProperties()[paintsOverViewsId] || holder->isTransformed())
            return true;

        if (holder == &surface)
            break;
    }

    return &surface != this && anyOtherComponentOver (surface, surface.getLocalArea (this, getLocalBounds()));
}

// `area` is in the holder's coordinates. Only children that contain the view are searched further;
// another visible child that meets the area counts as cover, whether it lies in front or behind.
bool OpenGLComponent::anyOtherComponentOver (const juce::Component& holder, juce::Rectangle<int> area) const
{
    for (const auto* child : holder.getChildren())
    {
        if (child == this || ! child->isVisible() || ! child->getBoundsInParent().intersects (area))
            continue;

        // The mark speaks for the component alone, so one with children is still examined.
        if (child->getProperties()[ComponentMarks::staysBehindViews] && child->getNumChildComponents() == 0)
            continue;

        if (child->isTransformed() || ! child->isParentOf (this))
            return true;

        // Moves the area into the child's coordinates and clips it there: an area at (30, 40) in a
        // child placed at (10, 10) is at (20, 30).
        if (anyOtherComponentOver (*child, (area - child->getPosition()).getIntersection (child->getLocalBounds())))
            return true;
    }

    return false;
}

bool OpenGLComponent::isPlacedOnSurfaceOf (int deviceWidth, int deviceHeight) const
{
    const auto placed = getPlacement();

    if (! placed.has_value())
        return true;

    // The same rounding as the render loop uses for its canvas, so equal sizes compare equal: 800
    // units at scale 1.25 match 1000 pixels.
    return juce::roundToInt (placed->scale * (float) placed->topLevelWidth) == deviceWidth
           && juce::roundToInt (placed->scale * (float) placed->topLevelHeight) == deviceHeight;
}

// A view the window has not placed yet (a view drawn on its own) finds its own place.
void OpenGLComponent::computeViewport()
{
    const auto placed = getPlacement();
    const auto area = placed.has_value() ? placed->areaInTopLevel : drawingSurface()->getLocalArea (this, getLocalBounds());
    const auto topHeight = placed.has_value() ? placed->topLevelHeight : drawingSurface()->getHeight();
    viewportX = area.getX();
    viewportY = topHeight - area.getBottom();
    placedWidth = area.getWidth();
    placedHeight = area.getHeight();
}

// Multiplies viewportX and viewportY in place, so computeViewport must set them afresh before each
// draw or the scale would be applied twice.
void OpenGLComponent::updateScale()
{
    const auto scale = openGLContext != nullptr ? (float) openGLContext->getRenderingScale() : 1.0f;
    const auto scaled = [scale] (int length) { return (int) std::nearbyint (scale * (float) length); };
    viewportWidth = scaled (placedWidth);
    viewportHeight = scaled (placedHeight);
    viewportX = scaled (viewportX);
    viewportY = scaled (viewportY);
}

void OpenGLComponent::renderOpenGL()
{
    computeViewport();
    updateScale();

    glViewport (viewportX, viewportY, viewportWidth, viewportHeight);
    // The viewport bounds the draw: a scissor box that the frame before left on would cut it.
    glDisable (GL_SCISSOR_TEST);

    glHint (GL_LINE_SMOOTH_HINT, GL_NICEST);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable (GL_MULTISAMPLE);

    // Read once, so that blending is switched back on below exactly when it was switched off here.
    const auto paintsAll = paintsWholeViewport();

    if (paintsAll)
        glDisable (GL_BLEND);
    else
        clearViewport();

    // The clear has already run, so a view without a program still shows its background.
    if (shader == nullptr)
        return;

    shader->program->use();

    try
    {
        setUniforms();
    }
    catch (...)
    {
        // The quad is drawn even so, with whatever values the program holds by then.
        if (context != nullptr)
            context->logMessage ("Setting a view's shader values failed: " + describeCaughtFailure());
    }

    drawQuad();

    // Later views in the same pass may rely on blending.
    if (paintsAll)
        glEnable (GL_BLEND);
}

bool OpenGLComponent::paintsWholeViewport() const
{
    return shader != nullptr && shader->uniforms->viewBackground != nullptr;
}

void OpenGLComponent::clearViewport() const
{
    // glClear ignores the viewport and obeys only the scissor box; without it the other views
    // would be wiped too.
    glEnable (GL_SCISSOR_TEST);
    glScissor (viewportX, viewportY, viewportWidth, viewportHeight);
    const juce::Colour background (backgroundColour.load());
    glClearColor (background.getFloatRed(), background.getFloatGreen(), background.getFloatBlue(),
                  background.getFloatAlpha());
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable (GL_SCISSOR_TEST);
}

void OpenGLComponent::drawQuad()
{
    glDisable (GL_DEPTH_TEST);
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    // With a buffer bound the last argument is an offset into it, here 0. Each corner is three
    // floats, 12 bytes apart.
    glVertexAttribPointer (0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof (GLfloat), nullptr);
    glEnableVertexAttribArray (0);
    glDrawElements (GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, 0);
}

void OpenGLComponent::setWaveColour (const Uniforms& handles) const
{
    if (handles.waveColour == nullptr)
        return;

    const auto colour = waveColourFor (context.get());
    handles.waveColour->set (colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue());
}

// Needs a shader, which renderOpenGL checks first. A handle is null where the program does not
// take that value.
void OpenGLComponent::setUniforms()
{
    const auto& handles = *shader->uniforms;

    if (handles.resolution != nullptr)
        handles.resolution->set ((GLfloat) viewportWidth, (GLfloat) viewportHeight);

    if (handles.offset != nullptr)
    {
        // Loads the pointer, then the number behind it, as the pointer may be switched to another
        // loop meanwhile. A proportion of 0.25 over a length of 800 becomes 200.
        auto offset = value.load()->load();
        if (valueIsProportion)
            offset *= (float) getTotalLength();
        handles.offset->set ((GLfloat) offset);
    }

    if (handles.origin != nullptr)
        handles.origin->set ((GLfloat) viewportX, (GLfloat) viewportY);

    if (handles.viewBackground != nullptr)
    {
        const juce::Colour behind (backgroundColour.load());
        handles.viewBackground->set (behind.getFloatRed(), behind.getFloatGreen(), behind.getFloatBlue(), behind.getFloatAlpha());
    }

    setWaveColour (handles);
}

int OpenGLComponent::getTotalLength()
{
    return viewportWidth;
}

float OpenGLComponent::renderingScale() const
{
    return openGLContext != nullptr ? (float) openGLContext->getRenderingScale() : 1.0f;
}

juce::Rectangle<int> OpenGLComponent::placedDeviceArea() const
{
    // Uses the scale stored with the placement, so this needs no component access once the view is
    // placed.
    if (const auto placed = getPlacement(); placed.has_value())
        return deviceViewport (placed->areaInTopLevel, placed->topLevelHeight, placed->scale);

    const auto* top = drawingSurface();
    return deviceViewport (top->getLocalArea (this, getLocalBounds()), top->getHeight(), renderingScale());
}

bool OpenGLComponent::mayBeCovered() const
{
    const auto placed = getPlacement();
    return ! placed.has_value() || placed->mayBeCovered;
}

OpenGLComponent::StateHash OpenGLComponent::baseState() const
{
    const auto area = placedDeviceArea();
    const auto placed = getPlacement();
    // The shift binds before the xor: 1200 by 800 gives 1200 * 65536 + 800 = 78644000. It makes a
    // resized surface count as a change even if the view stays put.
    const auto surface = placed.has_value() ? placed->topLevelWidth << 16 ^ placed->topLevelHeight : 0;
    StateHash state;
    // The casts to 32 bits keep a negative coordinate from spreading its sign over the other half
    // of the number.
    state.add ((juce::uint64) (juce::uint32) surface)
        .add ((juce::uint64) (juce::uint32) area.getX() << 32 | (juce::uint32) area.getY())
        .add ((juce::uint64) (juce::uint32) area.getWidth() << 32 | (juce::uint32) area.getHeight())
        .add (backgroundColour.load())
        .add (waveColourFor (context.get()).getARGB());
    return state;
}

juce::uint64 OpenGLComponent::onScreenState() const
{
    // Takes the value's exact bits, so even the smallest change counts; views that need a coarser
    // measure override this.
    return baseState().add (bitsOf (value.load()->load())).value;
}
