/*
 * Wraps one waveform thumbnail in a tile and steers its look through tint, background colour and
 * the tile's alpha. The highlight methods pick the colours by the theme at the time of the call,
 * and the drag callbacks change only the alpha.
 */
#include "views/LoopComponent.h"

#include "core/KavrelContext.h"

const juce::Colour LoopComponent::lightInactiveTint { 0xFFE4E0D6 };
const juce::Colour LoopComponent::lightActiveTint { 0xFFD0CBC0 };
const juce::Colour LoopComponent::lightBackground { 0xFFFAF8F4 };
const juce::Colour LoopComponent::darkInactiveTint { 0xFF030308 };
const juce::Colour LoopComponent::darkActiveTint { 0xFF010103 };
const juce::Colour LoopComponent::darkBackground { 0xFF08080C };

LoopComponent::LoopComponent (std::atomic<float>& progress, int indexOfLoop) : loopIndex (indexOfLoop)
{
    setComponentID ("Loop " + juce::String (loopIndex));

    thumbnail = std::make_unique<OpenGLAudioThumbnail> (progress, true);
    thumbnail->setLookAndFeel (&getLookAndFeel());
    thumbnail->mode = 1;
    addAndMakeVisible (*thumbnail);

    setOpaque (false);
    setAlpha (0.5f);
    resized();
    thumbnail->setComponentID ("Loop" + juce::String (loopIndex));
}

LoopComponent::~LoopComponent()
{
    // The thumbnail does not own the look and feel it was given, so the link is cut before it
    // goes.
    thumbnail->setLookAndFeel (nullptr);
}

void LoopComponent::resized()
{
    // With a margin of 3 the inset is 6 pixels on each side: a tile of 100 by 40 leaves 88 by 28,
    // and one narrower than 12 leaves a width of 0.
    if (thumbnail != nullptr)
        thumbnail->setBounds (2 * margin, 2 * margin, juce::jmax (0, getWidth() - 4 * margin),
                              juce::jmax (0, getHeight() - 4 * margin));
}

void LoopComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xFFFF0000));
    g.drawRect (getLocalBounds(), 1);
}

bool LoopComponent::usesLightTheme() const
{
    // Without a context the tile counts as dark.
    return thumbnail->context != nullptr && thumbnail->context->themeId.load() == 1;
}

void LoopComponent::highlightBecomingActive()
{
    if (thumbnail == nullptr)
        return;

    const auto light = usesLightTheme();
    const auto inactive = light ? lightInactiveTint : darkInactiveTint;
    const auto active = light ? lightActiveTint : darkActiveTint;

    // Halfway between the two tints, so a tile that is only about to become active differs from
    // both states. In the light theme red goes from 0xE4 towards 0xD0 and ends at 0xDA.
    thumbnail->tint = inactive.interpolatedWith (active, 0.5f).getARGB();
    thumbnail->backgroundColour = (light ? lightBackground : darkBackground).getARGB();
}

// Always the inactive tint, also on the current loop's tile: activating it again restores it.
void LoopComponent::unHighlightBecomingActive()
{
    if (thumbnail == nullptr)
        return;

    const auto light = usesLightTheme();
    thumbnail->tint = (light ? lightInactiveTint : darkInactiveTint).getARGB();
    thumbnail->backgroundColour = (light ? lightBackground : darkBackground).getARGB();
}

bool LoopComponent::isInterestedInDragSource (const SourceDetails& details)
{
    // The match is exact and case-sensitive. A drag with another description is not offered to the
    // tile, so the callbacks below don't run for it.
    return details.description.toString() == "loop";
}

void LoopComponent::setDragAlpha (float alpha)
{
    if (! juce::approximatelyEqual (getAlpha(), alpha))
        setAlpha (alpha);

    repaint();
}

void LoopComponent::itemDragEnter (const SourceDetails&) { setDragAlpha (0.5f); }
void LoopComponent::itemDragMove (const SourceDetails&) {}
// A drag over the tile ends in either an exit or a drop, so both have to restore full opacity.
void LoopComponent::itemDragExit (const SourceDetails&) { setDragAlpha (1.0f); }
void LoopComponent::itemDropped (const SourceDetails&) { setDragAlpha (1.0f); }
bool LoopComponent::shouldDrawDragImageWhenOver() { return true; }
