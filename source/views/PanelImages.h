#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The panels' embedded PNG images, looked up by their resource name and decoded through the
// framework's image cache. A name that is not embedded gives an invalid image.
namespace PanelImages
{
    juce::Image load (const char* resourceName);

    // Resource names of the images the panels show.
    inline constexpr const char* record = "record_png";
    inline constexpr const char* play = "play_png";
    inline constexpr const char* stop = "stop_png";
    inline constexpr const char* clear = "clear_png";
    inline constexpr const char* mute = "mute_png";
    inline constexpr const char* monitor = "monitor_png";
    inline constexpr const char* undo = "undo_png";
    inline constexpr const char* redo = "redo_png";
    inline constexpr const char* pause = "pause_png";
    inline constexpr const char* group = "group_png";
    inline constexpr const char* ungroup = "ungroup_png";
    inline constexpr const char* timeSignature = "time_signature_png";
    inline constexpr const char* spinner = "spinner_png";

    // Gives a button its icon; an image that fails to decode leaves the icon empty but set.
    template <typename IconButton>
    void setIcon (IconButton& button, const char* resourceName)
    {
        button.icon = load (resourceName);
        button.useIcon = true;
    }
}
