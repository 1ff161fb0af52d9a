/*
 * Saves sessions through the project manager and takes the finished archives apart again to pin
 * their format. One helper walks the raw ZIP bytes to see the stored order and compression,
 * another unpacks entries through the framework, and a third boils the description down to a short
 * text of element and attribute names. The tests cover a fresh session, a session with layers,
 * notes and groups, and the text format of the description.
 */
#include "ProjectTestSupport.h"

#include <cmath>

namespace ArchiveFormatTesting
{
    // The bytes are kept as stored, still compressed; a method of -1 means that none has been
    // read.
    struct StoredEntry
    {
        juce::String name;
        int method = -1;
        juce::MemoryBlock compressed;
    };

    // The local entries of a ZIP file in the order they are stored, read from the bytes
    // themselves rather than through the framework's reader.
    std::vector<StoredEntry> readLocalEntries (const juce::File& archive)
    {
        juce::MemoryBlock bytes;
        archive.loadFileAsData (bytes);
        const auto* data = static_cast<const juce::uint8*> (bytes.getData());
        std::vector<StoredEntry> entries;
        size_t position = 0;

        // Goes on while a full 30-byte fixed header fits and begins with the local header
        // signature. The central directory after the last entry begins with another one, and that
        // ends the walk.
        while (position + 30 <= bytes.getSize() && juce::ByteOrder::littleEndianInt (data + position) == 0x04034b50)
        {
            StoredEntry entry;
            entry.method = juce::ByteOrder::littleEndianShort (data + position + 8);
            const auto compressedSize = juce::ByteOrder::littleEndianInt (data + position + 18);
            const auto nameLength = juce::ByteOrder::littleEndianShort (data + position + 26);
            const auto extraLength = juce::ByteOrder::littleEndianShort (data + position + 28);
            entry.name = juce::String::fromUTF8 (reinterpret_cast<const char*> (data + position + 30), nameLength);
            // The data follows the fixed header, the name and the extra field. For "Fresh.xml", 9
            // bytes long, with no extra field it starts 39 bytes after the header does.
            const auto start = position + 30 + nameLength + extraLength;
            // Relies on the writer putting the compressed size in the local header, as the next
            // header is found by adding it.
            entry.compressed.append (data + start, compressedSize);
            entries.push_back (entry);
            position = start + compressedSize;
        }

        return entries;
    }

    // Gives the raw deflate stream that a ZIP entry holds, without a header of its own, so it can
    // be compared byte for byte with the stored data.
    juce::MemoryBlock deflateAtLevelOne (const juce::MemoryBlock& plain)
    {
        juce::MemoryOutputStream out;
        {
            // The inner block matters: the compressor writes its last bytes when it is destroyed,
            // which must come before the output is read.
            juce::GZIPCompressorOutputStream compressor (out, 1, juce::GZIPCompressorOutputStream::windowBitsRaw);
            compressor.write (plain.getData(), plain.getSize());
        }
        return out.getMemoryBlock();
    }

    // A name that is not in the archive gives an empty block, so the caller's check fails on the
    // content and nothing is read through null.
    juce::MemoryBlock unpackEntry (juce::ZipFile& zip, const juce::String& name)
    {
        juce::MemoryBlock block;
        const std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (zip.getIndexOfFileName (name)));

        if (stream != nullptr)
            stream->readIntoMemoryBlock (block);

        return block;
    }

    // Element types with their attribute names, in document order; the content of the
    // parameter trees and chains is left to their own checks.
    juce::String shapeOf (const juce::ValueTree& tree)
    {
        auto text = tree.getType().toString();

        // These two are given by name alone, without attributes or children.
        if (tree.hasType ("TrackParams") || tree.hasType ("pluginChain"))
            return text;

        text << "(";

        for (int i = 0; i < tree.getNumProperties(); ++i)
            text << (i > 0 ? "," : "") << tree.getPropertyName (i).toString();

        text << ")";

        // No brackets without children, so an empty loop reads "loop(index)" and one with a layer
        // "loop(index)[layer(index,file)]".
        if (tree.getNumChildren() == 0)
            return text;

        text << "[";

        // Goes down into each child in order, with a space between siblings, so a change of order
        // shows up in the text just as a missing element does.
        for (int i = 0; i < tree.getNumChildren(); ++i)
            text << (i > 0 ? " " : "") << ArchiveFormatTesting::shapeOf (tree.getChild (i));

        return text + "]";
    }
}

class ProjectArchiveFormat : public ProjectTesting::ProjectBench
{
protected:
    juce::File saveSession (const juce::String& fileName)
    {
        const auto archive = folder ("Songs").getChildFile (fileName);
        // An assertion that stops the test can't be used in a function that returns a value, so a
        // failed save is noted here and the test carries on.
        EXPECT_EQ (saveAs (archive), ProjectManager::SaveOutcome::written);
        return archive;
    }

    // Text that is missing or is not XML gives an invalid tree, which fails the shape checks.
    juce::ValueTree descriptionOf (const juce::File& archive, const juce::String& entryName)
    {
        juce::ZipFile zip (archive);
        const auto text = ArchiveFormatTesting::unpackEntry (zip, entryName).toString();
        const auto xml = juce::parseXML (text);
        return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    }
};

// Straight after start-up: the description alone, with one track of empty loops, its parameter
// tree and empty chains, no MIDI tracks and ten empty groups.
TEST_F (ProjectArchiveFormat, ASaveRightAfterStartUpHoldsTheDescriptionAlone)
{
    const auto archive = saveSession ("Fresh.kvl");
    juce::ZipFile zip (archive);

    // The next line reads entry 0, so the count has to hold first. One entry also shows that empty
    // loops bring no WAV files along.
    ASSERT_EQ (zip.getNumEntries(), 1);
    EXPECT_EQ (zip.getEntry (0)->filename, "Fresh.xml");

    const auto tree = descriptionOf (archive, "Fresh.xml");
    EXPECT_EQ (ArchiveFormatTesting::shapeOf (tree),
               "project(name,bpm)[tracks()[track(index,name)[loop(index) TrackParams pluginChain]] midiTracks() "
               "pluginChain groups()[group(name,index) group(name,index) group(name,index) group(name,index) "
               "group(name,index) group(name,index) group(name,index) group(name,index) group(name,index) "
               "group(name,index)]]");
    EXPECT_EQ (tree["name"].toString(), "Fresh");
    EXPECT_EQ (tree.getChild (0).getChild (0)["name"].toString(), "Track 1");

    const auto params = tree.getChild (0).getChild (0).getChildWithName ("TrackParams");
    // The list is compared as a whole, so the order of the parameters counts as much as their
    // names.
    const juce::StringArray expectedIds { "record", "play", "stop", "reverse", "trigger", "reset", "monitor", "mute",
                                          "solo", "undo", "redo", "inputLevel", "outputLevel", "mode", "nextRecMode",
                                          "snap", "nextSnapMode", "incFixed", "bounce", "bounceMode", "nextLoop",
                                          "previousLoop", "newLoop", "removeLoop", "loopSelect", "fixed" };
    juce::StringArray ids;

    for (const auto& parameter : params)
        ids.add (parameter["id"].toString());

    EXPECT_EQ (ids, expectedIds);

    // Runs from A for group 0 to J for group 9.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (tree.getChildWithName ("groups").getChild (i)["name"].toString(),
                   juce::String::charToString ((juce::juce_wchar) ('A' + i)));

    EXPECT_FALSE (archive.getSiblingFile ("Fresh").exists()) << "the working folder is removed";
}

// A known session: entry order, compression at level 1, names with "(2)" on a clash and legal
// names for any strip name, WAVs of each loop's own length at the engine's rate and channels,
// undone layers and empty loops left out, notes in the order added, groups in membership order.
TEST_F (ProjectArchiveFormat, AKnownSessionIsWrittenAsTheFormatSays)
{
    // The bench starts with one track, so there are three now, and the loops added next give the
    // first and the third a second loop each.
    processor.addTrack (false);
    processor.addTrack (false);
    track (0).AddLoop();
    track (2).AddLoop();

    auto& first = *track (0).loops[0];
    // Each layer gets its own noise, and the loops differ in length, so every WAV can be traced
    // back to its loop.
    addLayer (first, 800, noise (1));
    addLayer (first, 800, noise (2));
    addLayer (first, 800, noise (3));
    // Steps back from the last of three layers, which leaves layers 0 and 1 in use and layer 2
    // undone. That one must not appear among the files.
    first.currentLayer = 1;
    addLayer (*track (0).loops[1], 400, noise (4));
    addLayer (*track (1).loops[0], 600, noise (5));
    addLayer (*track (2).loops[1], 300, noise (6));
    // Gives the second strip the name that the first already has, so both would write "Track
    // 1_0_0.wav"; the later one becomes "Track 1_0_0(2).wav".
    editor.stripNames[1] = "Track 1";
    // The slash and the colon can't stand in a file name, so the files of this strip begin with
    // "abc".
    editor.stripNames[2] = "a/b:c";

    processor.processNewMidiTrack();
    auto& midiLoop = *processor.midiTracks[0]->loops[0];
    midiLoop.length = 1000;
    // The layer must exist before its notes are set. Note 64 goes in ahead of 60, so a writer that
    // sorted by number would be caught below.
    midiLoop.AddLayer (true, processor.context);
    (*midiLoop.layers)[0]->replaceNotes ({ { 64, 0.5f, 10, 100 }, { 60, 1.0f, 5, 20 } });

    // Adding to a group acts on whichever group is selected. Track 1 joins before track 0, so that
    // the order of joining differs from the order of the tracks.
    processor.selectedGroup = processor.groups[0].get();
    processor.processAddToGroup (1);
    processor.processAddToGroup (0);
    processor.selectedGroup = processor.groups[2].get();
    processor.processAddToGroup (2);

    const auto archive = saveSession ("Song.kvl");
    // The names read strip, loop, layer. Files follow the tracks, then the loops, then the layers,
    // and the description comes last.
    const juce::StringArray expectedOrder { "Track 1_0_0.wav", "Track 1_0_1.wav", "Track 1_1_0.wav",
                                            "Track 1_0_0(2).wav", "abc_1_0.wav", "Song.xml" };
    const auto stored = ArchiveFormatTesting::readLocalEntries (archive);
    juce::ZipFile zip (archive);
    juce::StringArray order;

    for (const auto& entry : stored)
    {
        order.add (entry.name);
        // Method 8 is deflate in the ZIP format.
        EXPECT_EQ (entry.method, 8) << entry.name;
        // Packing the unpacked content again at level 1 must give the stored bytes exactly;
        // another level would normally give other bytes, even though the content is the same.
        EXPECT_TRUE (entry.compressed == ArchiveFormatTesting::deflateAtLevelOne (ArchiveFormatTesting::unpackEntry (zip, entry.name))) << entry.name;
    }

    EXPECT_EQ (order.joinIntoString ("|"), expectedOrder.joinIntoString ("|"));

    // In frames, as given to addLayer above: each file has the length of its own loop and is not
    // padded to the longest.
    const std::map<juce::String, int> lengths { { "Track 1_0_0.wav", 800 }, { "Track 1_0_1.wav", 800 },
                                                { "Track 1_1_0.wav", 400 }, { "Track 1_0_0(2).wav", 600 },
                                                { "abc_1_0.wav", 300 } };

    for (const auto& [name, length] : lengths)
    {
        juce::WavAudioFormat wav;
        // The stream keeps its own copy of the data, because the unpacked block is a temporary
        // that is gone after this statement while the reader goes on reading.
        const std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::MemoryInputStream (ArchiveFormatTesting::unpackEntry (zip, name), true), true));
        ASSERT_NE (reader, nullptr) << name;
        EXPECT_EQ (reader->lengthInSamples, length) << name;
        EXPECT_EQ (reader->bitsPerSample, 24u) << name;
        EXPECT_EQ (reader->numChannels, 2u) << name;
        EXPECT_EQ (reader->sampleRate, sampleRate) << name;
        EXPECT_EQ (reader->metadataValues.size(), 0) << name;
    }

    const auto tree = descriptionOf (archive, "Song.xml");
    const auto tracks = tree.getChildWithName ("tracks");
    EXPECT_EQ (ArchiveFormatTesting::shapeOf (tracks.getChild (0)),
               "track(index,name)[loop(index)[layer(index,file) layer(index,file)] loop(index)[layer(index,file)] "
               "TrackParams pluginChain]");
    // The first loop of this track is empty. It has no file but keeps its place in the
    // description, so the layer that follows still belongs to loop 1, as "abc_1_0.wav" says.
    EXPECT_EQ (ArchiveFormatTesting::shapeOf (tracks.getChild (2)),
               "track(index,name)[loop(index) loop(index)[layer(index,file)] TrackParams pluginChain]");
    EXPECT_EQ (tracks.getChild (1).getChild (0).getChild (0)["file"].toString(), "Track 1_0_0(2).wav");
    // Only the file names are stripped of illegal characters; the description keeps the strip's
    // name as it was typed.
    EXPECT_EQ (tracks.getChild (2)["name"].toString(), "a/b:c");
    EXPECT_EQ (tracks.getChild (0).getChild (0).getChild (0)["file"].toString(), "Track 1_0_0.wav")
        << "the plain name, not the saving machine's path";

    EXPECT_EQ (ArchiveFormatTesting::shapeOf (tree.getChildWithName ("midiTracks")),
               "midiTracks()[midiTrack(index)[loop(index,duration)[midiLayer(index,duration)[note(num,vel,start,length) "
               "note(num,vel,start,length)]] TrackParams pluginChain]]");
    // Track, loop and layer 0 in turn, so this is the layer that holds the notes; its parent, read
    // for the length below, is the loop.
    const auto notes = tree.getChildWithName ("midiTracks").getChild (0).getChild (0).getChild (0);
    EXPECT_EQ ((int) notes.getChild (0)["num"], 64);
    EXPECT_EQ ((int) notes.getChild (1)["num"], 60);
    EXPECT_EQ ((int) notes.getParent()["duration"], 1000);

    const auto groups = tree.getChildWithName ("groups");
    EXPECT_EQ (groups.getNumChildren(), 10);
    // The members stand in the order they joined, 1 and then 0, and track 2 is in the third group.
    EXPECT_EQ ((int) groups.getChild (0).getChild (0)["index"], 1);
    EXPECT_EQ ((int) groups.getChild (0).getChild (1)["index"], 0);
    EXPECT_EQ ((int) groups.getChild (2).getChild (0)["index"], 2);
    EXPECT_EQ ((double) tree["bpm"], 120.0);
}

// The framework's default text format: declaration, CR LF line ends and lines wrapped at 60
// columns, which reading and writing again with that format reproduces byte for byte.
TEST_F (ProjectArchiveFormat, TheDescriptionIsWrittenInTheDefaultXmlTextFormat)
{
    const auto archive = saveSession ("Text.kvl");
    juce::ZipFile zip (archive);
    const auto text = ArchiveFormatTesting::unpackEntry (zip, "Text.xml").toString();

    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_FALSE (text.contains ("<!DOCTYPE"));
    // Takes out the complete CR LF pairs first, so a line feed that is left over must have stood
    // alone.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends with CR LF";

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    // Works as a byte check because parsing keeps the order of attributes and children, so a
    // difference can only come from the layout or the escaping.
    EXPECT_EQ (xml->toString(), text);
}
