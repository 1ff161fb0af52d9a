#pragma once

#include <optional>
#include <string>

// What a shell command prints on its standard output.
std::string outputOf (const std::string& command);

// The performer's hands and eyes on the app's window through xdotool and ImageMagick:
// clicks and keys at positions inside the window, and screenshots of the whole display.
class WindowDriver
{
public:
    struct Area
    {
        int x, y, width, height;
    };

    explicit WindowDriver (std::string screenshotFolder);

    // Waits for the window named `title` and notes where it sits on the screen.
    bool findWindow (const std::string& title, double timeoutSeconds);

    // Where a shown top-level window of that name (a dialog of the app) sits on the screen.
    static std::optional<Area> waitForWindow (const std::string& title, double timeoutSeconds);
    static bool waitUntilGone (const std::string& title, double timeoutSeconds);
    static void clickOnScreen (int x, int y);

    // Positions are inside the window's frame (its title bar included).
    void click (int x, int y) const;
    void hoverOver (int x, int y) const;
    void key (const std::string& keys) const;
    void type (const std::string& text) const;

    // Saves the display as the next numbered PNG and makes it the picture the counts look at.
    std::string screenshot (const std::string& name);

    // Pixels of the last screenshot inside the area (window coordinates) that are the theme's
    // accent gold, and pixels that stand out from the dark background at all.
    int goldPixels (Area area) const;
    int brightPixels (Area area, int above) const;

private:
    template <typename Test>
    int countPixels (Area area, Test test) const;

    std::string folder;
    std::string lastShot;
    int shots = 0;
    int windowX = 0, windowY = 0;
};
