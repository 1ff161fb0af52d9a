// The parameter table, its two level mappings and the framework's clamping around them.

#include "core/ParameterDefinitions.h"
#include "helpers/BareProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

namespace parameter_definitions_test
{

using ParameterTableTestProcessor = BareProcessor<>;

// The processor is declared first so that the state, which listens to its parameters, goes first.
struct ParameterTableFixture : public ::testing::Test
{
    ParameterTableTestProcessor processor;
    // Building the state adds the layout's parameters to the processor, which is why tests can
    // also find them through processor.getParameters(). The null pointer means there is no undo
    // manager.
    juce::AudioProcessorValueTreeState state { processor, nullptr, "KavrelState", createParameterLayout() };

    // Returns the value in the parameter's own units, not 0..1. An unknown identifier records a
    // failure and gives NaN, which equals nothing, so the caller's comparison fails too instead of
    // reading through a null pointer.
    float raw (const char* identifier) const
    {
        auto* value = state.getRawParameterValue (identifier);
        EXPECT_NE (value, nullptr) << identifier;
        return value != nullptr ? value->load() : std::nanf ("");
    }
};

//==============================================================================
enum class Kind { floatKind, boolKind, choiceKind, intKind };
// Applies to float parameters; the other kinds use none. The fader and gain entries stand for the
// function pairs faderFrom0To1 / faderTo0To1 and gainFrom0To1 / gainTo0To1.
enum class Mapping { none, linear, fader, gain };

// One expected parameter. The row helpers fill it by position, so a field that is added or moved
// here has to be moved in each of them as well.
struct ExpectedRow
{
    juce::String identifier;
    juce::String displayName;
    Kind kind;
    Mapping mapping;
    float start;             // range start: float, int and choice (0) parameters
    float end;               // range end
    // Kept apart from rawDefault since neither always follows from the other: "fixed" has a
    // default below its range and shows 0 here but 1 there.
    float normalisedDefault;
    float rawDefault;        // what a fresh parameter state reports, in the parameter's own units
    juce::String label;
    bool meta;
    // Filled for choice parameters and empty for the rest.
    juce::StringArray choices;
};

// The level parameters default to 0.5 dB, the per-track ones to where a fresh track puts them.
ExpectedRow faderRow (const juce::String& id, const juce::String& name, float normalisedDefault = 0.7604167f,
                      float rawDefault = 0.5f)
{
    // The default 0.7604167 is 0.5 dB on the fader curve: the top quarter spans 0 to 12 dB, so
    // 0.75 + 0.25 * 0.5 / 12.
    return { id, name, Kind::floatKind, Mapping::fader, -60.0f, 12.0f, normalisedDefault, rawDefault, "db", false, {} };
}

ExpectedRow gainRow (const juce::String& id, const juce::String& name)
{
    // Here 0.5 dB sits elsewhere, as position follows linear gain relative to the 6 dB end: 10 ^
    // ((0.5 - 6) / 20) = 0.5308844.
    return { id, name, Kind::floatKind, Mapping::gain, -120.0f, 6.0f, 0.5308844f, 0.5f, "db", false, {} };
}

// Both defaults are given by the caller and must agree: for "latency", (50 + 500) / 1000 = 0.55,
// and for a pan of 0 within -1..1, 0.5.
ExpectedRow linearRow (const juce::String& id, const juce::String& name, float start, float end,
                       float normalisedDefault, float rawDefault, const juce::String& label)
{
    return { id, name, Kind::floatKind, Mapping::linear, start, end, normalisedDefault, rawDefault, label, false, {} };
}

// Every bool starts off, so both defaults are fixed at 0 and only the meta flag varies.
ExpectedRow boolRow (const juce::String& id, const juce::String& name, bool meta)
{
    return { id, name, Kind::boolKind, Mapping::none, 0.0f, 1.0f, 0.0f, 0.0f, {}, meta, {} };
}

ExpectedRow choiceRow (const juce::String& id, const juce::String& name, const juce::StringArray& choices,
                       int defaultIndex = 0)
{
    // The range ends at the last index, not at the count. "snap" has five entries, so last is 4
    // and its default 1 becomes 1 / 4 = 0.25. At least two entries are needed, since one would
    // make this divisor 0.
    const auto last = (float) (choices.size() - 1);
    return { id, name, Kind::choiceKind, Mapping::none, 0.0f, last, (float) defaultIndex / last, (float) defaultIndex, {}, false, choices };
}

ExpectedRow intRow (const juce::String& id, const juce::String& name, int minimum, int maximum,
                    float normalisedDefault, float rawDefault)
{
    // The meta flag is fixed to true for int parameters, unlike in the other helpers that set it
    // to false or take it as an argument.
    return { id, name, Kind::intKind, Mapping::none, (float) minimum, (float) maximum, normalisedDefault, rawDefault, {}, true, {} };
}

// The parameter table, row by row.
std::vector<ExpectedRow> expectedTable()
{
    // Order matters as much as content: row n is compared with the parameter at index n - 1. The
    // blocks are 5 levels and latency, 33 bool commands, 5 choices, the quantise strength, 10
    // groups of 4, and 3 ints, 87 in all. A row put in the middle shifts every index after it,
    // including those written out in the tests below.
    return {
        /*  1 */ faderRow ("globalMix", "GlobalMix"),
        /*  2 */ gainRow ("clickLevel", "ClickLevel"),
        /*  3 */ linearRow ("latency", "Latency", -500.0f, 500.0f, 0.55f, 50.0f, "ms"),
        /*  4 */ faderRow ("inputLevel", "InputLevel"),
        /*  5 */ faderRow ("outputLevel", "OutputLevel"),
        /*  6 */ boolRow ("click", "Click", true),
        /*  7 */ boolRow ("record", "Record", true),
        /*  8 */ boolRow ("play", "Play", true),
        /*  9 */ boolRow ("stop", "Stop", true),
        /* 10 */ boolRow ("mute", "Mute", true),
        /* 11 */ boolRow ("solo", "Solo", true),
        /* 12 */ boolRow ("monitor", "Monitor", false),
        /* 13 */ boolRow ("reverse", "Reverse", false),
        /* 14 */ boolRow ("undo", "Undo", false),
        /* 15 */ boolRow ("redo", "Redo", false),
        /* 16 */ boolRow ("reset", "Reset", true),
        /* 17 */ boolRow ("nextTrack", "NextTrack", true),
        /* 18 */ boolRow ("previousTrack", "PreviousTrack", true),
        /* 19 */ boolRow ("newTrack", "NewTrack", false),
        /* 20 */ boolRow ("removeTrack", "RemoveTrack", true),
        /* 21 */ boolRow ("trigger", "Trigger", false),
        /* 22 */ boolRow ("muteAll", "MuteAll", true),
        /* 23 */ boolRow ("stopAll", "StopAll", true),
        /* 24 */ boolRow ("startAll", "StartAll", true),
        /* 25 */ boolRow ("pauseAll", "PauseAll", true),
        /* 26 */ boolRow ("resetAll", "ResetAll", true),
        /* 27 */ boolRow ("nextSnapMode", "NextSnapMode", true),
        /* 28 */ boolRow ("nextRecMode", "NextRecMode", true),
        /* 29 */ boolRow ("incFixed", "IncFixed", true),
        /* 30 */ boolRow ("bounce", "Bounce", true),
        /* 31 */ boolRow ("nextLoop", "NextLoop", true),
        /* 32 */ boolRow ("previousLoop", "PreviousLoop", true),
        /* 33 */ boolRow ("newLoop", "NewLoop", false),
        /* 34 */ boolRow ("removeLoop", "RemoveLoop", true),
        /* 35 */ boolRow ("addToGroup", "AddToGroup", true),
        /* 36 */ boolRow ("removeFromGroup", "RemoveFromGroup", true),
        /* 37 */ boolRow ("newMidiTrack", "NewMidiTrack", false),
        /* 38 */ boolRow ("removeMidiTrack", "RemoveMidiTrack", true),
        /* 39 */ choiceRow ("snap", "Snap", { "No Sync", "Measure", "Beat", "Loop", "Host Loop" }, 1),
        /* 40 */ choiceRow ("mode", "Mode", { "Overdub", "Fixed", "Repeat", "Append", "Overwrite", "Punch" }),
        /* 41 */ choiceRow ("quantMode", "Quantization", { "Off", "Adjust Beat", "1/4 Notes", "1/16 Notes", "1/32 Notes" }),
        /* 42 */ choiceRow ("bounceMode", "BounceMode", { "Internal", "Export", "Both" }),
        /* 43 */ choiceRow ("selectGroup", "SelectGroup", { "A", "B", "C", "D", "E", "F", "G", "H", "I", "J" }),
        /* 44 */ linearRow ("midiQuantStrength", "MidiQuantStrength", 0.0f, 100.0f, 1.0f, 100.0f, "%"),
        /* 45 */ faderRow ("groupGainA", "Group A Gain"),
        /* 46 */ linearRow ("groupPanA", "Group A Pan", -1.0f, 1.0f, 0.5f, 0.0f, {}),
        /* 47 */ boolRow ("groupMuteA", "Group A Mute", false),
        /* 48 */ boolRow ("groupSoloA", "Group A Solo", false),
        /* 49 */ faderRow ("groupGainB", "Group B Gain"),
        /* 50 */ linearRow ("groupPanB", "Group B Pan", -1.0f, 1.0f, 0.5f, 0.0f, {}),
        /* 51 */ boolRow ("groupMuteB", "Group B Mute", false),
        /* 52 */ boolRow ("groupSoloB", "Group B Solo", false),
        /* 53 */ faderRow ("groupGainC", "Group C Gain"),
        /* 54 */ linearRow ("groupPanC", "Group C Pan", -1.0f, 1.0f, 0.5f, 0.0f, {}),
        /* 55 */ boolRow ("groupMuteC", "Group C Mute", false),
        /* 56 */ boolRow ("groupSoloC", "Group C Solo", false),
        /* 57 */ faderRow ("groupGainD", "Group D Gain"),
        /* 58 */ linearRow ("groupPanD", "Group D Pan", -1.0f, 1.0f, 0.5f, 0.0f, {}),
        /* 59 */ boolRow ("groupMuteD", "Group D Mute", false),
        /* 60 */ boolRow ("groupSoloD", "Group D Solo", false),
        /* 61 */ faderRow ("groupGainE", "Group E Gain"),
        /* 62 */ linearRow ("groupPanE", "Group E Pan", -1.0f, 1.0f, 0.5f, 0.0f, {}),
        /* 63 */ boolRow ("groupMuteE", "Group E Mute", false),
        /* 64 */ boolRow ("groupSoloE", "Group E Solo", false),
        /* 65 */ faderRow ("groupGainF", "Group F Gain"),
        /* 66 */ linearRow ("groupPanF", "Group F Pan", -1.0f, 1.0f, 0.5f, 0.0f, {}),
        /* 67 */ boolRow ("groupMuteF", "Group F Mute", false),
        /* 68 */ boolRow ("groupSoloF", "Group F Solo", false),
        /* 69 */ faderRow ("groupGainG", "Group G Gain"),
        /* 70 */ linearRow ("groupPanG", "Group G Pan", -1.0f, 1.0f, 0.5f, 0.0f, {}),
        /* 71 */ boolRow ("groupMuteG", "Group G Mute", false),
        /* 72 */ boolRow ("groupSoloG", "Group G Solo", false),
        /* 73 */ faderRow ("groupGainH", "Group H Gain"),
        /* 74 */ linearRow ("groupPanH", "Group H Pan", -1.0f, 1.0f, 0.5f, 0.0f, {}),
        /* 75 */ boolRow ("groupMuteH", "Group H Mute", false),
        /* 76 */ boolRow ("groupSoloH", "Group H Solo", false),
        /* 77 */ faderRow ("groupGainI", "Group I Gain"),
        /* 78 */ linearRow ("groupPanI", "Group I Pan", -1.0f, 1.0f, 0.5f, 0.0f, {}),
        /* 79 */ boolRow ("groupMuteI", "Group I Mute", false),
        /* 80 */ boolRow ("groupSoloI", "Group I Solo", false),
        /* 81 */ faderRow ("groupGainJ", "Group J Gain"),
        /* 82 */ linearRow ("groupPanJ", "Group J Pan", -1.0f, 1.0f, 0.5f, 0.0f, {}),
        /* 83 */ boolRow ("groupMuteJ", "Group J Mute", false),
        /* 84 */ boolRow ("groupSoloJ", "Group J Solo", false),
        /* 85 */ intRow ("trackSelect", "Track", 0, 100, 0.0f, 0.0f),
        /* 86 */ intRow ("loopSelect", "Loop", 0, 100, 0.0f, 0.0f),
        /* 87 */ intRow ("fixed", "fixedSizeLength", 1, 32, 0.0f, 1.0f),  // default 0 lies below the range
    };
}

const char* kindName (Kind kind)
{
    // There is no default label, so compilers that warn about unhandled enumerators can point here
    // when a Kind is added. The "?" below is reached only by a value outside the enum.
    switch (kind)
    {
        case Kind::floatKind:  return "float";
        case Kind::boolKind:   return "bool";
        case Kind::choiceKind: return "choice";
        case Kind::intKind:    return "int";
    }

    return "?";
}

// Finds the kind from the dynamic type. The four JUCE classes don't derive from one another, so at
// most one cast succeeds and their order is irrelevant.
Kind kindOf (juce::AudioProcessorParameter& parameter)
{
    if (dynamic_cast<juce::AudioParameterFloat*> (&parameter) != nullptr)  return Kind::floatKind;
    if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)   return Kind::boolKind;
    if (dynamic_cast<juce::AudioParameterChoice*> (&parameter) != nullptr) return Kind::choiceKind;
    if (dynamic_cast<juce::AudioParameterInt*> (&parameter) != nullptr)    return Kind::intKind;

    // Marks the test as failed without stopping it. The value returned next only satisfies the
    // return type.
    ADD_FAILURE() << "parameter of none of the four kinds";
    return Kind::floatKind;
}

// Checks that a float range maps like the expected mapping, at a few points in both directions.
void expectMapping (const juce::NormalisableRange<float>& range, const ExpectedRow& row)
{
    // Every float range is continuous and carries no snapping function: a legal value stays as it is.
    EXPECT_EQ (range.interval, 0.0f);
    // A skew of 1 means the framework bends nothing itself, so the curve comes from the conversion
    // functions alone, or is a straight line without them.
    EXPECT_EQ (range.skew, 1.0f);
    EXPECT_FALSE (range.symmetricSkew);

    // Values outside a row's range are skipped, since clamping would change them. For a range of
    // 0..100, for instance, -0.37 is left out.
    for (const auto value : { 0.123f, -0.37f, 0.5f })
        if (value > row.start && value < row.end)
            EXPECT_FLOAT_EQ (range.snapToLegalValue (value), value);

    // The points lie on both sides of 0.75, where the fader curve changes slope, so both of its
    // parts are covered.
    for (const auto normalised : { 0.1f, 0.25f, 0.5f, 0.7f, 0.875f, 0.95f })
    {
        SCOPED_TRACE (normalised);
        float expected = 0.0f;

        // For fader and gain the expected value comes from the mapping functions themselves. This
        // shows that the range is wired to the right pair; the numbers those functions give are
        // tested separately further down.
        switch (row.mapping)
        {
            case Mapping::linear: expected = row.start + (row.end - row.start) * normalised; break;
            case Mapping::fader:  expected = faderFrom0To1 (row.start, row.end, normalised); break;
            case Mapping::gain:   expected = gainFrom0To1 (row.start, row.end, normalised); break;
            case Mapping::none:   break;
        }

        // The tolerance is in the parameter's units here and in 0..1 on the next line, where the
        // same point is taken back.
        EXPECT_NEAR (range.convertFrom0to1 (normalised), expected, 1.0e-4f);
        EXPECT_NEAR (range.convertTo0to1 (expected), normalised, 1.0e-5f);
    }

    // Distinguish the mappings from each other by one telling point.
    switch (row.mapping)
    {
        // At the midpoint the fader gives -20 dB, while a straight line from -60 to 12 would give
        // -24.
        case Mapping::fader: EXPECT_NEAR (range.convertFrom0to1 (0.5f), -20.0f, 1.0e-4f); break;
        // Half of the full gain is 20 * log10 (0.5) + 6 = -0.0206 dB; a straight line from -120 to
        // 6 would give -57.
        case Mapping::gain:  EXPECT_NEAR (range.convertFrom0to1 (0.5f), -0.0206f, 1.0e-4f); break;
        case Mapping::linear:
        case Mapping::none:  break;
    }
}

//==============================================================================
TEST_F (ParameterTableFixture, HoldsTheEightySevenParametersInTableOrder)
{
    const auto expected = expectedTable();
    // Both sizes are asserted before the loop, which indexes the two lists with the same number.
    ASSERT_EQ (expected.size(), 87u);

    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 87);

    for (int index = 0; index < 87; ++index)
    {
        const auto& row = expected[(size_t) index];
        // Adds the row number and identifier to any failure within this pass, including those
        // raised inside expectMapping().
        SCOPED_TRACE ("row " + juce::String (index + 1) + " \"" + row.identifier + "\"");

        // Two views of the same object: this one gives the identifier, the next one the range.
        // Both are asserted, as they are dereferenced below.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[index]);
        ASSERT_NE (withId, nullptr);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (withId->paramID, row.identifier);
        EXPECT_EQ (withId->getVersionHint(), 1);
        // 1024 is the maximum length asked for, far above the longest name, so nothing is cut off.
        EXPECT_EQ (withId->getName (1024), row.displayName);
        EXPECT_EQ (withId->getLabel(), row.label);
        EXPECT_EQ (withId->isMetaParameter(), row.meta);
        EXPECT_EQ (withId->getParameterIndex(), index);
        // Compared as words so that a failure reads "float" against "bool" and not as two numbers.
        EXPECT_STREQ (kindName (kindOf (*withId)), kindName (row.kind));
        // getDefaultValue() is normalised; the default in the parameter's own units is tested
        // through the state in the next test.
        EXPECT_NEAR (withId->getDefaultValue(), row.normalisedDefault, 1.0e-6f);

        // The parameter state finds it by its identifier.
        EXPECT_EQ (state.getParameter (row.identifier), ranged);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);

        switch (row.kind)
        {
            case Kind::floatKind:
                expectMapping (range, row);
                break;

            case Kind::boolKind:
                // This cast is to a reference, so a parameter of the wrong kind throws
                // std::bad_cast, which GoogleTest reports as a failure of the test.
                EXPECT_FALSE (dynamic_cast<juce::AudioParameterBool&> (*ranged).get());
                break;

            case Kind::choiceKind:
            {
                auto& choice = dynamic_cast<juce::AudioParameterChoice&> (*ranged);
                EXPECT_EQ (choice.choices, row.choices);
                // A choice's own unit is its index, so rawDefault can be cast back to int without
                // loss.
                EXPECT_EQ (choice.getIndex(), (int) row.rawDefault);
                break;
            }

            case Kind::intKind:
            {
                auto& intParameter = dynamic_cast<juce::AudioParameterInt&> (*ranged);
                // The end counts as a legal value here: 1..32 includes 32. The interval of 1
                // restricts the parameter to whole numbers.
                EXPECT_EQ (intParameter.getRange(), juce::Range<int> ((int) row.start, (int) row.end));
                EXPECT_EQ (range.interval, 1.0f);
                break;
            }
        }
    }
}

TEST_F (ParameterTableFixture, FreshStateReportsDefaultsInTheParametersOwnUnits)
{
    for (const auto& row : expectedTable())
    {
        SCOPED_TRACE (row.identifier);
        // Shows that the state converts defaults: "globalMix" must read 0.5 dB here, not its
        // normalised 0.7604167.
        EXPECT_NEAR (raw (row.identifier.toRawUTF8()), row.rawDefault, 1.0e-4f);
    }
}

TEST_F (ParameterTableFixture, FreshStateHasEveryBoolOffAndEveryChoiceAtItsStart)
{
    int bools = 0;

    for (auto* parameter : processor.getParameters())
    {
        if (auto* boolParameter = dynamic_cast<juce::AudioParameterBool*> (parameter))
        {
            ++bools;
            EXPECT_FALSE (boolParameter->get()) << boolParameter->paramID;
            // AudioParameterBool keeps its getValue() override private, so the call goes through
            // the base class, where it is public.
            EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (boolParameter)->getValue(), 0.0f) << boolParameter->paramID;
        }
    }

    // The 33 commands plus a mute and a solo for each of the 10 groups: 53. The count also shows
    // that the casts above did match something.
    EXPECT_EQ (bools, 33 + 2 * 10);

    // "snap" starts at a fresh track's "Measure", the others at their first entry.
    const std::tuple<const char*, const char*, float> starts[] = {
        { "snap", "Measure", 1.0f }, { "mode", "Overdub", 0.0f }, { "quantMode", "Off", 0.0f },
        { "bounceMode", "Internal", 0.0f }, { "selectGroup", "A", 0.0f }
    };

    for (const auto& [identifier, entry, index] : starts)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (identifier));
        ASSERT_NE (choice, nullptr) << identifier;
        // Name and index are both compared, so reordering the entries is noticed even if the
        // default index stays the same.
        EXPECT_EQ (choice->getCurrentChoiceName(), juce::String (entry)) << identifier;
        EXPECT_EQ (raw (identifier), index) << identifier;
    }
}

TEST_F (ParameterTableFixture, HostListPositionsOfGroupAGainAndFixed)
{
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 87);

    // Zero-based index 44 is row 45: 5 + 33 + 5 + 1 = 44 parameters come before the groups. The 40
    // group parameters and two ints then put "fixed" at 86.
    EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[44])->paramID, "groupGainA");
    EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[86])->paramID, "fixed");
    EXPECT_EQ (state.getParameter ("groupGainA")->getParameterIndex(), 44);
    EXPECT_EQ (state.getParameter ("fixed")->getParameterIndex(), 86);
}

TEST_F (ParameterTableFixture, FixedReportsOneUntilSomethingSetsIt)
{
    auto* fixed = state.getParameter ("fixed");
    ASSERT_NE (fixed, nullptr);

    // Default 0 lies below 1..32: its normalised default clamps to 0, which is 1 in the parameter's units.
    EXPECT_EQ (fixed->getDefaultValue(), 0.0f);
    EXPECT_EQ (raw ("fixed"), 1.0f);

    // 8 becomes (8 - 1) / 31 = 0.226 for the host call, and the state has to turn that back into
    // exactly 8.
    fixed->setValueNotifyingHost (fixed->convertTo0to1 (8.0f));
    EXPECT_EQ (raw ("fixed"), 8.0f);
    EXPECT_EQ (dynamic_cast<juce::AudioParameterInt&> (*fixed).get(), 8);
}

TEST_F (ParameterTableFixture, HostPathTakesNormalisedValuesAndTheStateReportsOwnUnits)
{
    // setValueNotifyingHost() expects 0..1, as a host would send it. Half way is -20 dB on the
    // fader curve, and raw() reads it in dB.
    state.getParameter ("globalMix")->setValueNotifyingHost (0.5f);
    EXPECT_NEAR (raw ("globalMix"), -20.0f, 1.0e-4f);

    state.getParameter ("clickLevel")->setValueNotifyingHost (1.0f);
    EXPECT_NEAR (raw ("clickLevel"), 6.0f, 1.0e-4f);

    state.getParameter ("latency")->setValueNotifyingHost (0.0f);
    EXPECT_NEAR (raw ("latency"), -500.0f, 1.0e-4f);

    // The framework clamps a normalised value outside 0..1 before the mapping.
    state.getParameter ("outputLevel")->setValueNotifyingHost (1.5f);
    // 1.5 counts as 1, the range end. Without the clamp the fader curve would go on to 12 * (1.5 -
    // 0.75) / 0.25 = 36 dB.
    EXPECT_FLOAT_EQ (raw ("outputLevel"), 12.0f);
    state.getParameter ("inputLevel")->setValueNotifyingHost (-0.5f);
    EXPECT_FLOAT_EQ (raw ("inputLevel"), -60.0f);
}

TEST (ParameterDefinitionsBoolCommands, TableHoldsThirtyThreeRecordsTwentyFiveOfThemMeta)
{
    EXPECT_EQ (boolCommandTable.size(), 33u);

    int meta = 0;

    for (const auto& record : boolCommandTable)
        meta += record.isMeta ? 1 : 0;

    // Eight of the 33 are not meta: monitor, reverse, undo, redo, newTrack, trigger, newLoop and
    // newMidiTrack.
    EXPECT_EQ (meta, 25);

    // The records are rows 6 to 38 of the table, in order.
    const auto expected = expectedTable();

    for (size_t index = 0; index < boolCommandTable.size(); ++index)
    {
        // Row 6 sits at index 5, hence the offset. The last record, index 32, meets row 38 at
        // index 37.
        const auto& row = expected[index + 5];
        EXPECT_EQ (juce::String (boolCommandTable[index].identifier), row.identifier);
        EXPECT_EQ (juce::String (boolCommandTable[index].displayName), row.displayName);
        EXPECT_EQ (boolCommandTable[index].isMeta, row.meta) << row.identifier;
    }
}

//==============================================================================
struct MappingPoint
{
    float normalised;
    float decibels;
};

TEST (ParameterDefinitionsFader, SamplePointsInBothDirections)
{
    // Up to 0.75 the curve is 80 * n - 60, so 0.7 gives -4; above that it is 48 * (n - 0.75), so
    // 0.875 gives 6.
    const MappingPoint points[] = {
        { 0.0f, -60.0f }, { 0.25f, -40.0f }, { 0.5f, -20.0f }, { 0.7f, -4.0f },
        { 0.75f, 0.0f }, { 0.875f, 6.0f }, { 1.0f, 12.0f }, { 0.375f, -30.0f },
    };

    const auto range = makeFaderRange (-60.0f, 12.0f);

    for (const auto& point : points)
    {
        SCOPED_TRACE (juce::String (point.normalised) + " <-> " + juce::String (point.decibels) + " dB");
        EXPECT_NEAR (faderFrom0To1 (-60.0f, 12.0f, point.normalised), point.decibels, 1.0e-4f);
        EXPECT_NEAR (faderTo0To1 (-60.0f, 12.0f, point.decibels), point.normalised, 1.0e-6f);
        // The range must give the same as the bare functions, which would fail if the two were
        // attached the wrong way round.
        EXPECT_NEAR (range.convertFrom0to1 (point.normalised), point.decibels, 1.0e-4f);
        EXPECT_NEAR (range.convertTo0to1 (point.decibels), point.normalised, 1.0e-6f);
    }
}

TEST (ParameterDefinitionsFader, ExactPoints)
{
    // Compared without tolerance: the ends and the 0 dB point, where the two slopes meet, must
    // come out exactly, so that a fader set to 0 dB reads 0 and not a tiny remainder.
    EXPECT_EQ (faderFrom0To1 (-60.0f, 12.0f, 0.75f), 0.0f);
    EXPECT_EQ (faderTo0To1 (-60.0f, 12.0f, 0.0f), 0.75f);
    EXPECT_EQ (faderTo0To1 (-60.0f, 12.0f, -60.0f), 0.0f);
    EXPECT_EQ (faderTo0To1 (-60.0f, 12.0f, 12.0f), 1.0f);
    EXPECT_EQ (faderFrom0To1 (-60.0f, 12.0f, 0.0f), -60.0f);
    EXPECT_EQ (faderFrom0To1 (-60.0f, 12.0f, 1.0f), 12.0f);
    EXPECT_NEAR (faderTo0To1 (-60.0f, 12.0f, 0.5f), 0.7604167f, 1.0e-7f);
}

TEST (ParameterDefinitionsFader, FrameworkClampsOnBothSides)
{
    const auto range = makeFaderRange (-60.0f, 12.0f);

    // The to-function itself leaves 0..1 ...
    EXPECT_NEAR (faderTo0To1 (-60.0f, 12.0f, -100.0f), -0.5f, 1.0e-6f);
    // 24 dB continues the upper slope to 0.75 + 24 / 48 = 1.25.
    EXPECT_GT (faderTo0To1 (-60.0f, 12.0f, 24.0f), 1.0f);

    // ... and the range clamps what it returns.
    EXPECT_EQ (range.convertTo0to1 (-100.0f), 0.0f);
    EXPECT_EQ (range.convertTo0to1 (24.0f), 1.0f);

    // The range clamps a normalised value before the from-function.
    EXPECT_EQ (range.convertFrom0to1 (-0.5f), -60.0f);
    EXPECT_EQ (range.convertFrom0to1 (1.5f), 12.0f);
}

TEST (ParameterDefinitionsFader, EachCallMakesAFreshRangeOverTheGivenBounds)
{
    const auto range = makeFaderRange (-30.0f, 6.0f);
    EXPECT_EQ (range.start, -30.0f);
    EXPECT_EQ (range.end, 6.0f);
    EXPECT_EQ (range.interval, 0.0f);
    // 0 dB stays at 0.75 whatever the bounds are; only the slopes change.
    EXPECT_EQ (range.convertTo0to1 (0.0f), 0.75f);
    // Half of the lower part, so half way from -30 to 0. The next point is half of the upper part,
    // 3 of 6 dB.
    EXPECT_NEAR (range.convertFrom0to1 (0.375f), -15.0f, 1.0e-4f);
    EXPECT_NEAR (range.convertFrom0to1 (0.875f), 3.0f, 1.0e-4f);
}

TEST (ParameterDefinitionsGain, SamplePointsInBothDirections)
{
    // Each position is 10 ^ ((dB - 6) / 20): 0 dB gives 10 ^ -0.3 = 0.5011872 and -20 dB gives 10
    // ^ -1.3 = 0.0501187.
    const MappingPoint points[] = {
        { 1.0f, 6.0f }, { 0.5011872f, 0.0f }, { 0.2511886f, -6.0f }, { 0.0501187f, -20.0f },
    };

    // The constructor takes the conversion from 0..1 first and the one to 0..1 second. Both have
    // the same signature, so swapping them would still compile.
    const juce::NormalisableRange<float> range { -120.0f, 6.0f, gainFrom0To1, gainTo0To1 };

    for (const auto& point : points)
    {
        SCOPED_TRACE (juce::String (point.normalised) + " <-> " + juce::String (point.decibels) + " dB");
        EXPECT_NEAR (gainTo0To1 (-120.0f, 6.0f, point.decibels), point.normalised, 1.0e-6f);
        EXPECT_NEAR (gainFrom0To1 (-120.0f, 6.0f, point.normalised), point.decibels, 1.0e-4f);
        EXPECT_NEAR (range.convertTo0to1 (point.decibels), point.normalised, 1.0e-6f);
        EXPECT_NEAR (range.convertFrom0to1 (point.normalised), point.decibels, 1.0e-4f);
    }
}

TEST (ParameterDefinitionsGain, StartAndBelowGiveZeroAndZeroGivesStart)
{
    // The start must be exactly 0. The pure formula would leave 10 ^ (-126 / 20), about 5e-7, so
    // the lower end is a case of its own.
    EXPECT_EQ (gainTo0To1 (-120.0f, 6.0f, -120.0f), 0.0f);
    EXPECT_EQ (gainTo0To1 (-120.0f, 6.0f, -150.0f), 0.0f);
    EXPECT_EQ (gainTo0To1 (-120.0f, 6.0f, -1000.0f), 0.0f);
    // Zero gain has no finite level in dB, so the function answers with the start of the range.
    EXPECT_EQ (gainFrom0To1 (-120.0f, 6.0f, 0.0f), -120.0f);

    // Just above the start the gain is tiny but not zero, and never maps below the start.
    EXPECT_GT (gainTo0To1 (-120.0f, 6.0f, -110.0f), 0.0f);
    // The formula alone would give -180 + 6 = -174 dB for this position, so the result has to be
    // held at -120.
    EXPECT_GE (gainFrom0To1 (-120.0f, 6.0f, 1.0e-9f), -120.0f);

    EXPECT_NEAR (gainFrom0To1 (-120.0f, 6.0f, 0.5f), -0.0206f, 1.0e-4f);
    EXPECT_NEAR (gainTo0To1 (-120.0f, 6.0f, 0.5f), 0.5308844f, 1.0e-6f);
}

TEST (ParameterDefinitionsGain, FrameworkClampsOnBothSides)
{
    const juce::NormalisableRange<float> range { -120.0f, 6.0f, gainFrom0To1, gainTo0To1 };

    // 12 dB is 6 dB above the end, which is about twice the full gain, 1.995. The function doesn't
    // limit this; the range does on the next line.
    EXPECT_GT (gainTo0To1 (-120.0f, 6.0f, 12.0f), 1.0f);
    EXPECT_EQ (range.convertTo0to1 (12.0f), 1.0f);
    EXPECT_EQ (range.convertTo0to1 (-200.0f), 0.0f);
    // Clamped to 1 before the conversion. An unclamped 2 would come out near 12 dB.
    EXPECT_NEAR (range.convertFrom0to1 (2.0f), 6.0f, 1.0e-4f);
    // Becomes 0 first, so the function never has to take the logarithm of a negative number.
    EXPECT_EQ (range.convertFrom0to1 (-1.0f), -120.0f);
}

} // namespace parameter_definitions_test
