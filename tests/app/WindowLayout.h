#pragma once

#include "WindowDriver.h"

// Where the performer's controls sit inside the app's window frame: the 1300 x 800 editor
// below JUCE's title bar, in its default layout (dark theme, horizontal strips).
namespace WindowLayout
{
    using Area = WindowDriver::Area;

    struct Spot
    {
        int x, y;
    };

    inline const Spot recordButton { 87, 341 }, newLoopButton { 543, 446 }, addTrackButton { 753, 446 },
        nextTrackButton { 910, 411 };
    // The File menu of the menu bar and its items.
    inline const Spot fileMenu { 46, 55 }, newProjectItem { 66, 74 }, openItem { 66, 90 }, saveAsItem { 66, 122 };
    // The file box of JUCE's own chooser dialog, inside the dialog.
    inline const Spot chooserFileBox { 310, 437 };
    // The snap-mode box and the first item of its list; a place on the empty track area to rest the pointer.
    inline const Spot snapModeBox { 760, 339 }, noSyncItem { 746, 370 }, restingPlace { 650, 700 };

    inline const Area recordButtonArea { 45, 322, 84, 38 }, playButtonArea { 145, 322, 84, 38 },
        muteButtonArea { 45, 373, 84, 38 }, soloButtonArea { 145, 373, 84, 38 },
        reverseButtonArea { 349, 373, 84, 38 }, mainThumbnailArea { 40, 130, 1100, 76 },
        firstStripWaveform { 45, 562, 1220, 12 }, secondStripWaveform { 45, 619, 1220, 12 };
}
