#pragma once

#include "views/MidiThumbnail.h"
#include "views/ThumbnailArea.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The frame of the large view of the active track: the waveform surface or the MIDI piano roll
// (one shown at a time), a rounded outline, the loop's time readout and a ruler along the
// bottom that counts seconds or bars and beats; a press on the bottom margin switches the unit.
class ThumbnailAndGroupArea : public juce::Component
{
public:
    struct RulerIntervals
    {
        double major = 0.0;
        double minor = 0.0;
    };

    struct RulerMark
    {
        double time = 0.0;
        int x = 0;
        bool major = false;
        juce::String label;
    };

    ThumbnailAndGroupArea();
    ~ThumbnailAndGroupArea() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    // The scrolling input view holds `blockSize` columns (1024 before the engine knows its block
    // size) of `lastBlockLength` samples each (256 before the first block); its history is cleared.
    void sizeInputView (int blockSize, int lastBlockLength);
    static int inputViewColumns (int blockSize);
    static int inputViewSamplesPerColumn (int lastBlockLength);
    // Scrolls the samples into the input view; it is repainted only while it has something to
    // show, so a silent input costs the window no frames.
    void showInput (const float* const* channelData, int numChannels, int numSamples);
    // Zeroes the input view's history.
    void clearInput();

    static RulerIntervals computeRulerIntervals (double loopSeconds, bool inBeats, double tempo);
    static juce::String rulerLabel (double time, const RulerIntervals& intervals, bool inBeats, double tempo);
    // Minor marks first, then major ones, each from one interval on and below the loop's end.
    static std::vector<RulerMark> computeRulerMarks (double loopSeconds, bool inBeats, double tempo, int innerWidth);

    ThumbnailArea thumbnailArea;
    MidiThumbnail midiThumbnail;
    juce::Label timeReadout;
    // The input of the active track, scrolling, a row per channel; Record clears it.
    juce::AudioVisualiserComponent inputView { 2 };
    // Names the input view, which would otherwise read as part of the loop's picture.
    juce::Label inputCaption { {}, "INPUT" };
    bool rulerInBeats = false;
    double loopLengthSeconds = 0.0;
    double tempoBpm = 120.0;

private:
    void paintRuler (juce::Graphics& g, int innerWidth, int innerHeight);

    // Samples the input view's history spans, and those since it last took a sound.
    juce::int64 inputHistoryLength = 0;
    juce::int64 samplesSinceSound = 0;
    void paintOutline (juce::Graphics& g);

    JUCE_DECLARE_NON_COPYABLE (ThumbnailAndGroupArea)
};
