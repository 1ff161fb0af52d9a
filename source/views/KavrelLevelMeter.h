#pragma once

#include "look/LevelMeter.h"
#include "views/OpenGLAudioMeter.h"

#include <atomic>
#include <memory>

// The window's stereo level meter: 60 times a second it turns each channel's RMS into a shown
// value (a fall shows at once, a rise once the source's hold time has passed since the last
// change) and leaves the drawing to an OpenGL bar view. Once it shows silence while its source
// is silent it stops its timer, so a silent window wakes nobody 60 times a second; whoever owns
// it wakes it again.
class KavrelLevelMeter : public KavrelMeters::LevelMeter
{
public:
    KavrelLevelMeter();
    ~KavrelLevelMeter() override;

    // Hands over the editor's shared context and shows the bar view on top.
    void setOpenGLContext (std::shared_ptr<juce::OpenGLContext> sharedContext);

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    float getLevel (int channel) const { return level[channel].load(); }

    // Message thread. Restarts the timer of a resting meter whose source sounds or that still
    // shows a level; `rest` stops it whatever it shows (a window off screen).
    void wakeIfSounding();
    void rest() { stopTimer(); }

    std::unique_ptr<OpenGLAudioMeter> audioMeter;
    std::atomic<float> level[2];
    juce::int64 lastChangeMs[2];
    std::shared_ptr<juce::OpenGLContext> openGLContext;

protected:
    // The framework's millisecond counter; tests step their own clock.
    virtual juce::int64 currentMilliseconds() const;

private:
    void updateChannel (int channel, const KavrelMeters::LevelMeterSource& source, juce::int64 now);
    // Nothing shown and nothing measured on any channel.
    bool showsSilenceOfSilentSource (const KavrelMeters::LevelMeterSource& source) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavrelLevelMeter)
};
