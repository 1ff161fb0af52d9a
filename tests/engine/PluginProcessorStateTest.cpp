/*
 * Checks how the processor saves and restores its state, which is XML in JUCE's binary form
 * holding the parameters, the theme and the table of MIDI mappings. The helpers build such a tree
 * by hand, pack it and give it to setStateInformation, and the tests then read the processor's
 * members. Restoring works on top of what the processor already holds, so several tests set a
 * value first to see whether it is replaced or kept. The later tests feed foreign, broken and
 * random data and then prepare the processor to show that it still works.
 */
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

namespace ProcessorStateTest
{
    // Uses the same wrapping that a JUCE processor applies to its XML, so the block looks to
    // setStateInformation like one handed back by a host.
    juce::MemoryBlock pack (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    // Returns null if the bytes are not XML in this form, so callers have to check the result.
    std::unique_ptr<juce::XmlElement> unpack (const juce::MemoryBlock& block)
    {
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    }

    // The numbers are written as given, without being cut to the width of a mapping's fields, so
    // tests can store values that are out of range. The new element belongs to mappings, and the
    // returned pointer is valid as long as that is.
    juce::XmlElement* addMap (juce::XmlElement& mappings, int ch, int type, int num, int action, int flags,
                              const juce::String& tag = "Map")
    {
        auto* map = mappings.createNewChildElement (tag);
        map->setAttribute ("ch", ch);
        map->setAttribute ("type", type);
        map->setAttribute ("num", num);
        map->setAttribute ("action", action);
        map->setAttribute ("flags", flags);
        return map;
    }

    class ProcessorState : public ::testing::Test
    {
    protected:
        void restore (const juce::XmlElement& xml)
        {
            const auto block = pack (xml);
            processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        }

        // The entries are MidiMapping values and thus already have its narrow fields. Tests that
        // need wider numbers or other tags call addMap themselves.
        juce::XmlElement stateWithMappings (std::initializer_list<MidiMapping> entries)
        {
            juce::XmlElement root ("KavrelState");
            auto* mappings = root.createNewChildElement ("MidiMappings");
            for (const auto& e : entries)
                addMap (*mappings, e.channel, e.type, e.number, e.action, e.flags);
            return root;
        }

        // The value in the parameter's own unit, not in the range 0 to 1.
        float raw (const juce::String& parameterID) { return processor.parameters.getRawParameterValue (parameterID)->load(); }

        void setParameter (const juce::String& parameterID, float value)
        {
            auto* parameter = processor.parameters.getParameter (parameterID);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        // Reads just the first numMidiMappings entries, as the slots behind them do not count. The
        // order is that of the table, which the tests rely on.
        std::vector<int> actions() const
        {
            std::vector<int> result;
            for (int i = 0; i < processor.numMidiMappings; ++i)
                result.push_back (processor.midiMappings[i].action);
            return result;
        }

        KavrelAudioProcessor processor;
    };
}

using ProcessorStateTest::ProcessorState;

TEST_F (ProcessorState, SavesParametersThemeAndMappingsInTheirForm)
{
    processor.context->themeId = 1;
    // The table is filled directly, so the count has to be set along with it. The fields are
    // channel, type, number, action and flags in that order.
    processor.midiMappings[0] = { 3, 0, 7, 12, 0 };
    processor.midiMappings[1] = { 1, 1, 60, 40, 9 };
    processor.numMidiMappings = 2;

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto xml = ProcessorStateTest::unpack (block);

    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KavrelState");
    EXPECT_EQ (xml->getIntAttribute ("themeId", -1), 1);
    // The mappings are the last child, at index 87 of 88. A parameter added or removed shifts both
    // numbers.
    EXPECT_EQ (xml->getNumChildElements(), 88);
    EXPECT_NE (xml->getChildByAttribute ("id", "fixed"), nullptr);

    auto* mappings = xml->getChildElement (87);
    ASSERT_EQ (mappings->getTagName(), "MidiMappings");
    ASSERT_EQ (mappings->getNumChildElements(), 2);
    auto* second = mappings->getChildElement (1);
    EXPECT_EQ (second->getTagName(), "Map");
    // The order of the attributes is checked as well as their names, from ch at 0 to flags at 4.
    EXPECT_EQ (second->getAttributeName (0), "ch");
    EXPECT_EQ (second->getAttributeName (4), "flags");
    EXPECT_EQ (second->getIntAttribute ("num"), 60);
    EXPECT_EQ (second->getIntAttribute ("flags"), 9);
}

TEST_F (ProcessorState, RoundTripKeepsValuesEntriesOrderAndFlags)
{
    setParameter ("globalMix", 6.0f);
    setParameter ("snap", 3.0f);
    processor.context->themeId = 1;
    processor.midiMappings[0] = { 2, 0, 21, 5, 0 };
    processor.midiMappings[1] = { 2, 1, 64, 3, 77 };
    processor.numMidiMappings = 2;

    juce::MemoryBlock block;
    processor.getStateInformation (block);

    // A second processor starts from the defaults, so a value found in it can only have come from
    // the block.
    KavrelAudioProcessor restored;
    restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    EXPECT_FLOAT_EQ (restored.parameters.getRawParameterValue ("globalMix")->load(), 6.0f);
    EXPECT_FLOAT_EQ (restored.parameters.getRawParameterValue ("snap")->load(), 3.0f);
    EXPECT_EQ (restored.context->themeId.load(), 1);
    ASSERT_EQ (restored.numMidiMappings, 2);
    EXPECT_EQ (restored.midiMappings[0].number, 21);
    EXPECT_EQ (restored.midiMappings[1].flags, 77);

    // The restored level reaches the engine without waiting for the control to move.
    EXPECT_NEAR (restored.context->globalMixGain.load(), 1.9953, 1.0e-3);
}

TEST_F (ProcessorState, RestoredGroupValuesReachTheGroups)
{
    // The values are in the parameter's own unit, so -0.25 is the pan itself. D and E are the
    // groups at positions 3 and 4.
    juce::XmlElement root ("KavrelState");
    auto* param = root.createNewChildElement ("PARAM");
    param->setAttribute ("id", "groupPanD");
    param->setAttribute ("value", -0.25);
    param = root.createNewChildElement ("PARAM");
    param->setAttribute ("id", "groupMuteE");
    param->setAttribute ("value", 1.0);
    restore (root);

    EXPECT_FLOAT_EQ (processor.groups[3]->pan.load(), -0.25f);
    EXPECT_TRUE (processor.groups[4]->mute.load());
}

TEST_F (ProcessorState, MappingInsertionRules)
{
    // Same key twice: one entry, at the first one's position, with the second one's action.
    restore (stateWithMappings ({ { 1, 0, 10, 4, 0 }, { 1, 0, 11, 5, 0 }, { 1, 0, 10, 6, 2 } }));
    // The first and third entries share channel 1, type 0 and number 10. The third therefore
    // overwrites action 4 with 6 and the flags with 2 in place, and the entry with number 11 stays
    // second.
    EXPECT_EQ (actions(), (std::vector<int> { 6, 5 }));
    EXPECT_EQ (processor.midiMappings[0].flags, 2);

    // A full table drops what comes after the 128th distinct entry.
    juce::XmlElement full ("KavrelState");
    auto* mappings = full.createNewChildElement ("MidiMappings");
    for (int i = 0; i < 130; ++i)
        ProcessorStateTest::addMap (*mappings, 0, 0, i, i, 0);
    // The numbers run from 0 to 129, so 128 and 129 find no room. The two entries from before must
    // be gone as well: had they stayed, slot 127 would hold number 125.
    restore (full);
    ASSERT_EQ (processor.numMidiMappings, 128);
    EXPECT_EQ (processor.midiMappings[127].number, 127);

    // An empty element empties the table.
    restore (stateWithMappings ({}));
    EXPECT_EQ (processor.numMidiMappings, 0);
}

TEST_F (ProcessorState, StateWithoutMappingsKeepsTheTableAndOtherTagsAreMappings)
{
    restore (stateWithMappings ({ { 0, 0, 1, 8, 0 } }));

    juce::XmlElement noMappings ("KavrelState");
    // A missing element differs from an empty one: the table is left as it is instead of being
    // emptied.
    restore (noMappings);
    EXPECT_EQ (actions(), (std::vector<int> { 8 }));

    juce::XmlElement otherTag ("KavrelState");
    // The element is found although its name is in lower case, and its child counts as a mapping
    // although it is not called Map.
    ProcessorStateTest::addMap (*otherTag.createNewChildElement ("midimappings"), 4, 1, 2, 9, 0, "Learned");
    restore (otherTag);
    EXPECT_EQ (actions(), (std::vector<int> { 9 }));
}

TEST_F (ProcessorState, FieldsAreCutToTheirWidthAndMissingOnesReadAsZero)
{
    juce::XmlElement root ("KavrelState");
    auto* mappings = root.createNewChildElement ("MidiMappings");
    // Channel, type and number keep their low 8 bits, action and flags their low 16: 300 becomes
    // 44, 256 becomes 0, -1 becomes 255, 70000 becomes 4464 and 65536 becomes 0.
    ProcessorStateTest::addMap (*mappings, 300, 256, -1, 70000, 65536);
    // Text that is no number reads as 0, and so do the four attributes that are absent. The entry
    // is still added, which makes two.
    mappings->createNewChildElement ("Map")->setAttribute ("num", "not a number");
    restore (root);

    ASSERT_EQ (processor.numMidiMappings, 2);
    const auto& cut = processor.midiMappings[0];
    EXPECT_EQ (cut.channel, 44);
    EXPECT_EQ (cut.type, 0);
    EXPECT_EQ (cut.number, 255);
    EXPECT_EQ (cut.action, 70000 & 0xffff);
    EXPECT_EQ (cut.flags, 0);
    EXPECT_EQ (processor.midiMappings[1].number, 0);
}

TEST_F (ProcessorState, ForeignRootRestoresThemeAndMappingsButNoParameter)
{
    // 120 differs both from the default of 50 and from the -200 in the foreign state, so the check
    // at the end can tell keeping from resetting and from restoring.
    setParameter ("latency", 120.0f);
    juce::XmlElement foreign ("SomethingElse");
    foreign.setAttribute ("themeId", 1);
    ProcessorStateTest::addMap (*foreign.createNewChildElement ("MidiMappings"), 0, 0, 5, 3, 0);
    auto* param = foreign.createNewChildElement ("PARAM");
    param->setAttribute ("id", "latency");
    param->setAttribute ("value", -200.0);
    restore (foreign);

    EXPECT_EQ (processor.context->themeId.load(), 1);
    EXPECT_EQ (processor.numMidiMappings, 1);
    EXPECT_FLOAT_EQ (raw ("latency"), 120.0f);
}

TEST_F (ProcessorState, ThemeIsTakenOnlyWhenItNamesATheme)
{
    struct Case { const char* attribute; int expected; };

    // Themes 0 and 1 exist. A number outside them or no attribute at all leaves 0 here.
    for (const auto& c : { Case { "1", 1 }, Case { "0", 0 }, Case { "7", 0 }, Case { "-1", 0 }, Case { nullptr, 0 } })
    {
        // The first case leaves theme 1 behind, so each case starts again from 0.
        processor.context->themeId = 0;
        juce::XmlElement root ("KavrelState");
        if (c.attribute != nullptr)
            root.setAttribute ("themeId", c.attribute);
        restore (root);
        EXPECT_EQ (processor.context->themeId.load(), c.expected) << (c.attribute != nullptr ? c.attribute : "none");
    }
}

TEST_F (ProcessorState, BrokenStateLeavesAWorkingProcessor)
{
    setParameter ("outputLevel", -10.0f);
    const char garbage[] = "definitely not a state";
    // Neither text in a foreign format nor an empty block may change anything, so the level set
    // above has to survive both.
    processor.setStateInformation (garbage, sizeof (garbage));
    processor.setStateInformation (nullptr, 0);
    EXPECT_FLOAT_EQ (raw ("outputLevel"), -10.0f);

    // Unreadable values fall back to the defaults rather than reaching the engine as NaN.
    juce::XmlElement root ("KavrelState");
    auto* param = root.createNewChildElement ("PARAM");
    param->setAttribute ("id", "globalMix");
    param->setAttribute ("value", "nan");
    // This parameter has an id but no value, which must lead to the default of 50 ms just as the
    // unreadable text leads to 0.5 dB.
    root.createNewChildElement ("PARAM")->setAttribute ("id", "latency");
    root.createNewChildElement ("Unknown");
    restore (root);

    EXPECT_NEAR (raw ("globalMix"), 0.5f, 1.0e-5f);
    EXPECT_NEAR (raw ("latency"), 50.0f, 1.0e-4f);
    EXPECT_TRUE (std::isfinite (processor.context->globalMixGain.load()));

    // Preparing and running one silent block shows that the engine can still be used after all of
    // this.
    processor.setPlayConfigDetails (2, 2, 8000.0, 128);
    processor.prepareToPlay (8000.0, 128);
    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    buffer.clear();
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.tracks.size(), 1);
}

// Removing does not keep the order. From actions 1, 2, 1, 3 the last entry fills the hole at
// position 0, giving 3, 2, 1, and then the remaining 1 goes from the end, giving 3, 2.
TEST_F (ProcessorState, RemovingByActionMovesTheLastEntryIntoEachHole)
{
    restore (stateWithMappings ({ { 0, 0, 1, 1, 0 }, { 0, 0, 2, 2, 0 }, { 0, 0, 3, 1, 0 }, { 0, 0, 4, 3, 0 } }));

    processor.removeMidiMappingsWithAction (1);
    EXPECT_EQ (actions(), (std::vector<int> { 3, 2 }));

    // No entry has action 9, so the table has to stay as it is.
    processor.removeMidiMappingsWithAction (9);
    EXPECT_EQ (actions(), (std::vector<int> { 3, 2 }));

    processor.clearMidiMappings();
    EXPECT_EQ (processor.numMidiMappings, 0);
}

TEST_F (ProcessorState, RandomAndDamagedBytesNeverBreakTheProcessor)
{
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    juce::Random random (20261215);

    for (int round = 0; round < 200; ++round)
    {
        // Sizes go from 0 to 599 bytes, so an empty block can occur too.
        juce::MemoryBlock bytes (static_cast<size_t> (random.nextInt (600)));
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        processor.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
    }

    juce::MemoryBlock valid;
    processor.getStateInformation (valid);

    for (int round = 0; round < 200; ++round)
    {
        // Every round damages a new copy of the valid state, so at most eight bytes differ from it
        // and the damage does not add up. Such a block gets further into the restoring code than
        // random bytes do.
        auto damaged = valid;
        auto* data = static_cast<juce::uint8*> (damaged.getData());
        for (int flips = 0; flips < 8; ++flips)
            data[random.nextInt (static_cast<int> (damaged.getSize()))] = static_cast<juce::uint8> (random.nextInt (256));
        processor.setStateInformation (damaged.getData(), static_cast<int> (damaged.getSize()));
    }

    // Some damaged blocks may still be readable and change values, so no exact result is expected.
    // The table has to stay within its size, the theme has to be one that exists, and the gain has
    // to be a finite number.
    EXPECT_LE (processor.numMidiMappings, maxMidiMappings);
    EXPECT_TRUE (processor.context->themeId == 0 || processor.context->themeId == 1);
    EXPECT_TRUE (std::isfinite (processor.context->globalMixGain.load()));

    processor.setPlayConfigDetails (2, 2, 8000.0, 128);
    processor.prepareToPlay (8000.0, 128);
    EXPECT_EQ (processor.tracks.size(), 1);
}
