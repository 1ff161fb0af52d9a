#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vuno
{
// The mark an owner sets when a label must draw in the next paint pass.
class UIStateGuard
{
public:
    bool needsPaint = false;
};

// A label that draws only in a paint pass its owner armed it for: at construction, after a new
// text, or when the owner itself paints. Unchanged readouts cost nothing to repaint.
class Label : public juce::Label, public UIStateGuard
{
public:
    Label (const juce::String& name = {}, const juce::String& labelText = {});

    void paint (juce::Graphics& g) override;
};
} // namespace vuno
