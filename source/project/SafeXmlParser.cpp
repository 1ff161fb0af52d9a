#include "project/SafeXmlParser.h"

#include <expat.h>

#include <vector>

namespace SafeXmlParsing
{
    constexpr size_t feedSize = 1 << 16;

    // An element being read, with its children kept in order until it ends: JUCE appends a
    // child by walking the list, which would make wide documents quadratic.
    struct OpenElement
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    class Builder
    {
    public:
        Builder (XML_Parser parserToStop, SafeXmlParser::Limits limitsToKeep) : parser (parserToStop), limits (limitsToKeep) {}

        void start (const XML_Char* name, const XML_Char** attributes)
        {
            if ((int) open.size() >= limits.maxDepth)
                return stop ("it nests deeper than " + juce::String (limits.maxDepth) + " levels");

            if (++numElements > limits.maxElements)
                return stop ("it has more than " + juce::String (limits.maxElements) + " elements");

            int numAttributes = 0;

            while (attributes[2 * numAttributes] != nullptr)
                ++numAttributes;

            // JUCE finds an attribute by walking the element's list.
            if (numAttributes > limits.maxAttributes)
                return stop ("an element has more than " + juce::String (limits.maxAttributes) + " attributes");

            auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));

            for (auto** attribute = attributes; attribute[0] != nullptr; attribute += 2)
                element->setAttribute (juce::Identifier (juce::String::fromUTF8 (attribute[0])),
                                       juce::String::fromUTF8 (attribute[1]));

            open.push_back ({ std::move (element), {} });
        }

        void end()
        {
            auto finished = std::move (open.back());
            open.pop_back();

            for (auto child = finished.children.rbegin(); child != finished.children.rend(); ++child)
                finished.element->prependChildElement (child->release());

            if (open.empty())
                root = std::move (finished.element);
            else
                open.back().children.push_back (std::move (finished.element));
        }

        void stop (const juce::String& reason)
        {
            if (error.isEmpty())
                error = reason;

            XML_StopParser (parser, XML_FALSE);
        }

        XML_Parser parser;
        const SafeXmlParser::Limits limits;
        std::vector<OpenElement> open;
        std::unique_ptr<juce::XmlElement> root;
        juce::String error;
        int numElements = 0;
    };

    struct ParserDeleter
    {
        void operator() (XML_Parser parser) const { XML_ParserFree (parser); }
    };

    void XMLCALL startElement (void* user, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<Builder*> (user)->start (name, attributes);
    }

    void XMLCALL endElement (void* user, const XML_Char*)
    {
        static_cast<Builder*> (user)->end();
    }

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
    using namespace SafeXmlParsing;

    const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate (nullptr));

    if (parser == nullptr)
        return { nullptr, "no parser could be made" };

    Builder builder (parser.get(), limits);
    XML_SetUserData (parser.get(), &builder);
    XML_SetElementHandler (parser.get(), startElement, endElement);
    XML_SetStartDoctypeDeclHandler (parser.get(), startDoctype);
    XML_SetEntityDeclHandler (parser.get(), declareEntity);
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    const auto* bytes = static_cast<const char*> (data);
    size_t offset = 0;

    do
    {
        const auto count = std::min (feedSize, numBytes - offset);
        const auto isLast = offset + count == numBytes;

        if (XML_Parse (parser.get(), bytes + offset, (int) count, isLast ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
        {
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
