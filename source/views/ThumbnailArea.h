#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ControlBandEditor;
class KavrelAudioProcessor;
class OpenGLAudioThumbnail;
class Track;

// The invisible surface over the large waveform view of the active audio track; a right
// click on it offers post-recording quantisation of that track.
class ThumbnailArea : public juce::Component
{
public:
    // The same grid items as the piano roll's.
    static constexpr int quarterItem = 10;
    static constexpr int sixteenthItem = 11;
    static constexpr int thirtySecondItem = 12;

    ThumbnailArea();
    ~ThumbnailArea() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Puts the editor's "main" view into the area, under the mouse of the area.
    void setMainThumbnail (std::shared_ptr<OpenGLAudioThumbnail> thumbnail);

    static juce::PopupMenu buildQuantizeMenu();
    // The grid of a menu item, in samples; 0 for an item that is no grid.
    static int gridForItem (int itemId, int samplesPerBeat);
    // Leaves the track a quantisation request when it is still the active track.
    static void requestQuantisation (KavrelAudioProcessor& processor, Track* track, int itemId, int samplesPerBeat);

    // The "main" waveform view; the editor owns it too.
    std::shared_ptr<OpenGLAudioThumbnail> mainThumbnail;
    ControlBandEditor* editor = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE (ThumbnailArea)
};
