#pragma once

#include <juce_core/juce_core.h>

// Tells whether a chained Ogg Vorbis file or a run of concatenated MP3 files changes its sample
// rate or channel count partway: the decoder then gives the first part only, and the performer
// is told. Only page and frame headers are read; other formats are never taken as changing.
class StreamFormatChangeCheck
{
public:
    static bool changesFormat (int fileDescriptor);

private:
    struct Format
    {
        int sampleRate = 0;
        int numChannels = 0;

        bool operator!= (const Format& other) const
        {
            return sampleRate != other.sampleRate || numChannels != other.numChannels;
        }
    };

    class Window;

    static bool oggChangesFormat (Window& window);
    static bool mpegChangesFormat (Window& window);
    // The frame's length in bytes and its format, or 0 when no MPEG audio frame starts here.
    static int readMpegFrame (const juce::uint8* header, Format& format);
    static juce::int64 id3TagLength (const juce::uint8* header);

    // Garbage can look like one frame; a new format counts once it holds for this many.
    static constexpr int framesToConfirm = 3;
    static constexpr int maxPagesOrFrames = 4000000;
};
