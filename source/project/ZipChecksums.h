#pragma once

#include <juce_core/juce_core.h>

// The CRC-32 that a ZIP archive records for each entry; JUCE's ZipFile never checks them.
class ZipChecksums
{
public:
    static juce::uint32 update (juce::uint32 crc, const void* data, size_t numBytes);
};
