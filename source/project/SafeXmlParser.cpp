/*
 * Turns bytes into a JUCE element tree with expat in two passes: characters XML cannot hold are
 * filtered out into a copy, then the copy is fed to the parser in pieces. Expat's callbacks
 * receive the Builder as user data, and it keeps the elements still being read on a stack of its
 * own, so nesting costs heap and not call stack. A broken limit, a document type or an entity
 * declaration records a reason and stops the parser, which makes XML_Parse fail. parseXml then
 * returns that reason, or expat's own message when the builder has none.
 */
#include "project/SafeXmlParser.h"

#include "project/StorableText.h"

#include <expat.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace SafeXmlParsing
{
    // XML_Parse takes its length as an int, so a size_t input has to go in by pieces; 64 KiB each.
    constexpr size_t feedSize = 1 << 16;

    // An element being read, with its children kept in order until it ends: JUCE appends a
    // child by walking the list, which would make wide documents quadratic.
    struct OpenElement
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    // Holds the counters, names and open elements of one document, so each parse needs a new one.
    class Builder
    {
    public:
        Builder (XML_Parser parserToStop, SafeXmlParser::Limits limitsToKeep) : parser (parserToStop), limits (limitsToKeep) {}

        void start (const XML_Char* name, const XML_Char** attributes)
        {
            // Tested before the push: with a limit of 32, an element at level 32 finds 31 open and
            // passes, its child finds 32 and is refused.
            if ((int) open.size() >= limits.maxDepth)
                return stop ("it nests deeper than " + juce::String (limits.maxDepth) + " levels");

            if (++numElements > limits.maxElements)
                return stop ("it has more than " + juce::String (limits.maxElements) + " elements");

            int numAttributes = 0;

            // Names and values alternate and a null name ends them: two attributes fill slots 0 to
            // 3, and the null in slot 4 stops the count.
            while (attributes[2 * numAttributes] != nullptr)
                ++numAttributes;

            // JUCE finds an attribute by walking the element's list.
            if (numAttributes > limits.maxAttributes)
                return stop ("an element has more than " + juce::String (limits.maxAttributes) + " attributes");

            if ((numAttributesInDocument += numAttributes) > limits.maxAttributesInDocument)
                return stop ("it has more than " + juce::String (limits.maxAttributesInDocument) + " attributes");

            const auto* tag = identifierFor (name);

            if (tag == nullptr)
                return stop (tooManyNames());

            auto element = std::make_unique<juce::XmlElement> (*tag);

            for (auto** attribute = attributes; attribute[0] != nullptr; attribute += 2)
            {
                const auto* attributeName = identifierFor (attribute[0]);

                if (attributeName == nullptr)
                    return stop (tooManyNames());

                element->setAttribute (*attributeName, juce::String::fromUTF8 (attribute[1]));
            }

            open.push_back ({ std::move (element), {} });
        }

        void end()
        {
            // Taken off the stack before it is attached, so that open.back() is then its parent.
            auto finished = std::move (open.back());
            open.pop_back();

            // Prepending costs the same however many children there are, and going from last to
            // first keeps document order: of a, b and c, c goes in first and a ends up at the
            // front. release() hands each child to the element, which owns it from then on.
            for (auto child = finished.children.rbegin(); child != finished.children.rend(); ++child)
                finished.element->prependChildElement (child->release());

            if (open.empty())
                root = std::move (finished.element);
            else
                open.back().children.push_back (std::move (finished.element));
        }

        // Each name is pooled once per document, or nothing past the bound.
        const juce::Identifier* identifierFor (const XML_Char* name)
        {
            // Looked up before the bound is tested, so a document that has used up its names can
            // go on repeating them. Tags and attributes share the one table.
            if (const auto known = names.find (name); known != names.end())
                return &known->second;

            if ((int) names.size() >= limits.maxDistinctNames)
                return nullptr;

            // The pointer stays good while more names are added, because unordered_map does not
            // move its entries when it rehashes.
            return &names.emplace (name, juce::Identifier (juce::String::fromUTF8 (name))).first->second;
        }

        juce::String tooManyNames() const
        {
            return "it uses more than " + juce::String (limits.maxDistinctNames) + " different names";
        }

        void stop (const juce::String& reason)
        {
            // The first reason wins; a later call cannot replace it.
            if (error.isEmpty())
                error = reason;

            // XML_FALSE makes the stop final instead of a pause that could be resumed.
            XML_StopParser (parser, XML_FALSE);
        }

        XML_Parser parser;
        const SafeXmlParser::Limits limits;
        std::vector<OpenElement> open;
        std::unique_ptr<juce::XmlElement> root;
        juce::String error;
        int numElements = 0;
        juce::int64 numAttributesInDocument = 0;
        std::unordered_map<std::string, juce::Identifier> names;
    };

    struct ParserDeleter
    {
        void operator() (XML_Parser parser) const { XML_ParserFree (parser); }
    };

    // Expat is a C library and cannot call a member function, so these free functions pass each
    // event on to the Builder that XML_SetUserData registered.
    void XMLCALL startElement (void* user, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<Builder*> (user)->start (name, attributes);
    }

    void XMLCALL endElement (void* user, const XML_Char*)
    {
        static_cast<Builder*> (user)->end();
    }

    // Called at the start of the declaration, before the declarations inside it are read.
    void XMLCALL startDoctype (void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<Builder*> (user)->stop ("it declares a document type");
    }

    void XMLCALL declareEntity (void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<Builder*> (user)->stop ("it declares an entity");
    }
}

SafeXmlParser::Result SafeXmlParser::parse (const void* data, size_t numBytes, Limits limits)
{
    // Filtering only leaves bytes out, so the input's size is room enough for the copy.
    juce::MemoryOutputStream kept (numBytes);
    const auto dropped = dropNonXmlCharacters (static_cast<const char*> (data), numBytes, kept);
    auto result = parseXml (kept.getData(), kept.getDataSize(), limits);
    // Set whether or not the parse succeeded, so a failed result also tells how much was dropped.
    result.droppedCharacters = dropped;
    return result;
}

SafeXmlParser::Result SafeXmlParser::parseXml (const void* data, size_t numBytes, Limits limits)
{
    using namespace SafeXmlParsing;

    // With no encoding given, expat goes by the byte order mark or the XML declaration, and takes
    // UTF-8 when there is neither.
    const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate (nullptr));

    if (parser == nullptr)
        return { nullptr, "no parser could be made" };

    Builder builder (parser.get(), limits);
    // The parser keeps this address, so the builder must stay where it is until the last
    // XML_Parse.
    XML_SetUserData (parser.get(), &builder);
    XML_SetElementHandler (parser.get(), startElement, endElement);
    XML_SetStartDoctypeDeclHandler (parser.get(), startDoctype);
    XML_SetEntityDeclHandler (parser.get(), declareEntity);
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    const auto* bytes = static_cast<const char*> (data);
    size_t offset = 0;

    // Runs at least once, so empty input also reaches expat as a last piece and comes back as an
    // error.
    do
    {
        // 150000 bytes go in as 65536, 65536 and 18928, and just the third piece is marked last.
        const auto count = std::min (feedSize, numBytes - offset);
        const auto isLast = offset + count == numBytes;

        if (XML_Parse (parser.get(), bytes + offset, (int) count, isLast ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
        {
            // Expat knows a stop from the builder merely as an aborted parse, so the builder's
            // reason goes first. The filter keeps line breaks, so the line number fits the
            // unfiltered input too.
            if (builder.error.isEmpty())
                builder.error = juce::String (XML_ErrorString (XML_GetErrorCode (parser.get()))) + " at line "
                                + juce::String ((juce::int64) XML_GetCurrentLineNumber (parser.get()));

            return { nullptr, builder.error };
        }

        offset += count;
    } while (offset < numBytes);

    if (builder.root == nullptr)
        return { nullptr, "it holds no element" };

    return { std::move (builder.root), {} };
}

SafeXmlParser::Result SafeXmlParser::parse (const juce::String& text, Limits limits)
{
    return parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), limits);
}

// Raw controls, encoded surrogates and noncharacters, and character references to any of
// them, are left out; everything else, well-formed or not, goes to the parser as it is.
int SafeXmlParser::dropNonXmlCharacters (const char* bytes, size_t numBytes, juce::MemoryOutputStream& kept)
{
    int dropped = 0;
    // The first byte not yet written: kept bytes are copied a run at a time. For "ab", 0x01, "cd"
    // the loop writes "ab" at i = 2 and moves start to 3, and the write after the loop adds "cd".
    size_t start = 0;

    for (size_t i = 0; i < numBytes;)
    {
        const auto length = nonXmlCharacterLength (bytes + i, numBytes - i);

        if (length == 0)
        {
            ++i;
            continue;
        }

        kept.write (bytes + start, i - start);
        i += length;
        start = i;
        ++dropped;
    }

    kept.write (bytes + start, numBytes - start);
    return dropped;
}

// The length of the character XML cannot hold that starts here, or 0.
size_t SafeXmlParser::nonXmlCharacterLength (const char* bytes, size_t numBytes)
{
    const auto byte = (unsigned char) bytes[0];

    // Tab, line feed and carriage return are the controls that stay.
    if (byte < 0x20)
        return StorableText::isXmlCharacter (byte) ? 0 : 1;

    if (byte == '&')
    {
        juce::juce_wchar value = 0;
        const auto length = characterReferenceLength (bytes, numBytes, value);
        return length > 0 && ! StorableText::isXmlCharacter (value) ? length : 0;
    }

    // What is left to find takes three bytes in UTF-8, so a shorter rest or a third byte that
    // continues nothing settles it.
    if (numBytes < 3 || ((unsigned char) bytes[2] & 0xC0) != 0x80)
        return 0;

    const auto second = (unsigned char) bytes[1];
    // ED A0 80 to ED BF BF encode U+D800 to U+DFFF; EF BF BE and EF BF BF encode U+FFFE and
    // U+FFFF.
    const auto isSurrogate = byte == 0xED && second >= 0xA0 && second <= 0xBF;
    const auto isNonCharacter = byte == 0xEF && second == 0xBF && (unsigned char) bytes[2] >= 0xBE;
    return isSurrogate || isNonCharacter ? 3 : 0;
}

// "&#123;" or "&#x7B;": its length and value; 0 for anything else.
size_t SafeXmlParser::characterReferenceLength (const char* bytes, size_t numBytes, juce::juce_wchar& value)
{
    // Ends the scan at index 12, after at most 9 hexadecimal or 10 decimal digits, which code
    // holds without overflow. A longer reference counts as none and goes to the parser unchanged.
    constexpr size_t longest = 12;

    if (numBytes < 4 || bytes[1] != '#')
        return 0;

    // XML takes a lower-case x only; an upper-case one fails the digit test below.
    const auto hex = bytes[2] == 'x';
    const size_t firstDigit = hex ? 3 : 2;
    juce::uint64 code = 0;
    size_t i = firstDigit;

    for (; i < numBytes && i < longest && bytes[i] != ';'; ++i)
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) bytes[i]);

        if (digit < 0 || (! hex && digit > 9))
            return 0;

        code = code * (hex ? 16 : 10) + (juce::uint64) digit;
    }

    if (i >= numBytes || bytes[i] != ';' || i == firstDigit)
        return 0;

    // Everything past the last code point becomes 0x110000, which XML cannot hold either. Without
    // this the cast would cut "&#4294967361;" down to 65, the letter A.
    value = (juce::juce_wchar) juce::jmin (code, (juce::uint64) 0x110000);
    return i + 1;
}
