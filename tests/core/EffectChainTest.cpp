/*
 * Tests the plug-in chain from two sides: PluginHost saving it to a ValueTree and restoring it,
 * and EffectChain running audio through it while another thread may change it. Many tests use a
 * real gain plug-in, because its effect is a plain factor: gainSlot builds the slots, and
 * measuredGain or a comparison of samples tells which ones ran and in what order they stand.
 * ProbeInstance takes its place where the moment of release or deletion matters. An EffectChain
 * works on the caller's own vector and busy flag, so two of them given the same pair share one
 * chain.
 */
#include "core/EffectChain.h"
#include "project/PluginHost.h"
#include "helpers/PollUntil.h"
#include "helpers/TemporaryHome.h"
#include "project/ProbeInstance.h"
#include "project/TestPlugins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

namespace EffectChainTesting
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    void fill (juce::AudioBuffer<float>& buffer, float value)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), value, buffer.getNumSamples());
    }

    // Every sample of every channel from start to end holds the value.
    ::testing::AssertionResult holds (const juce::AudioBuffer<float>& buffer, float value, int start, int end)
    {
        // The end is exclusive: start 0 and end 100 check samples 0 to 99. The tolerance absorbs
        // float rounding, and the first sample outside it is the one reported.
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = start; i < end; ++i)
                if (std::abs (buffer.getSample (channel, i) - value) > 1.0e-6f)
                    return ::testing::AssertionFailure() << "channel " << channel << " sample " << i << " is "
                                                         << buffer.getSample (channel, i) << ", not " << value;

        return ::testing::AssertionSuccess();
    }

    // The record stays with the test, outside the instance, so released and deleted can still be
    // read once the plug-in is gone. It must therefore outlive the slot, which is why tests
    // declare it before their chain.
    PluginSlot probeSlot (ProbeRecord& record)
    {
        PluginSlot slot;
        slot.instance = std::make_unique<ProbeInstance> (record);
        return slot;
    }

    // A window that checks, when it goes, that its plug-in is still there.
    class WindowProbe final : public juce::Component
    {
    public:
        explicit WindowProbe (ProbeRecord& pluginRecord, bool& pluginWasGone)
            : plugin (pluginRecord), wasGone (pluginWasGone) {}

        ~WindowProbe() override { wasGone = plugin.released || plugin.deleted; }

    private:
        ProbeRecord& plugin;
        bool& wasGone;
    };

    // A void bypassed and an empty state are left out of the element altogether, which lets tests
    // build incomplete children. Passing false is not the same as passing nothing: it is written
    // as a property.
    juce::ValueTree pluginElement (const juce::String& description, const juce::var& bypassed = {},
                                   const juce::String& state = {})
    {
        juce::ValueTree plugin ("plugin");
        plugin.setProperty ("description", description, nullptr);

        if (! bypassed.isVoid())
            plugin.setProperty ("bypassed", bypassed, nullptr);

        if (state.isNotEmpty())
            plugin.setProperty ("state", state, nullptr);

        return plugin;
    }

    juce::String descriptionText (const juce::PluginDescription& description)
    {
        return description.createXml()->toString();
    }

    // Keeps the order in which the properties are stored, so comparing two of these lists checks
    // the order as well as the names.
    juce::StringArray propertyNames (const juce::ValueTree& tree)
    {
        juce::StringArray names;

        for (int i = 0; i < tree.getNumProperties(); ++i)
            names.add (tree.getPropertyName (i).toString());

        return names;
    }

    // As a project file carries it: XML text and back.
    juce::ValueTree throughText (const juce::ValueTree& tree)
    {
        // Text carries no types: a bool goes out as "1" or "0" and comes back as a string. Trees
        // have to be compared after the same trip, or equal values would differ in type.
        return juce::ValueTree::fromXml (tree.toXmlString());
    }
}

using namespace EffectChainTesting;

class EffectChainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The host has to know the type before a test restores a chain, since restoreChain leaves
        // a slot without an instance for a plug-in that is not in the known list. If the bundle
        // cannot be loaded, the assertion below ends the test before its body runs.
        gain = TestPlugins::addKnownType (host, TestPlugins::gainBundle());
        ASSERT_TRUE (gain.name.isNotEmpty()) << TestPlugins::gainBundle().getFullPathName();
    }

    // If the plug-in cannot be made, the slot comes back with its description and no instance, so
    // the gain is set only after a check. The block run while settling makes the new gain hold
    // from the first sample a test measures.
    PluginSlot gainSlot (float gainValue, bool bypassed = false)
    {
        PluginSlot slot;
        slot.instance = TestPlugins::createPrepared (host, gain, sampleRate, blockSize);
        slot.description = gain;
        slot.bypassed = bypassed;

        if (slot.instance != nullptr)
            setGainAndSettle (*slot.instance, gainValue);

        return slot;
    }

    // The hosted plug-in takes a parameter over in its next block.
    static void setGainAndSettle (juce::AudioPluginInstance& instance, float gainValue)
    {
        TestPlugins::setGain (instance, gainValue);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
    }

    // The gain a slot's plug-in applies, measured on a block of 0.25.
    static float measuredGain (PluginSlot& slot)
    {
        // Calls the plug-in directly rather than through EffectChain, so a bypassed slot can be
        // measured too; the slot must have an instance. The block has the size the plug-in was
        // prepared for, which differs between tests. A gain of 2 turns 0.25 into 0.5, and 0.5 /
        // 0.25 gives 2 back.
        juce::AudioBuffer<float> buffer (2, slot.instance->getBlockSize());
        fill (buffer, 0.25f);
        juce::MidiBuffer midi;
        slot.instance->processBlock (buffer, midi);
        return buffer.getSample (0, 0) / 0.25f;
    }

    // Only the tree is returned. The instances that supplied the states are destroyed here, so
    // whatever a test restores from it comes from the saved data.
    juce::ValueTree gainChainOf (std::initializer_list<float> gains)
    {
        std::vector<PluginSlot> chain;

        for (auto g : gains)
            chain.push_back (gainSlot (g));

        return PluginHost::serializeChain (chain);
    }

    // Members are built in this order and destroyed in reverse, so the temporary home is there
    // before the host and stays until after it.
    TemporaryHome home;
    PluginHost host;
    juce::PluginDescription gain;
};

TEST_F (EffectChainTest, EmptyChainIsAnElementWithoutChildrenThatRestoresNothing)
{
    const auto tree = PluginHost::serializeChain ({});
    EXPECT_TRUE (tree.hasType ("pluginChain"));
    EXPECT_EQ (tree.getNumProperties(), 0);
    EXPECT_EQ (tree.getNumChildren(), 0);

    std::vector<PluginSlot> chain;
    // restoreChain returns the names of the plug-ins it could not make, so an empty list means
    // that nothing was missing.
    EXPECT_TRUE (host.restoreChain (tree, chain, nullptr, blockSize, sampleRate, 2).isEmpty());
    EXPECT_TRUE (chain.empty());
}

TEST_F (EffectChainTest, EachPluginIsWrittenWithExactlyItsDescriptionBypassAndState)
{
    std::vector<PluginSlot> chain;
    chain.push_back (gainSlot (0.5f, true));
    // Has a description but no instance, the form a slot takes when its plug-in could not be made.
    PluginSlot empty;
    empty.description = gain;
    chain.push_back (std::move (empty));

    const auto tree = PluginHost::serializeChain (chain);
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ (tree.getNumProperties(), 0);

    const auto live = tree.getChild (0);
    EXPECT_TRUE (live.hasType ("plugin"));
    EXPECT_EQ (propertyNames (live), juce::StringArray ("description", "bypassed", "state"));
    EXPECT_EQ (live["description"].toString(), descriptionText (gain));
    EXPECT_TRUE (live["description"].toString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (live["bypassed"].isBool());
    EXPECT_TRUE (static_cast<bool> (live["bypassed"]));
    EXPECT_EQ (live["state"].toString(), TestPlugins::stateOf (*chain[0].instance).toBase64Encoding());
    // JUCE's own base 64 form starts with the number of bytes in decimal and a dot, so the part
    // before the dot must hold digits only.
    EXPECT_TRUE (live["state"].toString().upToFirstOccurrenceOf (".", false, false).containsOnly ("0123456789"));

    // A slot without a plug-in has no state to write.
    EXPECT_EQ (propertyNames (tree.getChild (1)), juce::StringArray ("description", "bypassed"));
    EXPECT_FALSE (static_cast<bool> (tree.getChild (1)["bypassed"]));

    EXPECT_TRUE (tree.toXmlString().contains ("bypassed=\"1\""));
}

TEST_F (EffectChainTest, RoundTripKeepsOrderBypassAndState)
{
    std::vector<PluginSlot> saved;
    saved.push_back (gainSlot (0.5f));
    saved.push_back (gainSlot (2.0f, true));

    std::vector<PluginSlot> restored;
    // The block size and rate differ from the 512 and 48000 the saved plug-ins ran at, so the
    // checks below show that the arguments decide them and not anything in the saved chain.
    const auto missing = host.restoreChain (throughText (PluginHost::serializeChain (saved)), restored, nullptr,
                                            256, 44100.0, 2);
    EXPECT_TRUE (missing.isEmpty());
    ASSERT_EQ (restored.size(), 2u);

    for (size_t i = 0; i < restored.size(); ++i)
    {
        ASSERT_NE (restored[i].instance, nullptr);
        EXPECT_EQ (restored[i].bypassed, saved[i].bypassed);
        EXPECT_EQ (TestPlugins::stateOf (*restored[i].instance), TestPlugins::stateOf (*saved[i].instance));
        EXPECT_EQ (restored[i].instance->getSampleRate(), 44100.0);
        EXPECT_EQ (restored[i].instance->getBlockSize(), 256);
        EXPECT_EQ (restored[i].instance->getTotalNumInputChannels(), 2);
        EXPECT_TRUE (restored[i].description.isDuplicateOf (gain));
    }

    EXPECT_FLOAT_EQ (measuredGain (restored[0]), 0.5f);
    EXPECT_FLOAT_EQ (measuredGain (restored[1]), 2.0f);
}

TEST_F (EffectChainTest, RestoreAddsAtMostFourSlots)
{
    const auto gainDescription = descriptionText (gain);
    // Still a valid description, but its path matches no known type. It therefore takes an empty
    // slot, unlike the unparsable children, which take none.
    auto notInstalled = gain;
    notInstalled.fileOrIdentifier = "/nowhere/Missing.vst3";

    struct Case
    {
        const char* name;
        int slotsBefore;
        int unparsableFirst;
        int notInstalledFirst;
        std::vector<float> expectedGains; // of the slots with a plug-in, after those already there
        int expectedEmptySlots;
    };

    const Case cases[] = {
        { "six loadable give the first four", 0, 0, 0, { 0.25f, 0.5f, 0.75f, 1.25f }, 0 },
        { "unreadable children take no slot", 0, 2, 0, { 0.25f, 0.5f, 0.75f, 1.25f }, 0 },
        { "plug-ins not installed keep their slots", 0, 0, 2, { 0.25f, 0.5f }, 2 },
        { "three already there leave room for one", 3, 0, 0, { 0.25f }, 0 },
        { "a full chain takes nothing", 4, 0, 0, {}, 0 },
    };

    // The six gains all differ, so the measured values show which children were taken and in what
    // order.
    const auto six = gainChainOf ({ 0.25f, 0.5f, 0.75f, 1.25f, 1.5f, 1.75f });

    for (const auto& c : cases)
    {
        juce::ValueTree tree ("pluginChain");

        for (int i = 0; i < c.unparsableFirst; ++i)
            tree.appendChild (pluginElement ("not xml"), nullptr);

        for (int i = 0; i < c.notInstalledFirst; ++i)
            tree.appendChild (pluginElement (descriptionText (notInstalled)), nullptr);

        // A ValueTree node can have only one parent, and the same six serve every case, so each
        // tree gets copies.
        for (const auto& child : six)
            tree.appendChild (child.createCopy(), nullptr);

        std::vector<PluginSlot> chain;

        for (int i = 0; i < c.slotsBefore; ++i)
            chain.push_back (gainSlot (3.0f));

        host.restoreChain (tree, chain, nullptr, blockSize, sampleRate, 2);
        // With three slots before and one expected gain this is min (4, 3 + 0 + 1) = 4; for the
        // two that are not installed it is min (4, 0 + 2 + 2) = 4. Asserted, because the loops
        // below index by these sizes.
        ASSERT_EQ (chain.size(), (size_t) std::min (4, c.slotsBefore + c.expectedEmptySlots + (int) c.expectedGains.size()))
            << c.name;

        std::vector<float> gains;
        int emptySlots = 0;

        for (size_t i = (size_t) c.slotsBefore; i < chain.size(); ++i)
        {
            if (chain[i].instance == nullptr)
                ++emptySlots;
            else
                gains.push_back (measuredGain (chain[i]));
        }

        EXPECT_EQ (emptySlots, c.expectedEmptySlots) << c.name;
        ASSERT_EQ (gains.size(), c.expectedGains.size()) << c.name;

        for (size_t i = 0; i < gains.size(); ++i)
            EXPECT_NEAR (gains[i], c.expectedGains[i], 1.0e-6) << c.name << ", slot " << i;
    }
}

TEST_F (EffectChainTest, ChildrenThatDoNotDescribeAPluginAreSkipped)
{
    juce::ValueTree notAPluginDescription ("plugin");
    // Well-formed XML whose root is not a plug-in description, so it passes the XML parser and has
    // to be turned down in the step after it.
    notAPluginDescription.setProperty ("description", juce::XmlElement ("OTHER").toString(), nullptr);

    const std::pair<const char*, juce::ValueTree> children[] = {
        { "other type", juce::ValueTree ("effect").setProperty ("description", descriptionText (gain), nullptr) },
        { "no description", juce::ValueTree ("plugin") },
        { "empty description", pluginElement ({}) },
        { "description not XML", pluginElement ("not xml") },
        { "XML that is no plug-in description", notAPluginDescription },
    };

    for (const auto& [name, child] : children)
    {
        juce::ValueTree tree ("pluginChain");
        tree.appendChild (child, nullptr);
        // A good child follows each bad one: a restore that stopped at the first bad child would
        // leave the chain empty, and one that gave it a slot would make the size 2.
        tree.appendChild (pluginElement (descriptionText (gain)), nullptr);

        std::vector<PluginSlot> chain;
        const auto missing = host.restoreChain (tree, chain, nullptr, blockSize, sampleRate, 2);
        // Skipped children are not reported as missing, unlike plug-ins that have a readable
        // description but cannot be made.
        EXPECT_TRUE (missing.isEmpty()) << name;
        ASSERT_EQ (chain.size(), 1u) << name;
        EXPECT_NE (chain[0].instance, nullptr) << name;
    }
}

TEST_F (EffectChainTest, MissingOrBrokenPropertiesGiveAnActivePluginInItsDefaultState)
{
    // Serves as the default state because 1.0 is the gain the plug-in is expected to start with.
    // The temporary slot lives to the end of this statement, so its plug-in is still there while
    // the state is read.
    const auto defaultState = TestPlugins::stateOf (*gainSlot (1.0f).instance);

    const std::pair<const char*, juce::ValueTree> children[] = {
        { "description only", pluginElement (descriptionText (gain)) },
        { "state not base 64", pluginElement (descriptionText (gain), false, "not base 64 at all") },
        { "state of no bytes", pluginElement (descriptionText (gain), false, "0.") },
    };

    for (const auto& [name, child] : children)
    {
        juce::ValueTree tree ("pluginChain");
        tree.appendChild (child, nullptr);

        std::vector<PluginSlot> chain;
        host.restoreChain (tree, chain, nullptr, blockSize, sampleRate, 2);
        ASSERT_EQ (chain.size(), 1u) << name;
        ASSERT_NE (chain[0].instance, nullptr) << name;
        EXPECT_FALSE (chain[0].bypassed) << name;
        EXPECT_EQ (TestPlugins::stateOf (*chain[0].instance), defaultState) << name;
    }
}

TEST_F (EffectChainTest, NothingIsRestoredWithoutAChainElementARateOrABlockSize)
{
    const auto tree = gainChainOf ({ 0.5f });
    // Differs from the right type by a single letter and holds a child that would load, so nothing
    // but the type name can be the reason for refusing it.
    juce::ValueTree otherType ("pluginChains");
    otherType.appendChild (tree.getChild (0).createCopy(), nullptr);

    const struct { const char* name; juce::ValueTree tree; int blockSize; double sampleRate; } cases[] = {
        { "invalid tree", juce::ValueTree(), blockSize, sampleRate },
        { "other type", otherType, blockSize, sampleRate },
        { "block size 0", tree, 0, sampleRate },
        { "negative block size", tree, -512, sampleRate },
        { "sample rate 0", tree, blockSize, 0.0 },
        { "negative sample rate", tree, blockSize, -48000.0 },
    };

    for (const auto& c : cases)
    {
        std::vector<PluginSlot> chain;
        // A slot that is already there must survive a refused restore. Its gain of 3 also tells it
        // apart from the 0.5 in the tree, so a replaced slot would show.
        chain.push_back (gainSlot (3.0f));
        EXPECT_TRUE (host.restoreChain (c.tree, chain, nullptr, c.blockSize, c.sampleRate, 2).isEmpty()) << c.name;
        ASSERT_EQ (chain.size(), 1u) << c.name;
        EXPECT_FLOAT_EQ (measuredGain (chain[0]), 3.0f) << c.name;
    }
}

TEST_F (EffectChainTest, OnlyKnownTypesThatHaveNotCrashedAreLoaded)
{
    auto otherFile = gain;
    otherFile.fileOrIdentifier = TestPlugins::toneBundle().getFullPathName();
    auto otherId = gain;
    // Flipping the lowest bit gives a different id whatever the value was. Each of these copies
    // differs from the known type in one field, so every field has to take part in the match.
    otherId.uniqueId ^= 1;
    auto otherFormat = gain;
    otherFormat.pluginFormatName = "AudioUnit";

    const struct { const char* name; juce::PluginDescription description; bool blacklistGain; } cases[] = {
        { "another file", otherFile, false },
        { "another unique id", otherId, false },
        { "another format", otherFormat, false },
        { "blacklisted", gain, true },
    };

    for (const auto& c : cases)
    {
        // The blacklist entry stays in the host that all the cases share, so this case has to come
        // last; before the others, it could be the reason they fail to load.
        if (c.blacklistGain)
            host.knownPlugins.addToBlacklist (gain.fileOrIdentifier);

        juce::ValueTree tree ("pluginChain");
        tree.appendChild (pluginElement (descriptionText (c.description), true, "8.AAAAAAAAAA"), nullptr);

        std::vector<PluginSlot> chain;
        // The copies keep the gain's name, so the same name is expected in each case. Bypassed is
        // given as true because false is also a slot's default and would not show that the value
        // was read.
        EXPECT_EQ (host.restoreChain (tree, chain, nullptr, blockSize, sampleRate, 2), juce::StringArray (gain.name))
            << c.name;
        ASSERT_EQ (chain.size(), 1u) << c.name;
        EXPECT_EQ (chain[0].instance, nullptr) << c.name;
        EXPECT_TRUE (chain[0].bypassed) << c.name;
    }
}

TEST_F (EffectChainTest, APluginThatCannotBeMadeIsWrittenBackAsItWasRead)
{
    // With no known types neither child can be loaded, though both descriptions are good.
    host.knownPlugins.clear();

    juce::ValueTree tree ("pluginChain");
    const auto saved = pluginElement (descriptionText (gain), true, "4.AAAAAA..");
    tree.appendChild (saved.createCopy(), nullptr);
    tree.appendChild (pluginElement (descriptionText (gain)), nullptr);

    std::vector<PluginSlot> chain;
    EXPECT_EQ (host.restoreChain (throughText (tree), chain, nullptr, blockSize, sampleRate, 2).size(), 2);
    ASSERT_EQ (chain.size(), 2u);

    const auto written = throughText (PluginHost::serializeChain (chain));
    ASSERT_EQ (written.getNumChildren(), 2);
    // The state comes back although no plug-in ever took it in, so the slot has to carry the saved
    // text itself. Without that, saving a project on a machine that lacks the plug-in would lose
    // its settings.
    EXPECT_TRUE (written.getChild (0).isEquivalentTo (throughText (saved)));
    // This child was read without a bypassed property and gets one when it is written; a state
    // that was not there is not made up.
    EXPECT_EQ (propertyNames (written.getChild (1)), juce::StringArray ("description", "bypassed"));
    EXPECT_EQ (written.getChild (1)["description"], tree.getChild (1)["description"]);
}

TEST_F (EffectChainTest, RestoringLeavesTheBusyFlagAtRest)
{
    std::atomic<bool> busy { false };
    std::vector<PluginSlot> chain;
    host.restoreChain (gainChainOf ({ 0.5f, 2.0f }), chain, &busy, blockSize, sampleRate, 2);
    EXPECT_EQ (chain.size(), 2u);
    EXPECT_FALSE (busy);
}

TEST_F (EffectChainTest, WalkRunsActiveSlotsAndLeavesOthersOut)
{
    std::vector<PluginSlot> chain;
    chain.push_back (gainSlot (0.5f));
    chain.push_back (gainSlot (3.0f, true));
    chain.push_back (PluginSlot());
    chain.push_back (gainSlot (0.25f));
    std::atomic<bool> busy { false };
    EffectChain effects (chain, &busy);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    fill (buffer, 0.5f);
    effects.process (buffer, midi);
    // 0.5 * 0.5 * 0.25 = 0.0625. Had the bypassed slot run as well, its gain of 3 would have made
    // it 0.1875. The slot without an instance has to be stepped over for the last one to be
    // reached.
    EXPECT_TRUE (holds (buffer, 0.0625f, 0, blockSize));
    EXPECT_FALSE (busy);

    // Bypassing every slot gives the dry signal back.
    chain[0].bypassed = true;
    // The same EffectChain sees these changes, because it works on the vector itself and not on a
    // copy.
    chain[3].bypassed = true;
    fill (buffer, 0.5f);
    effects.process (buffer, midi);
    EXPECT_TRUE (holds (buffer, 0.5f, 0, blockSize));
}

TEST_F (EffectChainTest, WalkLeavesOutSlotsThatNeedMoreChannelsOrHaveNoSamplesToDo)
{
    std::vector<PluginSlot> chain;
    chain.push_back (gainSlot (0.5f));
    EffectChain effects (chain, nullptr);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> mono (1, blockSize);
    fill (mono, 0.5f);
    // The gain plug-in needs two channels and the buffer has one, so the slot is left out and the
    // signal stays dry.
    effects.process (mono, midi);
    EXPECT_TRUE (holds (mono, 0.5f, 0, blockSize));

    juce::AudioBuffer<float> noSamples (2, 0);
    effects.process (noSamples, midi);

    // A block longer than the plug-in was prepared for is cut to the prepared size.
    juce::AudioBuffer<float> longBlock (2, blockSize + 64);
    fill (longBlock, 0.5f);
    effects.process (longBlock, midi);
    // Of the 576 samples the first 512 are halved to 0.25; the remaining 64 pass through at 0.5.
    EXPECT_TRUE (holds (longBlock, 0.25f, 0, blockSize));
    EXPECT_TRUE (holds (longBlock, 0.5f, blockSize, blockSize + 64));
}

TEST_F (EffectChainTest, BusyChainIsLeftOutWithoutWaiting)
{
    std::vector<PluginSlot> chain;
    chain.push_back (gainSlot (0.5f));
    // Set by the test and cleared by nobody, as if a change were under way. A walk that waited for
    // it would never return, and the test would hang here instead of failing.
    std::atomic<bool> busy { true };

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    fill (buffer, 0.5f);
    EffectChain (chain, &busy).process (buffer, midi);

    EXPECT_TRUE (holds (buffer, 0.5f, 0, blockSize));
    // The walk did not take the flag, so it must not clear it either; that would open the chain to
    // others while its holder is still at work.
    EXPECT_TRUE (busy);
}

TEST_F (EffectChainTest, InstrumentSoundsItsNotesFromTheirSample)
{
    const auto tone = TestPlugins::addKnownType (host, TestPlugins::toneBundle());
    ASSERT_TRUE (tone.isInstrument);

    std::vector<PluginSlot> chain;
    PluginSlot slot;
    slot.instance = TestPlugins::createPrepared (host, tone, sampleRate, blockSize);
    ASSERT_NE (slot.instance, nullptr);
    chain.push_back (std::move (slot));

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, 0.8f), 100);
    midi.addEvent (juce::MidiMessage::noteOff (1, 69), 300);
    EffectChain (chain, nullptr).process (buffer, midi);

    // The note starts at sample 100 and ends at 300. Silence on both sides shows that events act
    // at their own sample and are not moved to the start of the block.
    EXPECT_TRUE (holds (buffer, 0.0f, 0, 100));
    EXPECT_TRUE (holds (buffer, 0.0f, 300, blockSize));
    // The arguments are channel, start and length, so this covers samples 100 to 299, where the
    // note sounds.
    EXPECT_GT (buffer.getMagnitude (0, 100, 200), 0.4f);
    EXPECT_EQ (buffer.getMagnitude (0, 100, 200), buffer.getMagnitude (1, 100, 200));
}

TEST_F (EffectChainTest, AppendReplaceAndRemoveKeepTheOrderAndStopAtFour)
{
    std::vector<PluginSlot> chain;
    EffectChain effects (chain, nullptr);

    for (auto g : { 0.5f, 1.5f, 2.0f, 2.5f })
        EXPECT_TRUE (effects.append (gainSlot (g)));

    // The fifth slot is refused with a result of false and the chain stays as it was.
    EXPECT_FALSE (effects.append (gainSlot (3.0f)));
    ASSERT_EQ (chain.size(), 4u);

    effects.replace (1, gainSlot (3.5f));
    // The chain goes from 0.5, 1.5, 2.0, 2.5 to 0.5, 3.5, 2.0, 2.5 by the replacement, and to 3.5,
    // 2.0, 2.5 by the removal.
    effects.remove (0);

    ASSERT_EQ (chain.size(), 3u);
    EXPECT_FLOAT_EQ (measuredGain (chain[0]), 3.5f);
    EXPECT_FLOAT_EQ (measuredGain (chain[1]), 2.0f);
    EXPECT_FLOAT_EQ (measuredGain (chain[2]), 2.5f);
}

TEST_F (EffectChainTest, ChangesWaitForAWalkThatHasBegunAndReleaseOnlyAfterIt)
{
    for (const auto replacing : { false, true })
    {
        ProbeRecord probe;
        std::vector<PluginSlot> chain;
        chain.push_back (probeSlot (probe));
        std::atomic<bool> busy { false };

        // Set before the audio thread starts, so its first block is sure to stop inside the
        // plug-in.
        probe.holdInside = true;
        std::thread audio ([&] {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            EffectChain (chain, &busy).process (buffer, midi);
        });
        ASSERT_TRUE (pollUntil ([&] { return probe.inside.load(); }));

        std::atomic<bool> changeStarted { false };
        std::thread changer ([&] {
            // A second EffectChain over the same vector and flag, as each thread would have. The
            // two know nothing of each other, so the busy flag is all that keeps the change out of
            // the walk.
            EffectChain effects (chain, &busy);
            // Set before the change itself, which is expected to block; set after it, the wait
            // below could not succeed while the plug-in is held.
            changeStarted = true;

            if (replacing)
                effects.replace (0, PluginSlot());
            else
                effects.remove (0);
        });
        ASSERT_TRUE (pollUntil ([&] { return changeStarted.load(); }));

        // Gives a change that does not wait the time to do its harm.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        EXPECT_FALSE (probe.released);
        EXPECT_FALSE (probe.deleted);
        // Lets the walk finish, and with it the waiting change. This has to come before the joins,
        // or both threads would wait for good.
        probe.holdInside = false;

        audio.join();
        changer.join();
        EXPECT_TRUE (probe.released);
        EXPECT_TRUE (probe.deleted);
        EXPECT_FALSE (probe.releasedWhileInside);
        EXPECT_FALSE (probe.deletedWhileInside);
        EXPECT_FALSE (busy);
        // Replacing leaves one slot, now without a plug-in; removing leaves none.
        EXPECT_EQ (chain.size(), replacing ? 1u : 0u);
    }
}

TEST_F (EffectChainTest, EditorWindowGoesBeforeItsPlugin)
{
    const std::pair<const char*, std::function<void (std::vector<PluginSlot>&)>> ways[] = {
        { "slot destroyed", [] (std::vector<PluginSlot>& chain) { chain.clear(); } },
        { "removed", [] (std::vector<PluginSlot>& chain) { EffectChain (chain, nullptr).remove (0); } },
        { "replaced", [] (std::vector<PluginSlot>& chain) { EffectChain (chain, nullptr).replace (0, PluginSlot()); } },
        { "moved over", [] (std::vector<PluginSlot>& chain) { chain[0] = PluginSlot(); } },
    };

    for (const auto& [name, endOfPlugin] : ways)
    {
        ProbeRecord probe;
        // Starts at true, so a window that is never destroyed fails the check just as one
        // destroyed too late does.
        bool pluginWasGone = true;
        std::vector<PluginSlot> chain;
        chain.push_back (probeSlot (probe));
        chain[0].editorWindow = std::make_unique<WindowProbe> (probe, pluginWasGone);

        endOfPlugin (chain);
        EXPECT_TRUE (probe.deleted) << name;
        // False only if the window's destructor ran while the plug-in was neither released nor
        // deleted. An editor uses its plug-in, so in each of the four ways it has to go first.
        EXPECT_FALSE (pluginWasGone) << name;
    }
}

TEST_F (EffectChainTest, AudioThreadWalksWhileTheMessageThreadChangesTheChain)
{
    std::vector<PluginSlot> chain;
    std::atomic<bool> busy { false };
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> allFinite { true };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        // Has its own EffectChain, so this thread meets the other one only in the shared vector
        // and flag. Blocks of 256 stay within the 512 the plug-ins are prepared for.
        EffectChain effects (chain, &busy);

        while (! stop)
        {
            fill (buffer, 0.25f);
            effects.process (buffer, midi);

            if (! std::isfinite (buffer.getMagnitude (0, buffer.getNumSamples())))
                allFinite = false;

            ++blocks;
            std::this_thread::yield();
        }
    });

    EffectChain effects (chain, &busy);

    for (int round = 0; round < 40; ++round)
    {
        effects.append (gainSlot (0.5f));
        effects.append (gainSlot (2.0f));
        effects.append (gainSlot (1.5f));
        chain[1].bypassed = (round % 2) == 0;
        effects.replace (0, gainSlot (0.75f));
        // The chain is saved while the audio thread goes on walking it, as happens when a project
        // is saved during playback.
        EXPECT_EQ (PluginHost::serializeChain (chain).getNumChildren(), 3);
        effects.remove (1);
        effects.remove (0);
        // Three slots are added and three removed in each round, so every round starts from an
        // empty chain and no append meets the limit of four.
        effects.remove (0);
    }

    stop = true;
    // Joined before the checks: until the audio thread has ended, a walk may be under way and hold
    // the busy flag.
    audio.join();

    EXPECT_TRUE (chain.empty());
    EXPECT_FALSE (busy);
    // Shows that the audio thread did run; without any blocks the other checks would pass and
    // prove nothing.
    EXPECT_GT (blocks, 0);
    EXPECT_TRUE (allFinite);
}
