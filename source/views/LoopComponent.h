#pragma once

#include "views/OpenGLAudioThumbnail.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

// The tile of one loop in an audio strip: the loop's flattened waveform with its progress as the
// playhead. It accepts drags described as "loop" and shows when one passes over it.
class LoopComponent : public juce::DragAndDropTarget,
                      public juce::Component
{
public:
    // The tile's thumbnail follows `progress`; the tile is the loop with this index in its track.
    LoopComponent (std::atomic<float>& progress, int indexOfLoop);
    ~LoopComponent() override;

    void resized() override;
    void paint (juce::Graphics& g) override;

    // The tile of the loop about to become active, while the performer steps through the loops.
    void highlightBecomingActive();
    void unHighlightBecomingActive();

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;
    bool shouldDrawDragImageWhenOver() override;

    static const juce::Colour lightInactiveTint, lightActiveTint, lightBackground;
    static const juce::Colour darkInactiveTint, darkActiveTint, darkBackground;

    std::unique_ptr<OpenGLAudioThumbnail> thumbnail;
    int margin = 3;
    int loopIndex = 0;

private:
    bool usesLightTheme() const;
    void setDragAlpha (float alpha);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopComponent)
};
