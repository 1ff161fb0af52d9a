/*
 * Gives tests a processor with a strip list attached, adds tracks together with their strips, and
 * reads the strips back as text that can be compared.
 */
#pragma once

#include "engine/ManagedProcessorBench.h"
#include "views/OpenGLRenderLoop.h"
#include "views/TrackStripList.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The processor's one audio track and the strip list an editor would hold, 1200 px wide.
class StripListBench : public ManagedProcessorBench
{
protected:
    StripListBench()
    {
        strips.stripContainer.setBounds (0, 0, 1200, 0);

        for (int i = 0; i < 10; ++i)
            strips.groupColours.add (juce::Colour::fromHSV ((float) i / 10.0f, 0.8f, 0.9f, 1.0f));
    }

    ~StripListBench() override
    {
        // This runs before the members are destroyed, so the strips go while the list and the
        // render loop still exist.
        strips.trackComponents.clear();
        strips.midiTrackComponents.clear();
    }

    void addTrackWithStrip()
    {
        processor.addTrack (false);
        strips.doCreateTrack (processor.tracks.size() - 1);
    }

    juce::StringArray stripNames() const
    {
        juce::StringArray names;

        for (auto* strip : strips.trackComponents)
            names.add (strip->getName() + "/" + juce::String (strip->index) + "/" + strip->indexLabel.getText());

        return names;
    }

    // Must stay above strips, which is built with it and has to be destroyed first.
    OpenGLRenderLoop renderLoop;
    TrackStripList strips { processor, renderLoop };
};
