/*
 * Finds plug-ins, remembers them, and turns effect chains into project data and back. A scan runs
 * on a timer, format by format, and fills knownPlugins, which finishScan writes to disk. Restoring
 * a chain loads only plug-ins on that list, so restorePluginList or a scan has to come before
 * restoreChain; otherwise the slots come back without an instance. Such a slot keeps its saved
 * element, and serializeSlot writes its description and state out again, so a plug-in that is
 * absent on this machine survives a load and save of the project.
 */
#include "project/PluginHost.h"

#include "core/EffectChain.h"
#include "project/SafeXmlParser.h"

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

// The empty default lets a listener leave progress reports out.
void PluginHost::Listener::pluginScanProgress (const juce::String&, float) {}

PluginHost::PluginHost()
{
   #if JUCE_PLUGINHOST_AU && JUCE_MAC
    formatManager.addFormat (new juce::AudioUnitPluginFormat());
   #endif
   #if JUCE_PLUGINHOST_VST3
    formatManager.addFormat (new juce::VST3PluginFormat());
   #endif
}

PluginHost::~PluginHost()
{
    // The scanner refers to knownPlugins and to a format of formatManager, so it goes first, while
    // both still exist.
    scanner.reset();
    stopTimer();
}

void PluginHost::addListener (Listener* listener)
{
    listeners.add (listener);
}

void PluginHost::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void PluginHost::startScan()
{
    // A running scan is left alone, since a restart would reset formatIndex under it. Without
    // custom folders there is nothing to search, and listeners hear nothing.
    if (scanning || customPaths.isEmpty())
        return;

    scanning = true;
    progress = 0.0f;
    status = "Starting scan...";
    formatIndex = 0;
    reportProgress();
    scanNextFormat();
}

void PluginHost::scanNextFormat()
{
    // The old scanner is bound to the previous format, so each format gets a new one.
    scanner.reset();

    for (; formatIndex < formatManager.getNumFormats(); ++formatIndex)
    {
        if (customPaths.isEmpty())
            continue;

        auto* format = formatManager.getFormat (formatIndex);
        status = "Scanning " + format->getName() + " plugins...";
        reportProgress();

        // The crash marker is the scanner's dead-man's pedal: it blacklists whatever a crashed
        // scan left in it.
        scanner = std::make_unique<juce::PluginDirectoryScanner> (knownPlugins, *format, getSearchPath(), true,
                                                                   getCrashMarkerFile(), false);
        // Scanning from the timer returns to the message loop between files, so the interface can
        // redraw and show progress.
        startTimer (1);
        return;
    }

    finishScan();
}

void PluginHost::finishScan()
{
    status = "Scan complete - " + juce::String (knownPlugins.getNumTypes()) + " plugins found";
    progress = 1.0f;
    // Cleared before the listeners are called, so that pluginScanFinished may start another scan.
    // The list is saved by then as well.
    scanning = false;
    stopTimer();
    savePluginList();
    reportProgress();
    listeners.call ([] (Listener& l) { l.pluginScanFinished(); });
}

void PluginHost::timerCallback()
{
    if (scanner == nullptr)
    {
        scanNextFormat();
        return;
    }

    juce::String scannedName;

    // The true skips files already listed and unchanged, which makes a repeated scan quicker.
    if (scanner->scanNextFile (true, scannedName))
    {
        status = scannedName;
        // Each format gets an equal share of the bar: with two formats and the second half done,
        // (1 + 0.5) / 2 gives 0.75. The jmax keeps the divisor from being zero.
        progress = ((float) formatIndex + scanner->getProgress()) / (float) juce::jmax (1, formatManager.getNumFormats());
        reportProgress();
    }
    else
    {
        ++formatIndex;
        scanNextFormat();
    }
}

void PluginHost::reportProgress()
{
    listeners.call ([this] (Listener& l) { l.pluginScanProgress (status, progress); });
}

juce::FileSearchPath PluginHost::getSearchPath() const
{
    // The scanner itself drops folders listed twice or lying inside another.
    juce::FileSearchPath path;

    for (const auto& folder : customPaths)
        path.add (juce::File (folder));

    return path;
}

juce::ValueTree PluginHost::serializeChain (const std::vector<PluginSlot>& chain)
{
    juce::ValueTree chainTree ("pluginChain");

    for (const auto& slot : chain)
        chainTree.appendChild (serializeSlot (slot), nullptr);

    return chainTree;
}

// Writes one slot as a "plugin" element that restoreSlot can read back. The bypass flag comes from
// the slot even when the plug-in is not loaded, so a change made meanwhile is kept.
juce::ValueTree PluginHost::serializeSlot (const PluginSlot& slot)
{
    juce::ValueTree plugin ("plugin");
    juce::String description, state;

    // With no instance to ask, the description and state are copied from the saved element
    // unchanged.
    if (slot.instance == nullptr && slot.unloadedElement.isValid())
    {
        description = slot.unloadedElement.getProperty ("description").toString();
        state = slot.unloadedElement.getProperty ("state").toString();
    }
    else
    {
        description = slot.description.createXml()->toString();

        if (slot.instance != nullptr)
        {
            juce::MemoryBlock block;
            slot.instance->getStateInformation (block);

            if (block.getSize() > 0)
                state = block.toBase64Encoding();
        }
    }

    plugin.setProperty ("description", description, nullptr);
    plugin.setProperty ("bypassed", slot.bypassed.load (std::memory_order_relaxed), nullptr);

    if (state.isNotEmpty())
        plugin.setProperty ("state", state, nullptr);

    return plugin;
}

// Adds the saved plug-ins to the chain without clearing it first, and returns the names of those
// that could not be loaded. An unusable tree, block size or sample rate leaves the chain untouched
// and gives an empty list.
juce::StringArray PluginHost::restoreChain (const juce::ValueTree& chainTree, std::vector<PluginSlot>& chain,
                                            std::atomic<bool>* busy, int blockSize, double sampleRate, int numChannels)
{
    juce::StringArray notRestored;

    if (! chainTree.isValid() || ! chainTree.hasType ("pluginChain") || blockSize < 1 || sampleRate <= 0.0)
        return notRestored;

    EffectChain effects (chain, busy);

    for (const auto& plugin : chainTree)
    {
        // The limit counts slots that were in the chain beforehand; saved entries beyond it are
        // not read.
        if (chain.size() >= EffectChain::maxSlots)
            break;

        if (! plugin.hasType ("plugin"))
            continue;

        if (const auto description = readDescription (plugin))
        {
            auto slot = restoreSlot (plugin, *description, blockSize, sampleRate, numChannels);

            if (slot.instance == nullptr)
                notRestored.add (description->name);

            // A slot without an instance is appended too, which keeps its place in the order and
            // its data for the next save.
            effects.append (std::move (slot));
        }
    }

    return notRestored;
}

// Gives no value when the text is missing, is not well-formed XML or does not describe a plug-in;
// restoreChain then passes over the entry.
std::optional<juce::PluginDescription> PluginHost::readDescription (const juce::ValueTree& plugin)
{
    const auto text = plugin.getProperty ("description").toString();

    if (text.isEmpty())
        return {};

    // The text comes from a project file: parsed so that it reads nothing but itself.
    const auto parsed = SafeXmlParser::parse (text, { 8, 64 });
    juce::PluginDescription description;

    if (parsed.document == nullptr || ! description.loadFromXml (*parsed.document))
        return {};

    return description;
}

PluginSlot PluginHost::restoreSlot (const juce::ValueTree& plugin, const juce::PluginDescription& description,
                                    int blockSize, double sampleRate, int numChannels)
{
    PluginSlot slot;
    slot.description = description;
    slot.bypassed = static_cast<bool> (plugin.getProperty ("bypassed", false));
    slot.instance = createKnownInstance (description, blockSize, sampleRate);

    if (slot.instance == nullptr)
    {
        // A ValueTree is a shared handle, so a deep copy is needed to keep later edits of the
        // project tree out of the slot.
        slot.unloadedElement = plugin.createCopy();
        return slot;
    }

    // The channel layout, rate and block size are set before prepareToPlay, and the saved state
    // goes in last, to an instance that is already prepared.
    slot.instance->setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
    slot.instance->prepareToPlay (sampleRate, blockSize);
    restoreState (*slot.instance, plugin.getProperty ("state").toString());
    return slot;
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::createKnownInstance (const juce::PluginDescription& description,
                                                                            int blockSize, double sampleRate)
{
    // A project names plug-in files by path: only what a scan or the performer put in the
    // list, and what has not crashed, is loaded.
    const auto known = findKnownType (description);

    if (! known.has_value())
        return {};

    // The list's own description is used, not the project's. The error text is dropped: callers
    // see only a null instance.
    juce::String error;
    return formatManager.createPluginInstance (*known, sampleRate, blockSize, error);
}

std::optional<juce::PluginDescription> PluginHost::findKnownType (const juce::PluginDescription& description) const
{
    if (knownPlugins.getBlacklistedFiles().contains (description.fileOrIdentifier))
        return {};

    // isDuplicateOf compares the file or identifier and the unique id, so a VST3 moved to another
    // folder counts as unknown until it is scanned there.
    for (const auto& type : knownPlugins.getTypes())
        if (type.pluginFormatName == description.pluginFormatName && type.isDuplicateOf (description))
            return type;

    return {};
}

// Empty or undecodable text leaves the plug-in in its initial state. The text is MemoryBlock's own
// format, with the size in front, as serializeSlot writes it; ordinary Base64 does not fit.
void PluginHost::restoreState (juce::AudioPluginInstance& instance, const juce::String& base64State)
{
    juce::MemoryBlock block;

    if (base64State.isNotEmpty() && block.fromBase64Encoding (base64State) && block.getSize() > 0)
        instance.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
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

// The whole list is rewritten at once, so a new folder survives a restart, but it is searched only
// at the next startScan.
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

        // A missing file or empty attribute keeps the current folders; otherwise the saved ones
        // replace them.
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

// Quotes protect a semicolon inside a path: /a;b and /c become "/a;b";/c, which splitSearchPath
// turns back into the same two paths.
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
    // Semicolons inside quotes do not split. The quotes stay on the tokens here and are taken off
    // below, after trimming has brought them to the ends.
    parts.addTokens (text, ";", "\"");
    parts.trim();
    parts.removeEmptyStrings();

    for (auto& p : parts)
        p = p.unquoted();

    return parts;
}
