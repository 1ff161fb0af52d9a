#pragma once

#include <juce_core/juce_core.h>

// Text the performer names things with (strips, projects, files) is stored in a project's XML
// description and in file names. Characters XML 1.0 cannot hold would make the description
// unreadable, and controls, line separators and noncharacters show as nothing or break a line
// in a one-line label: they are dropped wherever a name enters and again when it is saved.
class StorableText
{
public:
    // The name without the characters that no name keeps.
    static juce::String cleanName (const juce::String& name);

    // Whether a name keeps this character: a character of XML 1.0 that is neither a control,
    // a line or paragraph separator nor a noncharacter.
    static bool isNameCharacter (juce::juce_wchar c);

    // Whether XML 1.0 can hold this character at all, raw or as a character reference.
    static bool isXmlCharacter (juce::juce_wchar c);
};
