/*
 * Drives a window by running xdotool and ImageMagick commands through the shell and reading what
 * they print. findWindow has to come first, since it stores the window's corner, which clicks,
 * hovering and pixel counts add to their positions. The counts read the file of the last
 * screenshot, so a new one must be taken after the change to be checked. A command that fails in
 * run is reported on standard error and the caller goes on.
 */
#include "WindowDriver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

// Gives an empty string when the pipe cannot be opened. The exit status is dropped, so callers
// judge by the text alone.
std::string outputOf (const std::string& command)
{
    std::string text;

    if (auto* pipe = popen (command.c_str(), "r"))
    {
        char buffer[4096];
        size_t count;

        while ((count = fread (buffer, 1, sizeof buffer, pipe)) > 0)
            text.append (buffer, count);

        pclose (pipe);
    }

    return text;
}

namespace
{
    // xdotool matches window names as regular expressions: a title such as "Save current project?" must be quoted.
    std::string exactNamePattern (const std::string& title)
    {
        // The anchors keep a title from matching inside a longer one. "Save?" becomes ^Save\?$,
        // where a bare ? would make the e optional.
        std::string pattern = "^";

        for (auto c : title)
        {
            if (std::string ("\\^$.|?*+()[]{}").find (c) != std::string::npos)
                pattern += '\\';

            pattern += c;
        }

        return pattern + "$";
    }

    void run (const std::string& command)
    {
        if (std::system (command.c_str()) != 0)
            std::fprintf (stderr, "command failed: %s\n", command.c_str());
    }
}

WindowDriver::WindowDriver (std::string screenshotFolder) : folder (std::move (screenshotFolder)) {}

std::optional<WindowDriver::Area> WindowDriver::waitForWindow (const std::string& title, double timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);

    // Searches once before looking at the clock, so a timeout of 0 still makes one full search;
    // waitUntilGone relies on that.
    do
    {
        const auto id = outputOf ("xdotool search --onlyvisible --name '" + exactNamePattern (title) + "' 2>/dev/null | head -1");

        if (! id.empty())
        {
            std::istringstream geometry (outputOf ("xdotool getwindowgeometry --shell " + id));
            std::string line;
            Area where {};

            while (std::getline (geometry, line))
            {
                // WIDTH=1300 gives 1300. In a line without '=', find returns npos and adding 1
                // wraps to 0, so atoi reads from the start of the line.
                const auto value = std::atoi (line.c_str() + line.find ('=') + 1);

                if (line.rfind ("X=", 0) == 0)
                    where.x = value;
                else if (line.rfind ("Y=", 0) == 0)
                    where.y = value;
                else if (line.rfind ("WIDTH=", 0) == 0)
                    where.width = value;
                else if (line.rfind ("HEIGHT=", 0) == 0)
                    where.height = value;
            }

            return where;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    } while (std::chrono::steady_clock::now() < deadline);

    return std::nullopt;
}

bool WindowDriver::waitUntilGone (const std::string& title, double timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);

    while (waitForWindow (title, 0.0))
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    return true;
}

bool WindowDriver::findWindow (const std::string& title, double timeoutSeconds)
{
    const auto where = waitForWindow (title, timeoutSeconds);

    // A search that fails leaves the position of the last window found as it was.
    if (where)
    {
        windowX = where->x;
        windowY = where->y;
    }

    return where.has_value();
}

void WindowDriver::clickOnScreen (int x, int y)
{
    run ("xdotool mousemove " + std::to_string (x) + " " + std::to_string (y) + " click 1");
}

void WindowDriver::hoverOver (int x, int y) const
{
    run ("xdotool mousemove " + std::to_string (windowX + x) + " " + std::to_string (windowY + y));
}

void WindowDriver::click (int x, int y) const
{
    hoverOver (x, y);
    run ("xdotool click 1");
}

void WindowDriver::key (const std::string& keys) const
{
    run ("xdotool key " + keys);
}

void WindowDriver::type (const std::string& text) const
{
    run ("xdotool type --delay 20 '" + text + "'");
}

std::string WindowDriver::screenshot (const std::string& name)
{
    char number[8];
    std::snprintf (number, sizeof number, "%02d", ++shots);
    lastShot = folder + "/" + number + "-" + name + ".png";
    run ("import -window root '" + lastShot + "'");
    return lastShot;
}

template <typename Test>
int WindowDriver::countPixels (Area area, Test test) const
{
    // ImageMagick wants WxH+X+Y in screen coordinates: with the window at 100, 50, the area { 45,
    // 322, 84, 38 } becomes 84x38+145+372.
    const auto crop = std::to_string (area.width) + "x" + std::to_string (area.height) + "+"
                    + std::to_string (windowX + area.x) + "+" + std::to_string (windowY + area.y);
    const auto pixels = outputOf ("convert '" + lastShot + "' -crop " + crop + " +repage -depth 8 rgb:-");
    int count = 0;

    // Each pixel is three bytes, red, green, blue; the bound skips an incomplete one at the end,
    // and no output counts as 0.
    for (size_t i = 0; i + 2 < pixels.size(); i += 3)
        if (test (static_cast<unsigned char> (pixels[i]), static_cast<unsigned char> (pixels[i + 1]),
                  static_cast<unsigned char> (pixels[i + 2])))
            ++count;

    return count;
}

int WindowDriver::goldPixels (Area area) const
{
    return countPixels (area, [] (int r, int g, int b) { return r > 150 && g > 110 && b < 90 && r > b + 80; });
}

int WindowDriver::brightPixels (Area area, int above) const
{
    // Compares the sum with three times the limit, which tests the channels' mean without
    // dividing: above 60, the pixel (100, 50, 40) sums to 190 and counts.
    return countPixels (area, [above] (int r, int g, int b) { return r + g + b > 3 * above; });
}
