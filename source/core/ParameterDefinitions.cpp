/*
 * Builds the parameter layout for the value tree state and supplies the two level curves used by
 * its decibel ranges. Each curve is a pair of stateless functions, one turning a normalised
 * position into decibels and one turning it back, which a NormalisableRange stores and calls for
 * its conversions. createParameterLayout gathers the parameters in one vector, some written out
 * singly, the commands from boolCommandTable and the group controls from a loop over letters, and
 * then hands their ownership to the layout. The order of the push_back calls is the order of the
 * parameters, so an insertion shifts the index of everything after it.
 */
#include "core/ParameterDefinitions.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// The 33 command bool parameters, rows 6 to 38 of the table, in creation order.
const std::array<BoolCommandRecord, 33> boolCommandTable { {
    { "click",           "Click",           true  },
    { "record",          "Record",          true  },
    { "play",            "Play",            true  },
    { "stop",            "Stop",            true  },
    { "mute",            "Mute",            true  },
    { "solo",            "Solo",            true  },
    { "monitor",         "Monitor",         false },
    { "reverse",         "Reverse",         false },
    { "undo",            "Undo",            false },
    { "redo",            "Redo",            false },
    { "reset",           "Reset",           true  },
    { "nextTrack",       "NextTrack",       true  },
    { "previousTrack",   "PreviousTrack",   true  },
    { "newTrack",        "NewTrack",        false },
    { "removeTrack",     "RemoveTrack",     true  },
    { "trigger",         "Trigger",         false },
    { "muteAll",         "MuteAll",         true  },
    { "stopAll",         "StopAll",         true  },
    { "startAll",        "StartAll",        true  },
    { "pauseAll",        "PauseAll",        true  },
    { "resetAll",        "ResetAll",        true  },
    { "nextSnapMode",    "NextSnapMode",    true  },
    { "nextRecMode",     "NextRecMode",     true  },
    { "incFixed",        "IncFixed",        true  },
    { "bounce",          "Bounce",          true  },
    { "nextLoop",        "NextLoop",        true  },
    { "previousLoop",    "PreviousLoop",    true  },
    { "newLoop",         "NewLoop",         false },
    { "removeLoop",      "RemoveLoop",      true  },
    { "addToGroup",      "AddToGroup",      true  },
    { "removeFromGroup", "RemoveFromGroup", true  },
    { "newMidiTrack",    "NewMidiTrack",    false },
    { "removeMidiTrack", "RemoveMidiTrack", true  },
} };

//==============================================================================
float faderFrom0To1 (float rangeStart, float rangeEnd, float normalised)
{
    // The two ends are returned as given, so rounding cannot move them off the range.
    if (normalised == 0.0f)
        return rangeStart;

    if (normalised == 1.0f)
        return rangeEnd;

    // The curve needs a negative rangeStart: between the ends only its magnitude counts, so +10
    // would act like -10.
    const auto startMagnitude = std::abs (rangeStart);

    // The lower three quarters of the travel run straight from rangeStart to 0 dB: with a start of
    // -60, 0.375 gives 0.5 * 60 - 60 = -30 dB.
    if (normalised < 0.75f)
        return (normalised / 0.75f) * startMagnitude - startMagnitude;

    // The last quarter is stretched to 0..1 and scaled by the top: with an end of +12, 0.875 gives
    // 12 * 0.5 = 6 dB.
    return rangeEnd * ((normalised - 0.75f) * 4.0f);
}

// Undoes faderFrom0To1 piece by piece. It does not clamp: on a -60 to +12 range, -72 dB gives
// -0.15.
float faderTo0To1 (float rangeStart, float rangeEnd, float decibels)
{
    if (decibels == rangeStart)
        return 0.0f;

    // Tested before the division by rangeEnd, so a range that ends at 0 dB yields 1 at its top
    // instead of 0 / 0.
    if (decibels == rangeEnd)
        return 1.0f;

    if (decibels >= 0.0f)
        return 0.75f + 0.25f * decibels / rangeEnd;

    const auto startMagnitude = std::abs (rangeStart);
    // For -30 dB on a range from -60 this is 0.75 * (60 - 30) / 60 = 0.375. A rangeStart of 0
    // would divide by zero here.
    return 0.75f * (startMagnitude - std::abs (decibels)) / startMagnitude;
}

juce::NormalisableRange<float> makeFaderRange (float rangeStart, float rangeEnd)
{
    // The order matters: the from-0-to-1 function comes first. Both have the same signature, so
    // swapping them would still compile and invert the mapping.
    return { rangeStart, rangeEnd, faderFrom0To1, faderTo0To1 };
}

//==============================================================================
// G(x) of the gain mapping: 10^(x / 20) above -100 dB, otherwise 0.
static float parameterTableGainOfTop (float decibels)
{
    // A top of 6 dB gives about 1.9953. gainTo0To1 divides by this result, so rangeEnd has to stay
    // above -100 dB.
    return decibels > -100.0f ? std::pow (10.0f, decibels / 20.0f) : 0.0f;
}

float gainFrom0To1 (float rangeStart, float rangeEnd, float normalised)
{
    // Position is proportional to linear gain, not to decibels: with a 6 dB top, 0.5 becomes a
    // gain of 0.9976, about -0.02 dB.
    const auto gain = normalised * parameterTableGainOfTop (rangeEnd);

    // log10 has no finite result for zero, so silence takes the fallback below. A tiny positive
    // gain can still come out under rangeStart, and max lifts it back to the range.
    if (gain > 0.0f)
        return std::max (20.0f * std::log10 (gain), rangeStart);

    return rangeStart;
}

float gainTo0To1 (float rangeStart, float rangeEnd, float decibels)
{
    // The cut to silence is at rangeStart, not at the -100 dB of the helper, so on the -120 dB
    // range a level of -110 dB still keeps a small gain.
    const auto gain = decibels > rangeStart ? std::pow (10.0f, decibels / 20.0f) : 0.0f;
    return gain / parameterTableGainOfTop (rangeEnd);
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Float = juce::AudioParameterFloat;
    using Bool = juce::AudioParameterBool;
    using Choice = juce::AudioParameterChoice;
    using Int = juce::AudioParameterInt;
    using FloatAttributes = juce::AudioParameterFloatAttributes;

    // The 1 is JUCE's version hint, given alike to every parameter here; the text is the
    // identifier the state finds the parameter by.
    const auto id = [] (const juce::String& text) { return juce::ParameterID { text, 1 }; };

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    // 5 levels and latency, 33 commands, 5 choices, 1 strength, 10 * 4 group controls and 3
    // selections make 87. The number only saves reallocations; it does not limit the list.
    parameters.reserve (87);

    // 1. The gain range of "clickLevel".
    const juce::NormalisableRange<float> gainRange { -120.0f, 6.0f, gainFrom0To1, gainTo0To1 };

    // 2. Global levels and latency.
    parameters.push_back (std::make_unique<Float> (id ("globalMix"), "GlobalMix", makeFaderRange (-60.0f, 12.0f), 0.5f,
                                                   FloatAttributes().withLabel ("db")));
    // The same 0.5 dB default sits elsewhere on this curve than on a fader: 1.0593 / 1.9953, about
    // 0.531.
    parameters.push_back (std::make_unique<Float> (id ("clickLevel"), "ClickLevel", gainRange, 0.5f,
                                                   FloatAttributes().withLabel ("db")));
    // An interval of 0 means no snapping and a skew of 1 a linear range, so the default of 50 ms
    // is normalised (50 + 500) / 1000 = 0.55.
    parameters.push_back (std::make_unique<Float> (id ("latency"), "Latency",
                                                   juce::NormalisableRange<float> { -500.0f, 500.0f, 0.0f, 1.0f }, 50.0f,
                                                   FloatAttributes().withLabel ("ms")));
    // The per-track parameters start where a fresh track puts them (0.5 dB, 0.5 dB, "Measure"):
    // a host lists them before the first track exists and may never hear that track's values.
    parameters.push_back (std::make_unique<Float> (id ("inputLevel"), "InputLevel", makeFaderRange (-60.0f, 12.0f),
                                                   freshTrackInputLevel, FloatAttributes().withLabel ("db")));
    parameters.push_back (std::make_unique<Float> (id ("outputLevel"), "OutputLevel", makeFaderRange (-60.0f, 12.0f),
                                                   freshTrackOutputLevel, FloatAttributes().withLabel ("db")));

    // 3. The command bool parameters.
    for (const auto& record : boolCommandTable)
        parameters.push_back (std::make_unique<Bool> (id (record.identifier), record.displayName, false,
                                                      juce::AudioParameterBoolAttributes().withMeta (record.isMeta)));

    // 4. The choice parameters.
    parameters.push_back (std::make_unique<Choice> (id ("snap"), "Snap",
                                                    juce::StringArray { "No Sync", "Measure", "Beat", "Loop", "Host Loop" },
                                                    freshTrackSnapMode));
    // A choice's value is its index in the list, so reordering or inserting entries changes what
    // stored values and automation select.
    parameters.push_back (std::make_unique<Choice> (id ("mode"), "Mode",
                                                    juce::StringArray { "Overdub", "Fixed", "Repeat", "Append", "Overwrite", "Punch" }, 0));
    parameters.push_back (std::make_unique<Choice> (id ("quantMode"), "Quantization",
                                                    juce::StringArray { "Off", "Adjust Beat", "1/4 Notes", "1/16 Notes", "1/32 Notes" }, 0));
    parameters.push_back (std::make_unique<Choice> (id ("bounceMode"), "BounceMode",
                                                    juce::StringArray { "Internal", "Export", "Both" }, 0));
    // These are the ten letters of the group loop below, in the same order; a change to one list
    // has to be made in the other.
    parameters.push_back (std::make_unique<Choice> (id ("selectGroup"), "SelectGroup",
                                                    juce::StringArray { "A", "B", "C", "D", "E", "F", "G", "H", "I", "J" }, 0));

    // 5. MIDI quantisation strength.
    parameters.push_back (std::make_unique<Float> (id ("midiQuantStrength"), "MidiQuantStrength",
                                                   juce::NormalisableRange<float> { 0.0f, 100.0f, 0.0f, 1.0f }, 100.0f,
                                                   FloatAttributes().withLabel ("%")));

    // 6. The four parameters of each group, "A" to "J".
    for (char letter = 'A'; letter <= 'J'; ++letter)
    {
        // The letter becomes part of both identifier and name: 'C' gives "groupGainC" and "Group C
        // Gain". With 44 parameters ahead and four per group, that one has zero-based index 44 + 2
        // * 4 = 52.
        const juce::String g = juce::String::charToString ((juce::juce_wchar) letter);

        parameters.push_back (std::make_unique<Float> (id ("groupGain" + g), "Group " + g + " Gain",
                                                       makeFaderRange (-60.0f, 12.0f), 0.5f,
                                                       FloatAttributes().withLabel ("db")));
        parameters.push_back (std::make_unique<Float> (id ("groupPan" + g), "Group " + g + " Pan",
                                                       juce::NormalisableRange<float> { -1.0f, 1.0f, 0.0f, 1.0f }, 0.0f));
        // Mute and solo carry no meta flag, unlike many of the command bools.
        parameters.push_back (std::make_unique<Bool> (id ("groupMute" + g), "Group " + g + " Mute", false));
        parameters.push_back (std::make_unique<Bool> (id ("groupSolo" + g), "Group " + g + " Solo", false));
    }

    // 7. Track, loop and fixed length selection. "fixed" defaults below its range on purpose.
    const auto metaInt = juce::AudioParameterIntAttributes().withMeta (true);
    // The meta flag tells the host that moving this parameter may change others.
    parameters.push_back (std::make_unique<Int> (id ("trackSelect"), "Track", 0, 100, 0, metaInt));
    parameters.push_back (std::make_unique<Int> (id ("loopSelect"), "Loop", 0, 100, 0, metaInt));
    parameters.push_back (std::make_unique<Int> (id ("fixed"), "fixedSizeLength", 1, 32, 0, metaInt));

    // 8. Into the layout, in creation order.
    return { parameters.begin(), parameters.end() };
}
