/*
 * Checks how CustomButton reacts to clicks, with and without the static MIDI learn hook, and how
 * it draws its icon and the learn overlay. The drawing tests render the button and compare single
 * pixels with colours blended from the theme, so their coordinates depend on the button sizes set
 * here. The learn tests share the button's static hook and highlight, which their fixture clears
 * after each test; the icon tests leave those statics alone.
 */
#include "look/CustomButton.h"
#include "look/KavrelLookAndFeel.h"
#include "look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using looktest::coloursNear;

// The rest stays transparent, so which half shows up in a snapshot tells which of two icons was
// drawn. White also differs from the tint, so an icon drawn in its own colours would not pass as a
// mask.
juce::Image opaqueHalf (bool leftHalf)
{
    juce::Image image (juce::Image::ARGB, 8, 8, true);
    image.clear (leftHalf ? juce::Rectangle<int> (0, 0, 4, 8) : juce::Rectangle<int> (4, 0, 4, 8), juce::Colours::white);
    return image;
}

// A 100 x 100 button whose icon area is the 40 x 40 square at (30, 30). The look and feel is
// declared first so that it outlives the button.
struct IconButtonFixture
{
    explicit IconButtonFixture (bool momentary, KavrelThemeId theme = KavrelThemeId::dark)
        : button ("Icon", momentary)
    {
        lookAndFeel.applyTheme (theme);
        button.setLookAndFeel (&lookAndFeel);
        button.setSize (100, 100);
        button.useIcon = true;
        button.icon = opaqueHalf (true);
    }

    // Detaches the look and feel while both still exist; JUCE expects no component to refer to one
    // that is being destroyed.
    ~IconButtonFixture() { button.setLookAndFeel (nullptr); }

    // Renders the button anew on each call, so the colour shows its state at that moment.
    juce::Colour pixel (float x, float y) { return looktest::snapshot (button).getPixelAt ((int) x, (int) y); }

    KavrelLookAndFeel lookAndFeel;
    CustomButton button;
};
} // namespace

// Installs a hook that counts its calls, and clears the statics afterwards.
class CustomButtonLearn : public ::testing::Test
{
protected:
    // The statics outlive the test, and the hook captures this fixture: left in place, it would be
    // called with a dangling pointer by a click in a later test.
    void TearDown() override
    {
        CustomButton::midiLearnClickHandler = nullptr;
        CustomButton::midiLearnHighlightedButton = nullptr;
    }

    void installHook()
    {
        CustomButton::midiLearnClickHandler = [this] (CustomButton* clicked) {
            hookCalls.push_back (clicked);
            return true;
        };
    }

    std::vector<CustomButton*> hookCalls;
};


// The second argument makes the button momentary and the third gives it small corners. A momentary
// button toggles on a click as well; only the drawing of its icon differs, as the icon tests
// check.
TEST_F (CustomButtonLearn, ConstructionMakesAnOffTogglingButton)
{
    CustomButton action ("Stop", true);
    CustomButton small ("Clear", false, true);

    EXPECT_EQ (action.getButtonText(), "Stop");
    EXPECT_EQ (action.getName(), "Stop");
    EXPECT_FALSE (action.getToggleState());
    EXPECT_TRUE (action.getClickingTogglesState());
    EXPECT_TRUE (action.momentary);
    EXPECT_FALSE (action.smallCorners);
    EXPECT_TRUE (small.smallCorners);
    EXPECT_FALSE (small.useIcon || small.useOffIcon || small.excludedFromMidiLearn);
}

TEST_F (CustomButtonLearn, ClickWithoutHookTogglesAndClicks)
{
    CustomButton button ("Record", false);
    button.setSize (40, 20);
    const looktest::OnDesktop shown (button);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    looktest::clickWithMouse (button);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (clicks, 1);
}

TEST_F (CustomButtonLearn, ClickWhileLearningGoesOnlyToTheHook)
{
    installHook();
    CustomButton button ("Record", false);
    button.setSize (40, 20);
    const looktest::OnDesktop shown (button);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    looktest::clickWithMouse (button);

    ASSERT_EQ (hookCalls.size(), 1u);
    EXPECT_EQ (hookCalls[0], &button);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (clicks, 0);
    // The press must not leave the button held down, although its normal click handling was passed
    // over.
    EXPECT_FALSE (button.isDown());
}

TEST_F (CustomButtonLearn, ExcludedButtonWorksNormallyWhileLearning)
{
    installHook();
    CustomButton learnButton ("MIDI Learn", false);
    // Lets the button that switches learning keep working while the hook is installed.
    learnButton.excludedFromMidiLearn = true;
    learnButton.setSize (60, 20);
    const looktest::OnDesktop shown (learnButton);
    int clicks = 0;
    learnButton.onClick = [&] { ++clicks; };

    looktest::clickWithMouse (learnButton);

    EXPECT_TRUE (hookCalls.empty());
    EXPECT_TRUE (learnButton.getToggleState());
    EXPECT_EQ (clicks, 1);
}

TEST (CustomButtonIcon, IconAreaIsInsetByThreeTenths)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> area;
    };

    // Each side is inset by three tenths of its length, rounded down: 25 gives 7.5, so 7, and
    // leaves 25 - 14 = 11; 33 gives 9 and leaves 15. A length of 3 gives 0.9, so 0, and the icon
    // keeps the full size.
    const std::vector<Case> cases { { 10, 10, { 3, 3, 4, 4 } },   { 25, 25, { 7, 7, 11, 11 } }, { 33, 17, { 9, 5, 15, 7 } },
                                    { 3, 2, { 0, 0, 3, 2 } },      { 0, 0, { 0, 0, 0, 0 } },     { 100, 40, { 30, 12, 40, 16 } } };

    for (const auto& c : cases)
    {
        CustomButton button ("Icon", false);
        button.setSize (c.width, c.height);
        EXPECT_EQ (button.getIconArea(), c.area) << c.width << " x " << c.height;
    }
}

TEST (CustomButtonIcon, TintFollowsPressHoverAndOnState)
{
    KavrelLookAndFeel lookAndFeel;
    lookAndFeel.applyTheme (KavrelThemeId::dark);
    const auto accent = lookAndFeel.findColour (juce::TextButton::buttonOnColourId);
    const auto text = lookAndFeel.findColour (juce::TextButton::textColourOffId);
    // Brightening divides each channel's distance to 255 by 1.3 and drops the fraction: a channel
    // of 125 is 130 away, which becomes 100, so the result is 155. Alpha is kept.
    const auto brightened = juce::Colour ((juce::uint8) (255 - (255 - text.getRed()) / 1.3),
                                          (juce::uint8) (255 - (255 - text.getGreen()) / 1.3),
                                          (juce::uint8) (255 - (255 - text.getBlue()) / 1.3), text.getAlpha());

    struct Case
    {
        bool momentary, on, hovered, pressed;
        juce::Colour tint;
    };

    // The order of precedence: a press gives the accent in every case; the on state gives it only
    // to a button that isn't momentary, and then hovering changes nothing; otherwise hovering
    // brightens the text colour, and at rest it is drawn at alpha 0xB2, about 70 percent.
    const std::vector<Case> cases {
        { false, false, false, false, text.withAlpha ((juce::uint8) 0xB2) },
        { false, false, true, false, brightened },
        { false, false, false, true, accent },
        { false, true, false, false, accent },
        { false, true, true, false, accent },
        { true, true, false, false, text.withAlpha ((juce::uint8) 0xB2) },
        { true, true, true, false, brightened },
        { true, true, false, true, accent },
    };

    for (const auto& c : cases)
    {
        CustomButton button ("Icon", c.momentary);
        button.setLookAndFeel (&lookAndFeel);
        button.setToggleState (c.on, juce::dontSendNotification);
        EXPECT_EQ (button.getIconTint (c.hovered, c.pressed).getARGB(), c.tint.getARGB())
            << "momentary " << c.momentary << " on " << c.on << " hovered " << c.hovered << " pressed " << c.pressed;
        button.setLookAndFeel (nullptr);
    }
}

TEST (CustomButtonIcon, IconIsDrawnAsATintedMaskCentredInItsArea)
{
    IconButtonFixture fixture (false);
    const auto background = fixture.lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId);
    const auto panel = fixture.lookAndFeel.findColour (juce::TextButton::buttonColourId);
    // The expected face is the panel colour blended over the window background, so it holds for a
    // translucent panel colour too.
    const auto face = background.overlaidWith (panel);
    const auto tint = fixture.button.getIconTint (false, false);

    // The 8 x 8 icon fills the 40 x 40 area at (30, 30); its left half is opaque.
    EXPECT_TRUE (coloursNear (fixture.pixel (40, 50), face.overlaidWith (tint)));
    // The icon is scaled by 5, so its opaque half covers x from 30 to 50. x = 60 lies in the
    // transparent half and x = 25 outside the area: both show the bare face.
    EXPECT_TRUE (coloursNear (fixture.pixel (60, 50), face));
    EXPECT_TRUE (coloursNear (fixture.pixel (25, 50), face));

    fixture.button.setToggleState (true, juce::dontSendNotification);
    // A button that is on has the accent at alpha 0x0F, about 6 percent, over the background as
    // its face, in place of the panel colour.
    const auto onFace = background.overlaidWith (fixture.lookAndFeel.findColour (juce::TextButton::buttonOnColourId)
                                                     .withAlpha ((juce::uint8) 0x0F));
    EXPECT_TRUE (coloursNear (fixture.pixel (40, 50),
                              onFace.overlaidWith (fixture.lookAndFeel.findColour (juce::TextButton::buttonOnColourId))));
}

TEST (CustomButtonIcon, OffIconReplacesTheIconWhileTheButtonShowsOff)
{
    for (const auto momentary : { false, true })
    {
        SCOPED_TRACE (momentary ? "momentary" : "toggle");
        IconButtonFixture fixture (momentary);
        fixture.button.offIcon = opaqueHalf (false);
        fixture.button.useOffIcon = true;
        // y = 15 lies above the icon area, which starts at 30, so this is the face without an
        // icon. It is sampled again after the toggle, because the face changes with the on state.
        const auto face = fixture.pixel (50, 15);

        EXPECT_TRUE (coloursNear (fixture.pixel (40, 50), face)) << "off: the left half stays empty";
        EXPECT_FALSE (coloursNear (fixture.pixel (60, 50), face)) << "off: the off icon's right half shows";

        fixture.button.setToggleState (true, juce::dontSendNotification);
        const auto onFace = fixture.pixel (50, 15);
        const auto leftShows = ! coloursNear (fixture.pixel (40, 50), onFace);
        const auto rightShows = ! coloursNear (fixture.pixel (60, 50), onFace);
        // The toggle button now shows its main icon, the left half. The momentary one still draws
        // the off icon, the right half, although its toggle state is on.
        EXPECT_EQ (leftShows, ! momentary);
        EXPECT_EQ (rightShows, momentary);
    }
}

TEST (CustomButtonIcon, IconWithoutPixelsDrawsNothing)
{
    IconButtonFixture fixture (false);
    // Sampled outside the icon area; with no valid image, the spot where the icon was must look
    // the same.
    const auto withoutIcon = fixture.pixel (50, 15);
    fixture.button.icon = juce::Image();
    EXPECT_TRUE (coloursNear (fixture.pixel (40, 50), withoutIcon));
}

TEST_F (CustomButtonLearn, LearnOverlayDimsEveryButtonAndMarksThePickedOne)
{
    for (const auto theme : { KavrelThemeId::dark, KavrelThemeId::light })
    {
        KavrelLookAndFeel lookAndFeel;
        lookAndFeel.applyTheme (theme);
        CustomButton picked ("Play", false), other ("Stop", true), excluded ("MIDI Learn", false);
        excluded.excludedFromMidiLearn = true;

        for (auto* button : { &picked, &other, &excluded })
        {
            // Without text the centre pixel is the plain face and not part of a letter.
            button->setButtonText ({});
            button->setLookAndFeel (&lookAndFeel);
            button->setSize (60, 30);
        }

        // At scale 4 the 60 x 30 button renders as 240 x 120 pixels, so (120, 60) is its centre
        // and (120, 6) lies 1.5 units below the top edge, within the outline of a picked button.
        const auto centreOf = [] (CustomButton& b) { return looktest::snapshot (b, 4.0f).getPixelAt (120, 60); };
        const auto edgeOf = [] (CustomButton& b) { return looktest::snapshot (b, 4.0f).getPixelAt (120, 6); };
        // Taken before the hook is installed, since the overlay appears as soon as there is one.
        const auto plainFace = centreOf (picked);
        const auto learn = lookAndFeel.findColour (juce::TextButton::buttonOnColourId);

        installHook();
        const auto dim = plainFace.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 0x26));
        EXPECT_TRUE (coloursNear (centreOf (picked), dim));
        EXPECT_TRUE (coloursNear (centreOf (other), dim));
        // Exclusion concerns clicks only: the excluded button is dimmed like the others.
        EXPECT_TRUE (coloursNear (centreOf (excluded), dim));

        CustomButton::midiLearnHighlightedButton = &picked;
        // The picked button gets the accent at about 25 percent over its plain face, in place of
        // the dimming and not on top of it.
        EXPECT_TRUE (coloursNear (centreOf (picked), plainFace.overlaidWith (learn.withAlpha ((juce::uint8) 0x40))));
        EXPECT_TRUE (coloursNear (centreOf (other), dim));
        // The strong outline: 2 pixels wide around (1, 1, w - 2, h - 2).
        const auto strongEdge = edgeOf (picked);
        // Blending the accent at 80 percent over the sampled edge moves it by 0.8 of its distance
        // to the accent, so the two are close only if the edge was already near the accent. The
        // tolerance of 40 allows for what shows through the outline.
        EXPECT_TRUE (coloursNear (strongEdge, strongEdge.overlaidWith (learn.withAlpha ((juce::uint8) 0xCC)), 40));

        // Cleared inside the loop as well, or the second theme would take its plain face with the
        // overlay on it.
        CustomButton::midiLearnClickHandler = nullptr;
        CustomButton::midiLearnHighlightedButton = nullptr;
        EXPECT_TRUE (coloursNear (centreOf (picked), plainFace));

        for (auto* button : { &picked, &other, &excluded })
            button->setLookAndFeel (nullptr);
    }
}

TEST (CustomButtonIcon, MomentaryIconLightsOnlyWhileTheMouseHoldsIt)
{
    IconButtonFixture fixture (true);
    const looktest::OnDesktop shown (fixture.button);
    const auto accent = fixture.lookAndFeel.findColour (juce::TextButton::buttonOnColourId);
    const auto offTint = fixture.button.getIconTint (false, false);
    const auto iconPixel = [&] { return fixture.pixel (40, 50); };
    const auto facePixel = [&] { return fixture.pixel (60, 50); };

    const auto centre = fixture.button.getLocalBounds().getCentre().toFloat();
    // The handlers are called directly, so the test can look at the button between press and
    // release.
    fixture.button.mouseDown (looktest::mouseEventFor (fixture.button, centre));
    ASSERT_TRUE (fixture.button.isDown());
    EXPECT_TRUE (coloursNear (iconPixel(), facePixel().overlaidWith (accent)));

    fixture.button.mouseUp (looktest::mouseEventFor (fixture.button, centre, juce::ModifierKeys()));
    ASSERT_TRUE (fixture.button.getToggleState()) << "a momentary button still toggles";
    // After the release the button may still count as hovered, which would brighten the tint; the
    // normal state makes the resting tint the one to expect.
    fixture.button.setState (juce::Button::buttonNormal);
    EXPECT_TRUE (coloursNear (iconPixel(), facePixel().overlaidWith (offTint))) << "but its icon shows off";
}
