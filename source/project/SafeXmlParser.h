#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Parses XML from outside (a project description, a plug-in description inside it) so that it
// reads nothing but its own bytes: a document type, and with it every entity beyond the five
// built-in ones, is refused, and nothing is ever loaded from a file or a device. Elements are
// built without recursion, within a bound on nesting and on their number; text between
// elements is left out, as value trees keep none.
class SafeXmlParser
{
public:
    struct Result
    {
        std::unique_ptr<juce::XmlElement> document; // empty when error is set
        juce::String error;
        int droppedCharacters = 0;
    };

    struct Limits
    {
        int maxDepth = 32;
        int maxElements = 500000;
        int maxAttributes = 64;
        // Every name becomes an identifier in JUCE's string pool, which inserts each new one
        // into a sorted array.
        int maxDistinctNames = 1024;
        // Each attribute costs a few allocations in JUCE's element and again in a value tree.
        int maxAttributesInDocument = 1000000;
    };

    static Result parse (const void* data, size_t numBytes, Limits limits);
    static Result parse (const juce::String& text, Limits limits);

private:
    static Result parseXml (const void* data, size_t numBytes, Limits limits);
    static int dropNonXmlCharacters (const char* bytes, size_t numBytes, juce::MemoryOutputStream& kept);
    static size_t nonXmlCharacterLength (const char* bytes, size_t numBytes);
    static size_t characterReferenceLength (const char* bytes, size_t numBytes, juce::juce_wchar& value);
};
