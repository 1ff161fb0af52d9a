/*
 * Polls the meter source on a timer and keeps one shown level for each of at most two channels.
 * timerCallback updates the levels and then decides whether the timer may stop, and wakeIfSounding
 * applies the same silence test to start it again.
 */
#include "views/KavrelLevelMeter.h"

#include <algorithm>

KavrelLevelMeter::KavrelLevelMeter() : level { { 0.0f }, { 0.0f } }, lastChangeMs { 0, 0 }
{
    startTimerHz (60);
    audioMeter = std::make_unique<OpenGLAudioMeter> (level[0], level[1]);
    audioMeter->setName ("audiometer");
    audioMeter->shaderName = "meterBar";
    audioMeter->backgroundColour = OpenGLAudioMeter::darkBackground;
}

KavrelLevelMeter::~KavrelLevelMeter()
{
    openGLContext.reset();
    audioMeter.reset();
}

void KavrelLevelMeter::setOpenGLContext (std::shared_ptr<juce::OpenGLContext> sharedContext)
{
    openGLContext = sharedContext;
    audioMeter->openGLContext = sharedContext;
    audioMeter->setVisible (true);
    // The bar view becomes a child only here, so nothing is drawn before a context has been handed
    // over.
    addAndMakeVisible (*audioMeter);
}

void KavrelLevelMeter::paint (juce::Graphics&)
{
}

void KavrelLevelMeter::resized()
{
    audioMeter->setBounds (0, 0, getWidth(), getHeight());
}

juce::int64 KavrelLevelMeter::currentMilliseconds() const
{
    return (juce::int64) juce::Time::getMillisecondCounter();
}

void KavrelLevelMeter::timerCallback()
{
    const auto* source = getMeterSource();

    if (source == nullptr)
        return;

    const auto channels = source->getNumChannels();

    if (channels <= 0)
        return;

    const auto now = currentMilliseconds();
    updateChannel (0, *source, now);

    // A mono source leaves the second level untouched, and channels beyond the second are ignored.
    if (channels >= 2)
        updateChannel (1, *source, now);

    // Tested after the update, so the fall to zero has been stored before the timer stops.
    if (showsSilenceOfSilentSource (*source))
        stopTimer();
}

bool KavrelLevelMeter::showsSilenceOfSilentSource (const KavrelMeters::LevelMeterSource& source) const
{
    const auto channels = std::min (source.getNumChannels(), 2);

    // Both shown levels count even for a mono source, but the source is asked only for channels it
    // has.
    for (int channel = 0; channel < 2; ++channel)
        if (level[channel].load() != 0.0f || (channel < channels && source.getRMSLevel (channel) != 0.0f))
            return false;

    return true;
}

void KavrelLevelMeter::wakeIfSounding()
{
    const auto* source = getMeterSource();

    if (isTimerRunning() || source == nullptr || source->getNumChannels() <= 0)
        return;

    if (! showsSilenceOfSilentSource (*source))
        startTimerHz (60);
}

void KavrelLevelMeter::updateChannel (int channel, const KavrelMeters::LevelMeterSource& source, juce::int64 now)
{
    const auto rms = source.getRMSLevel (channel);
    const auto shown = level[channel].load();
    // The shown value is twice the RMS, so 0.3 gives 0.6. An RMS above 2 is not taken over and the
    // shown value stays.
    const auto candidate = rms > 2.0f ? shown : 2.0f * rms;

    // Each store restarts the hold time, even if the value is the same.
    if (now - lastChangeMs[channel] > source.getMaxHoldMS() || shown > candidate)
    {
        level[channel].store (candidate);
        lastChangeMs[channel] = now;
    }
}
