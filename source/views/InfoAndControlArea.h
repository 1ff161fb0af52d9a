#pragma once

#include "views/ControlArea.h"
#include "views/InfoArea.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The band of the editor window between the header and the track area.
class InfoAndControlArea : public juce::Component
{
public:
    InfoAndControlArea();

    void paint (juce::Graphics& g) override;
    void resized() override;

    InfoArea infoArea;
    ControlArea controlArea;

private:
    JUCE_DECLARE_NON_COPYABLE (InfoAndControlArea)
};
