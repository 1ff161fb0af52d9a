/*
 * Renders a real OpenGLAudioThumbnail through an OpenGL rig and compares sampled pixels with
 * colours worked out on the CPU from ViewFormulas. Tests that draw give ThumbnailFixture a mode,
 * set the loop, length, rate and position on it, call draw and hand the pixels to expectPixels
 * together with the waveforms that should show. The expected colour is built as background, then
 * the panel with its play-head trail, then those waveforms from oldest to newest. Other tests
 * check the static width and strength calculations, the theme colours and the on-screen state
 * without drawing. Several tests draw more than once with one fixture, so that whatever the
 * thumbnail keeps between frames is tested too.
 */
#include "core/KavrelContext.h"
#include "tracks/Layer.h"
#include "tracks/Loop.h"
#include "views/OpenGLAudioThumbnail.h"
#include "views/OpenGLTestRig.h"
#include "views/OpenGLViewPixels.h"

#include <gtest/gtest.h>

using ViewPixels::Rgb;

namespace
{
// Opaque green; a pixel that still has it after a draw was not painted by the thumbnail.
constexpr juce::uint32 thumbnailTestClear = 0xFF00FF00;
// Device rectangle of the thumbnail in the 400 x 300 rig: x 50..350, y 300 - 240 = 60..260.
constexpr int thumbX = 50, thumbY = 60, thumbW = 300, thumbH = 200;

// Keeps the rig, the position and the thumbnail together for one test. Tests change position
// directly, and the next draw and the expected colours both follow it.
struct ThumbnailFixture
{
    // With proportional set, position runs from 0 to 1 over the loop; otherwise it counts samples.
    ThumbnailFixture (int mode, bool proportional = false) : thumbnail (position, proportional)
    {
        thumbnail.mode = mode;
        thumbnail.openGLContext = rig.context;
        rig.window.addAndMakeVisible (thumbnail);
        thumbnail.setBounds (50, 40, thumbW, thumbH);
    }

    ~ThumbnailFixture()
    {
        // Runs on the GL context while the rig is still alive, because a destructor's body
        // finishes before any member is destroyed.
        rig.onGL ([this] { thumbnail.openGLContextClosing(); });
    }

    // Each call runs init and then the render on the same thumbnail, so a second draw meets what
    // the first one left behind.
    std::vector<OpenGLTestRig::Pixel> draw()
    {
        return rig.drawAndRead ([this] {
            thumbnail.init();
            thumbnail.renderOpenGL();
        }, juce::Colour (thumbnailTestClear));
    }

    // Expected colour of the device pixel (x, y) given the layers drawn over the panel.
    Rgb expected (int x, int y, const std::vector<std::pair<const float*, float>>& waves, bool& ambiguous) const
    {
        // Fragments are evaluated at pixel centres relative to the thumbnail's lower left corner:
        // device x 57 becomes 57 - 50 + 0.5 = 7.5.
        const auto px = (float) (x - thumbX) + 0.5f, py = (float) (y - thumbY) + 0.5f;
        // The length is cut to whole samples before it is used.
        const auto total = (float) (int) thumbnail.totalLength.load();
        // The layered view hands its forward flag on as the trail's direction. The flattened view
        // passes true whichever way it plays, as its direction shows in the mirrored waveform
        // instead.
        const auto reverse = thumbnail.mode == OpenGLAudioThumbnail::layered ? thumbnail.forward.load() : true;
        const auto window = OpenGLAudioThumbnail::windowForLogOf (thumbnail.totalLength, thumbnail.sampleRate);
        const auto gold = ViewPixels::rgbOf (OpenGLComponent::waveColourFor (thumbnail.context.get()).getARGB());
        // The formula wants samples, so a proportion is scaled first: 0.25 of 96000 becomes 24000.
        const auto offset = thumbnail.valueIsProportion ? position.load() * total : position.load();

        // Blending depends on order: the panel goes over the background by its alpha, and the
        // waves go over the result.
        auto colour = ViewPixels::rgbOf (thumbnail.backgroundColour.load());
        const auto panel = ViewFormulas::playhead (px, py, (float) thumbW, (float) thumbH, total, offset,
                                                   reverse, window, gold, ViewPixels::rgbOf (thumbnail.tint.load()));
        colour = ViewPixels::over (colour, panel.colour, panel.alpha);
        ambiguous = false;

        // Waves must be listed oldest first, since a later one is blended over those before it.
        for (const auto& [data, layerWindow] : waves)
        {
            const auto w = ViewFormulas::wave (px, py, (float) thumbW, (float) thumbH, data, layerWindow, gold);
            // One wave whose edge runs close to this pixel is enough to leave its colour
            // undecided, even if the others are clear of it.
            ambiguous = ambiguous || w.nearEdge;
            colour = ViewPixels::over (colour, w.fragment.colour, w.fragment.alpha);
        }

        return colour;
    }

    // Checks a grid of pixels over the whole thumbnail and skips those where a wave's edge makes
    // the expected colour uncertain. The pointers in waves must stay valid for the whole call.
    void expectPixels (const std::vector<OpenGLTestRig::Pixel>& pixels,
                       const std::vector<std::pair<const float*, float>>& waves)
    {
        int compared = 0;
        // Steps of 7 across 300 and 5 up 200 give 43 x 40 = 1720 samples.
        for (int x = thumbX; x < thumbX + thumbW; x += 7)
        {
            for (int y = thumbY; y < thumbY + thumbH; y += 5)
            {
                bool ambiguous = false;
                const auto colour = expected (x, y, waves, ambiguous);
                if (ambiguous)
                    continue;
                ++compared;
                EXPECT_TRUE (ViewPixels::near (rig.at (pixels, x, y), colour, 4)) << "at " << x << ", " << y;
            }
        }
        // Guards against a pass by skipping: of the 1720 samples at most 719 may be left out as
        // ambiguous.
        EXPECT_GT (compared, 1000);
    }

    // Members are built in this order and destroyed in reverse, so the thumbnail finds position
    // and the rig's context ready and is gone before either of them.
    OpenGLTestRig rig;
    std::atomic<float> position { 0.0f };
    OpenGLAudioThumbnail thumbnail;
};

// Writes a straight line that starts at `from` at index 0 and reaches `to` at index 999. The array
// must have room for LayerBase::visualizationPoints values.
void fillRamp (float* points, float from, float to)
{
    for (int i = 0; i < LayerBase::visualizationPoints; ++i)
        points[i] = from + (to - from) * (float) i / 999.0f;
}

// Builds the ramp in a local array and hands it over in a single publish, the way a test replaces
// a waveform between two draws.
void fillRamp (Waveform& waveform, float from, float to)
{
    Waveform::Points points;
    fillRamp (points.data(), from, to);
    waveform.publish (points.data());
}

// Makes a loop whose layers carry indices 0 to count - 1. Their waveforms are left for the test to
// fill.
std::unique_ptr<Loop> loopWithLayers (int count)
{
    auto loop = std::make_unique<Loop> (0);
    for (int i = 0; i < count; ++i)
    {
        auto layer = std::make_shared<Layer>();
        layer->index = i;
        loop->layers->push_back (layer);
    }
    // The newest layer is the current one; a count of 0 leaves -1.
    loop->currentLayer = count - 1;
    loop->publishPosition();
    return loop;
}
} // namespace

TEST (OpenGLAudioThumbnail, TrailWidthAndLayerStrengths)
{
    // At 48000 samples a second, 47999 samples fall just short of one second and give 0, while
    // 30.5 seconds give only 2. A sample rate of 0 must still give a usable value.
    EXPECT_FLOAT_EQ (OpenGLAudioThumbnail::windowForLogOf (47999.0f, 48000), 0.0f);
    EXPECT_FLOAT_EQ (OpenGLAudioThumbnail::windowForLogOf (48000.0f * 30.5f, 48000), 2.0f);
    EXPECT_FLOAT_EQ (OpenGLAudioThumbnail::windowForLogOf (48000.0f, 0), 1.0f);

    // 12 layers up to the playback layer, 10 visible: layers 2 to 11 with 1 to 10.
    EXPECT_EQ (OpenGLAudioThumbnail::firstLayerDrawn (12, 10), 2);
    // The oldest layer drawn gets 1 and the newest gets the visible count, with layer 6, the fifth
    // of the ten, at 5.
    EXPECT_FLOAT_EQ (OpenGLAudioThumbnail::layerWindow (2, 12, 10), 1.0f);
    EXPECT_FLOAT_EQ (OpenGLAudioThumbnail::layerWindow (11, 12, 10), 10.0f);
    EXPECT_FLOAT_EQ (OpenGLAudioThumbnail::layerWindow (6, 12, 10), 5.0f);
    // One layer shown gets the visible count; none visible draws nothing.
    EXPECT_FLOAT_EQ (OpenGLAudioThumbnail::layerWindow (0, 1, 5), 5.0f);
    // The result lies one past the last layer index, 2, so counting up from it reaches no layer.
    EXPECT_EQ (OpenGLAudioThumbnail::firstLayerDrawn (3, 0), 3);
}

// A view that paints its whole viewport clears nothing first: it must not inherit the scissor
// box that the end of the last frame left on for the framework's layer, or only the box shows
// the new play-head.
TEST (OpenGLAudioThumbnail, IsDrawnWholeUnderAScissorBoxLeftOnBeforeIt)
{
    // Draws twice: once normally, then with the play-head moved and a small scissor box switched
    // on before the thumbnail renders.
    ThumbnailFixture f (OpenGLAudioThumbnail::layered);
    ASSERT_TRUE (f.rig.isReady());
    auto loop = loopWithLayers (1);
    fillRamp ((*loop->layers)[0]->visualizationBuffer, 0.8f, 0.2f);
    const auto wave = (*loop->layers)[0]->visualizationBuffer.read();
    f.thumbnail.loop = loop.get();
    f.thumbnail.totalLength = 48000.0f * 8;
    f.thumbnail.sampleRate = 48000;
    f.thumbnail.playbackLayerCount = 1;
    f.thumbnail.visibleLayers = 1;
    f.position = 48000.0f * 1.3f;
    // The first draw lays the waveform into its cache, which clears the box; the next does not.
    f.draw();
    f.position = 48000.0f * 3.1f;

    const auto pixels = f.rig.drawAndRead ([&f] {
        using namespace juce::gl;
        // The box covers only 40 x 20 pixels of the 300 x 200 panel. If it stayed in force during
        // the render, the samples outside it would miss the new play-head and fail.
        glEnable (GL_SCISSOR_TEST);
        glScissor (thumbX + 200, thumbY + 150, 40, 20);
        f.thumbnail.init();
        f.thumbnail.renderOpenGL();
        // Scissoring is context state and would clip later clears and draws as well.
        glDisable (GL_SCISSOR_TEST);
    }, juce::Colour (thumbnailTestClear));

    // A single layer with one visible has strength 1.
    f.expectPixels (pixels, { { wave.data(), 1.0f } });
}

// Needs no rig, since the colours can be read straight from the thumbnail. The first checks run
// before a context is set, the later ones with a theme taken from it.
TEST (OpenGLAudioThumbnail, ActiveAndInactiveColoursFollowTheTheme)
{
    std::atomic<float> position { 0.0f };
    OpenGLAudioThumbnail thumbnail (position, true);
    EXPECT_EQ (thumbnail.getName(), "thumbnail");
    EXPECT_EQ (thumbnail.tint.load(), 0xFF070709u);

    thumbnail.deactivate();
    EXPECT_EQ (thumbnail.tint.load(), 0xFF16161Cu);
    EXPECT_EQ (thumbnail.backgroundColour.load(), OpenGLComponent::defaultBackground);

    auto engine = std::make_shared<KavrelContext>();
    thumbnail.setContext (engine);
    // Each row holds theme, active, background and tint. Within a theme the background stays the
    // same and only the tint tells active from inactive.
    const std::tuple<int, bool, juce::uint32, juce::uint32> cases[] {
        { 1, true, 0xFFFAF8F4, 0xFFD0CBC0 }, { 1, false, 0xFFFAF8F4, 0xFFE4E0D6 },
        { 0, true, 0xFF08080C, 0xFF010103 }, { 0, false, 0xFF08080C, 0xFF030308 },
    };
    for (const auto& [theme, active, background, tint] : cases)
    {
        // The theme is set before the call because the colours are compared right after activate
        // or deactivate.
        engine->themeId = theme;
        active ? thumbnail.activate() : thumbnail.deactivate();
        EXPECT_EQ (thumbnail.backgroundColour.load(), background);
        EXPECT_EQ (thumbnail.tint.load(), tint);
    }
}

TEST (OpenGLAudioThumbnail, WithoutALoopNothingIsDrawnNotEvenTheBackground)
{
    ThumbnailFixture f (OpenGLAudioThumbnail::layered);
    ASSERT_TRUE (f.rig.isReady());
    const auto pixels = f.draw();

    // The centre and a pixel at or near two opposite corners must keep the clear colour.
    for (auto [x, y] : { std::pair { 200, 160 }, { 51, 61 }, { 349, 259 } })
        EXPECT_TRUE (ViewPixels::near (f.rig.at (pixels, x, y), ViewPixels::rgbOf (thumbnailTestClear)));
}

// Unlike the test before, there is a loop here, but it has no layers, so the background and panel
// must appear.
TEST (OpenGLAudioThumbnail, AnEmptyLoopShowsThePanelAndTheTrailOnly)
{
    struct Case
    {
        int mode;
        bool forward;
        float totalLength;
        int sampleRate;
        float position;
    };
    // Without a length the panel is the tint everywhere; a one-second loop has k = 1 (the
    // flattened view always trails to the left); no sample rate gives k = 2.
    const Case cases[] {
        { OpenGLAudioThumbnail::flattened, true, 0.0f, 48000, 0.0f },
        { OpenGLAudioThumbnail::layered, true, 48000.0f, 48000, 12000.0f },
        { OpenGLAudioThumbnail::layered, false, 48000.0f, 48000, 12000.0f },
        { OpenGLAudioThumbnail::flattened, false, 96000.0f, 0, 60000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode) + " forward " + std::to_string (c.forward));
        ThumbnailFixture f (c.mode);
        ASSERT_TRUE (f.rig.isReady());
        auto loop = loopWithLayers (0);
        f.thumbnail.setContext (std::make_shared<KavrelContext>());
        // Called after setContext, so that the colours are those of the context's theme.
        f.thumbnail.activate();
        f.thumbnail.loop = loop.get();
        f.thumbnail.totalLength = c.totalLength;
        f.thumbnail.sampleRate = c.sampleRate;
        f.thumbnail.forward = c.forward;
        // The fixture is not proportional, so this counts samples: 12000 of 48000 puts the
        // play-head a quarter of the way along.
        f.position = c.position;

        // With no waves no pixel is ambiguous, so all 1720 samples are compared.
        f.expectPixels (f.draw(), {});
    }
}

TEST (OpenGLAudioThumbnail, FlattenedWaveformIsMirroredWhenReversed)
{
    for (const auto forward : { true, false })
    {
        SCOPED_TRACE (forward ? "forward" : "reversed");
        ThumbnailFixture f (OpenGLAudioThumbnail::flattened, true);
        ASSERT_TRUE (f.rig.isReady());
        auto loop = loopWithLayers (1);
        fillRamp (loop->flattenedVisualizationBuffer, 0.1f, 0.9f);
        f.thumbnail.loop = loop.get();
        f.thumbnail.totalLength = 96000.0f;
        f.thumbnail.sampleRate = 48000;
        f.thumbnail.forward = forward;
        f.position = 0.25f;

        float shown[LayerBase::visualizationPoints];
        // Swapping the ends of a straight ramp gives its mirror image, so the expected points for
        // reverse need no mirroring code of their own.
        fillRamp (shown, forward ? 0.1f : 0.9f, forward ? 0.9f : 0.1f);
        // The flattened waveform is passed with -1 where a layer has its strength, which starts at
        // 1.
        f.expectPixels (f.draw(), { { shown, -1.0f } });
    }
}

TEST (OpenGLAudioThumbnail, LayeredModeDrawsTheNewestVisibleLayersOldestFaintest)
{
    ThumbnailFixture f (OpenGLAudioThumbnail::layered);
    ASSERT_TRUE (f.rig.isReady());
    auto loop = loopWithLayers (4);
    // The levels differ so that a wrong choice shows: layer 0 is too old for two visible layers
    // and layer 3 lies beyond the playback layer count.
    const float levels[] { 0.95f, 0.8f, 0.5f, 0.3f };
    for (size_t i = 0; i < 4; ++i)
        fillRamp ((*loop->layers)[i]->visualizationBuffer, levels[i], levels[i] * 0.5f);

    f.thumbnail.loop = loop.get();
    f.thumbnail.totalLength = 48000.0f * 20;
    f.thumbnail.sampleRate = 48000;
    f.position = 48000.0f * 5;
    // Layers up to the playback layer: 0 to 2, of which the newest two show, strengths 1 and 2.
    f.thumbnail.playbackLayerCount = 3;
    f.thumbnail.visibleLayers = 2;

    // expectPixels gets raw pointers, so the points read here stay in named variables until the
    // comparison is done.
    const auto second = (*loop->layers)[1]->visualizationBuffer.read();
    const auto third = (*loop->layers)[2]->visualizationBuffer.read();
    f.expectPixels (f.draw(), { { second.data(), 1.0f }, { third.data(), 2.0f } });

    // With no layer visible only the panel shows.
    f.thumbnail.visibleLayers = 0;
    // This is the same thumbnail as before, so the waves of the last frame must be gone as well.
    f.expectPixels (f.draw(), {});
}

// A changed waveform reaches the screen although the program keeps the points it was given.
TEST (OpenGLAudioThumbnail, ARebuiltWaveformIsDrawnAgainNotTheOneBefore)
{
    ThumbnailFixture f (OpenGLAudioThumbnail::flattened, true);
    ASSERT_TRUE (f.rig.isReady());
    auto loop = loopWithLayers (1);
    // Layer 0 is both the only layer and the playback layer, so flattening should give back
    // exactly its ramp.
    loop->playbackLayer = (*loop->layers)[0];
    fillRamp (loop->flattenedVisualizationBuffer, 0.1f, 0.9f);
    f.thumbnail.loop = loop.get();
    f.thumbnail.totalLength = 96000.0f;
    f.thumbnail.sampleRate = 48000;

    float first[LayerBase::visualizationPoints];
    fillRamp (first, 0.1f, 0.9f);
    f.expectPixels (f.draw(), { { first, -1.0f } });

    fillRamp ((*loop->layers)[0]->visualizationBuffer, 0.8f, 0.2f);
    // Replaces the flattened points after a frame has already shown the old ones; the new ramp
    // falls where the old one rose, so stale points cannot match.
    loop->updateFlattenedVisualizationBuffer();
    float rebuilt[LayerBase::visualizationPoints];
    fillRamp (rebuilt, 0.8f, 0.2f);
    f.expectPixels (f.draw(), { { rebuilt, -1.0f } });
}

// What the render loop compares to tell whether the thumbnail must be drawn again.
TEST (OpenGLAudioThumbnail, StateChangesWithWhatShowsNotWithLessThanHalfAPixel)
{
    ThumbnailFixture f (OpenGLAudioThumbnail::flattened, true);
    auto loop = loopWithLayers (1);
    // Placement is refreshed by hand, here and again in the case that moves the view.
    f.thumbnail.updatePlacement (nullptr);
    // Without a loop there is nothing to draw; setting a loop and a length below turns this to
    // true.
    EXPECT_FALSE (f.thumbnail.drawsAnything());

    f.thumbnail.loop = loop.get();
    f.thumbnail.totalLength = 96000.0f;
    f.position = 0.5f;
    EXPECT_TRUE (f.thumbnail.drawsAnything());
    const auto at = [&f] { return f.thumbnail.onScreenState(); };
    const auto before = at();

    // The panel is 300 device pixels wide: half a pixel is 1/600 of the loop.
    const std::tuple<const char*, std::function<void()>, bool> cases[] {
        { "play-head a tenth of a pixel on", [&f] { f.position = 0.5f + 0.1f / 300.0f; }, false },
        { "play-head a pixel on", [&f] { f.position = 0.5f + 1.0f / 300.0f; }, true },
        { "waveform rebuilt", [&loop] { loop->clearFlattenedVisualizationBuffer(); }, true },
        { "reversed", [&f] { f.thumbnail.forward = false; }, true },
        { "tint", [&f] { f.thumbnail.deactivate(); }, true },
        { "moved", [&f] { f.thumbnail.setTopLeftPosition (51, 40); f.thumbnail.updatePlacement (nullptr); }, true },
    };

    // The changes add up, and each state is compared with the one just before it. The first step
    // is 1/3000 of the loop, well under 1/600; the second then moves 0.9 of a pixel, not a whole
    // one. Clearing the waveform has to count although this test never filled it.
    auto previous = before;
    for (const auto& [what, change, shows] : cases)
    {
        change();
        EXPECT_EQ (at() != previous, shows) << what;
        previous = at();
    }
}

// The waveforms are drawn once and laid over each frame's panel: every frame after a change must
// show the change, and a frame in which only the play-head moved the same waveforms.
TEST (OpenGLAudioThumbnail, EachFrameShowsWhatChangedSinceTheLastOne)
{
    // One thumbnail goes through all the steps, so a wave kept too long from an earlier frame
    // shows up as wrong pixels.
    ThumbnailFixture f (OpenGLAudioThumbnail::layered);
    ASSERT_TRUE (f.rig.isReady());
    auto engine = std::make_shared<KavrelContext>();
    f.thumbnail.setContext (engine);
    f.thumbnail.activate();
    auto loop = loopWithLayers (3);
    const float levels[] { 0.9f, 0.6f, 0.4f };
    for (size_t i = 0; i < 3; ++i)
        fillRamp ((*loop->layers)[i]->visualizationBuffer, levels[i], levels[i] * 0.3f);

    f.thumbnail.loop = loop.get();
    f.thumbnail.totalLength = 48000.0f * 20;
    f.thumbnail.sampleRate = 48000;
    f.thumbnail.playbackLayerCount = 3;
    f.thumbnail.visibleLayers = 2;
    f.position = 48000.0f * 5;

    const auto first = (*loop->layers)[0]->visualizationBuffer.read();
    const auto second = (*loop->layers)[1]->visualizationBuffer.read();
    const auto third = (*loop->layers)[2]->visualizationBuffer.read();
    // Rises from 0.2 to 0.95 while the layers' own ramps fall, so the replaced waveform cannot
    // pass for it.
    Waveform::Points rebuilt {};
    fillRamp (rebuilt.data(), 0.2f, 0.95f);
    // This frame comes before any change, so the first step already tests waves that were drawn
    // earlier.
    f.expectPixels (f.draw(), { { second.data(), 1.0f }, { third.data(), 2.0f } });

    using Waves = std::vector<std::pair<const float*, float>>;
    // Each step keeps the changes of those before it. With three layers and three visible the
    // strengths are 1, 2 and 3; when the playback count drops to 2, the two left get the ends of
    // the range, 1 and 3. In the last step the expected wave colour follows the theme too, as
    // expected() asks waveColourFor for it anew.
    const std::tuple<const char*, std::function<void()>, Waves> steps[] {
        { "the play-head moved", [&f] { f.position = 48000.0f * 12; }, { { second.data(), 1.0f }, { third.data(), 2.0f } } },
        { "the newest layer was rebuilt", [&] { (*loop->layers)[2]->visualizationBuffer.publish (rebuilt.data()); },
          { { second.data(), 1.0f }, { rebuilt.data(), 2.0f } } },
        { "one layer more is visible", [&f] { f.thumbnail.visibleLayers = 3; },
          { { first.data(), 1.0f }, { second.data(), 2.0f }, { rebuilt.data(), 3.0f } } },
        { "the play-head moved again", [&f] { f.position = 48000.0f * 2; },
          { { first.data(), 1.0f }, { second.data(), 2.0f }, { rebuilt.data(), 3.0f } } },
        { "the playback layer stepped back", [&f] { f.thumbnail.playbackLayerCount = 2; },
          { { first.data(), 1.0f }, { second.data(), 3.0f } } },
        { "the theme changed", [&] { engine->themeId = 1; f.thumbnail.activate(); },
          { { first.data(), 1.0f }, { second.data(), 3.0f } } },
    };

    for (const auto& [what, change, shown] : steps)
    {
        SCOPED_TRACE (what);
        change();
        // Exactly one frame is drawn after each change, so the change has to show at once and not
        // a frame later.
        f.expectPixels (f.draw(), shown);
    }
}
