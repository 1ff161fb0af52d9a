/*
 * Loads the built plug-in as a host does and checks that the normalised values the host reads
 * agree with the values in the plug-in's own saved document. The saved document is unwrapped from
 * the host's state, and a separate parameter table turns its plain values into 0..1 for the
 * comparison. Helpers report differences as lists of text, so an empty list means agreement and a
 * failing test prints the parameters concerned. Loading and preparing are separate steps, which
 * lets the tests check values and restore states on either side of activation.
 */
#include "core/ParameterDefinitions.h"
#include "helpers/BareProcessor.h"
#include "helpers/BuiltPlugin.h"
#include "helpers/EditedState.h"
#include "helpers/PollUntil.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <map>

// A host reads and sends parameter values in its own terms, normalised 0..1, and many hosts
// read them once and then send only changes: whatever the plug-in holds must be what the host
// was shown, from the first listing on, across activation and after every restore.
namespace HostedValues
{
    // The parameter table as the plug-in is built from it, to read its saved values in 0..1.
    class ParameterTable : public BareProcessor<>
    {
    public:
        // The base processor is constructed before this member, so `*this` can be handed over
        // here. The null argument means no undo manager. Only ids, names, ranges and defaults are
        // used; the values held here are never changed.
        juce::AudioProcessorValueTreeState state { *this, nullptr, "KavrelState", createParameterLayout() };
    };

    // Exact match on the name cut to 64 characters, the same limit used when names are taken from
    // the table, so both sides are cut alike. The first match wins; null when there is none.
    juce::AudioProcessorParameter* findByName (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (64) == name)
                return parameter;

        return nullptr;
    }

    bool isWrapperParameter (const juce::String& name) { return name == "Bypass" || name.startsWith ("MIDI CC "); }

    // The host keeps the plug-in's own state, which is the processor's saved document, inside
    // its "IComponent" part.
    std::unique_ptr<juce::XmlElement> hostState (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock block;
        plugin.getStateInformation (block);
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    std::unique_ptr<juce::XmlElement> pluginState (juce::AudioPluginInstance& plugin)
    {
        const auto host = hostState (plugin);

        // Null covers both a host state that is not readable XML and one without the component
        // part.
        if (host == nullptr || host->getChildByName ("IComponent") == nullptr)
            return {};

        juce::MemoryBlock component;
        // JUCE's own base64 form, which starts with the size, so it has to be paired with
        // `toBase64Encoding` when writing.
        component.fromBase64Encoding (host->getChildByName ("IComponent")->getAllSubText());
        return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    }

    void restorePluginState (juce::AudioPluginInstance& plugin, const juce::XmlElement& state)
    {
        // Starts from the host's current state and replaces one part, so that everything else in
        // it goes back as it was. The fatal assertion leaves only this helper; the calling test
        // runs on.
        auto host = hostState (plugin);
        ASSERT_NE (host, nullptr);

        juce::MemoryBlock component;
        juce::AudioProcessor::copyXmlToBinary (state, component);
        auto* part = host->getChildByName ("IComponent");
        // Adding text appends a node. Without this removal the old and new encodings would be read
        // back joined together.
        part->deleteAllTextElements();
        part->addTextElement (component.toBase64Encoding());

        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*host, block);
        plugin.setStateInformation (block.getData(), (int) block.getSize());
    }

    // Every parameter where the value the host reads is not the one the plug-in holds.
    juce::StringArray disagreements (juce::AudioPluginInstance& plugin)
    {
        ParameterTable table;
        const auto state = pluginState (plugin);

        // An unreadable state must not pass for agreement, so it yields an entry of its own.
        if (state == nullptr)
            return { "no state" };

        juce::StringArray found;
        int compared = 0;

        for (auto* param : state->getChildWithTagNameIterator ("PARAM"))
        {
            // Ids outside the table are skipped and not counted, so a renamed parameter shows up
            // in the total below.
            auto* own = table.state.getParameter (param->getStringAttribute ("id"));
            if (own == nullptr)
                continue;

            const auto name = own->getName (64);
            // The document stores values in the parameter's own range. A missing attribute reads
            // as 0 here, which is why its absence is reported before any comparison.
            const auto held = own->convertTo0to1 ((float) param->getDoubleAttribute ("value"));
            auto* shown = findByName (plugin, name);

            if (shown == nullptr)
                found.add (name + " missing from the host");
            else if (! param->hasAttribute ("value"))
                found.add (name + " saved without a value");
            else if (std::abs (shown->getValue() - held) > 1.0e-4f)
                found.add (name + ": host " + juce::String (shown->getValue(), 4) + " (" + shown->getCurrentValueAsText()
                           + "), plug-in " + juce::String (held, 4) + " (" + own->getText (held, 64) + ")");

            ++compared;
        }

        // Without this total, a document with few or no entries would give an empty list and look
        // like agreement.
        if (compared != 87)
            found.add (juce::String (compared) + " parameters in the state");

        return found;
    }

    std::map<juce::String, float> hostValues (juce::AudioPluginInstance& plugin)
    {
        std::map<juce::String, float> values;

        for (auto* parameter : plugin.getParameters())
            if (const auto name = parameter->getName (64); ! isWrapperParameter (name))
                values[name] = parameter->getValue();

        return values;
    }

    // With a tolerance of 0.0001, 0.5 to 0.50005 is no move and 0.5 to 0.5002 is one. Both maps
    // must hold the same names: `at` throws on a name missing from `after`.
    juce::StringArray moved (const std::map<juce::String, float>& before, const std::map<juce::String, float>& after)
    {
        juce::StringArray names;

        for (const auto& [name, value] : before)
            if (std::abs (after.at (name) - value) > 1.0e-4f)
                names.add (name + " " + juce::String (value, 4) + " -> " + juce::String (after.at (name), 4));

        return names;
    }

    std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormatManager& formats)
    {
        formats.addFormat (new juce::VST3PluginFormat());
        return BuiltPlugin::load (formats, 48000.0, 512);
    }

    // Edits a copy of what the plug-in holds now, so entries the edit leaves alone keep their
    // current values. The plug-in's state must be readable.
    juce::XmlElement stateWith (juce::AudioPluginInstance& plugin, const EditedState::Values& values)
    {
        auto state = pluginState (plugin);
        EditedState::apply (*state, values);
        return *state;
    }
}

using namespace HostedValues;

TEST (HostedVst3Values, FreshInstanceShowsWhatThePluginHoldsBeforeAndAfterActivation)
{
    juce::AudioPluginFormatManager formats;
    auto plugin = load (formats);
    ASSERT_NE (plugin, nullptr);

    // The message is evaluated only on failure and reads the state anew.
    EXPECT_TRUE (disagreements (*plugin).isEmpty()) << disagreements (*plugin).joinIntoString ("\n");
    const auto listed = hostValues (*plugin);

    BuiltPlugin::prepare (*plugin, 48000.0, 512);

    // Activation makes the first track; it must not move a value behind the host's back.
    EXPECT_TRUE (moved (listed, hostValues (*plugin)).isEmpty()) << moved (listed, hostValues (*plugin)).joinIntoString ("\n");
    EXPECT_TRUE (disagreements (*plugin).isEmpty()) << disagreements (*plugin).joinIntoString ("\n");

    ParameterTable table;
    // Values are in each parameter's own range and are converted before comparing. The rows use
    // ids, while the host is searched by display name.
    const struct { const char* id; float value; } fresh[] = {
        { "inputLevel", 0.5f }, { "outputLevel", 0.5f }, { "snap", 1.0f }, { "mode", 0.0f },
        { "globalMix", 0.5f }, { "latency", 50.0f }, { "fixed", 1.0f }, { "bounce", 0.0f },
    };

    for (const auto& row : fresh)
    {
        auto* own = table.state.getParameter (row.id);
        auto* shown = findByName (*plugin, own->getName (64));
        ASSERT_NE (shown, nullptr) << row.id;
        EXPECT_NEAR (shown->getValue(), own->convertTo0to1 (row.value), 1.0e-4f) << row.id;
        EXPECT_EQ (shown->getCurrentValueAsText(), own->getText (own->convertTo0to1 (row.value), 64)) << row.id;
    }

    plugin->releaseResources();
}

TEST (HostedVst3Values, RestoredStateIsWhatHostAndPluginHold)
{
    // Two documents, each restored in both orders relative to activation.
    const struct
    {
        const char* name;
        const EditedState::Values& values;
        bool restoreBeforeActivation;
    } cases[] = {
        { "non-default values, restored while active", EditedState::nonDefaultValues, false },
        { "non-default values, restored before activation", EditedState::nonDefaultValues, true },
        { "older file, restored while active", EditedState::olderFile, false },
        { "older file, restored before activation", EditedState::olderFile, true },
    };

    ParameterTable table;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioPluginFormatManager formats;
        auto plugin = load (formats);
        ASSERT_NE (plugin, nullptr);

        if (! c.restoreBeforeActivation)
            BuiltPlugin::prepare (*plugin, 48000.0, 512);

        const auto state = stateWith (*plugin, c.values);
        restorePluginState (*plugin, state);
        EXPECT_TRUE (disagreements (*plugin).isEmpty()) << disagreements (*plugin).joinIntoString ("\n");

        if (c.restoreBeforeActivation)
        {
            // Taken after the restore and before activation, so that only what activation changes
            // counts as a move.
            const auto restored = hostValues (*plugin);
            BuiltPlugin::prepare (*plugin, 48000.0, 512);

            // Activating here runs off the plug-in's message thread, which tells the host of the
            // values given back to the first track a moment later.
            EXPECT_TRUE (pollUntil ([&] { return moved (restored, hostValues (*plugin)).isEmpty(); }))
                << moved (restored, hostValues (*plugin)).joinIntoString ("\n");
            EXPECT_TRUE (disagreements (*plugin).isEmpty()) << disagreements (*plugin).joinIntoString ("\n");
        }

        // A value in the file is taken; one the file lacks keeps the fresh instance's.
        for (const auto& [id, text] : c.values)
        {
            auto* own = table.state.getParameter (id);
            // Empty text marks a value the file lacks: the default is expected, which is already
            // in 0..1. Other text is a number in the parameter's own range and needs converting.
            const auto expected = text.isEmpty() ? own->getDefaultValue() : own->convertTo0to1 (text.getFloatValue());
            EXPECT_NEAR (findByName (*plugin, own->getName (64))->getValue(), expected, 1.0e-4f) << id;
        }

        plugin->releaseResources();
    }
}
