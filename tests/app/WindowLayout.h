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

    inline const Spot recordButton { 87, 341 }, muteButton { 87, 392 }, soloButton { 187, 392 },
        reverseButton { 391, 392 }, undoButton { 87, 443 }, redoButton { 187, 443 };
    inline const Spot previousLoopButton { 524, 411 }, nextLoopButton { 671, 411 }, newLoopButton { 543, 446 },
        addTrackButton { 753, 446 }, nextTrackButton { 910, 411 };
    // The snap-mode box and the first item of its list; a place on the empty track area to rest the pointer.
    inline const Spot snapModeBox { 760, 339 }, noSyncItem { 746, 370 }, restingPlace { 650, 700 };

    inline const Area recordButtonArea { 45, 322, 84, 38 }, playButtonArea { 145, 322, 84, 38 },
        muteButtonArea { 45, 373, 84, 38 }, soloButtonArea { 145, 373, 84, 38 },
        reverseButtonArea { 349, 373, 84, 38 }, mainThumbnailArea { 40, 110, 1230, 120 },
        firstStripWaveform { 45, 562, 1220, 12 }, secondStripWaveform { 45, 619, 1220, 12 };
}
