#pragma once

#include <atomic>
#include <cstdint>

class KavrelAudioProcessor;
class MidiLearnController;

// What the control panels reach of the editor window through their `editor` pointer. The
// editor implements it; the panels do nothing while the pointer is null.
class ControlBandEditor
{
public:
    // The request bit of a play-head update that the timer has not applied yet.
    static constexpr int updatePlayHeadRequest = 0x2;

    virtual ~ControlBandEditor() = default;

    virtual KavrelAudioProcessor& getProcessor() = 0;
    virtual MidiLearnController& getMidiLearnController() = 0;

    virtual void togglePlay() = 0;
    virtual void toggleClear() = 0;
    // The project's unsaved-changes flag.
    virtual void markProjectChanged() = 0;
    // Zeroes the history of the thumbnail area's scrolling input view.
    virtual void clearInputView() = 0;

    // The active loop's playhead in samples, its direction (1 forward, 0 reversed) and the
    // request word the engine's notifications leave for the timer.
    virtual std::atomic<float>& getPlayheadPosition() = 0;
    virtual std::atomic<int>& getPlaybackForward() = 0;
    virtual std::atomic<int>& getPendingRequests() = 0;
    // `forward` of the "main" thumbnail and of every thumbnail of the active strip, when the
    // active strip exists.
    virtual void showForwardOnActiveThumbnails() = 0;

    // Strips in rows (true) or in columns.
    virtual bool isHorizontalLayout() const = 0;
    virtual void setHorizontalLayout (bool horizontal) = 0;
    // Sets tracksNeedRepaint, repaints the window and lays it out again.
    virtual void relayoutTracks() = 0;
    // Refreshes the strips' group names and colours.
    virtual void makeTracks() = 0;
};
