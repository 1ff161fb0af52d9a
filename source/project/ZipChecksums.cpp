/*
 * Continues a running CRC-32 over one more block with zlib's crc32.
 */
#include "project/ZipChecksums.h"

#include <zlib.h>

juce::uint32 ZipChecksums::update (juce::uint32 crc, const void* data, size_t numBytes)
{
    return (juce::uint32) ::crc32 ((uLong) crc, static_cast<const Bytef*> (data), (uInt) numBytes);
}
