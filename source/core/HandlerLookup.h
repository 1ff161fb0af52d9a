#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// The entry of a parameter table (an `id` pointing to its Identifier, and what a change does)
// for the ID a listener hands over. The text is compared with the table's identifiers: making
// an identifier of it would go through JUCE's string pool, with its lock, on the audio thread.
template <typename Handler, std::size_t size>
const Handler* findHandlerFor (const Handler (&table)[size], const juce::String& parameterID)
{
    for (const auto& handler : table)
        if (*handler.id == juce::StringRef (parameterID))
            return &handler;

    return nullptr;
}
