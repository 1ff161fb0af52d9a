#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Properties that widgets set on themselves for the views drawn over or beside them to read;
// the widgets know nothing of those views.
namespace ComponentMarks
{
    // On a component without children that, lying under views of other holders, leaves out of
    // its painting every opaque component over it: it covers none of those views.
    inline const juce::Identifier staysBehindViews { "staysBehindViews" };
}
