#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vuno
{
    // The mark that tells a label to draw in the coming paint pass; owners set it.
    class UIStateGuard
    {
    public:
        bool needsPaint = true;
    };

    // A label that draws only in a paint pass its owner armed it for: at construction, after
    // the owner gave it a new text, or when the owner itself paints.
    class Label : public juce::Label, public UIStateGuard
    {
    public:
        explicit Label (const juce::String& componentName = {}, const juce::String& labelText = {})
            : juce::Label (componentName, labelText)
        {
            needsPaint = true;
        }

        ~Label() override = default;

        void paint (juce::Graphics& g) override
        {
            if (! needsPaint)
                return;

            juce::Label::paint (g);
            needsPaint = false;
        }
    };
}
