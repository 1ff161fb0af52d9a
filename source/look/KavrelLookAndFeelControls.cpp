/*
 * Paints buttons, progress bars, popup menus and linear sliders, and fits the text of buttons,
 * combo boxes and slider value boxes. The overrides are called by JUCE components as they paint or
 * lay themselves out. A button's toggle and mouse state pass through one helper that picks a fill
 * and an outline, which are then laid over a plain background. Menu backgrounds, items and menu
 * bar entries are handed on to the older V2 and V3 classes. No drawing state is kept between
 * calls, so the progress stripes take their position from the clock.
 */
#include "look/CustomButton.h"
#include "look/KavrelLookAndFeel.h"

namespace
{
struct KavrelButtonFace
{
    juce::Colour fill;
    juce::Colour outline;
};

struct KavrelButtonPalette
{
    juce::Colour panel;
    juce::Colour accent;
    juce::Colour text;
};

// Pressed is tested before hovered because a held button is normally hovered as well. Alpha values
// are out of 255, so 0x80 is about half and 0x14 about 8 percent.
KavrelButtonFace kavrelButtonFace (const KavrelButtonPalette& p, bool momentary, bool on, bool hovered, bool pressed)
{
    using juce::uint8;

    // A momentary button keeps the panel look even while its toggle state is on, so it never gets
    // the accent fill.
    if (momentary || ! on)
    {
        if (pressed)
            return { p.panel.contrasting (0.08f), p.accent.withAlpha ((uint8) 0x80) };
        if (hovered)
            return { p.panel.contrasting (0.06f), p.text.withAlpha ((uint8) 0x1F) };
        return { p.panel, p.text.withAlpha ((uint8) 0x14) };
    }

    // From here the button is switched on, and its fill is a thin wash of the accent that lets the
    // background show through.
    if (pressed)
        return { p.accent.withAlpha ((uint8) 0x1F), p.accent.withAlpha ((uint8) 0xB2) };
    if (hovered)
        return { p.accent.withAlpha ((uint8) 0x1A), p.accent };
    return { p.accent.withAlpha ((uint8) 0x0F), p.accent };
}

// Stops at the first item that is not a separator. Nested menus are not searched, but the entry
// that opens one counts itself.
bool kavrelHoldsNonSeparator (const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            return true;

    return false;
}

// The moving stripes of a progress bar with no known progress.
juce::Path kavrelProgressStripes (int width, int height)
{
    juce::Path stripes;
    const auto pitch = 2.0f * (float) height;

    // Leaves before the remainder below would divide by zero and the loop would step by nothing.
    if (pitch <= 0.0f)
        return stripes;

    // The pattern moves one pixel every 15 ms. At a height of 20 the phase runs from 0 to 39 and
    // restarts after 600 ms, just where the pattern repeats, so no jump shows.
    const auto phase = (float) (juce::Time::getMillisecondCounter() / 15 % (juce::uint32) (2 * height));

    // Runs past the right edge because a stripe's lower end lies further left than its top and
    // would otherwise leave the bottom corner bare.
    for (auto x = -phase; x < (float) width + pitch; x += pitch)
    {
        stripes.startNewSubPath (x, 0.0f);
        stripes.lineTo (x + pitch / 2.0f, 0.0f);
        stripes.lineTo (x, (float) height);
        stripes.lineTo (x - pitch / 2.0f, (float) height);
        stripes.closeSubPath();
    }

    return stripes;
}
} // namespace

// Ignores the colour passed in and asks this look and feel instead, so a colour set on a single
// button has no effect here.
void KavrelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool hovered, bool pressed)
{
    const auto* custom = dynamic_cast<const CustomButton*> (&button);
    const auto momentary = custom != nullptr && custom->momentary;
    const auto corner = custom != nullptr && custom->smallCorners ? 5.0f : 7.0f;
    const auto width = (float) button.getWidth();
    const auto height = (float) button.getHeight();

    // Painted first because the rounded face leaves the corners open and the fills of a switched
    // on button are translucent.
    g.setColour (findColour (juce::ResizableWindow::backgroundColourId));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, width, height));

    const KavrelButtonPalette palette { findColour (juce::TextButton::buttonColourId),
                                        findColour (juce::TextButton::buttonOnColourId),
                                        findColour (juce::TextButton::textColourOffId) };
    const auto face = kavrelButtonFace (palette, momentary, button.getToggleState(), hovered, pressed);

    const auto faceWidth = juce::jmax (0.0f, width - 3.0f);
    const auto faceHeight = juce::jmax (0.0f, height - 3.0f);
    g.setColour (face.fill);
    g.fillRoundedRectangle ({ 1.5f, 1.5f, faceWidth, faceHeight }, corner);
    g.setColour (face.outline);
    // The half pixel line is centred on its path, so 0.25 more inset puts its outer edge on the
    // fill's edge. At a width of 100 the fill spans 1.5 to 98.5 and the path 1.75 to 98.25.
    g.drawRoundedRectangle ({ 1.75f, 1.75f, juce::jmax (0.0f, faceWidth - 0.5f), juce::jmax (0.0f, faceHeight - 0.5f) },
                            corner, 0.5f);
}

// A progress from 0 to 1 gives a filled share. Any other value, NaN included, gives the moving
// stripes.
void KavrelLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                         double progress, const juce::String& textToShow)
{
    const auto background = bar.findColour (juce::ProgressBar::backgroundColourId);
    const auto foreground = bar.findColour (juce::ProgressBar::foregroundColourId);
    const juce::Rectangle<float> whole { 0.0f, 0.0f, (float) bar.getWidth(), (float) bar.getHeight() };
    const auto corner = (float) bar.getHeight() * 0.1f;

    g.setColour (background);
    g.fillRoundedRectangle (whole, corner);

    if (progress >= 0.0 && progress <= 1.0)
    {
        // The clip keeps the filled part inside the bar's rounded outline. The saved state removes
        // it again before the text is drawn.
        juce::Path clip;
        clip.addRoundedRectangle (whole, corner);
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (clip);
        g.setColour (foreground);
        g.fillRoundedRectangle (whole.withWidth (whole.getWidth() * (float) progress), corner);
    }
    else if (width > 0 && height > 0)
    {
        const auto stripes = kavrelProgressStripes (width, height);

        // Filling the stripes from an image of the whole rounded bar, not from a flat colour,
        // makes them end at the bar's rounded corners.
        juce::Image fill (juce::Image::ARGB, width, height, true);
        {
            juce::Graphics imageGraphics (fill);
            imageGraphics.setColour (foreground);
            imageGraphics.fillRoundedRectangle (whole, corner);
        }

        g.setTiledImageFill (fill, 0, 0, 0.85f);
        g.fillPath (stripes);
    }

    if (textToShow.isNotEmpty())
    {
        g.setColour (juce::Colour::contrasting (background, foreground));
        g.setFont ((float) height * 0.6f);
        g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, false);
    }
}

void KavrelLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                            const juce::PopupMenu::Options&)
{
    juce::LookAndFeel_V3::drawPopupMenuBackground (g, width, height);
}

void KavrelLookAndFeel::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                      bool isHighlighted, const juce::PopupMenu::Item& item,
                                                      const juce::PopupMenu::Options&)
{
    // A default colour means the item has none of its own, and null leaves the choice to the base
    // class.
    const auto* colour = item.colour != juce::Colour() ? &item.colour : nullptr;
    // An item with ID 0 gets its submenu arrow even if the submenu is empty. With another ID, the
    // submenu must hold something other than separators.
    const auto hasSubMenu = item.subMenu != nullptr && (item.itemID == 0 || kavrelHoldsNonSeparator (*item.subMenu));
    juce::LookAndFeel_V2::drawPopupMenuItem (g, area, item.isSeparator, item.isEnabled, isHighlighted, item.isTicked,
                                             hasSubMenu, item.text, item.shortcutKeyDescription, item.image.get(), colour);
}

void KavrelLookAndFeel::drawPopupMenuSectionHeaderWithOptions (juce::Graphics&, const juce::Rectangle<int>&,
                                                               const juce::String&, const juce::PopupMenu::Options&)
{
}

void KavrelLookAndFeel::drawPopupMenuUpDownArrowWithOptions (juce::Graphics&, int, int, bool,
                                                             const juce::PopupMenu::Options&)
{
}

// The framework's proposal stands, but an item is never narrower than its text with its key
// after it, which the framework measures as one text: menus show their keys.
void KavrelLookAndFeel::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                                              int standardMenuItemHeight, int& idealWidth, int&,
                                                              const juce::PopupMenu::Options&)
{
    if (isSeparator)
        return;

    // The measured height is dropped. A proposed width of 120 against a text of 150 becomes 150,
    // while 180 would stay.
    int textWidth = 0, textHeight = 0;
    juce::LookAndFeel_V2::getIdealPopupMenuItemSize (text, false, standardMenuItemHeight, textWidth, textHeight);
    idealWidth = juce::jmax (idealWidth, textWidth);
}

void KavrelLookAndFeel::drawMenuBarItem (juce::Graphics& g, int width, int height, int itemIndex,
                                         const juce::String& itemText, bool isMouseOverItem, bool isMenuOpen,
                                         bool isMouseOverBar, juce::MenuBarComponent& menuBar)
{
    juce::LookAndFeel_V2::drawMenuBarItem (g, width, height, itemIndex, itemText, isMouseOverItem, isMenuOpen,
                                           isMouseOverBar, menuBar);
}

int KavrelLookAndFeel::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&)
{
    return 0;
}

int KavrelLookAndFeel::getPopupMenuColumnSeparatorWidthWithOptions (const juce::PopupMenu::Options&)
{
    return 0;
}

void KavrelLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                          juce::Slider& slider)
{
    drawLinearSliderBackground (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
    drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void KavrelLookAndFeel::drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height,
                                                    float position, float, float, juce::Slider::SliderStyle style,
                                                    juce::Slider& slider)
{
    const auto background = slider.findColour (juce::Slider::backgroundColourId);
    const auto track = slider.findColour (juce::Slider::trackColourId);
    const auto fx = (float) x;
    const auto fy = (float) y;

    if (style == juce::Slider::LinearHorizontal)
    {
        const auto ty = fy + (float) height * 0.5f - 1.0f;
        g.setColour (track);
        g.fillRoundedRectangle ({ fx, ty, position - fx, 2.0f }, 1.0f);
        g.setColour (background);
        g.fillRoundedRectangle ({ position, ty, (fx + (float) width) - position, 2.0f }, 1.0f);
    }
    else if (style == juce::Slider::LinearBarVertical)
    {
        // Vertical positions grow downwards, so the part below the thumb stands for the value and
        // takes the track colour.
        const auto tx = fx + (float) width * 0.5f - 1.0f;
        g.setColour (background);
        g.fillRoundedRectangle ({ tx, fy, 2.0f, position - fy }, 1.0f);
        g.setColour (track);
        g.fillRoundedRectangle ({ tx, position, 2.0f, (fy + (float) height) - position }, 1.0f);
    }
}

void KavrelLookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height, float position,
                                               float, float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (width == 0 || height == 0)
        return;

    juce::Point<float> centre;

    if (style == juce::Slider::LinearHorizontal)
        centre = { position, (float) y + (float) height * 0.5f };
    else if (style == juce::Slider::LinearBarVertical)
        centre = { (float) x + (float) width * 0.5f, position };
    else
        return;

    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (centre));
}

// Half of the 7 pixel thumb is 3.5, and 4 is the next whole number.
int KavrelLookAndFeel::getSliderThumbRadius (juce::Slider&)
{
    return 4;
}

int KavrelLookAndFeel::getSliderPopupPlacement (juce::Slider&)
{
    return juce::BubbleComponent::below;
}

// Starts at 60 percent of the button's height, at most 16, and shrinks only when the text would
// not fit even after being squeezed sideways.
juce::Font KavrelLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    constexpr float smallestHeight = 9.0f;
    juce::Font font (juce::jmin (16.0f, (float) buttonHeight * 0.6f));
    const auto text = button.getButtonText();

    if (text.isEmpty() || font.getHeight() <= smallestHeight)
        return font;

    // The side margins and the squeeze the framework's button text drawing allows.
    const auto indent = juce::jmin (juce::roundToInt (font.getHeight() * 0.6f),
                                    2 + juce::jmin (button.getWidth(), buttonHeight) / 4);
    const auto room = (float) (button.getWidth() - 2 * indent);
    const auto squeezed = font.getStringWidthFloat (text) * juce::Font::getDefaultMinimumHorizontalScaleFactor();

    // Text width roughly follows font height, so the height is scaled by room over need. A font of
    // 14.4 with 64 of room and a squeezed width of 84 becomes about 11.
    if (room > 0.0f && squeezed > room)
        font.setHeight (juce::jmax (smallestHeight, font.getHeight() * room / squeezed));

    return font;
}

void KavrelLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The arrow takes a square as high as the box, up to the limit. A box 120 by 24 under a larger
    // limit leaves the label 99 wide.
    const auto arrowWidth = juce::jmin (box.getHeight(), maximumComboArrowWidth);
    label.setBounds (1, 1, juce::jmax (0, box.getWidth() + 3 - arrowWidth), juce::jmax (0, box.getHeight() - 2));
    label.setFont (getComboBoxFont (box));
}

// The slider takes ownership of the returned label, so no pointer to it is kept here.
juce::Label* KavrelLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V3::createSliderTextBox (slider);
    label->setFont (juce::Font (sliderValueFontHeight));
    return label;
}
