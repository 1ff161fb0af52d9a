#include "engine/PluginProcessor.h"

namespace ProcessorCommands
{
    float decibelsToGain (float decibels)
    {
        return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
    }

    const juce::StringArray groupPrefixes { "groupGain", "groupPan", "groupMute", "groupSolo" };
}

void KavrelAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    using namespace ProcessorCommands;

    if (parameterID == "globalMix")
        context->globalMixGain = decibelsToGain (newValue);
    else if (parameterID == "clickLevel")
        context->clickLevel = parameters.getParameterRange ("clickLevel").convertTo0to1 (newValue);
    else if (parameterID == "latency")
        context->latencySamples = static_cast<int> (static_cast<float> (context->sampleRate) * newValue * 0.001f);
    else if (parameterID == "click")
        context->clickOn = newValue >= 0.5f;
    else
        applyGroupParameter (parameterID, newValue);
}

void KavrelAudioProcessor::applyGroupParameter (const juce::String& parameterID, float newValue)
{
    using namespace ProcessorCommands;

    for (int kind = 0; kind < groupPrefixes.size(); ++kind)
    {
        const auto& prefix = groupPrefixes[kind];

        if (! parameterID.startsWith (prefix) || parameterID.length() != prefix.length() + 1)
            continue;

        const auto position = static_cast<int> (parameterID.getLastCharacter()) - 'A';

        if (position < 0 || position >= static_cast<int> (groups.size()))
            return;

        auto& group = *groups[static_cast<size_t> (position)];

        switch (kind)
        {
            case 0: group.gain = decibelsToGain (newValue); break;
            case 1: group.pan = newValue; break;
            case 2: group.mute = newValue >= 0.5f; break;
            default: group.solo = newValue >= 0.5f; break;
        }

        return;
    }
}

// A restored state changes the parameters without calling the listeners for values that
// did not change, so the engine takes every global value once more.
void KavrelAudioProcessor::pushGlobalValuesToEngine()
{
    using namespace ProcessorCommands;

    const auto push = [this] (const juce::String& parameterID) {
        parameterChanged (parameterID, parameters.getRawParameterValue (parameterID)->load());
    };

    for (auto* parameterID : { "globalMix", "clickLevel", "latency", "click" })
        push (parameterID);

    for (auto& group : groups)
        for (auto& prefix : groupPrefixes)
            push (prefix + group->name);
}

void KavrelAudioProcessor::initGroups()
{
    groups.clear();

    for (int i = 0; i < 10; ++i)
    {
        const auto name = juce::String::charToString (static_cast<juce::juce_wchar> ('A' + i));
        groups.push_back (std::make_unique<TrackGroup> (i, name));
    }

    activeGroup = selectedGroup = groups.front().get();
}
