#pragma once

#include "look/UIStateGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vuno
{
    // A label that draws only in a paint pass for which its owner armed it: at construction,
    // after the owner gave it a new text, or when the component holding it paints.
    class Label : public juce::Label,
                  public UIStateGuard
    {
    public:
        explicit Label (const juce::String& name = {}, const juce::String& labelText = {})
            : juce::Label (name, labelText)
        {
            needsPaint = true;
        }

        void paint (juce::Graphics& g) override
        {
            if (! needsPaint)
                return;

            juce::Label::paint (g);
            needsPaint = false;
        }
    };
}
