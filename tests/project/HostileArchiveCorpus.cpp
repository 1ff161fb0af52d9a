/*
 * Writes a set of project archives to disk, each a ZIP with an XML description and, in many cases,
 * audio entries, and pairs each with a Case saying what opening it must lead to: how many layers
 * load and what is reported. The group functions build descriptions from small string helpers and
 * hand them to one Writer, which lays out the folders, writes the archives and collects the cases.
 * Archives that a normal ZIP builder can produce go through ArchiveMutations or JUCE's builder;
 * the others are laid out field by field with RawZip. Expectations are set through the reference
 * returned by the Writer, before the next case is added.
 */
#include "HostileArchiveCorpus.h"

#include "ArchiveMutations.h"
#include "project/ZipChecksums.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <functional>
#include <memory>

namespace HostileArchiveCorpus
{
namespace
{
    using Entries = ArchiveMutations::Entries;

    // The byte count leaves out the terminating zero, so an entry or a ZIP name made from this
    // holds the text and nothing after it.
    juce::MemoryBlock textBytes (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    // The file name goes in unescaped, so callers must pass names without quotes, ampersands or
    // angle brackets. The index is not checked either, which lets negative-indices ask for layer
    // -3.
    juce::String layerElement (int index, const juce::String& file)
    {
        return "<layer index=\"" + juce::String (index) + "\" file=\"" + file + "\"/>";
    }

    // The body is inserted as it stands, well formed or not. A document type must come before the
    // root element, so cases that need one build their text themselves.
    juce::String projectWith (const juce::String& body)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<project name=\"Song\" bpm=\"120.0\">" + body + "</project>";
    }

    juce::String oneTrack (const juce::String& loops)
    {
        return "<tracks><track index=\"0\" name=\"Track 1\">" + loops + "</track></tracks>";
    }

    // An empty argument gives a loop without layers, the smallest project body used by cases that
    // are not about audio.
    juce::String oneLoop (const juce::String& layers)
    {
        return oneTrack ("<loop index=\"0\">" + layers + "</loop>");
    }

    juce::String repeated (const juce::String& text, int count)
    {
        // A stream grows its buffer as it goes, which matters here: notes-1000000 asks for a
        // million copies.
        juce::MemoryOutputStream out;

        for (int i = 0; i < count; ++i)
            out << text;

        return out.toString();
    }

    // A stream of a header followed by zeros, so that a huge entry is packed without holding it.
    class ZerosAfter final : public juce::InputStream
    {
    public:
        // The total is taken from the member header, since headerBytes has been moved from by
        // then. This relies on header being declared before total, because members are initialised
        // in order of declaration.
        ZerosAfter (juce::MemoryBlock headerBytes, juce::int64 zeros) : header (std::move (headerBytes)), total ((juce::int64) header.getSize() + zeros) {}

        juce::int64 getTotalLength() override { return total; }
        bool isExhausted() override { return position >= total; }
        juce::int64 getPosition() override { return position; }
        // Positions outside the stream are clamped to its ends, so the position stays within 0 and
        // total and read never gets a negative count.
        bool setPosition (juce::int64 newPosition) override { position = juce::jlimit ((juce::int64) 0, total, newPosition); return true; }

        int read (void* destination, int maxBytes) override
        {
            // The minimum is taken in 64 bits before narrowing, as the remainder can be more than
            // an int holds. At the end it is 0, which tells the reader that nothing is left.
            const auto count = (int) juce::jmin ((juce::int64) maxBytes, total - position);
            auto* bytes = static_cast<char*> (destination);

            for (int i = 0; i < count; ++i)
            {
                const auto at = position + i;
                // Past the header there is nothing stored to copy. The zeros are made on the fly,
                // so memory use stays at the size of the header however long the stream claims to
                // be.
                bytes[i] = at < (juce::int64) header.getSize() ? static_cast<const char*> (header.getData())[at] : 0;
            }

            position += count;
            return count;
        }

    private:
        const juce::MemoryBlock header;
        const juce::int64 total;
        juce::int64 position = 0;
    };

    // The 44 bytes that precede 16-bit PCM samples; the caller supplies the samples themselves.
    // dataBytes is taken on trust and must match what follows.
    juce::MemoryBlock wavHeader (double rate, int channels, juce::uint32 dataBytes)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size counts what comes after its own first 8 bytes: 36 more header bytes plus
        // the samples. For 400 stereo frames that is 1600 + 36 = 1636.
        out.writeInt ((int) (dataBytes + 36));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt ((int) rate);
        out.writeInt ((int) rate * channels * 2);
        out.writeShort ((short) (channels * 2));
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);
        return out.getMemoryBlock();
    }

    // One channel of 32-bit float samples, each fetched by frame number. Nothing is clamped, so
    // levels far beyond ±1 can be stored, which 16-bit samples could not express.
    juce::MemoryBlock floatWav (double rate, const std::function<float (int)>& sample, int frames)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (36 + frames * 4);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (3);
        out.writeShort (1);
        out.writeInt ((int) rate);
        out.writeInt ((int) rate * 4);
        out.writeShort (4);
        out.writeShort (32);
        out.write ("data", 4);
        out.writeInt (frames * 4);

        for (int i = 0; i < frames; ++i)
            out.writeFloat (sample (i));

        return out.getMemoryBlock();
    }

    // Keeps the folder layout and the list of cases in one place. The list is public because some
    // groups write their archive themselves and then append the case by hand.
    class Writer
    {
    public:
        explicit Writer (const juce::File& rootFolder) : root (rootFolder) {}

        // The archive's folder: root/<case>/parent/beside/, the archive in beside.
        juce::File archiveFor (const juce::String& caseName, const juce::String& fileName)
        {
            // Each case gets a folder of its own, so case names must be unique among those that
            // share a file name, or one archive would replace another.
            const auto beside = root.getChildFile (caseName).getChildFile ("parent").getChildFile ("beside");
            beside.createDirectory();
            // The path is joined as text because getChildFile takes a name starting with a tilde
            // for an absolute path on systems other than Windows, and "~Song.kvl" would end up
            // outside the case's folder.
            return juce::File (beside.getFullPathName() + "/" + fileName);
        }

        // The reference returned points into the vector and is valid until the next case is added,
        // which may move the storage. Callers therefore set their expectations at once. Fields
        // they leave alone keep the defaults of Case.
        Case& add (const juce::String& caseName, const juce::String& description, Entries layers = {},
                   const juce::String& fileName = "Song.kvl")
        {
            const auto archive = archiveFor (caseName, fileName);
            // The description is named after the archive, "Song.kvl" giving "Song.xml", and comes
            // after the layers. Entries is taken by value, so the caller's list is not changed.
            layers.push_back ({ archive.getFileNameWithoutExtension() + ".xml", textBytes (description) });
            ArchiveMutations::writeArchive (archive, layers);
            cases.push_back ({ caseName, archive });
            return cases.back();
        }

        // Writes the bytes exactly as given. The archive is called Song.kvl, so the bytes must
        // bring their own "Song.xml" entry. The reference returned is as short-lived as the one
        // from add.
        Case& addRaw (const juce::String& caseName, const juce::MemoryBlock& bytes)
        {
            const auto archive = archiveFor (caseName, "Song.kvl");
            archive.replaceWithData (bytes.getData(), bytes.getSize());
            cases.push_back ({ caseName, archive });
            return cases.back();
        }

        const juce::File root;
        std::vector<Case> cases;
    };

    // An archive written byte by byte, so that its directory can say what no ZIP builder writes:
    // names that are no UTF-8, entries that share bytes, methods and forms JUCE does not read.
    class RawZip
    {
    public:
        // What the directory will say about one entry. It is separate from the local header
        // already written, so a caller can change a copy between addLocal and list and make the
        // two disagree.
        struct Record
        {
            juce::MemoryBlock name;
            juce::uint32 crc = 0, compressedSize = 0, size = 0, offset = 0;
            juce::uint16 method = 0;
            // Goes into the directory record alone; the local header states an extra length of 0.
            juce::MemoryBlock extra;
        };

        static juce::MemoryBlock bytesOf (const juce::String& name) { return textBytes (name); }

        static juce::MemoryBlock deflated (const juce::MemoryBlock& data)
        {
            juce::MemoryOutputStream packed;
            {
                // ZIP holds raw deflate data without a zlib header, hence the raw window bits. The
                // inner scope matters: the deflater's destructor writes the last of the data, and
                // packed is incomplete until then.
                juce::GZIPCompressorOutputStream deflater (packed, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
                deflater.write (data.getData(), data.getSize());
            }
            return packed.getMemoryBlock();
        }

        // A local header with the entry's bytes, stored (method 0) or deflated (8); any other
        // method stores the bytes under that method's number.
        Record addLocal (const juce::MemoryBlock& name, const juce::MemoryBlock& data, juce::uint16 method = 8)
        {
            Record record;
            record.name = name;
            record.method = method;
            // Checksum and size describe the data before packing, whatever the method;
            // compressedSize describes what is really written.
            record.crc = (juce::uint32) ZipChecksums::update (0, data.getData(), data.getSize());
            record.size = (juce::uint32) data.getSize();
            // The offset must be read before the header is written, since the directory points to
            // the header's first byte.
            record.offset = (juce::uint32) out.getPosition();
            const auto packed = method == 8 ? deflated (data) : data;
            record.compressedSize = (juce::uint32) packed.getSize();
            out << localHeader (record) << packed;
            // The entry is in the stream but not yet in the directory. It stays out until the
            // caller passes the record, changed or not, to list.
            return record;
        }

        // Thirty fixed bytes followed by the name, with no extra field. It is static and writes
        // nowhere, so overlappingEntries can wrap headers around bytes that are still being built;
        // the 30 is counted on again there when it works out offsets.
        static juce::MemoryBlock localHeader (const Record& record)
        {
            juce::MemoryOutputStream out;
            out.writeInt (0x04034b50);
            out.writeShort (20);
            out.writeShort (0);
            out.writeShort ((short) record.method);
            out.writeInt (0);
            out.writeInt ((int) record.crc);
            out.writeInt ((int) record.compressedSize);
            out.writeInt ((int) record.size);
            out.writeShort ((short) record.name.getSize());
            out.writeShort (0);
            out << record.name;
            return out.getMemoryBlock();
        }

        // Adds bytes without making a record. Whoever uses it must work out the offsets of any
        // entries inside.
        void append (const juce::MemoryBlock& bytes) { out << bytes; }

        // The same record, or several with the same offset, may be listed any number of times. The
        // directory keeps the order of these calls.
        void list (const Record& record) { records.push_back (record); }

        juce::int64 position() { return out.getPosition(); }

        // Must come last, since the directory follows the entries and its start is the current
        // position. Calling it again would append another directory.
        juce::MemoryBlock finish()
        {
            out << directory (records, (juce::uint32) out.getPosition(), 0);
            return out.getMemoryBlock();
        }

        // The directory, and in the archive's comment a second one listing hidden instead.
        juce::MemoryBlock finishWithHiddenDirectory (const std::vector<Record>& hidden)
        {
            const auto start = (juce::uint32) out.getPosition();
            // The comment length is a fixed-width field, so measuring the directory with a length
            // of 0 gives its true size. The second directory can then state its own real start in
            // the file.
            const auto commentStart = start + (juce::uint32) directory (records, start, 0).getSize();
            const auto comment = directory (hidden, commentStart, 0);
            // Both directories are consistent: the first declares a comment that reaches exactly
            // to the end of the file, the second has an empty comment and ends there too. A reader
            // that searches backwards meets the second first. The comment's size must fit in 16
            // bits; the three records of hiddenDirectory take 178 bytes.
            out << directory (records, start, (juce::uint16) comment.getSize()) << comment;
            return out.getMemoryBlock();
        }

        // One record per entry, then the end record. Nothing is checked against the local headers
        // or for duplicates, which is what lets the cases contradict themselves. The count is 16
        // bits wide, so at most 65535 entries can be listed.
        static juce::MemoryBlock directory (const std::vector<Record>& listed, juce::uint32 start, juce::uint16 commentSize)
        {
            juce::MemoryOutputStream dir;

            for (const auto& record : listed)
            {
                dir.writeInt (0x02014b50);
                dir.writeShort (0x031e);
                dir.writeShort (20);
                dir.writeShort (0);
                dir.writeShort ((short) record.method);
                dir.writeInt (0);
                dir.writeInt ((int) record.crc);
                dir.writeInt ((int) record.compressedSize);
                dir.writeInt ((int) record.size);
                dir.writeShort ((short) record.name.getSize());
                dir.writeShort ((short) record.extra.getSize());
                dir.writeShort (0);
                dir.writeShort (0);
                dir.writeShort (0);
                // The Unix mode, in octal, sits in the upper 16 bits of the external attributes:
                // an ordinary file that its owner may write and others may read.
                dir.writeInt ((int) (0100644u << 16));
                dir.writeInt ((int) record.offset);
                dir << record.name << record.extra;
            }

            // Measured before the end record is begun, because that record states the length of
            // the entry records alone.
            const auto size = (juce::uint32) dir.getPosition();
            dir.writeInt (0x06054b50);
            dir.writeShort (0);
            dir.writeShort (0);
            dir.writeShort ((short) listed.size());
            dir.writeShort ((short) listed.size());
            dir.writeInt ((int) size);
            dir.writeInt ((int) start);
            dir.writeShort ((short) commentSize);
            return dir.getMemoryBlock();
        }

    private:
        juce::MemoryOutputStream out;
        std::vector<Record> records;
    };

    // Every element is closed again, so the XML is well formed and depth is the one unusual thing
    // about it. At 100000 levels a parser that calls itself for each child needs that many stack
    // frames.
    void nesting (Writer& writer)
    {
        for (const auto depth : { 10000, 100000 })
            writer.add ("deep-nesting-" + juce::String (depth),
                        projectWith (repeated ("<a>", depth) + repeated ("</a>", depth)));
    }

    void documentTypes (Writer& writer)
    {
        // The document type has to stand between the XML declaration and the root element, so the
        // head is kept apart and projectWith is not used here.
        const auto head = juce::String ("<?xml version=\"1.0\"?>\r\n");
        const auto body = juce::String (oneLoop ({}));

        writer.add ("dtd-system-entity-dev-zero",
                    head + "<!DOCTYPE project [<!ENTITY z SYSTEM \"/dev/zero\">]><project name=\"&z;\">" + body + "</project>");
        writer.add ("dtd-parameter-entity-dev-zero",
                    head + "<!DOCTYPE project [<!ENTITY % z SYSTEM \"/dev/zero\"> %z;]><project>" + body + "</project>");
        writer.add ("dtd-external-subset-passwd", head + "<!DOCTYPE project SYSTEM \"/etc/passwd\"><project>" + body + "</project>");
        // A relative identifier, unlike the absolute paths above: what it leads to depends on the
        // folder a parser resolves it against.
        writer.add ("dtd-entity-file-beside",
                    head + "<!DOCTYPE project [<!ENTITY c SYSTEM \"canary.txt\">]><project name=\"&c;\">" + body + "</project>");
        // Each entity repeats the one before ten times: a is 10 characters, b 100, c 1000 and d
        // 10000. The name refers to d eight times, so a few hundred characters would expand to
        // 80000.
        writer.add ("dtd-entity-expansion",
                    head + "<!DOCTYPE project [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                           "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                           "<project name=\"&d;&d;&d;&d;&d;&d;&d;&d;\">" + body + "</project>");
    }

    // The plug-in description inside a chain is XML within an attribute, parsed again.
    void pluginDescriptions (Writer& writer)
    {
        // Character by character: String::replace copies the whole text at every match.
        const auto escaped = [] (const juce::String& text) {
            juce::MemoryOutputStream out;

            for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            {
                const auto c = *p;
                // One pass over the source means that the ampersand of a replacement is not
                // escaped again. The outer parser undoes exactly this layer, and the inner parser
                // gets the text as it was given.
                out << (c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;" : juce::String::charToString (c));
            }

            return out.toString();
        };
        // The outer document stays shallow and free of document types, because the description is
        // mere attribute text to it. Depth and entities come to bear when that text is parsed in
        // its turn.
        const auto chainWith = [&escaped] (const juce::String& description) {
            return projectWith (oneLoop ({}) + "<pluginChain><plugin description=\"" + escaped (description) + "\"/></pluginChain>");
        };

        // A chain child whose description cannot be read is skipped without a word, as ever.
        writer.add ("plugin-description-deep-nesting", chainWith (repeated ("<a>", 100000) + repeated ("</a>", 100000)))
            .mustReport = false;
        writer.add ("plugin-description-dtd",
                    chainWith ("<!DOCTYPE PLUGIN [<!ENTITY z SYSTEM \"/dev/zero\">]><PLUGIN name=\"&z;\" format=\"VST3\"/>"))
            .mustReport = false;
    }

    void tildeNames (Writer& writer)
    {
        const auto wav = wavBytes (engineRate, engineChannels, 400, 0.25f);

        // Its own "~evil.wav" is a plain name inside the unpack folder: it loads from there.
        auto& entries = writer.add ("entry-tilde-names", projectWith (oneLoop (layerElement (0, "~evil.wav"))),
                                    { { "~evil.wav", wav }, { "~evil.xml", textBytes ("<project/>") } });
        entries.mustReport = false;
        // Equal bounds ask for an exact count. Here the layer has to load, so refusing every name
        // with a tilde would fail the case as well.
        entries.minLayers = entries.maxLayers = 1;

        // "~seed.wav" is not in the archive; the one in the working folder must not be read.
        auto& seed = writer.add ("layer-tilde-seed", projectWith (oneLoop (layerElement (0, "~seed.wav"))));
        seed.maxLayers = 0;

        // The tilde is in the archive's own name and so also in that of its description,
        // "~Song.xml". The layer has a plain name and must load without a report.
        auto& song = writer.add ("archive-tilde-name", projectWith (oneLoop (layerElement (0, "a.wav"))), { { "a.wav", wav } },
                                 "~Song.kvl");
        song.mustReport = false;
        song.minLayers = song.maxLayers = 1;
    }

    // Large numbers of siblings at each level of a project, where the nesting stays shallow. The
    // texts are built in streams because of their length.
    void counts (Writer& writer)
    {
        const auto track = [] (int i) { return "<track index=\"" + juce::String (i) + "\"/>"; };
        juce::MemoryOutputStream tracks, midiTracks, loops, midiLoops, layers;

        for (int i = 0; i < 100000; ++i)
            tracks << track (i);

        for (int i = 0; i < 1000; ++i)
            midiTracks << "<midiTrack index=\"" << i << "\"/>";

        for (int i = 0; i < 10000; ++i)
        {
            loops << "<loop index=\"" << i << "\"/>";
            midiLoops << "<loop index=\"" << i << "\" duration=\"100\"/>";
        }

        // The archive is written without an "x.wav", so none of these 100000 layers can load and
        // the case allows none.
        for (int i = 0; i < 100000; ++i)
            layers << layerElement (i, "x.wav");

        juce::MemoryOutputStream thousand;

        for (int i = 0; i < 1000; ++i)
            thousand << track (i);

        writer.add ("tracks-1000", projectWith ("<tracks>" + thousand.toString() + "</tracks>")).maxLayers = 0;
        writer.add ("tracks-100000", projectWith ("<tracks>" + tracks.toString() + "</tracks>")).maxLayers = 0;
        writer.add ("loops-10000", projectWith (oneTrack (loops.toString()))).maxLayers = 0;
        writer.add ("layers-100000", projectWith (oneLoop (layers.toString()))).maxLayers = 0;
        writer.add ("midi-tracks-1000", projectWith ("<midiTracks>" + midiTracks.toString() + "</midiTracks>"));
        writer.add ("midi-loops-10000", projectWith ("<midiTracks><midiTrack index=\"0\">" + midiLoops.toString()
                                                     + "</midiTrack></midiTracks>"));
        // Notes without a single attribute, at 7 characters each: about 7 MB of text that becomes
        // a million elements.
        writer.add ("notes-1000000", projectWith ("<midiTracks><midiTrack index=\"0\"><loop index=\"0\" duration=\"100\">"
                                                  "<midiLayer index=\"0\">" + repeated ("<note/>", 1000000)
                                                  + "</midiLayer></loop></midiTrack></midiTracks>"));
    }

    // A layer of 1 GiB of silence packed into about a megabyte.
    void bomb (Writer& writer)
    {
        // Stays below 2 to the power of 31, so the sizes in wavHeader still fit the signed
        // integers they are written through. The header's data size and the zeros that follow
        // agree, so the WAV is complete.
        constexpr juce::int64 gibibyte = juce::int64 (1) << 30;
        const auto archive = writer.archiveFor ("layer-bomb-1gib", "Song.kvl");
        juce::ZipFile::Builder builder;
        // The builder takes ownership of the stream and reads it when the archive is written, not
        // here.
        builder.addEntry (new ZerosAfter (wavHeader (engineRate, engineChannels, (juce::uint32) gibibyte), gibibyte), 9,
                          "a.wav", juce::Time::getCurrentTime());
        // The bytes come from a temporary that is gone before the builder reads them, so the
        // stream is told to keep its own copy.
        builder.addEntry (new juce::MemoryInputStream (textBytes (projectWith (oneLoop (layerElement (0, "a.wav")))), true), 1,
                          "Song.xml", juce::Time::getCurrentTime());
        {
            // The scope closes the file, so the archive is complete on disk before the case is
            // recorded.
            juce::FileOutputStream stream (archive);
            builder.writeToStream (stream, nullptr);
        }
        // Filled in by position, so these values depend on the order of the members of Case.
        writer.cases.push_back ({ "layer-bomb-1gib", archive, true, 0 });
    }

    // Legal samples of ±64 at a low rate, resampled up: the interpolator overshoots them.
    void overshoot (Writer& writer)
    {
        // The level changes sign every two frames: 0 and 1 are 64, 2 and 3 are -64, 4 and 5 are 64
        // again. At three quarters of the engine's rate the 6000 frames become about 8000, and the
        // values in between are the interpolator's.
        const auto steep = floatWav (engineRate * 0.75, [] (int i) { return (i / 2) % 2 == 0 ? 64.0f : -64.0f; }, 6000);
        auto& loud = writer.add ("resampled-overshoot", projectWith (oneLoop (layerElement (0, "a.wav"))), { { "a.wav", steep } });
        loud.mustReport = false;
        loud.minLayers = loud.maxLayers = 1;
    }

    // Archives that can still be listed, but whose audio, indices or names are off in a single
    // respect.
    void quietDamage (Writer& writer)
    {
        const auto wav = wavBytes (engineRate, engineChannels, 400, 0.25f);

        // Stored, not deflated, so a changed byte still unpacks: only the checksum tells.
        const auto archive = writer.archiveFor ("crc-changed-audio", "Song.kvl");
        ArchiveMutations::writeArchive (archive, { { "a.wav", wav }, { "Song.xml", textBytes (projectWith (oneLoop (layerElement (0, "a.wav")))) } }, 0);
        juce::MemoryBlock bytes;
        archive.loadFileAsData (bytes);

        // The audio is the first entry, so the first "data" found is the WAV's chunk name. The
        // samples start 8 bytes after it, which puts the changed byte 92 bytes into them: the WAV
        // header stays intact, and the sizes too.
        for (size_t i = 0; i + 4 < bytes.getSize(); ++i)
            if (std::memcmp (static_cast<const char*> (bytes.getData()) + i, "data", 4) == 0)
            {
                bytes[i + 100] ^= 0x55;
                break;
            }

        archive.replaceWithData (bytes.getData(), bytes.getSize());
        writer.cases.push_back ({ "crc-changed-audio", archive, true, 0 });

        // 121 seconds of sound; a single channel keeps the file smaller. The WAV itself is valid,
        // so length is the one ground for leaving it out.
        const auto tooLong = wavBytes (engineRate, 1, (int) engineRate * 121, 0.1f);
        writer.add ("layer-longer-than-longest-take", projectWith (oneLoop (layerElement (0, "a.wav"))), { { "a.wav", tooLong } })
            .maxLayers = 0;

        // At each level a negative index stands beside a valid 0. Dropping the negative ones
        // leaves exactly one layer, while refusing the whole project would leave none.
        auto& negative = writer.add ("negative-indices",
                                     projectWith ("<tracks><track index=\"-1\"/><track index=\"0\"><loop index=\"-2\"/>"
                                                  "<loop index=\"0\">" + layerElement (-3, "a.wav") + layerElement (0, "a.wav")
                                                  + "</loop></track></tracks>"),
                                     { { "a.wav", wav } });
        negative.minLayers = negative.maxLayers = 1;

        // A name cut inside a UTF-8 character: JUCE's ZipFile would read past it.
        const auto cutName = writer.add ("entry-name-cut-inside-a-character", projectWith (oneLoop (layerElement (0, "a.wav"))),
                                         { { "a.wav", wav } }).archive;
        juce::MemoryBlock zipBytes;
        cutName.loadFileAsData (zipBytes);
        const juce::String name ("Song.xml");

        // The name occurs in the local header and again in the directory. Searching from the end
        // finds the directory's copy, and the local header keeps the intact name.
        for (auto i = (juce::int64) zipBytes.getSize() - name.length(); i >= 0; --i)
            if (std::memcmp (static_cast<const char*> (zipBytes.getData()) + i, name.toRawUTF8(), (size_t) name.length()) == 0)
            {
                // 0xE2 begins a three-byte character, but it is now the last byte of the name, so
                // the two bytes that should follow are missing. One byte replaces another, which
                // leaves every length and offset valid.
                zipBytes[(size_t) i + (size_t) name.length() - 1] = (char) 0xE2;
                break;
            }

        cutName.replaceWithData (zipBytes.getData(), zipBytes.getSize());
        // cutName is a copy of the file, not the case, so the expectation is set through the list.
        // That works because no other case has been added since.
        writer.cases.back().maxLayers = 0;

        // Index 0 is repeated for layer, loop and track. The second loop and the second track are
        // empty, so if either replaced the first one the count would fall to 0; the one layer
        // expected depends on the first being kept.
        auto& duplicates = writer.add ("duplicate-indices",
                                       projectWith ("<tracks><track index=\"0\"><loop index=\"0\">" + layerElement (0, "a.wav")
                                                    + layerElement (0, "a.wav") + "</loop><loop index=\"0\"/></track>"
                                                    "<track index=\"0\"/></tracks>"),
                                       { { "a.wav", wav } });
        duplicates.minLayers = duplicates.maxLayers = 1;
    }

    // Names holding characters that XML 1.0 forbids, as older versions saved them: as character
    // references and raw. The project opens without them and says so once.
    void forbiddenCharacters (Writer& writer)
    {
        // Decimal references for the control characters below 0x20 except tab, line feed and
        // carriage return, which XML allows: 29 in all.
        juce::String references;

        for (int c = 0; c < 0x20; ++c)
            if (c != 0x9 && c != 0xA && c != 0xD)
                references << "&#" << c << ";";

        // Two noncharacters, a lone surrogate and a number beyond the last code point of Unicode.
        references << "&#xFFFE;&#xFFFF;&#xD800;&#x110000;";
        // Written out in full because the project's own name must hold a raw control character,
        // which projectWith has no place for. fromUTF8 is needed for the raw U+FFFE, whose bytes
        // are not ASCII.
        const auto description = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<project name=\"Song\x1b\" bpm=\"120.0\">")
                                 + "<tracks><track index=\"0\" name=\"Esc&#27;[31m " + references + juce::String::fromUTF8 ("\xef\xbf\xbe\x01") + "\">"
                                 "<loop index=\"0\">" + layerElement (0, "a.wav") + "</loop></track></tracks></project>";
        auto& names = writer.add ("names-with-forbidden-characters", description, { { "a.wav", wavBytes (engineRate, engineChannels, 400, 0.25f) } });
        names.minLayers = names.maxLayers = 1;
        names.reported = "characters that no project can hold";
    }

    // Many directory entries of one name: over one local header (a bomb of re-extraction), and
    // over copies of their own. Each name is unpacked once.
    void duplicateNames (Writer& writer)
    {
        const auto layer = textBytes (projectWith (oneLoop (layerElement (0, "b.wav"))));
        {
            RawZip zip;
            // 30 << 18 is 7864320 frames, or 15 MiB per channel, and silence deflates to very
            // little. Unpacking it afresh for each of the 20000 records would write about 293 GiB
            // per channel.
            const auto wav = zip.addLocal (RawZip::bytesOf ("b.wav"), wavBytes (engineRate, engineChannels, 30 << 18, 0.0f));
            const auto description = zip.addLocal (RawZip::bytesOf ("Song.xml"), layer);

            for (int i = 0; i < 20000; ++i)
                zip.list (wav);

            zip.list (description);
            auto& bomb = writer.addRaw ("duplicate-names-20000-one-header", zip.finish());
            bomb.maxLayers = 0;
            bomb.reported = "20000 entries named \"b.wav\"";
        }
        {
            RawZip zip;

            // Each copy has its own local header and a different length, 200 to 499 frames, so no
            // bytes are shared. The name is all they have in common, and one layer is expected to
            // load.
            for (int i = 0; i < 300; ++i)
                zip.list (zip.addLocal (RawZip::bytesOf ("b.wav"), wavBytes (engineRate, engineChannels, 200 + i, 0.25f)));

            zip.list (zip.addLocal (RawZip::bytesOf ("Song.xml"), layer));
            auto& copies = writer.addRaw ("duplicate-names-300-copies", zip.finish());
            copies.minLayers = copies.maxLayers = 1;
            copies.reported = "300 entries named \"b.wav\"";
        }
    }

    // Entries whose bytes overlap: a hundred names over one deflated header, and a hundred
    // stored entries each holding the next, the last a layer.
    void overlappingEntries (Writer& writer)
    {
        juce::String layers;

        for (int i = 0; i < 100; ++i)
            layers << layerElement (i, "l" + juce::String (i) + ".wav");

        const auto description = textBytes (projectWith (oneLoop (layers)));
        {
            RawZip zip;
            auto shared = zip.addLocal (RawZip::bytesOf ("l0.wav"), wavBytes (engineRate, engineChannels, 30 << 18, 0.0f));
            const auto xml = zip.addLocal (RawZip::bytesOf ("Song.xml"), description);

            for (int i = 0; i < 100; ++i)
            {
                // Only the name changes. Offset, sizes and checksum still lead to the one local
                // header, which says "l0.wav", so the other 99 records contradict it.
                shared.name = RawZip::bytesOf ("l" + juce::String (i) + ".wav");
                zip.list (shared);
            }

            zip.list (xml);
            auto& bomb = writer.addRaw ("overlapping-names-100", zip.finish());
            bomb.maxLayers = 0;
            bomb.reported = "names another file";
        }
        {
            // Built from the innermost out: each stored entry's bytes are the headers after it.
            const auto kernel = wavBytes (engineRate, engineChannels, 400, 0.25f);
            std::vector<RawZip::Record> records (100);
            // Starts as the packed innermost layer and grows at the front. At the top of each
            // round it is exactly the data of entry i.
            juce::MemoryBlock suffix = RawZip::deflated (kernel);

            for (int i = 99; i >= 0; --i)
            {
                auto& record = records[(size_t) i];
                record.name = RawZip::bytesOf ("l" + juce::String (i) + ".wav");
                record.method = i == 99 ? 8 : 0;
                // Checksum and sizes must be set before the header is built from them, and from
                // suffix as it is before that header goes in front. With P packed bytes, entry 99
                // takes 30 + 7 + P bytes in the file, and that sum is the stored size of entry 98.
                record.crc = ZipChecksums::update (0, i == 99 ? kernel.getData() : suffix.getData(), i == 99 ? kernel.getSize() : suffix.getSize());
                record.size = (juce::uint32) (i == 99 ? kernel.getSize() : suffix.getSize());
                record.compressedSize = (juce::uint32) suffix.getSize();
                juce::MemoryBlock longer = RawZip::localHeader (record);
                longer.append (suffix.getData(), suffix.getSize());
                suffix = longer;
            }

            RawZip zip;
            zip.append (suffix);
            juce::uint32 offset = 0;

            for (auto& record : records)
            {
                record.offset = offset;
                // An entry's data begins with the next entry's header, so the offsets are one
                // header apart: "l0.wav" at 0, "l1.wav" at 30 + 6 = 36, "l10.wav" at 360 and, its
                // name being one longer, "l11.wav" at 397. Counting from 0 requires the block to
                // be the first thing in the archive.
                offset += 30 + (juce::uint32) record.name.getSize();
                zip.list (record);
            }

            zip.list (zip.addLocal (RawZip::bytesOf ("Song.xml"), description));
            auto& nested = writer.addRaw ("nested-entries-100", zip.finish());
            nested.maxLayers = 0;
            nested.reported = "shares its bytes with another entry";
        }
    }

    // A sound project with one more entry: its name no UTF-8 (a NUL, CP437), its method one
    // JUCE cannot unpack, or in the zip64 form. The entry is named and left out.
    void oddEntries (Writer& writer)
    {
        const auto wav = wavBytes (engineRate, engineChannels, 400, 0.25f);
        const auto description = textBytes (projectWith (oneLoop (layerElement (0, "a.wav"))));

        // The odd entry lies between a good layer and the description, and no layer refers to it.
        // The project must load its one layer and still name the entry, with unreadable bytes
        // shown as \x and two hex digits.
        const auto withExtra = [&] (const juce::String& caseName, const juce::MemoryBlock& extraName, const juce::String& shown) {
            RawZip zip;
            zip.list (zip.addLocal (RawZip::bytesOf ("a.wav"), wav));
            zip.list (zip.addLocal (extraName, wav));
            zip.list (zip.addLocal (RawZip::bytesOf ("Song.xml"), description));
            auto& odd = writer.addRaw (caseName, zip.finish());
            odd.minLayers = odd.maxLayers = 1;
            odd.reported = "\"" + shown + "\"";
        };

        // The length is given because the name holds a NUL, at which a C string would end: 4 + 1 +
        // 6 = 11 bytes.
        withExtra ("entry-name-nul", juce::MemoryBlock ("read\0me.txt", 11), "read\\x00me.txt");
        // The literal is split because the b and e after \x81 are hex digits and would be read as
        // part of the escape.
        withExtra ("entry-name-cp437", juce::MemoryBlock ("\x81" "ber.wav", 8), "\\x81ber.wav");

        // Here the odd entry is the layer itself, so no layer may load, and the report must give
        // the reason.
        const auto layerAs = [&] (const juce::String& caseName, juce::uint16 method, bool zip64, const juce::String& reported) {
            RawZip zip;
            auto record = zip.addLocal (RawZip::bytesOf ("a.wav"), wav, method);

            if (zip64)
            {
                juce::MemoryOutputStream extra;
                extra.writeShort (1);
                extra.writeShort (16);
                // The real sizes, the unpacked one first, go into the extra field before the
                // 32-bit fields are overwritten below. In the other order the placeholder would be
                // copied instead.
                extra.writeInt64 ((juce::int64) record.size);
                extra.writeInt64 ((juce::int64) record.compressedSize);
                record.extra = extra.getMemoryBlock();
                // The highest value in a 32-bit size means that the size is to be found in the
                // zip64 extra field. The local header was written earlier and keeps the plain
                // sizes.
                record.size = record.compressedSize = 0xFFFFFFFFu;
            }

            zip.list (record);
            zip.list (zip.addLocal (RawZip::bytesOf ("Song.xml"), description));
            auto& odd = writer.addRaw (caseName, zip.finish());
            odd.maxLayers = 0;
            odd.reported = reported;
        };

        layerAs ("entry-method-bzip2", 12, false, "compressed with method 12");
        layerAs ("entry-zip64", 0, true, "zip64");
    }

    // A second directory in the archive's comment lists the two layers under each other's name.
    void hiddenDirectory (Writer& writer)
    {
        RawZip zip;
        // The two layers differ in length and level, so a swap could be told from the audio.
        const auto a = zip.addLocal (RawZip::bytesOf ("a.wav"), wavBytes (engineRate, engineChannels, 400, 0.5f));
        const auto b = zip.addLocal (RawZip::bytesOf ("b.wav"), wavBytes (engineRate, engineChannels, 300, -0.25f));
        const auto xml = zip.addLocal (RawZip::bytesOf ("Song.xml"), textBytes (projectWith (oneLoop (layerElement (0, "a.wav") + layerElement (1, "b.wav")))));
        // aAsB is the record of b under a's name: offset, sizes and checksum are all b's.
        // Unpacking would therefore succeed, and only the name in the local header shows the
        // mismatch.
        auto aAsB = b, bAsA = a;
        aAsB.name = a.name;
        bAsA.name = b.name;

        for (const auto& record : { a, b, xml })
            zip.list (record);

        auto& swapped = writer.addRaw ("hidden-directory-swaps-layers", zip.finishWithHiddenDirectory ({ aAsB, bAsA, xml }));
        swapped.maxLayers = 0;
        swapped.reported = "its local header names another file";
    }

    // Attribute names that are all different (JUCE pools each one) are bounded; up to the bound,
    // the description opens.
    void manyNames (Writer& writer)
    {
        // The counter n runs on across elements, so names differ until it reaches distinct and
        // starts again at 0. XML forbids the same attribute twice in one element, so distinct must
        // be at least the number of attributes per element.
        const auto elements = [] (int count, int attributes, int distinct) {
            juce::MemoryOutputStream out;

            for (int e = 0, n = 0; e < count; ++e)
            {
                out << "<e";

                for (int a = 0; a < attributes; ++a, ++n)
                    out << " n" << juce::String::toHexString (n % distinct) << "=\"\"";

                out << "/>";
            }

            return out.toString();
        };

        // The later rows exceed one bound each: 4000 times 50 is 200000 attributes, within the
        // total, but all with different names; 16000 times 64 is 1024000, over the million, with
        // 1000 names. The first row breaks several, and is expected to be refused for its 1024
        // attributes in one element.
        const struct
        {
            const char* name;
            int elements, attributes, distinct;
            const char* reported;
        } unbounded[] = {
            { "attribute-names-2000x1024", 2000, 1024, 1 << 30, "more than 64 attributes" },
            { "attribute-names-4000x50", 4000, 50, 1 << 30, "more than 1024 different names" },
            { "attributes-16000x64", 16000, 64, 1000, "more than 1000000 attributes" },
        };

        for (const auto& names : unbounded)
        {
            auto& refused = writer.add (names.name, projectWith (oneLoop ({}) + elements (names.elements, names.attributes, names.distinct)));
            refused.maxLayers = 0;
            refused.reported = names.reported;
        }

        // 64 attributes per element is exactly the bound, 640000 in all is below the million, and
        // 1000 names leave room under 1024 for those of the project itself.
        auto& bounded = writer.add ("attribute-names-at-the-bounds", projectWith (oneLoop ({}) + elements (10000, 64, 1000)));
        bounded.mustReport = false;
    }
}

// A constant level on every channel, so a layer can be recognised by its value: 0.25 is stored as
// 8192. The level must lie within ±1 to fit 16 bits.
juce::MemoryBlock wavBytes (double rate, int channels, int frames, float level)
{
    juce::MemoryOutputStream out;
    out << wavHeader (rate, channels, (juce::uint32) (frames * channels * 2));
    const auto value = (short) juce::roundToInt (level * 32767.0f);

    for (int i = 0; i < frames * channels; ++i)
        out.writeShort (value);

    return out.getMemoryBlock();
}

// An archive with nothing wrong in it: one loop whose layers are numbered by their place in the
// list. The names go both into the XML, unescaped, and into the ZIP, so they must be plain and
// distinct.
void writeLayerArchive (const juce::File& archive, const std::vector<std::pair<juce::String, juce::MemoryBlock>>& layers)
{
    juce::String listed;
    Entries entries;

    for (size_t i = 0; i < layers.size(); ++i)
    {
        listed << layerElement ((int) i, layers[i].first);
        entries.push_back (layers[i]);
    }

    entries.push_back ({ archive.getFileNameWithoutExtension() + ".xml", textBytes (projectWith (oneLoop (listed))) });
    ArchiveMutations::writeArchive (archive, entries);
}

// A project meant to open completely, with two tracks, three loops, four layers, two notes and a
// group. The folder is created if need be.
juce::File writeIntact (const juce::File& folder)
{
    folder.createDirectory();
    const auto archive = folder.getChildFile ("Intact.kvl");
    const auto notes = juce::String ("<midiTracks><midiTrack index=\"0\"><loop index=\"0\" duration=\"500\"><midiLayer index=\"0\" duration=\"500\">"
                                     "<note num=\"60\" vel=\"0.5\" start=\"10\" length=\"100\"/><note num=\"64\" vel=\"0.75\" start=\"200\" length=\"50\"/>"
                                     "</midiLayer></loop></midiTrack></midiTracks>");
    // The file names carry track name, loop and layer: "Track 1_0_1.wav" is layer 1 of loop 0.
    // They must match the entry names below letter for letter.
    const auto description = projectWith ("<tracks><track index=\"0\" name=\"Track 1\"><loop index=\"0\">" + layerElement (0, "Track 1_0_0.wav")
                                          + layerElement (1, "Track 1_0_1.wav") + "</loop><loop index=\"1\">"
                                          + layerElement (0, "Track 1_1_0.wav") + "</loop></track>"
                                          "<track index=\"1\" name=\"Track 2\"><loop index=\"0\">" + layerElement (0, "Track 2_0_0.wav")
                                          + "</loop></track></tracks>" + notes
                                          + "<groups><group name=\"A\" index=\"0\"><groupedTrack index=\"1\"/></group></groups>");

    // No two layers share both length and level, so one loaded in another's place can be noticed.
    ArchiveMutations::writeArchive (archive, { { "Track 1_0_0.wav", wavBytes (engineRate, engineChannels, 300, 0.5f) },
                                               { "Track 1_0_1.wav", wavBytes (engineRate, engineChannels, 300, -0.25f) },
                                               { "Track 1_1_0.wav", wavBytes (engineRate, engineChannels, 200, 0.125f) },
                                               { "Track 2_0_0.wav", wavBytes (engineRate, engineChannels, 250, 0.75f) },
                                               { "Intact.xml", textBytes (description) } });
    return archive;
}

// The cases come back in the order of these calls. The list is copied out, so references the
// groups held into the Writer have no bearing on the result.
std::vector<Case> write (const juce::File& root)
{
    Writer writer (root);
    nesting (writer);
    documentTypes (writer);
    pluginDescriptions (writer);
    tildeNames (writer);
    counts (writer);
    bomb (writer);
    overshoot (writer);
    quietDamage (writer);
    forbiddenCharacters (writer);
    duplicateNames (writer);
    overlappingEntries (writer);
    oddEntries (writer);
    hiddenDirectory (writer);
    manyNames (writer);
    return writer.cases;
}
}
