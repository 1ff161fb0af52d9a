#pragma once

#include "look/CustomButton.h"
#include "look/Label.h"
#include "views/Blinker.h"
#include "views/LoopComponent.h"
#include "views/OpenGLAudioThumbnail.h"
#include "views/OpenGLComponentContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

class Track;

// The strip of one audio track: number, state light, editable name, group letter and the R, P,
// M and X buttons that act on the track at once; then its loop tiles and, in rows, the
// thumbnail of the current loop. The editor copies the track's flags into it.
class TrackComponent : public juce::Component,
                       public juce::ChangeListener,
                       public juce::Button::Listener,
                       public juce::Slider::Listener,
                       public juce::Label::Listener
{
public:
    // `loopProgress` holds the progress of each of the track's loops, in loop order.
    TrackComponent (int index, std::vector<std::atomic<float>*> loopProgress, bool& horizontalLayout, Track* track);
    ~TrackComponent() override;

    void addLoop (std::atomic<float>& progress);
    void removeLoop();
    // Deactivates the tile shown as active, activates the one of `loopIndex` and lays out again.
    void selectLoopTile (int loopIndex);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentSizeChanged() override { resized(); }

    void labelTextChanged (juce::Label* label) override;
    void buttonClicked (juce::Button*) override {}
    void sliderValueChanged (juce::Slider*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    // The light's flags as they are now.
    StripLight::Flags lightFlags() const;

    static const juce::String lightTooltip;

    bool horizontalLayout;
    juce::OwnedArray<LoopComponent> loops;
    int rowHeight = 18;
    Track* track;
    std::unique_ptr<OpenGLAudioThumbnail> stripThumbnail;
    juce::String groupName;
    juce::Colour groupColour;
    Blinker blinker;
    CustomButton recordButton { "R", true }, playButton { "P", true }, muteButton { "M", true }, resetButton { "X", true };
    int itemHeight = 15;
    int margin = 3;
    bool active = false;
    bool muted = false, recording = false, soloed = false;
    bool recordArmed = false, muteArmed = false, soloArmed = false, playArmed = false;
    bool playing = false;
    int index;
    vuno::Label indexLabel, nameLabel, groupLabel;
    int activeLoop = 0;
    OpenGLComponentContainer thumbnailFrame;

    // What the strip thumbnail follows while the track has no loop.
    const std::atomic<float>* progressWithoutLoop() const { return &noProgress; }

private:
    void setUpLabels();
    void setUpButtons();
    int layOutFirstRow();
    void layOutTiles (int x);

    // Stands in for a loop's progress when the track has no loop yet.
    std::atomic<float> noProgress { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackComponent)
};
