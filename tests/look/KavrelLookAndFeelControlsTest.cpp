/*
 * Checks what KavrelLookAndFeel paints for buttons, progress bars, sliders and popup menus by
 * sampling pixels of rendered snapshots. The fixture applies one theme before each test body, and
 * the expected colours are read back from that same look and feel, so these tests pin down which
 * colour goes where and not its value. Buttons and two of the sliders are rendered as whole
 * components; the other drawing calls run inside a PaintProbe, which hands the test a Graphics to
 * paint into. Sample positions are in component units, with the snapshot's scale passed along.
 */
#include "look/CustomButton.h"
#include "look/KavrelLookAndFeel.h"
#include "look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using looktest::coloursNear;
using looktest::pixelAt;

// Eight image pixels per component pixel let samples at fractions such as 1.8 or 3.25 land inside
// a thin outline or a rounded corner instead of on a blended edge.
constexpr float controlsScale = 8.0f;

// One row of the button state table. The expected colours are functions of the theme's colours, so
// the same row serves both themes.
struct FaceCase
{
    const char* name;
    bool momentary;
    bool on;
    juce::Button::ButtonState state;
    // Face fill and outline, from the panel, accent and text colours.
    std::function<juce::Colour (juce::Colour, juce::Colour, juce::Colour)> fill;
    // May be translucent: the expected pixel is this colour laid over the finished face, not over
    // the window background.
    std::function<juce::Colour (juce::Colour, juce::Colour, juce::Colour)> outline;
};

// The cast picks the 0 to 255 overload of withAlpha; a plain int would be ambiguous between that
// one and the 0 to 1 float overload. 0x80 is therefore about half opaque.
juce::Colour faceWithAlpha (juce::Colour c, int alpha)
{
    return c.withAlpha ((juce::uint8) alpha);
}

// The momentary rows are all toggled on, yet expect the same colours as the matching "off" rows: a
// momentary button must ignore its toggle state. For the others, "on" replaces the panel fill with
// a thin wash of the accent, strongest when pressed (0x1F) and weakest when idle (0x0F).
const std::vector<FaceCase> faceCases {
    { "momentary pressed", true, true, juce::Button::buttonDown,
      [] (auto p, auto, auto) { return p.contrasting (0.08f); }, [] (auto, auto a, auto) { return faceWithAlpha (a, 0x80); } },
    { "momentary hovered", true, true, juce::Button::buttonOver,
      [] (auto p, auto, auto) { return p.contrasting (0.06f); }, [] (auto, auto, auto t) { return faceWithAlpha (t, 0x1F); } },
    { "momentary idle", true, true, juce::Button::buttonNormal,
      [] (auto p, auto, auto) { return p; }, [] (auto, auto, auto t) { return faceWithAlpha (t, 0x14); } },
    { "pressed and on", false, true, juce::Button::buttonDown,
      [] (auto, auto a, auto) { return faceWithAlpha (a, 0x1F); }, [] (auto, auto a, auto) { return faceWithAlpha (a, 0xB2); } },
    { "pressed and off", false, false, juce::Button::buttonDown,
      [] (auto p, auto, auto) { return p.contrasting (0.08f); }, [] (auto, auto a, auto) { return faceWithAlpha (a, 0x80); } },
    { "hovered and on", false, true, juce::Button::buttonOver,
      [] (auto, auto a, auto) { return faceWithAlpha (a, 0x1A); }, [] (auto, auto a, auto) { return a; } },
    { "hovered and off", false, false, juce::Button::buttonOver,
      [] (auto p, auto, auto) { return p.contrasting (0.06f); }, [] (auto, auto, auto t) { return faceWithAlpha (t, 0x1F); } },
    { "idle and on", false, true, juce::Button::buttonNormal,
      [] (auto, auto a, auto) { return faceWithAlpha (a, 0x0F); }, [] (auto, auto a, auto) { return a; } },
    { "idle and off", false, false, juce::Button::buttonNormal,
      [] (auto p, auto, auto) { return p; }, [] (auto, auto, auto t) { return faceWithAlpha (t, 0x14); } },
};

// Tests alpha alone, so it means "nothing was painted" only for a snapshot that started out
// transparent.
bool controlsImageIsBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}

// Forces the toggle and mouse state directly, without notifying listeners, then renders. The look
// and feel is attached only for the duration of the call, so a button can be passed in again with
// another state.
juce::Image snapshotFace (juce::Button& button, KavrelLookAndFeel& lookAndFeel, bool on, juce::Button::ButtonState state)
{
    button.setLookAndFeel (&lookAndFeel);
    button.setToggleState (on, juce::dontSendNotification);
    button.setState (state);
    auto image = looktest::snapshot (button, controlsScale);
    button.setLookAndFeel (nullptr);
    return image;
}
} // namespace

class KavrelLookAndFeelControls : public ::testing::TestWithParam<KavrelThemeId>
{
protected:
    // Runs before the test body, so colour() already returns the values of the theme under test.
    void SetUp() override { lookAndFeel.applyTheme (GetParam()); }

    juce::Colour colour (int colourId) { return lookAndFeel.findColour (colourId); }

    KavrelLookAndFeel lookAndFeel;
};


TEST_P (KavrelLookAndFeelControls, ButtonFacesFollowTheStateTable)
{
    const auto background = colour (juce::ResizableWindow::backgroundColourId);
    const auto panel = colour (juce::TextButton::buttonColourId);
    const auto accent = colour (juce::TextButton::buttonOnColourId);
    const auto text = colour (juce::TextButton::textColourOffId);

    for (const auto& faceCase : faceCases)
    {
        SCOPED_TRACE (faceCase.name);
        CustomButton button ("Face", faceCase.momentary);
        // Without this the name would be drawn as the button's text and could cover the sample at
        // the centre.
        button.setButtonText ({});
        button.setSize (40, 24);

        const auto image = snapshotFace (button, lookAndFeel, faceCase.on, faceCase.state);
        // The "on" fills are translucent, so the expected face is the fill blended over the window
        // background; an opaque panel fill simply replaces it.
        const auto face = background.overlaidWith (faceCase.fill (panel, accent, text));

        // Three samples along the middle row tell the layers apart: the centre is pure face, x =
        // 1.8 lies on the left outline, and x = 0.5 is still outside the button's face.
        EXPECT_TRUE (coloursNear (pixelAt (image, 20.0f, 12.0f, controlsScale), face));
        EXPECT_TRUE (coloursNear (pixelAt (image, 1.8f, 12.0f, controlsScale),
                                  face.overlaidWith (faceCase.outline (panel, accent, text))));
        EXPECT_TRUE (coloursNear (pixelAt (image, 0.5f, 12.0f, controlsScale), background));
    }
}

TEST_P (KavrelLookAndFeelControls, PlainToggleButtonIsAToggleWithLargeCorners)
{
    const auto background = colour (juce::ResizableWindow::backgroundColourId);
    const auto accent = colour (juce::TextButton::buttonOnColourId);

    juce::TextButton plain;
    plain.setClickingTogglesState (true);
    plain.setSize (40, 24);
    const auto image = snapshotFace (plain, lookAndFeel, true, juce::Button::buttonNormal);

    // The same colour as the "idle and on" row, now for a stock TextButton that is a toggle only
    // through setClickingTogglesState.
    EXPECT_TRUE (coloursNear (pixelAt (image, 20.0f, 12.0f, controlsScale), background.overlaidWith (faceWithAlpha (accent, 0x0F))));
    // (3.25, 3.25) lies outside a face with corner 7, inside one with corner 5.
    EXPECT_TRUE (coloursNear (pixelAt (image, 3.25f, 3.25f, controlsScale), background));

    CustomButton small ("Small", false, true);
    small.setButtonText ({});
    small.setSize (40, 24);
    const auto smallImage = snapshotFace (small, lookAndFeel, true, juce::Button::buttonNormal);
    // The tolerance is 0 because the wash is so faint: in the dark theme it moves red by only (212
    // - 8) * 15 / 255 = 12 levels, which a wide tolerance could swallow.
    EXPECT_FALSE (coloursNear (pixelAt (smallImage, 3.25f, 3.25f, controlsScale), background, 0));
}

TEST_P (KavrelLookAndFeelControls, ButtonThreePixelsWideHasNoFace)
{
    CustomButton narrow ("Narrow", false);
    narrow.setButtonText ({});
    narrow.setSize (3, 20);
    // Toggled on, so a face would tint these samples by around 12 levels, well above the tolerance
    // of 1 used below.
    const auto image = snapshotFace (narrow, lookAndFeel, true, juce::Button::buttonNormal);
    const auto background = colour (juce::ResizableWindow::backgroundColourId);

    // Only the degenerate outline at x = 1.75 remains; there is no face on either side of it.
    for (const auto x : { 0.5f, 1.2f, 2.3f, 2.8f })
        EXPECT_TRUE (coloursNear (pixelAt (image, x, 10.0f, controlsScale), background, 1)) << "x " << x;
}

TEST_P (KavrelLookAndFeelControls, ProgressBarShowsBackgroundFillOrStripes)
{
    const auto background = colour (juce::ProgressBar::backgroundColourId);
    const auto foreground = colour (juce::ProgressBar::foregroundColourId);
    double progress = 0.0;
    juce::ProgressBar bar (progress);
    bar.setLookAndFeel (&lookAndFeel);
    bar.setSize (200, 20);

    double shown = 0.0;
    // Calls drawProgressBar directly, so the value drawn is exactly the one in shown and not one
    // the bar animates towards. The lambda captures shown by reference: set it first, then take a
    // new snapshot. The bar is never rendered itself.
    looktest::PaintProbe probe ([&] (juce::Graphics& g, looktest::PaintProbe& self) {
        lookAndFeel.drawProgressBar (g, bar, self.getWidth(), self.getHeight(), shown, {});
    });
    probe.setSize (200, 20);

    shown = 0.0;
    auto image = looktest::snapshot (probe);
    EXPECT_TRUE (coloursNear (pixelAt (image, 10, 10), background));
    EXPECT_TRUE (coloursNear (pixelAt (image, 190, 10), background));

    shown = 1.0;
    image = looktest::snapshot (probe);
    EXPECT_TRUE (coloursNear (pixelAt (image, 10, 10), foreground));
    EXPECT_TRUE (coloursNear (pixelAt (image, 190, 10), foreground));

    shown = 0.5;
    image = looktest::snapshot (probe);
    EXPECT_TRUE (coloursNear (pixelAt (image, 50, 10), foreground));
    EXPECT_TRUE (coloursNear (pixelAt (image, 150, 10), background));

    // Values outside 0 to 1 mean "progress unknown" and must give stripes rather than a clamped
    // empty or full bar.
    for (const auto outside : { -1.0, 1.5 })
    {
        SCOPED_TRACE (outside);
        shown = outside;
        image = looktest::snapshot (probe);
        const auto stripe = background.overlaidWith (foreground.withMultipliedAlpha (0.85f));
        // Counting along one row makes the result independent of where the stripes start. Blended
        // stripe edges match neither colour, which is why each count only has to pass 40 of the
        // 200 pixels.
        int stripePixels = 0, backgroundPixels = 0;

        for (int x = 0; x < 200; ++x)
        {
            const auto pixel = image.getPixelAt (x, 10);
            stripePixels += coloursNear (pixel, stripe, 4) ? 1 : 0;
            backgroundPixels += coloursNear (pixel, background) ? 1 : 0;
        }

        EXPECT_GT (stripePixels, 40);
        EXPECT_GT (backgroundPixels, 40);
    }

    bar.setLookAndFeel (nullptr);
}

TEST_P (KavrelLookAndFeelControls, HorizontalSliderTrackAndThumb)
{
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lookAndFeel);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5, juce::dontSendNotification);
    slider.setSize (200, 20);

    const auto image = looktest::snapshot (slider, 4.0f);
    // Depends on the slider's bounds and range, so it has to be read after both are set.
    const auto thumbX = (float) slider.getPositionOfValue (0.5);
    const auto trackY = 20.0f * 0.5f - 0.5f;

    EXPECT_TRUE (coloursNear (pixelAt (image, thumbX - 40.0f, trackY, 4.0f), colour (juce::Slider::trackColourId)));
    EXPECT_TRUE (coloursNear (pixelAt (image, thumbX + 40.0f, trackY, 4.0f), colour (juce::Slider::backgroundColourId)));
    EXPECT_TRUE (coloursNear (pixelAt (image, thumbX, 10.0f, 4.0f), colour (juce::Slider::thumbColourId)));
    // The thumb reaches 3.5 from its centre, so a sample 5 above the middle must still be
    // transparent.
    EXPECT_EQ (pixelAt (image, thumbX, 5.0f, 4.0f).getAlpha(), 0) << "the thumb is 7 pixels across";

    slider.setLookAndFeel (nullptr);
}

TEST_P (KavrelLookAndFeelControls, VerticalBarSliderTrackAndThumb)
{
    juce::Slider slider (juce::Slider::LinearBarVertical, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lookAndFeel);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5, juce::dontSendNotification);
    slider.setSize (20, 200);

    const auto image = looktest::snapshot (slider, 4.0f);
    const auto thumbY = (float) slider.getPositionOfValue (0.5);
    const auto trackX = 20.0f * 0.5f - 0.5f;

    // Values grow upwards while y grows downwards, so the empty part of the track lies above the
    // thumb and the filled part below it.
    EXPECT_TRUE (coloursNear (pixelAt (image, trackX, thumbY - 40.0f, 4.0f), colour (juce::Slider::backgroundColourId)));
    EXPECT_TRUE (coloursNear (pixelAt (image, trackX, thumbY + 40.0f, 4.0f), colour (juce::Slider::trackColourId)));
    EXPECT_TRUE (coloursNear (pixelAt (image, 10.0f, thumbY, 4.0f), colour (juce::Slider::thumbColourId)));

    slider.setLookAndFeel (nullptr);
}

TEST_P (KavrelLookAndFeelControls, SliderAtMinimumAndOtherStyles)
{
    juce::Slider slider;
    slider.setLookAndFeel (&lookAndFeel);
    // Draws into the area x = 10 to 110 of a 120 wide probe, with the style passed as an argument;
    // the slider's own style is not changed.
    const auto drawn = [&] (juce::Slider::SliderStyle style, float position) {
        looktest::PaintProbe probe ([&] (juce::Graphics& g, looktest::PaintProbe&) {
            lookAndFeel.drawLinearSlider (g, 10, 0, 100, 20, position, 10.0f, 110.0f, style, slider);
        });
        probe.setSize (120, 20);
        return looktest::snapshot (probe, 4.0f);
    };

    // The position equals the minimum, so the filled part has no length and the middle of the
    // track shows the background colour. Nothing may spill to x = 5, left of the area.
    const auto atMinimum = drawn (juce::Slider::LinearHorizontal, 10.0f);
    EXPECT_TRUE (coloursNear (pixelAt (atMinimum, 60.0f, 9.5f, 4.0f), colour (juce::Slider::backgroundColourId)));
    EXPECT_EQ (pixelAt (atMinimum, 5.0f, 9.5f, 4.0f).getAlpha(), 0);

    // These styles must paint nothing at all, even with the position in the middle of the range.
    for (const auto style : { juce::Slider::Rotary, juce::Slider::TwoValueHorizontal, juce::Slider::LinearVertical })
    {
        EXPECT_TRUE (controlsImageIsBlank (drawn (style, 60.0f))) << "style " << (int) style;
    }

    EXPECT_EQ (lookAndFeel.getSliderThumbRadius (slider), 4);
    EXPECT_EQ (lookAndFeel.getSliderPopupPlacement (slider), 2);
    slider.setLookAndFeel (nullptr);
}

TEST_P (KavrelLookAndFeelControls, MenuItemsShowTheirShortcutsAndHeadersLeaveAnEmptyRow)
{
    juce::PopupMenu::Item item ("Save");
    item.shortcutKeyDescription = "Ctrl+S";
    const juce::PopupMenu::Options options;

    const auto paintWith = [&] (std::function<void (juce::Graphics&, juce::Rectangle<int>)> painter) {
        looktest::PaintProbe probe ([&] (juce::Graphics& g, looktest::PaintProbe& self) { painter (g, self.getLocalBounds()); });
        probe.setSize (200, 24);
        return looktest::snapshot (probe);
    };

    for (const auto highlighted : { false, true })
    {
        const auto ours = paintWith ([&] (juce::Graphics& g, juce::Rectangle<int> area) {
            lookAndFeel.drawPopupMenuItemWithOptions (g, area, highlighted, item, options);
        });
        const auto withoutShortcut = paintWith ([&] (juce::Graphics& g, juce::Rectangle<int> area) {
            // The qualified name calls the base class's version on the same object, bypassing any
            // override while still using the theme's colours. That gives reference images with and
            // without the shortcut.
            lookAndFeel.juce::LookAndFeel_V2::drawPopupMenuItem (g, area, false, true, highlighted, false, false, "Save",
                                                                 {}, nullptr, nullptr);
        });
        const auto withShortcut = paintWith ([&] (juce::Graphics& g, juce::Rectangle<int> area) {
            lookAndFeel.juce::LookAndFeel_V2::drawPopupMenuItem (g, area, false, true, highlighted, false, false, "Save",
                                                                 "Ctrl+S", nullptr, nullptr);
        });

        // Both counts are needed: equality with the shortcut image alone would also hold if the
        // base class drew no shortcut in either one.
        int differsFromPlain = 0, differsFromShortcut = 0;

        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 200; ++x)
            {
                differsFromPlain += ours.getPixelAt (x, y) != withoutShortcut.getPixelAt (x, y) ? 1 : 0;
                differsFromShortcut += ours.getPixelAt (x, y) != withShortcut.getPixelAt (x, y) ? 1 : 0;
            }

        EXPECT_GT (differsFromPlain, 0);
        EXPECT_EQ (differsFromShortcut, 0);

        // The highlight has alpha 0x26 (38), and premultiplied pixels keep only 38 steps per
        // channel at that alpha, about 6.7 levels apart. Reading the colour back is therefore
        // inexact, hence the tolerance of 6.
        if (highlighted)
            EXPECT_TRUE (coloursNear (ours.getPixelAt (2, 12), colour (juce::PopupMenu::highlightedBackgroundColourId), 6));
    }

    // Header and scroll arrow go into one image, so a single blank check covers both.
    const auto header = paintWith ([&] (juce::Graphics& g, juce::Rectangle<int> area) {
        lookAndFeel.drawPopupMenuSectionHeaderWithOptions (g, area, "Quantize Strength", options);
        lookAndFeel.drawPopupMenuUpDownArrowWithOptions (g, area.getWidth(), area.getHeight(), true, options);
    });

    EXPECT_TRUE (controlsImageIsBlank (header));

    int width = 80, height = 16;
    // Width and height go in as proposals and come back as results; a short name that fits in 80 x
    // 16 must leave them alone.
    lookAndFeel.getIdealPopupMenuItemSizeWithOptions ("Save", false, 16, width, height, options);
    EXPECT_EQ (width, 80);
    EXPECT_EQ (height, 16);

    // The framework measures an item with its key as one text: the key must fit beside the name.
    const auto idealWidthOf = [&] (const juce::String& text) {
        int proposedWidth = 80, proposedHeight = 16;
        lookAndFeel.getIdealPopupMenuItemSizeWithOptions (text, false, 16, proposedWidth, proposedHeight, options);
        EXPECT_EQ (proposedHeight, 16) << text;
        return proposedWidth;
    };
    // Each call starts from a fresh 80 x 16 proposal, so the two widths can be compared; the key
    // has to add more than 40 pixels.
    const auto nameOnly = idealWidthOf ("Save Project As..."), withKey = idealWidthOf ("Save Project As...   ctrl + shift + S");
    EXPECT_GT (nameOnly, 80);
    EXPECT_GT (withKey, nameOnly + 40);
    width = 80;
    lookAndFeel.getIdealPopupMenuItemSizeWithOptions ({}, true, 16, width, height, options);
    EXPECT_EQ (width, 80) << "a separator keeps the proposal";
    EXPECT_EQ (lookAndFeel.getPopupMenuBorderSizeWithOptions (options), 0);
    EXPECT_EQ (lookAndFeel.getPopupMenuColumnSeparatorWidthWithOptions (options), 0);
}

// The lambda names the two runs Dark and Light; such names must be unique and free of spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P (BothThemes, KavrelLookAndFeelControls,
                          ::testing::Values (KavrelThemeId::dark, KavrelThemeId::light),
                          [] (const auto& info) { return info.param == KavrelThemeId::light ? "Light" : "Dark"; });
