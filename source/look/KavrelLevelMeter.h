#pragma once

#include "look/LevelMeter.h"
#include "views/OpenGLAudioMeter.h"

#include <atomic>
#include <memory>

// The window's stereo level meter: 60 times a second it turns each channel's RMS into a shown
// value (a fall shows at once, a rise once the source's hold time has passed since the last
// change) and leaves the drawing to an OpenGL bar view.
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

    std::unique_ptr<OpenGLAudioMeter> audioMeter;
    std::atomic<float> level[2];
    juce::int64 lastChangeMs[2];
    std::shared_ptr<juce::OpenGLContext> openGLContext;

protected:
    // The framework's millisecond counter; tests step their own clock.
    virtual juce::int64 currentMilliseconds() const;

private:
    void updateChannel (int channel, const KavrelMeters::LevelMeterSource& source, juce::int64 now);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavrelLevelMeter)
};
