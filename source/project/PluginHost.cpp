#include "project/PluginHost.h"

namespace
{
    juce::File getPluginHostUserFolder()
    {
        auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Kavrel");

        if (! folder.isDirectory())
            (void) folder.createDirectory(); // a failure shows up later as a failed read or write

        return folder;
    }

    std::unique_ptr<juce::XmlElement> parsePluginHostFile (const juce::File& file)
    {
        if (! file.existsAsFile())
            return {};

        return juce::parseXML (file);
    }
}

PluginHost::PluginHost()
{
   #if JUCE_PLUGINHOST_AU && JUCE_MAC
    formatManager.addFormat (new juce::AudioUnitPluginFormat());
   #endif
   #if JUCE_PLUGINHOST_VST3
    formatManager.addFormat (new juce::VST3PluginFormat());
   #endif
}

juce::File PluginHost::getPluginListFile() const
{
    return getPluginHostUserFolder().getChildFile ("plugin-list.xml");
}

juce::File PluginHost::getSettingsFile() const
{
    return getPluginHostUserFolder().getChildFile ("plugin-host-settings.xml");
}

juce::File PluginHost::getCrashMarkerFile() const
{
    return getPluginListFile().getSiblingFile ("plugin-scan-deadmanspedal.txt");
}

void PluginHost::savePluginList()
{
    if (auto xml = knownPlugins.createXml())
        (void) xml->writeTo (getPluginListFile(), {});
}

void PluginHost::addCustomPath (const juce::String& fullPath)
{
    customPaths.add (fullPath);

    juce::XmlElement settings ("PluginHostSettings");
    settings.setAttribute ("customPaths", joinSearchPath (customPaths));
    (void) settings.writeTo (getSettingsFile(), {});
}

void PluginHost::restoreSettings()
{
    if (const auto xml = parsePluginHostFile (getSettingsFile()))
    {
        const auto text = xml->getStringAttribute ("customPaths");

        if (text.isNotEmpty())
            customPaths = splitSearchPath (text);
    }
}

void PluginHost::restorePluginList()
{
    // recreateFromXml empties both lists first, so a foreign root leaves them empty.
    if (const auto xml = parsePluginHostFile (getPluginListFile()))
        knownPlugins.recreateFromXml (*xml);
}

juce::String PluginHost::joinSearchPath (const juce::StringArray& paths)
{
    // Same text as juce::FileSearchPath::toString, without going through juce::File,
    // which would rewrite the paths.
    auto parts = paths;

    for (auto& p : parts)
        if (p.contains (";"))
            p = p.quoted();

    return parts.joinIntoString (";");
}

juce::StringArray PluginHost::splitSearchPath (const juce::String& text)
{
    // The rules of juce::FileSearchPath's constructor, keeping each path as written.
    juce::StringArray parts;
    parts.addTokens (text, ";", "\"");
    parts.trim();
    parts.removeEmptyStrings();

    for (auto& p : parts)
        p = p.unquoted();

    return parts;
}
