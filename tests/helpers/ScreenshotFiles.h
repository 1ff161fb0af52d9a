#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

// Where the tests that render pictures for a person put them.
namespace ScreenshotFiles
{
    // The folder scripts/screenshots.sh names; a default File when it did not ask for pictures.
    inline juce::File requestedFolder()
    {
        const auto* fromScript = std::getenv ("KAVREL_SCREENSHOT_DIR");
        return fromScript != nullptr && *fromScript != 0 ? juce::File (fromScript) : juce::File();
    }

    // The script's folder, else the build's screenshot folder; created here. Tests running in
    // parallel create it at once, so one that loses the race still finds it there.
    inline juce::File folder()
    {
        const auto requested = requestedFolder();
        const auto result = requested != juce::File() ? requested : juce::File (KAVREL_SCREENSHOT_FOLDER);
        result.createDirectory();
        return result;
    }

    // Writes the image as a PNG file in place of an earlier one.
    inline bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream stream (file);
        return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
    }
}
