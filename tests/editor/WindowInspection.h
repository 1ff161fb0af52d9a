#pragma once

#include "look/CustomButton.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

// What a performer sees of a window, read from its component tree: the controls that are shown,
// where they are, the room their texts and icons need, and the contrast of their texts.
namespace WindowInspection
{
    struct Control
    {
        juce::Component* component = nullptr;
        // Inside the window, clipped by every parent (a strip scrolled out of its viewport has none).
        juce::Rectangle<int> area;

        juce::String describe() const
        {
            juce::String text;

            if (auto* label = dynamic_cast<juce::Label*> (component))
                text = label->getText();
            else if (auto* button = dynamic_cast<juce::Button*> (component))
                text = button->getButtonText().isNotEmpty() ? button->getButtonText() : button->getTooltip();
            else if (auto* box = dynamic_cast<juce::ComboBox*> (component))
                text = box->getText();

            return juce::String (typeid (*component).name()).fromLastOccurrenceOf ("N", false, false).substring (0, 24)
                   + " '" + text.substring (0, 30).replace ("\n", " ") + "' at " + area.toString();
        }
    };

    inline bool isControl (juce::Component& component)
    {
        if (auto* label = dynamic_cast<juce::Label*> (&component))
            return label->getText().trim().isNotEmpty();

        // A viewport's faint background picture lies under what it shows, by design.
        if (dynamic_cast<juce::ImageComponent*> (&component) != nullptr
            && dynamic_cast<juce::Viewport*> (component.getParentComponent()) != nullptr)
            return false;

        return dynamic_cast<juce::Button*> (&component) != nullptr || dynamic_cast<juce::Slider*> (&component) != nullptr
               || dynamic_cast<juce::ComboBox*> (&component) != nullptr
               || dynamic_cast<juce::TextEditor*> (&component) != nullptr
               || dynamic_cast<juce::AudioVisualiserComponent*> (&component) != nullptr
               || dynamic_cast<juce::ImageComponent*> (&component) != nullptr;
    }

    inline void collect (juce::Component& window, juce::Component& parent, juce::Rectangle<int> clip,
                         std::vector<Control>& found)
    {
        for (auto* child : parent.getChildren())
        {
            if (! child->isVisible() || child->getWidth() <= 0 || child->getHeight() <= 0)
                continue;

            const auto area = clip.getIntersection (window.getLocalArea (child, child->getLocalBounds()));

            if (area.isEmpty())
                continue;

            if (isControl (*child))
                found.push_back ({ child, area });
            else
                collect (window, *child, area, found);
        }
    }

    // Every shown control under `root` (the window itself or a page over it), outermost first;
    // what a control is built of (a combo box's label, a slider's text box) is not listed apart.
    inline std::vector<Control> visibleControls (juce::Component& window, juce::Component& root)
    {
        std::vector<Control> found;
        collect (window, root, window.getLocalArea (&root, root.getLocalBounds()), found);
        return found;
    }

    // Pairs of controls whose shown areas share pixels.
    inline std::vector<std::pair<Control, Control>> overlaps (const std::vector<Control>& controls)
    {
        std::vector<std::pair<Control, Control>> pairs;

        for (size_t i = 0; i < controls.size(); ++i)
            for (size_t j = i + 1; j < controls.size(); ++j)
                if (controls[i].area.intersects (controls[j].area))
                    pairs.push_back ({ controls[i], controls[j] });

        return pairs;
    }

    // The framework squeezes a text that is too wide down to this much of its width before it
    // cuts it short with an ellipsis; a squeezed text still reads whole.
    inline float squeezeLimit (float ownLimit)
    {
        return ownLimit > 0.0f ? ownLimit : juce::Font::getDefaultMinimumHorizontalScaleFactor();
    }

    inline float widthOf (const juce::Font& font, const juce::String& text)
    {
        float widest = 0.0f;

        for (const auto& line : juce::StringArray::fromLines (text))
            widest = std::max (widest, font.getStringWidthFloat (line));

        return widest;
    }

    // Why the control cannot show its text or icon whole, or an empty string when it can.
    inline juce::String whatDoesNotFit (const Control& control)
    {
        auto& component = *control.component;
        const auto w = (float) component.getWidth();
        const auto h = (float) component.getHeight();
        auto& lookAndFeel = component.getLookAndFeel();

        if (auto* label = dynamic_cast<juce::Label*> (&component))
        {
            const auto font = label->getFont();
            const auto border = label->getBorderSize();
            const auto lines = (float) juce::StringArray::fromLines (label->getText()).size();
            const auto room = w - (float) border.getLeftAndRight();
            const auto needed = widthOf (font, label->getText()) * squeezeLimit (label->getMinimumHorizontalScale());

            if (needed > room + 0.5f)
                return "text " + juce::String (needed, 1) + " px wide in " + juce::String (room) + " px";

            // The glyphs, not the font's line gap, must fit.
            if (font.getAscent() * lines > h + 0.5f || font.getHeight() < 8.0f)
                return "text " + juce::String (font.getHeight() * lines, 1) + " px high in " + juce::String (h) + " px";

            return {};
        }

        if (auto* button = dynamic_cast<CustomButton*> (&component); button != nullptr && button->useIcon)
        {
            const auto icon = button->getIconArea();
            return std::min (icon.getWidth(), icon.getHeight()) < 12 ? "icon area " + icon.toString() : juce::String();
        }

        if (auto* button = dynamic_cast<juce::TextButton*> (&component))
        {
            if (button->getButtonText().isEmpty())
                return {};

            const auto font = lookAndFeel.getTextButtonFont (*button, button->getHeight());
            const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
            const auto cornerSize = juce::jmin (button->getHeight(), button->getWidth()) / 2;
            const auto indent = (float) juce::jmin (fontHeight, 2 + cornerSize / 2);
            const auto room = w - 2.0f * indent;

            const auto text = button->getButtonText();
            const auto needed = widthOf (font, text) * squeezeLimit (0.0f);
            // The framework breaks a text that does not fit on one line at a space, onto two.
            const auto yIndent = (float) juce::jmin (4, button->proportionOfHeight (0.3f));
            const auto breakAt = text.indexOfChar (' ');
            const auto wrapped = juce::jmax (widthOf (font, text.substring (0, breakAt)), widthOf (font, text.substring (breakAt + 1)))
                                 * squeezeLimit (0.0f);
            const auto fitsOnTwoLines = breakAt > 0 && wrapped <= room + 0.5f && 2.0f * font.getHeight() <= h - 2.0f * yIndent + 0.5f;

            if (needed > room + 0.5f && ! fitsOnTwoLines)
                return "text " + juce::String (needed, 1) + " px wide in " + juce::String (room) + " px";

            if (font.getHeight() < 9.0f)
                return "text " + juce::String (font.getHeight(), 1) + " px high";

            return {};
        }

        if (auto* box = dynamic_cast<juce::ComboBox*> (&component))
        {
            const auto font = lookAndFeel.getComboBoxFont (*box);
            // How wide the text may be: the box's label less its border.
            float room = 0.0f;

            for (auto* child : box->getChildren())
                if (auto* text = dynamic_cast<juce::Label*> (child))
                    room = (float) (text->getWidth() - text->getBorderSize().getLeftAndRight());
            float widest = 0.0f;

            for (int i = 0; i < box->getNumItems(); ++i)
                widest = std::max (widest, font.getStringWidthFloat (box->getItemText (i)) * squeezeLimit (0.0f));

            if (widest > room + 0.5f)
                return "items " + juce::String (widest, 1) + " px wide in " + juce::String (room) + " px";

            if (h < 18.0f)
                return "box " + juce::String (h) + " px high";

            return {};
        }

        if (auto* slider = dynamic_cast<juce::Slider*> (&component))
        {
            const auto vertical = slider->isVertical();
            const auto along = vertical ? h : w;
            const auto across = vertical ? w : h;
            return along < 30.0f || across < 8.0f ? "slider " + juce::String (w) + " x " + juce::String (h) : juce::String();
        }

        return {};
    }

    inline double luminance (juce::Colour colour)
    {
        const auto channel = [] (juce::uint8 value)
        {
            const auto c = value / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
        };

        return 0.2126 * channel (colour.getRed()) + 0.7152 * channel (colour.getGreen()) + 0.0722 * channel (colour.getBlue());
    }

    inline double contrast (juce::Colour a, juce::Colour b)
    {
        const auto la = luminance (a), lb = luminance (b);
        return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
    }

    struct TextContrast
    {
        juce::Colour background, text;
        double ratio = 0.0;
    };

    // From the pixels of a picture of the window: the background is the commonest colour in the
    // area, the text the pixel that stands out from it the most.
    inline TextContrast measure (const juce::Image& picture, juce::Rectangle<int> area)
    {
        std::map<juce::uint32, int> counts;
        area = area.getIntersection (picture.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ++counts[picture.getPixelAt (x, y).withAlpha ((juce::uint8) 255).getARGB()];

        if (counts.empty())
            return {};

        const auto commonest = std::max_element (counts.begin(), counts.end(),
                                                 [] (auto& a, auto& b) { return a.second < b.second; });
        TextContrast result;
        result.background = juce::Colour (commonest->first);

        for (const auto& [argb, count] : counts)
        {
            const auto ratio = contrast (juce::Colour (argb), result.background);

            if (ratio > result.ratio)
            {
                result.ratio = ratio;
                result.text = juce::Colour (argb);
            }
        }

        return result;
    }

    // The area of a control where its text is drawn, inside the window; empty for a control
    // that shows no text.
    inline juce::Rectangle<int> textArea (const Control& control)
    {
        auto& component = *control.component;

        if (! component.isEnabled())
            return {};

        if (auto* label = dynamic_cast<juce::Label*> (&component))
            return label->getText().trim().isNotEmpty() ? control.area : juce::Rectangle<int>();

        if (auto* button = dynamic_cast<CustomButton*> (&component); button != nullptr && button->useIcon)
            return {};

        if (auto* button = dynamic_cast<juce::TextButton*> (&component))
            return button->getButtonText().isNotEmpty() ? control.area.reduced (2) : juce::Rectangle<int>();

        if (auto* box = dynamic_cast<juce::ComboBox*> (&component))
            return box->getText().isNotEmpty() ? control.area.withTrimmedRight (box->getHeight()).reduced (1)
                                               : juce::Rectangle<int>();

        return {};
    }
}
