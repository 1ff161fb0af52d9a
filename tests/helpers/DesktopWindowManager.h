#pragma once

#include <juce_core/juce_core.h>

// A window manager (openbox) on the test's X display for the helper's lifetime, for tests that
// check the windows with one as well as without one. Tests that use it run alone: it frames,
// places and focuses every window on the display.
class DesktopWindowManager
{
public:
    static bool isInstalled() { return juce::File ("/usr/bin/openbox").existsAsFile(); }

    // Whether a window manager runs on the display: the window it names on the root window is
    // there and carries its name (a window manager that has gone may leave the name behind).
    static bool isRunning()
    {
        const auto check = outputOf ({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" });

        if (! check.contains ("window id # "))
            return false;

        const auto id = check.fromFirstOccurrenceOf ("window id # ", false, false).trim();
        return outputOf ({ "xprop", "-id", id, "_NET_WM_NAME" }).contains ("=");
    }

    // Starts it and waits, on a busy machine for up to 20 s, until it manages the display.
    DesktopWindowManager()
    {
        started = process.start (juce::StringArray { "openbox", "--sm-disable" }, 0);

        for (int attempt = 0; started && attempt < 400 && ! isRunning(); ++attempt)
            juce::Thread::sleep (50);
    }

    ~DesktopWindowManager()
    {
        if (! started)
            return;

        juce::ChildProcess exit;

        if (exit.start (juce::StringArray { "openbox", "--exit" }, 0))
            exit.waitForProcessToFinish (10000);

        if (! process.waitForProcessToFinish (10000))
            process.kill();
    }

    bool isManaging() const { return started && isRunning(); }

private:
    static juce::String outputOf (const juce::StringArray& command)
    {
        juce::ChildProcess child;
        return child.start (command) ? child.readAllProcessOutput() : juce::String();
    }

    juce::ChildProcess process;
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE (DesktopWindowManager)
};
