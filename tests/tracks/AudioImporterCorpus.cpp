/*
 * Writes a corpus of audio files, from sound ones to damaged ones and ones whose headers lie, and
 * pairs them with the answer an import should give. writeHostileFiles encodes a few real sounds
 * first, then adds files built byte by byte and files made by cutting or altering those sounds.
 * The builders return memory blocks and put writes them to disk under the name of the case.
 * writeMutations makes seeded random variants of one file instead, and judge compares the outcome
 * of an import with the expected answer. Pipes, links and permissions are made with POSIX calls.
 */
#include "AudioImporterCorpus.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace AudioImporterCorpus
{
namespace
{
    using Bytes = juce::MemoryOutputStream;

    // The defaults describe 16-bit mono integer PCM at 44100 Hz, so a case written as {} has a
    // sound header. Nothing checks the values: zero channels or zero bits go into the file as
    // given.
    struct PcmFormat
    {
        int formatTag = 1;
        int numChannels = 1;
        juce::uint32 sampleRate = 44100;
        int bitsPerSample = 16;
    };

    void writeFmtChunk (Bytes& out, const PcmFormat& format)
    {
        // Bytes per frame, rounded down: stereo at 16 bits gives 4, while mono at 7 bits gives 0.
        // The header then carries that 0 as it is.
        const auto blockAlign = format.numChannels * format.bitsPerSample / 8;
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort ((short) format.formatTag);
        out.writeShort ((short) format.numChannels);
        out.writeInt ((int) format.sampleRate);
        // The byte rate is multiplied unsigned, so an extreme rate wraps instead of overflowing a
        // signed int: 0xFFFFFFFF Hz at 2 bytes a frame is stored as 0xFFFFFFFE.
        out.writeInt ((int) (format.sampleRate * (juce::uint32) blockAlign));
        out.writeShort ((short) blockAlign);
        out.writeShort ((short) format.bitsPerSample);
    }

    // RIFF around the chunks given; its own size is whatever the chunks add up to.
    juce::MemoryBlock riffAround (const juce::MemoryBlock& chunks)
    {
        Bytes out;
        out.write ("RIFF", 4);
        // A RIFF size counts what follows the size field, which is the four bytes of WAVE and then
        // the chunks.
        out.writeInt ((int) chunks.getSize() + 4);
        out.write ("WAVE", 4);
        out << chunks;
        return out.getMemoryBlock();
    }

    // The size the data chunk claims and the bytes it holds are set apart from each other, so a
    // file can claim 100000 bytes and hold 5000. The RIFF size around it is still counted from the
    // real bytes.
    juce::MemoryBlock pcmWav (const PcmFormat& format, juce::uint32 claimedDataSize, int actualDataBytes,
                              juce::uint8 fill = 0)
    {
        Bytes chunks;
        writeFmtChunk (chunks, format);
        chunks.write ("data", 4);
        chunks.writeInt ((int) claimedDataSize);
        chunks.writeRepeatedByte (fill, (size_t) actualDataBytes);
        return riffAround (chunks.getMemoryBlock());
    }

    juce::MemoryBlock floatWav (const std::vector<float>& samples)
    {
        Bytes chunks;
        // Format tag 3 is IEEE float in a WAV header, which lets NaN, infinity and values above
        // full scale reach the reader unchanged.
        writeFmtChunk (chunks, { 3, 1, 44100, 32 });
        chunks.write ("data", 4);
        chunks.writeInt ((int) (samples.size() * 4));

        for (auto sample : samples)
            chunks.writeFloat (sample);

        return riffAround (chunks.getMemoryBlock());
    }

    // A sound WAV followed or preceded by a chunk that lies about its contents.
    juce::MemoryBlock wavWithChunk (const juce::MemoryBlock& chunk, bool chunkLast)
    {
        Bytes chunks;
        writeFmtChunk (chunks, {});

        if (! chunkLast)
            chunks << chunk;

        // The sound itself is honest: 400 bytes are 200 frames of the default format, all silent.
        // Whatever a reader makes of such a file comes from the extra chunk.
        chunks.write ("data", 4);
        chunks.writeInt (400);
        chunks.writeRepeatedByte (0, 400);

        if (chunkLast)
            chunks << chunk;

        return riffAround (chunks.getMemoryBlock());
    }

    // The list claims 1000 bytes and the label inside it 500, but 19 bytes follow the list's size
    // field and 7 follow the label's. Placed last in a file, both claims run past its end.
    juce::MemoryBlock cutAdtlList()
    {
        Bytes chunk;
        chunk.write ("LIST", 4);
        chunk.writeInt (1000);
        chunk.write ("adtl", 4);
        chunk.write ("labl", 4);
        chunk.writeInt (500);
        chunk.writeInt (1);
        chunk.write ("cue", 3);
        return chunk.getMemoryBlock();
    }

    // With `claimWholeSize` the chunk's own size claims room for every loop, past the file's end.
    juce::MemoryBlock smplClaimingLoops (juce::uint32 numLoops, bool claimWholeSize = false)
    {
        Bytes chunk;
        chunk.write ("smpl", 4);
        // 36 bytes of fixed fields and 24 for each loop. Without the flag the size covers the one
        // loop really written, so the loop count alone lies; with it, 800000 loops claim 19200036
        // bytes. The product is taken in 64 bits because 24 times a large count does not fit in
        // 32.
        chunk.writeInt (claimWholeSize ? (int) (36 + 24 * (juce::uint64) numLoops) : 36 + 24);
        // Seven 32-bit fields stand before the loop count in a smpl chunk; they are left at zero,
        // as is the size of the sampler data after the count.
        chunk.writeRepeatedByte (0, 28);
        chunk.writeInt ((int) numLoops);
        chunk.writeInt (0);
        chunk.writeRepeatedByte (0, 24);
        return chunk.getMemoryBlock();
    }

    // Works as smplClaimingLoops does, with a cue chunk's layout: a 4-byte count, then 24 bytes a
    // point, of which one is written. For 800000 points the whole size is 19200004.
    juce::MemoryBlock cueClaimingPoints (juce::uint32 numPoints, bool claimWholeSize = false)
    {
        Bytes chunk;
        chunk.write ("cue ", 4);
        chunk.writeInt (claimWholeSize ? (int) (4 + 24 * (juce::uint64) numPoints) : 4 + 24);
        chunk.writeInt ((int) numPoints);
        chunk.writeRepeatedByte (0, 24);
        return chunk.getMemoryBlock();
    }

    juce::MemoryBlock rf64 (juce::uint64 dataSize, juce::uint64 sampleCount, int actualDataBytes)
    {
        Bytes out;
        out.write ("RF64", 4);
        // In RF64 a 32-bit size of all ones says that the real one is in the ds64 chunk. The data
        // chunk below does the same, so a reader has to take its length from the 64-bit fields.
        out.writeInt (-1);
        out.write ("WAVE", 4);
        out.write ("ds64", 4);
        // Three 64-bit values and the 32-bit length of an empty table make 28 bytes.
        out.writeInt (28);
        out.writeInt64 ((juce::int64) (dataSize + 80));
        out.writeInt64 ((juce::int64) dataSize);
        out.writeInt64 ((juce::int64) sampleCount);
        out.writeInt (0);
        // Stereo at 16 bits has 4-byte frames, so the sample count that agrees with a data size is
        // a quarter of it.
        writeFmtChunk (out, { 1, 2, 44100, 16 });
        out.write ("data", 4);
        out.writeInt (-1);
        out.writeRepeatedByte (0, (size_t) actualDataBytes);
        return out.getMemoryBlock();
    }

    // The 80-bit extended float of AIFF's sample rate, for whole rates.
    void writeExtended (Bytes& out, double rate)
    {
        int exponent = 0;
        // frexp gives a mantissa from 0.5 up to 1, while the extended format counts from 1 with a
        // bias of 16383, hence 16382 below. For 44100 the exponent is 16, so the field is 16398
        // and the mantissa is 0xAC44 followed by zeros. A rate of 0 is written as ten zero bytes.
        const auto mantissa = std::frexp (rate, &exponent);
        out.writeShortBigEndian ((short) (rate > 0.0 ? 16382 + exponent : 0));
        out.writeInt64BigEndian ((juce::int64) (juce::uint64) std::ldexp (mantissa, 64));
    }

    // Builds an AIFF file, whose numbers are big-endian. The rate must be a block of ten bytes, as
    // extendedRate and rawRate make it, or the 18 claimed for COMM would not match what is
    // written.
    juce::MemoryBlock aiff (int numChannels, juce::uint32 numFrames, int bitsPerSample, const juce::MemoryBlock& rate,
                            juce::uint32 claimedSoundSize, int actualSoundBytes)
    {
        Bytes chunks;
        chunks.write ("COMM", 4);
        chunks.writeIntBigEndian (18);
        chunks.writeShortBigEndian ((short) numChannels);
        chunks.writeIntBigEndian ((int) numFrames);
        chunks.writeShortBigEndian ((short) bitsPerSample);
        chunks << rate;
        chunks.write ("SSND", 4);
        // An honest size is the sound bytes plus 8, for the offset and block size fields that
        // follow: 400 bytes of sound are claimed as 408.
        chunks.writeIntBigEndian ((int) claimedSoundSize);
        chunks.writeIntBigEndian (0);
        chunks.writeIntBigEndian (0);
        chunks.writeRepeatedByte (0, (size_t) actualSoundBytes);

        Bytes out;
        out.write ("FORM", 4);
        out.writeIntBigEndian ((int) chunks.getDataSize() + 4);
        out.write ("AIFF", 4);
        out << chunks.getMemoryBlock();
        return out.getMemoryBlock();
    }

    juce::MemoryBlock extendedRate (double rate)
    {
        Bytes out;
        writeExtended (out, rate);
        return out.getMemoryBlock();
    }

    // Takes the two fields of the extended float as they are, for values that writeExtended cannot
    // make from a whole rate, such as an exponent of all ones.
    juce::MemoryBlock rawRate (juce::uint16 exponent, juce::uint64 mantissa)
    {
        Bytes out;
        out.writeShortBigEndian ((short) exponent);
        out.writeInt64BigEndian ((juce::int64) mantissa);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock magicThenRandom (const void* magic, size_t magicSize, int numRandomBytes, juce::int64 seed)
    {
        // The seed fixes the bytes, so a case that fails can be made again exactly.
        juce::Random random (seed);
        Bytes out;
        out.write (magic, magicSize);

        for (int i = 0; i < numRandomBytes; ++i)
            out.writeByte ((char) random.nextInt (256));

        return out.getMemoryBlock();
    }

    // Keeps the given share of the file, rounded down to whole bytes. The overload below takes a
    // count instead, and the argument's type chooses between them: a double is a share, a size_t a
    // number of bytes.
    juce::MemoryBlock firstBytes (const juce::File& file, double fraction)
    {
        juce::MemoryBlock whole;
        file.loadFileAsData (whole);
        return { whole.getData(), (size_t) ((double) whole.getSize() * fraction) };
    }

    juce::MemoryBlock firstBytes (const juce::File& file, size_t count)
    {
        juce::MemoryBlock whole;
        file.loadFileAsData (whole);
        // A count beyond the end gives the whole file, so a short sound is not read past its last
        // byte.
        return { whole.getData(), juce::jmin (count, whole.getSize()) };
    }

    size_t lastOggPageStart (const juce::File& file)
    {
        juce::MemoryBlock whole;
        file.loadFileAsData (whole);

        // Searches backwards, from the last place where four bytes still fit, so the first match
        // is the last page. The file must hold at least four bytes, as the offset is unsigned.
        // When no page is found the answer is 0, and a cut there keeps nothing.
        for (auto start = whole.getSize() - 4; start > 0; --start)
            if (std::memcmp (whole.begin() + start, "OggS", 4) == 0)
                return start;

        return 0;
    }

    // FLAC's STREAMINFO: 20 bits of rate, 3 of channels - 1, 5 of bits - 1, 36 of total samples.
    juce::MemoryBlock flacClaiming (const juce::File& sound, juce::uint32 rate, int numChannels, int bits,
                                    juce::uint64 totalSamples)
    {
        juce::MemoryBlock bytes;
        sound.loadFileAsData (bytes);
        // The fields fill 64 bits exactly (20 + 3 + 5 + 36), which gives the shifts of 44, 41 and
        // 36. Channels and bits are stored less one, so 8 channels become 7 and 32 bits become 31.
        // The masks keep a large value from spilling into its neighbour.
        const auto packed = ((juce::uint64) (rate & 0xFFFFFu) << 44) | ((juce::uint64) ((numChannels - 1) & 7) << 41)
                            | ((juce::uint64) ((bits - 1) & 31) << 36) | (totalSamples & 0xFFFFFFFFFull);

        // The packed fields start at byte 18: 4 bytes of fLaC, 4 of block header and 10 of block
        // and frame sizes come before them. They are written highest byte first, and the encoded
        // frames stay untouched.
        for (int i = 0; i < 8; ++i)
            bytes[(size_t) (18 + i)] = (char) (packed >> (56 - 8 * i));

        return bytes;
    }

    juce::File put (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile (name);
        // replaceWithData deletes the file when given nothing, and an empty file is a case too.
        file.deleteFile();

        if (bytes.isEmpty())
            file.create();
        else
            file.replaceWithData (bytes.getData(), bytes.getSize());

        return file;
    }

    juce::AudioBuffer<float> corpusTone (int numChannels, int numSamples)
    {
        juce::AudioBuffer<float> audio (numChannels, numSamples);

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < numSamples; ++i)
                audio.setSample (channel, i, 0.5f * std::sin (0.0627f * (float) (i * (channel + 1))));

        return audio;
    }

    bool writeWithJuce (const juce::File& file, juce::AudioFormat& format, int bitsPerSample, int quality)
    {
        const auto audio = corpusTone (2, 22050);
        // A FileOutputStream on an existing file appends to it, so what an earlier run left has to
        // go first.
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), 44100.0, 2, bitsPerSample, {}, quality));

        if (writer == nullptr)
            return false;

        // From here the writer owns the stream. It is destroyed on return, which finishes the
        // header and closes the file before anyone reads it.
        stream.release();
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    // Answers the first file of that name in the folders of PATH, or an empty File when there is
    // none, which the caller has to test for.
    juce::File findProgram (const juce::String& name)
    {
        for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
            if (const auto candidate = juce::File (folder).getChildFile (name); candidate.existsAsFile())
                return candidate;

        return {};
    }

    // Needs the lame program on the machine. Without it, or when encoding fails, the answer is
    // false and the corpus has no MP3 sound and no cuts of one.
    bool encodeMp3 (const juce::File& wav, const juce::File& mp3)
    {
        const auto lame = findProgram ("lame");

        if (lame == juce::File())
            return false;

        juce::ChildProcess encoder;

        if (! encoder.start (juce::StringArray { lame.getFullPathName(), "--quiet", "-b", "128", wav.getFullPathName(),
                                                 mp3.getFullPathName() }))
            return false;

        encoder.waitForProcessToFinish (30000);
        return encoder.getExitCode() == 0 && mp3.existsAsFile();
    }

    // Adds paths that end in .wav but are mostly not regular files. An import has to find out what
    // a path leads to before it reads from it.
    void addSpecialFiles (const juce::File& folder, std::vector<Entry>& entries)
    {
        // Opening a pipe to read waits until someone opens it to write, and no one does here, so
        // an import that simply opened it would hang.
        const auto fifo = folder.getChildFile ("pipe.wav");
        ::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600);
        entries.push_back ({ fifo, Expectation::refused });

        const auto directory = folder.getChildFile ("folder.wav");
        directory.createDirectory();
        entries.push_back ({ directory, Expectation::refused });

        // The two links point at each other, so following either one leads to no file.
        const auto loopA = folder.getChildFile ("loop-a.wav");
        const auto loopB = folder.getChildFile ("loop-b.wav");
        ::symlink (loopB.getFullPathName().toRawUTF8(), loopA.getFullPathName().toRawUTF8());
        ::symlink (loopA.getFullPathName().toRawUTF8(), loopB.getFullPathName().toRawUTF8());
        entries.push_back ({ loopA, Expectation::refused });

        // The target of this link is not created, so the link exists while the file behind it does
        // not.
        const auto dangling = folder.getChildFile ("dangling.wav");
        ::symlink (folder.getChildFile ("nowhere.wav").getFullPathName().toRawUTF8(), dangling.getFullPathName().toRawUTF8());
        entries.push_back ({ dangling, Expectation::refused });

        // Reading /dev/zero never reaches an end, so it must be refused for being a device and not
        // read to find its length.
        const auto device = folder.getChildFile ("zeros.wav");
        ::symlink ("/dev/zero", device.getFullPathName().toRawUTF8());
        entries.push_back ({ device, Expectation::refused });

        // Whoever may read anything (root) reads it; anyone else is told it may not.
        const auto locked = put (folder, "locked.wav", pcmWav ({}, 400, 400));
        ::chmod (locked.getFullPathName().toRawUTF8(), 0);
        entries.push_back ({ locked, ::access (locked.getFullPathName().toRawUTF8(), R_OK) == 0 ? Expectation::imported
                                                                                                   : Expectation::refused });
    }

    void addWavHeaders (const juce::File& folder, std::vector<Entry>& entries)
    {
        // A row sets the header, the data size claimed and the bytes really written. Where claim
        // and content agree, as with 400 and 400, the format itself is the case. An odd length of
        // 401 still holds 200 whole frames and is expected to import, while 0xFFFFFFF0 claimed
        // over 444 bytes must be reported as cut or refused.
        const struct
        {
            const char* name;
            PcmFormat format;
            juce::uint32 claimed;
            int actual;
            Expectation expectation;
        } headers[] = {
            { "zero-length.wav", {}, 0, 0, Expectation::refused },
            { "huge-length.wav", {}, 0xFFFFFFF0u, 444, Expectation::cutOrRefused },
            { "odd-length.wav", {}, 401, 401, Expectation::imported },
            { "768k-92m-frames.wav", { 1, 1, 768000, 8 }, 92000000u, 400, Expectation::cutOrRefused },
            { "zero-channels.wav", { 1, 0, 44100, 16 }, 400, 400, Expectation::refused },
            { "65536-channels.wav", { 1, 65535, 44100, 16 }, 400, 400, Expectation::refused },
            { "zero-rate.wav", { 1, 1, 0, 16 }, 400, 400, Expectation::refused },
            { "one-hertz.wav", { 1, 1, 1, 16 }, 400, 400, Expectation::anyAnswer },
            { "4g-rate.wav", { 1, 1, 0xFFFFFFFFu, 16 }, 400, 400, Expectation::refused },
            { "zero-bits.wav", { 1, 1, 44100, 0 }, 400, 400, Expectation::refused },
            { "seven-bits.wav", { 1, 1, 44100, 7 }, 400, 400, Expectation::anyAnswer },
            { "64-bit-int.wav", { 1, 1, 44100, 64 }, 400, 400, Expectation::anyAnswer },
            { "unknown-codec.wav", { 0x7777, 1, 44100, 16 }, 400, 400, Expectation::refused },
            { "8-bit-cut.wav", { 1, 1, 44100, 8 }, 100000, 5000, Expectation::cutOrRefused },
        };

        // 8-bit WAV samples are unsigned with silence at 0x80; filled with zeros, those files
        // would hold full negative scale instead.
        for (const auto& header : headers)
            entries.push_back ({ put (folder, header.name, pcmWav (header.format, header.claimed, header.actual,
                                                                   header.format.bitsPerSample == 8 ? 0x80 : 0)),
                                 header.expectation });

        // This chunk goes after the sound, so the file ends inside it. The cases below vary the
        // count, whether the chunk's size agrees with it, and the side of the sound it stands on.
        entries.push_back ({ put (folder, "adtl-cut-by-the-end.wav", wavWithChunk (cutAdtlList(), true)), Expectation::anyAnswer });
        entries.push_back ({ put (folder, "smpl-2g-loops.wav", wavWithChunk (smplClaimingLoops (0x7FFFFFFFu), false)), Expectation::anyAnswer });
        entries.push_back ({ put (folder, "cue-2g-points.wav", wavWithChunk (cueClaimingPoints (0x7FFFFFFFu), false)), Expectation::anyAnswer });
        entries.push_back ({ put (folder, "smpl-4g-loops.wav", wavWithChunk (smplClaimingLoops (0xFFFFFFFFu), false)), Expectation::anyAnswer });
        entries.push_back ({ put (folder, "smpl-2g-loops-last.wav", wavWithChunk (smplClaimingLoops (0x7FFFFFFFu, true), true)), Expectation::anyAnswer });
        entries.push_back ({ put (folder, "cue-2g-points-last.wav", wavWithChunk (cueClaimingPoints (0x7FFFFFFFu, true), true)), Expectation::anyAnswer });
        // With 800000 entries the chunk claims over 19 million bytes and stands before the sound,
        // so the data chunk lies inside the room it claims.
        entries.push_back ({ put (folder, "smpl-800k-loops.wav", wavWithChunk (smplClaimingLoops (800000u, true), false)), Expectation::anyAnswer });
        entries.push_back ({ put (folder, "cue-800k-points.wav", wavWithChunk (cueClaimingPoints (800000u, true), false)), Expectation::anyAnswer });

        // Lengths at the edges of integer types, over 4000 real bytes. The greatest unsigned value
        // reads as -1 when taken as signed, and 2 to the power of 32 becomes 0 when cut to 32
        // bits.
        const struct
        {
            const char* name;
            juce::uint64 dataSize;
        } rf64Lengths[] = {
            { "rf64-2p63.wav", (juce::uint64) std::numeric_limits<juce::int64>::max() },
            { "rf64-2p64.wav", std::numeric_limits<juce::uint64>::max() },
            { "rf64-2p40.wav", 1ull << 40 },
            { "rf64-2p32.wav", 1ull << 32 },
        };

        for (const auto& length : rf64Lengths)
            entries.push_back ({ put (folder, length.name, rf64 (length.dataSize, length.dataSize / 4, 4000)), Expectation::cutOrRefused });

        // The counterpart to the lengths above: 4000 bytes in 4-byte frames are the 1000 samples
        // claimed, so refusing RF64 altogether does not pass.
        entries.push_back ({ put (folder, "rf64-honest.wav", rf64 (4000, 1000, 4000)), Expectation::imported });
    }

    void addFloatWavs (const juce::File& folder, std::vector<Entry>& entries)
    {
        const auto nan = std::numeric_limits<float>::quiet_NaN();
        const auto infinity = std::numeric_limits<float>::infinity();

        // Values that are not finite, or are absurdly large, must be refused. A sample of 2 is
        // above full scale but ordinary in a float file, so it has to import without a warning.
        const struct
        {
            const char* name;
            float bad;
            Expectation expectation;
        } samples[] = {
            { "float-nan.wav", nan, Expectation::refused },
            { "float-infinity.wav", infinity, Expectation::refused },
            { "float-minus-infinity.wav", -infinity, Expectation::refused },
            { "float-1e30.wav", 1.0e30f, Expectation::refused },
            { "float-hot.wav", 2.0f, Expectation::imported },
        };

        for (const auto& sample : samples)
        {
            // One bad sample stands in the middle of 1000 good ones, so a check of the first
            // samples alone would miss it.
            std::vector<float> audio (1000, 0.25f);
            audio[500] = sample.bad;
            entries.push_back ({ put (folder, sample.name, floatWav (audio)), sample.expectation });
        }
    }

    void addAiffHeaders (const juce::File& folder, std::vector<Entry>& entries)
    {
        // The honest row is the measure for the others: 200 mono frames of 2 bytes are 400 bytes,
        // claimed as 408. An exponent of 0x7FFF marks infinity or NaN, and 0x43FF makes the rate 2
        // to the power of 1024, just beyond the largest double. The last two rows promise 600 and
        // 404 bytes of sound where 400 exist.
        const struct
        {
            const char* name;
            int numChannels;
            juce::uint32 numFrames;
            int bits;
            juce::MemoryBlock rate;
            juce::uint32 claimedSound;
            int actualSound;
            Expectation expectation;
        } headers[] = {
            { "honest.aiff", 1, 200, 16, extendedRate (44100.0), 408, 400, Expectation::imported },
            { "frames-4g.aiff", 1, 0xFFFFFFFFu, 16, extendedRate (44100.0), 408, 400, Expectation::anyAnswer },
            { "sound-4g.aiff", 1, 200, 16, extendedRate (44100.0), 0xFFFFFFF0u, 400, Expectation::cutOrRefused },
            { "zero-channels.aiff", 0, 200, 16, extendedRate (44100.0), 408, 400, Expectation::refused },
            { "65535-channels.aiff", 65535, 200, 16, extendedRate (44100.0), 408, 400, Expectation::refused },
            { "zero-rate.aiff", 1, 200, 16, extendedRate (0.0), 408, 400, Expectation::refused },
            { "infinite-rate.aiff", 1, 200, 16, rawRate (0x7FFF, 0), 408, 400, Expectation::refused },
            { "nan-rate.aiff", 1, 200, 16, rawRate (0x7FFF, 0xC000000000000000ull), 408, 400, Expectation::refused },
            { "huge-rate.aiff", 1, 200, 16, rawRate (0x43FF, 0x8000000000000000ull), 408, 400, Expectation::refused },
            { "zero-bits.aiff", 1, 200, 0, extendedRate (44100.0), 408, 400, Expectation::refused },
            // COMM promises more frames than the sound chunk, honest about its own size, holds.
            { "frames-beyond-sound.aiff", 1, 300, 16, extendedRate (44100.0), 408, 400, Expectation::cutOrRefused },
            { "frames-beyond-sound-stereo.aiff", 2, 101, 16, extendedRate (44100.0), 408, 400, Expectation::cutOrRefused },
        };

        for (const auto& header : headers)
            entries.push_back ({ put (folder, header.name, aiff (header.numChannels, header.numFrames, header.bits, header.rate,
                                                                 header.claimedSound, header.actualSound)),
                                 header.expectation });
    }

    void addFlacHeaders (const juce::File& folder, const juce::File& flac, std::vector<Entry>& entries)
    {
        // The sound was encoded at 44100 Hz in stereo, 24 bits and 22050 frames, and a row changes
        // one of these. A total of 0 means an unknown length in FLAC, so either answer is
        // accepted; 1048575 is the largest rate that 20 bits hold.
        const struct
        {
            const char* name;
            juce::uint32 rate;
            int numChannels;
            int bits;
            juce::uint64 total;
            Expectation expectation;
        } headers[] = {
            { "total-2p36.flac", 44100, 2, 24, 0xFFFFFFFFFull, Expectation::cutOrRefused },
            { "total-zero.flac", 44100, 2, 24, 0, Expectation::anyAnswer },
            { "rate-zero.flac", 0, 2, 24, 22050, Expectation::refused },
            { "rate-1m.flac", 1048575, 2, 24, 22050, Expectation::anyAnswer },
            { "eight-channels.flac", 44100, 8, 24, 22050, Expectation::anyAnswer },
            { "32-bits.flac", 44100, 2, 32, 22050, Expectation::anyAnswer },
        };

        for (const auto& header : headers)
            entries.push_back ({ put (folder, header.name, flacClaiming (flac, header.rate, header.numChannels, header.bits, header.total)),
                                 header.expectation });
    }

    void addTruncations (const juce::File& folder, const std::vector<juce::File>& sounds, std::vector<Entry>& entries)
    {
        for (const auto& sound : sounds)
        {
            // Shares of the file, so the cuts fall near the start, in the middle and close to the
            // end, whatever the format's size. The last leaves out about a thousandth.
            for (const auto fraction : { 0.1, 0.5, 0.9, 0.999 })
                entries.push_back ({ put (folder, "cut-" + juce::String (fraction) + "-" + sound.getFileName(), firstBytes (sound, fraction)),
                                     Expectation::cutOrRefused });

            // Between two pages, where nothing but the missing end-of-stream page tells of the cut.
            if (sound.hasFileExtension ("ogg"))
            {
                entries.push_back ({ put (folder, "cut-between-pages-" + sound.getFileName(), firstBytes (sound, lastOggPageStart (sound))),
                                     Expectation::cutOrRefused });
            }

            // Cuts within the first bytes, beginning with an empty file. In a WAV laid out as
            // pcmWav does it, 12 bytes end right after WAVE and 44 just before the first sample.
            // The casts choose the overload that takes a count.
            for (const size_t count : { (size_t) 0, (size_t) 3, (size_t) 12, (size_t) 44, (size_t) 100 })
                entries.push_back ({ put (folder, "head-" + juce::String ((int) count) + "-" + sound.getFileName(), firstBytes (sound, count)),
                                     Expectation::cutOrRefused });
        }
    }

    std::vector<size_t> oggPageStarts (const juce::MemoryBlock& bytes)
    {
        std::vector<size_t> starts;

        // The fixed part of an Ogg page header is 27 bytes, so a mark with fewer bytes left is not
        // taken for a page. Pages are found by their mark alone, not by following their lengths.
        for (size_t at = 0; at + 27 <= bytes.getSize(); ++at)
            if (std::memcmp (bytes.begin() + at, "OggS", 4) == 0)
                starts.push_back (at);

        return starts;
    }

    // Damage inside an Ogg stream that libsndfile decodes past in silence: a page whose checksum
    // fails (its bytes changed), bytes inserted between or inside pages, and a page left out.
    void addOggDamage (const juce::File& folder, const juce::File& ogg, std::vector<Entry>& entries)
    {
        juce::MemoryBlock sound;
        ogg.loadFileAsData (sound);
        const auto pages = oggPageStarts (sound);

        // With four pages the middle one is the third, which leaves the first two and the last
        // untouched and gives it a page after it, as the removal below needs. A shorter stream
        // adds no cases.
        if (pages.size() < 4)
            return;

        const auto middle = pages[pages.size() / 2];
        const auto last = pages.back();
        // Starts from a fresh copy of the sound for the case at hand, so a file carries one kind
        // of damage. All of them must end in a warning or a refusal.
        const auto damaged = [&] (const juce::String& name, const std::function<void (juce::MemoryBlock&)>& change) {
            auto bytes = sound;
            change (bytes);
            entries.push_back ({ put (folder, name, bytes), Expectation::cutOrRefused });
        };

        damaged ("flipped-middle-page.ogg", [middle] (juce::MemoryBlock& bytes) { bytes[middle + 60] ^= 0x55; });
        // A last page may be shorter than 41 bytes, so the offset is held to the final byte of the
        // file. An XOR with a value other than zero is sure to change the byte.
        damaged ("flipped-last-page.ogg", [last] (juce::MemoryBlock& bytes) { bytes[juce::jmin (bytes.getSize() - 1, last + 40)] ^= 0x01; });
        // Byte 22 of an Ogg page header begins its checksum, so here the sound is intact and the
        // sum is wrong.
        damaged ("checksum-middle-page.ogg", [middle] (juce::MemoryBlock& bytes) { bytes[middle + 22] ^= 0xFF; });
        damaged ("inserted-inside-page.ogg", [middle] (juce::MemoryBlock& bytes) { bytes.insert ("xyz", 3, middle + 30); });
        // The bytes go in right before the page's mark: all pages keep valid checksums, but the
        // stream has something between them.
        damaged ("inserted-between-pages.ogg", [middle] (juce::MemoryBlock& bytes) { bytes.insert ("\0\0\0\0", 4, middle); });
        damaged ("page-left-out.ogg", [&pages] (juce::MemoryBlock& bytes) {
            // Removes from the start of the middle page to the start of the next. The remaining
            // pages are whole, and a gap in their sequence numbers tells of the loss.
            const auto second = pages[pages.size() / 2];
            bytes.removeSection (second, pages[pages.size() / 2 + 1] - second);
        });
    }

    void addRandomAfterMagic (const juce::File& folder, std::vector<Entry>& entries)
    {
        // The sizes are written out because several marks hold zero bytes, where a string length
        // would stop. The AIFF marks are split into two literals, as the A would otherwise be read
        // as part of the hex escape before it.
        const struct
        {
            const char* name;
            const char* magic;
            size_t size;
        } magics[] = {
            { "random.wav", "RIFF\xff\xff\x00\x00WAVE", 12 },
            { "random-fmt.wav", "RIFF\xff\xff\x00\x00WAVEfmt ", 16 },
            { "random-rf64.wav", "RF64\xff\xff\xff\xffWAVEds64", 16 },
            { "random.aiff", "FORM\x00\x00\xff\xff" "AIFF", 12 },
            { "random-comm.aiff", "FORM\x00\x00\xff\xff" "AIFFCOMM", 16 },
            { "random.flac", "fLaC", 4 },
            { "random-streaminfo.flac", "fLaC\x00\x00\x00\x22", 8 },
            { "random.ogg", "OggS\x00\x02", 6 },
            { "random-id3.mp3", "ID3\x03\x00\x00\x00\x00\x00\x00", 10 },
            { "random-sync.mp3", "\xff\xfb\x90\x64", 4 },
        };

        for (const auto& magic : magics)
            for (int seed = 1; seed <= 3; ++seed)
                entries.push_back ({ put (folder, juce::String (seed) + "-" + magic.name, magicThenRandom (magic.magic, magic.size, 16384, seed)),
                                     Expectation::anyAnswer });
    }
}

std::vector<juce::File> writeSoundFiles (const juce::File& folder)
{
    folder.createDirectory();
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    std::vector<juce::File> files;

    // A file that could not be written is left out of the list, so the callers work with the
    // formats that were really encoded.
    const auto add = [&] (const juce::String& name, juce::AudioFormat& format, int bits, int quality)
    {
        const auto file = folder.getChildFile (name);

        if (writeWithJuce (file, format, bits, quality))
            files.push_back (file);
    };

    // The 16-bit WAV has to come first, because the MP3 below is encoded from the front of the
    // list.
    add ("sound.wav", wav, 16, 0);
    add ("sound.float.wav", wav, 32, 0);
    add ("sound.aiff", aiff, 24, 0);
    add ("sound.flac", flac, 24, 0);
    add ("sound.ogg", ogg, 16, 5);

    if (const auto mp3 = folder.getChildFile ("sound.mp3"); encodeMp3 (files.front(), mp3))
        files.push_back (mp3);

    return files;
}

std::vector<Entry> writeHostileFiles (const juce::File& folder)
{
    folder.createDirectory();
    // The sounds get a folder of their own, apart from the cases made from them, and are written
    // first because the FLAC, Ogg and truncation cases need their bytes.
    const auto sounds = writeSoundFiles (folder.getChildFile ("sound"));
    std::vector<Entry> entries;

    // The untouched sounds are cases too: judge fails them on a refusal and also on a warning.
    for (const auto& sound : sounds)
        entries.push_back ({ sound, Expectation::imported });

    addSpecialFiles (folder, entries);
    addWavHeaders (folder, entries);
    addFloatWavs (folder, entries);
    addAiffHeaders (folder, entries);

    for (const auto& sound : sounds)
        if (sound.hasFileExtension ("flac"))
            addFlacHeaders (folder, sound, entries);

    addTruncations (folder, sounds, entries);

    for (const auto& sound : sounds)
        if (sound.hasFileExtension ("ogg"))
            addOggDamage (folder, sound, entries);

    addRandomAfterMagic (folder, entries);
    return entries;
}

// Writes count variants of one file, with one kind of damage each. The same original, count and
// seed give the same files again. The original must not be empty, and needs at least four bytes
// for the overwriting case.
std::vector<juce::File> writeMutations (const juce::File& original, const juce::File& folder, int count, juce::int64 seed)
{
    folder.createDirectory();
    juce::MemoryBlock sound;
    original.loadFileAsData (sound);
    juce::Random random (seed);
    std::vector<juce::File> files;

    for (int i = 0; i < count; ++i)
    {
        // Starts from the original again, so damage does not pile up from one file to the next.
        auto bytes = sound;
        const auto size = (int) bytes.getSize();

        switch (random.nextInt (4))
        {
            case 0: // flip a few bits, most often in the headers
                for (int flips = 1 + random.nextInt (8); --flips >= 0;)
                {
                    // Half of the flips land in the first 256 bytes and the rest anywhere, those
                    // included. From one to eight flips are made.
                    const auto at = random.nextBool() ? random.nextInt (juce::jmin (size, 256)) : random.nextInt (size);
                    bytes[(size_t) at] = (char) (bytes[(size_t) at] ^ (1 << random.nextInt (8)));
                }
                break;
            case 1: // cut
                // The new size is from 0 to one less than the old, so at least one byte is lost
                // and the file may end up empty.
                bytes.setSize ((size_t) random.nextInt (size));
                break;
            case 2: // insert random bytes
            {
                juce::MemoryBlock inserted ((size_t) (1 + random.nextInt (64)));

                for (size_t b = 0; b < inserted.getSize(); ++b)
                    inserted[b] = (char) random.nextInt (256);

                // From 1 to 64 bytes go in within the first 512, so what follows the insertion
                // moves away from the offsets the header implies.
                bytes.insert (inserted.getData(), inserted.getSize(), (size_t) random.nextInt (juce::jmin (size, 512)));
                break;
            }
            default: // overwrite four bytes with an extreme value, where lengths and counts live
            {
                const juce::uint32 extremes[] = { 0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFF0u };
                const auto value = extremes[random.nextInt ((int) std::size (extremes))];
                // For a file of 256 bytes or more the start is at most 251, so the four bytes stay
                // within the first 256. The lower bound of 1 keeps the random range valid for very
                // small files.
                const auto at = random.nextInt (juce::jmax (1, juce::jmin (size, 256) - 4));

                // Lowest byte first, as WAV stores its numbers: 0xFFFFFFF0 is written as F0 FF FF
                // FF. In a big-endian format the same bytes read as another large value.
                for (int b = 0; b < 4; ++b)
                    bytes[(size_t) (at + b)] = (char) (value >> (8 * b));
                break;
            }
        }

        // The number in front keeps the names apart, and the original name behind it keeps the
        // extension.
        files.push_back (put (folder, juce::String (i) + "-" + original.getFileName(), bytes));
    }

    return files;
}

// Answers an empty string when the import behaved as expected, and otherwise what went wrong, for
// the test to print. Even where either answer is allowed, the error message of a refusal and the
// audio of an import are still checked.
juce::String judge (Expectation expectation, bool success, const juce::String& errorMessage, const juce::String& warningMessage,
                    const juce::AudioBuffer<float>& audio, int numChannels, int longestTake, const juce::File& file)
{
    const auto folder = file.getParentDirectory().getFullPathName();

    if (! success)
    {
        if (expectation == Expectation::imported)
            return "refused a sound file: " + errorMessage;

        // A refusal has to end with the file's name and must not show the folder, so a message
        // holding the full path fails although it ends in the name.
        if (! errorMessage.endsWith (file.getFileName()) || errorMessage.contains (folder))
            return "the message does not name the file alone: " + errorMessage;

        return {};
    }

    if (expectation == Expectation::refused)
        return "imported what must be refused";

    // A cut file may be imported as far as it goes, but the warning has to say so; silence would
    // pass it off as complete.
    if (expectation == Expectation::cutOrRefused && warningMessage.isEmpty())
        return "imported a cut file without saying so";

    if (expectation == Expectation::imported && warningMessage.isNotEmpty())
        return "warned about a sound file: " + warningMessage;

    // The audio must have the channel count asked for and from one sample up to the longest take,
    // both ends allowed.
    if (audio.getNumChannels() != numChannels || audio.getNumSamples() < 1 || audio.getNumSamples() > longestTake)
        return "imported " + juce::String (audio.getNumChannels()) + " channels of " + juce::String (audio.getNumSamples())
               + " samples";

    // Looks at all samples in all channels. NaN needs the finite test, since comparing it with 64
    // is false. The limit leaves room for hot float files, such as one with a sample of 2, and
    // still catches garbage.
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (const auto sample = audio.getSample (channel, i); ! std::isfinite (sample) || std::abs (sample) > 64.0f)
                return "imported the sample " + juce::String (sample) + " at " + juce::String (i);

    return {};
}
}
