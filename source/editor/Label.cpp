/*
 * Passes one paint call on to the stock label per arming of needsPaint, ignoring the others.
 */
#include "editor/Label.h"

namespace vuno
{
Label::Label (const juce::String& name, const juce::String& labelText)
    : juce::Label (name, labelText)
{
    needsPaint = true;
}

void Label::paint (juce::Graphics& g)
{
    if (! needsPaint)
        return;

    juce::Label::paint (g);
    needsPaint = false;
}
} // namespace vuno
