/*
 * Draws a face with either text or a tinted icon and decides whether a mouse press acts on the
 * button or goes to MIDI learn. The static hook and highlight pointer are shared by all instances,
 * so setting the hook reroutes presses on every button that is not excluded. The overlay appears
 * or goes only when a button repaints, and nothing here asks for that.
 */
#include "look/CustomButton.h"

std::function<bool (CustomButton*)> CustomButton::midiLearnClickHandler;
CustomButton* CustomButton::midiLearnHighlightedButton = nullptr;

CustomButton::CustomButton (const juce::String& name, bool isMomentary)
    : CustomButton (name, isMomentary, false)
{
}

CustomButton::CustomButton (const juce::String& name, bool isMomentary, bool useSmallCorners)
    : juce::TextButton (name), momentary (isMomentary), smallCorners (useSmallCorners)
{
    setToggleState (false, juce::dontSendNotification);
    // Clicks flip the toggle state of momentary buttons too; showsOn masks it for the icon.
    setClickingTogglesState (true);
}

CustomButton::~CustomButton()
{
    icon = {};
    offIcon = {};
}

void CustomButton::mouseDown (const juce::MouseEvent& event)
{
    if (clicksGoToMidiLearn())
    {
        // The press ends here whatever the handler returns, so the base button never goes down.
        midiLearnClickHandler (this);
        return;
    }

    juce::Button::mouseDown (event);
}

void CustomButton::mouseUp (const juce::MouseEvent& event)
{
    if (clicksGoToMidiLearn())
        return;

    juce::Button::mouseUp (event);
}

juce::Rectangle<int> CustomButton::getIconArea() const
{
    // Whole-number margins of 30 per cent: a width of 40 px gives 12 on each side and leaves 16
    // for the icon.
    const auto mx = (3 * getWidth()) / 10;
    const auto my = (3 * getHeight()) / 10;
    return { mx, my, juce::jmax (0, getWidth() - 2 * mx), juce::jmax (0, getHeight() - 2 * my) };
}

juce::Colour CustomButton::getIconTint (bool hovered, bool pressed) const
{
    if (pressed || showsOn())
        return findColour (juce::TextButton::buttonOnColourId);

    const auto textColour = findColour (juce::TextButton::textColourOffId);
    return hovered ? textColour.brighter (0.3f) : textColour.withAlpha ((juce::uint8) 0xB2);
}

const juce::Image& CustomButton::getVisibleIcon() const
{
    return useOffIcon && ! showsOn() ? offIcon : icon;
}

void CustomButton::paintButton (juce::Graphics& g, bool hovered, bool pressed)
{
    auto& buttonLookAndFeel = getLookAndFeel();
    const auto faceColourId = getToggleState() ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId;
    buttonLookAndFeel.drawButtonBackground (g, *this, findColour (faceColourId), hovered, pressed);

    if (useIcon)
        drawIcon (g, hovered, pressed);
    else
        buttonLookAndFeel.drawButtonText (g, *this, hovered, pressed);

    if (isMidiLearnHookSet())
        drawMidiLearnOverlay (g);
}

void CustomButton::drawIcon (juce::Graphics& g, bool hovered, bool pressed) const
{
    const auto& image = getVisibleIcon();

    // An empty image would divide by zero in the scale below.
    if (! image.isValid() || image.getWidth() <= 0 || image.getHeight() <= 0)
        return;

    const auto area = getIconArea().toFloat();
    // The smaller ratio keeps the whole icon inside: 32 x 64 in a 16 x 16 area scales by 0.25 to 8
    // x 16, then moves 4 px in from the left.
    const auto scale = juce::jmin (area.getWidth() / (float) image.getWidth(),
                                   area.getHeight() / (float) image.getHeight());
    const auto left = area.getX() + (area.getWidth() - (float) image.getWidth() * scale) / 2.0f;
    const auto top = area.getY() + (area.getHeight() - (float) image.getHeight() * scale) / 2.0f;

    g.setColour (getIconTint (hovered, pressed));
    // The final true paints the current colour through the image's alpha, so the icon's own
    // colours do not show.
    g.drawImageTransformed (image, juce::AffineTransform::scale (scale).translated (left, top), true);
}

void CustomButton::drawMidiLearnOverlay (juce::Graphics& g) const
{
    const auto learnColour = findColour (juce::TextButton::buttonOnColourId);
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // A stroke is centred on its path, so the 2 px outline needs this 1 px inset to stay inside
    // the button.
    const juce::Rectangle<float> inset { 1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f) };

    if (midiLearnHighlightedButton == this)
    {
        g.setColour (learnColour.withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle (inset, 4.0f);
        g.setColour (learnColour.withAlpha ((juce::uint8) 0xCC));
        g.drawRoundedRectangle (inset, 4.0f, 2.0f);
        return;
    }

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x26));
    g.fillRoundedRectangle ({ 0.0f, 0.0f, w, h }, 4.0f);
    g.setColour (learnColour.withAlpha ((juce::uint8) 0x59));
    g.drawRoundedRectangle (inset, 4.0f, 1.0f);
}
