#include "engine/KavrelStandaloneWindow.h"

#include "engine/SmallestSizeHint.h"

namespace
{
    // The wrapper is told the stereo pair it should open.
    const juce::Array<juce::StandalonePluginHolder::PluginInOuts> stereoPair { juce::StandalonePluginHolder::PluginInOuts { 2, 2 } };

    juce::Colour defaultBackground()
    {
        return juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    }
}

KavrelStandaloneWindow::KavrelStandaloneWindow (const juce::String& title, juce::PropertySet* settings)
    : juce::StandaloneFilterWindow (title, defaultBackground(), settings, false, juce::String(), nullptr, stereoPair)
{
    keepEditorWhole();
    publishSmallestSize();
}

juce::Rectangle<int> KavrelStandaloneWindow::smallestWholeSize()
{
    auto* processor = getAudioProcessor();
    auto* editor = processor != nullptr ? processor->getActiveEditor() : nullptr;
    auto* limits = editor != nullptr ? editor->getConstrainer() : nullptr;

    if (limits == nullptr)
        return {};

    // The title bar and frame, and whatever the content shows above the editor (the wrapper's
    // muted-input notice).
    const auto border = getContentComponentBorder();
    return { limits->getMinimumWidth() + border.getLeftAndRight() + editor->getX(),
             limits->getMinimumHeight() + border.getTopAndBottom() + editor->getY() };
}

void KavrelStandaloneWindow::resized()
{
    juce::StandaloneFilterWindow::resized();
    keepEditorWhole();
    publishSmallestSize();
}

// JUCE wrote the window's hints again, without the minimum, as it moved or sized it.
void KavrelStandaloneWindow::moved()
{
    juce::StandaloneFilterWindow::moved();
    publishSmallestSize();
}

// Before the first picture of a new native window JUCE places the window once more, with the
// same bounds: no move or resize is called, and the hints are without the minimum again.
void KavrelStandaloneWindow::paint (juce::Graphics& g)
{
    juce::StandaloneFilterWindow::paint (g);
    auto* peer = getPeer();

    if (peer != nullptr && peer->getNativeHandle() != paintedWindow)
    {
        paintedWindow = peer->getNativeHandle();
        publishSmallestSize();
    }
}

void KavrelStandaloneWindow::publishSmallestSize()
{
    const auto smallest = smallestWholeSize();

    if (auto* peer = getPeer(); peer != nullptr && ! smallest.isEmpty())
        SmallestSizeHint::publish (*peer, smallest);
}

void KavrelStandaloneWindow::keepEditorWhole()
{
    const auto smallest = smallestWholeSize();

    if (smallest.isEmpty())
        return;

    if (getWidth() < smallest.getWidth() || getHeight() < smallest.getHeight())
        setSize (juce::jmax (getWidth(), smallest.getWidth()), juce::jmax (getHeight(), smallest.getHeight()));
}
