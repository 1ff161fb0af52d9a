/*
 * Decodes images embedded in the binary, sharing them through JUCE's cache.
 */
#include "views/PanelImages.h"

#include "BinaryData.h"

juce::Image PanelImages::load (const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);

    // An unknown name yields a null image.
    if (data == nullptr || size <= 0)
        return {};

    return juce::ImageCache::getFromMemory (data, size);
}
