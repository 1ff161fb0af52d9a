/*
 * A do-nothing plug-in that notes in a shared record when it is run, released and deleted, so a
 * test can tell whether either of the last two happened while another thread was still inside
 * processBlock.
 */
#include "ProbeInstance.h"

#include <thread>

ProbeInstance::ProbeInstance (ProbeRecord& probeRecord)
    : BareProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo())
                                            .withOutput ("Output", juce::AudioChannelSet::stereo())),
      record (probeRecord)
{
    setRateAndBufferSizeDetails (48000.0, 512);
}

ProbeInstance::~ProbeInstance()
{
    // Taken before the deleted flag is set, so a thread that waits for that flag then reads a
    // settled answer.
    record.deletedWhileInside = record.inside.load();
    record.deleted = true;
}

void ProbeInstance::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    record.inside = true;

    // Lets a test hold the calling thread inside the block for as long as it likes.
    while (record.holdInside)
        std::this_thread::yield();

    record.inside = false;
}

void ProbeInstance::releaseResources()
{
    record.releasedWhileInside = record.inside.load();
    record.released = true;
}

void ProbeInstance::fillInPluginDescription (juce::PluginDescription& description) const
{
    description.name = getName();
    description.pluginFormatName = "Probe";
}
