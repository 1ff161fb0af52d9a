#pragma once

#include <juce_core/juce_core.h>

#include <map>

// Saved processor states edited as a host or an older file would hand them back.
namespace EditedState
{
    using Values = std::map<juce::String, juce::String>;

    // Sets each listed parameter to the value given, in its own units; one given no value is
    // left out, as in a file from before the parameter existed.
    inline void apply (juce::XmlElement& state, const Values& values)
    {
        juce::Array<juce::XmlElement*> dropped;

        for (auto* param : state.getChildWithTagNameIterator ("PARAM"))
        {
            const auto it = values.find (param->getStringAttribute ("id"));

            if (it == values.end())
                continue;

            if (it->second.isEmpty())
                dropped.add (param);
            else
                param->setAttribute ("value", it->second);
        }

        for (auto* param : dropped)
            state.removeChildElement (param, true);
    }

    inline const Values nonDefaultValues {
        { "globalMix", "-3" }, { "clickLevel", "-6" }, { "latency", "20" }, { "inputLevel", "-10" },
        { "outputLevel", "-6" }, { "snap", "2" }, { "mode", "3" }, { "quantMode", "2" }, { "bounceMode", "1" },
        { "midiQuantStrength", "40" }, { "groupGainC", "-12" }, { "groupPanC", "0.5" }, { "groupMuteJ", "1" },
        { "fixed", "8" }, { "selectGroup", "4" },
    };

    // An older file: the levels, the snap mode, the latency and a group's gain are not in it.
    inline const Values olderFile {
        { "inputLevel", "" }, { "outputLevel", "" }, { "snap", "" }, { "latency", "" }, { "groupGainC", "" },
        { "mode", "4" },
    };
}
