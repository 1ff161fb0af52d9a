/*
 * Filters names one code point at a time: cleanName copies what isNameCharacter accepts, which is
 * the XML 1.0 range less controls, separators and noncharacters.
 */
#include "project/StorableText.h"

juce::String StorableText::cleanName (const juce::String& name)
{
    juce::String cleaned;
    cleaned.preallocateBytes (name.getNumBytesAsUTF8());

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (const auto c = *p; isNameCharacter (c))
            cleaned += c;

    return cleaned;
}

bool StorableText::isNameCharacter (juce::juce_wchar c)
{
    const auto code = (juce::uint32) c;
    const auto isControl = code < 0x20 || (code >= 0x7F && code <= 0x9F);
    const auto isSeparator = code == 0x2028 || code == 0x2029;
    // The mask catches the last two code points of each plane, such as U+1FFFE and U+1FFFF, which
    // XML itself allows.
    const auto isNonCharacter = (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;

    return isXmlCharacter (c) && ! isControl && ! isSeparator && ! isNonCharacter;
}

bool StorableText::isXmlCharacter (juce::juce_wchar c)
{
    const auto code = (juce::uint32) c;

    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF)
           || (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}
