/*
 * Gives every window command a fixed number, which CommandTable ties to its texts and default key.
 * The table looks an entry up by this number and stops at the first match, so two commands must
 * not share a value.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The 35 commands of the window: every key and every menu item is one of them.
namespace CommandIds
{
// The values are written out instead of counted up, so adding a command leaves the others' ids
// alone.
enum : juce::CommandID
{
    newProject = 0x300000,
    openProject = 0x300003,
    saveProjectAs = 0x300010,
    saveProject = 0x300011,
    showSettings = 0x300030,
    toggleEffectsPanel = 0x300040,

    record = 0x300100,
    playStop = 0x300101,
    stop = 0x300102,
    clearTrack = 0x300103,
    reverse = 0x300104,
    mute = 0x300105,
    solo = 0x300106,
    monitor = 0x300107,
    bounce = 0x300108,
    undo = 0x300110,
    redo = 0x300111,
    startAll = 0x300120,
    stopAll = 0x300121,
    pauseAll = 0x300122,
    muteAll = 0x300123,
    clearAll = 0x300124,
    nextTrack = 0x300130,
    previousTrack = 0x300131,
    nextLoop = 0x300132,
    previousLoop = 0x300133,
    newAudioTrack = 0x300134,
    newMidiTrack = 0x300135,
    tempoUp = 0x300140,
    tempoDown = 0x300141,
    pitchUp = 0x300142,
    pitchDown = 0x300143,
    toggleLayout = 0x300150,

    showKeyboardShortcuts = 0x300200,
    openUserGuide = 0x300201
};
} // namespace CommandIds
