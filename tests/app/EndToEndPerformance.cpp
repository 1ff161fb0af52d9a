// A performer's session on the running standalone app, from outside: the test's JACK client
// plays known tones into the app's inputs and records its outputs, xdotool clicks and types
// on the real window, and after every step the test checks what a listener hears (which tones
// sound, how often they come back) and what the performer sees (sampled screenshot pixels).
//
// Tones: 400 Hz is the first take, 600 Hz the overdub, 800 Hz then 1000 Hz the second track's
// take; 20 ms frames of the output tell which of them sound.
#include "JackRig.h"
#include "ToneTrace.h"
#include "WindowDriver.h"
#include "WindowLayout.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using namespace WindowLayout;

    constexpr double takeTone = 400.0, overdubTone = 600.0, secondTakeTone = 800.0, secondTakeEndTone = 1000.0;
    constexpr float toneAmplitude = 0.5f;
    // A new track's input level (-4 dB) and output level (-20 dB) play the loop about 24 dB below the input.
    constexpr float toneHeardAbove = 0.008f;

    class Performance
    {
    public:
        Performance (JackRig& rigToUse, WindowDriver& windowToUse) : rig (rigToUse), window (windowToUse) {}

        double now() const { return static_cast<double> (rig.framesHeard()) / rig.sampleRate(); }

        void waitUntil (double time) const
        {
            while (now() < time)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        void wait (double seconds) const { waitUntil (now() + seconds); }

        // The output from `from` to `to` (seconds on the recording's clock) as heard at one frequency.
        ToneTrace heard (double from, double to, double frequency) const
        {
            waitUntil (to);
            return ToneTrace (rig.leftOutput(), static_cast<long> (from * rig.sampleRate()),
                              static_cast<long> (to * rig.sampleRate()), frequency, rig.sampleRate(), toneHeardAbove);
        }

        void check (bool passed, const std::string& what)
        {
            std::printf ("%s: %s\n", passed ? "ok  " : "FAIL", what.c_str());
            std::fflush (stdout);
            failures += passed ? 0 : 1;
        }

        void checkSounds (const ToneTrace& trace, const std::string& what, double atLeast = 0.85)
        {
            check (trace.presentFraction() >= atLeast,
                   what + " (heard in " + percent (trace.presentFraction()) + " of the frames)");
        }

        void checkSilent (const ToneTrace& trace, const std::string& what)
        {
            check (trace.presentFraction() <= 0.05,
                   what + " (heard in " + percent (trace.presentFraction()) + " of the frames)");
        }

        void checkRepeats (const ToneTrace& trace, double length, const std::string& what)
        {
            check (trace.onsets().size() >= 2 && std::abs (trace.period() - length) < 0.1,
                   what + " (comes back every " + seconds (trace.period()) + ", the take lasted " + seconds (length) + ")");
        }

        static std::string percent (double fraction) { return std::to_string (static_cast<int> (std::lround (fraction * 100))) + " %"; }

        static std::string seconds (double value)
        {
            char text[32];
            std::snprintf (text, sizeof text, "%.3f s", value);
            return text;
        }

        void chooseNoSync()
        {
            window.click (snapModeBox.x, snapModeBox.y);
            wait (0.4);
            window.click (noSyncItem.x, noSyncItem.y);
            wait (0.2);
            giveWindowTheKeys();
        }

        // A click on the empty track area, as the performer would, puts the keys back on the window.
        void giveWindowTheKeys() const
        {
            window.click (restingPlace.x, restingPlace.y);
            wait (0.2);
        }

        // A command key, typed with the pointer resting on the window (it has the keyboard).
        void press (const std::string& keys) const { window.key (keys); }

        void clickAndRest (Spot spot)
        {
            window.click (spot.x, spot.y);
            window.hoverOver (restingPlace.x, restingPlace.y);
        }

        // The time on the recording's clock at which the first loop next starts a pass, at
        // least `ahead` seconds from now: its tone sounds from the loop's start.
        double nextPassStart (double ahead) const
        {
            const auto from = now() - 2.0 * takeLength;
            const auto onsets = heard (from, now(), takeTone).onsets();
            auto start = onsets.empty() ? now() : from + onsets.back();

            while (start < now() + ahead)
                start += takeLength;

            return start;
        }

        // Answers JUCE's own file chooser (there is no zenity or kdialog): the full path typed
        // into its file box, then Return twice (the first moves to the folder, the second chooses).
        bool answerChooser (const std::string& title, const std::string& path)
        {
            const auto dialog = WindowDriver::waitForWindow (title, 5.0);

            if (! dialog)
                return false;

            window.screenshot ("chooser-" + std::string (title == "Save As" ? "save-as" : "open"));
            WindowDriver::clickOnScreen (dialog->x + chooserFileBox.x, dialog->y + chooserFileBox.y);
            window.type (path);
            press ("Return");
            wait (0.3);
            press ("Return");
            const auto closed = WindowDriver::waitUntilGone (title, 5.0);
            giveWindowTheKeys();
            return closed;
        }

        // Opens the File menu and picks an item with the mouse.
        void chooseFromFileMenu (Spot item, const std::string& shotName)
        {
            window.click (fileMenu.x, fileMenu.y);
            wait (0.4);
            window.screenshot (shotName);
            window.click (item.x, item.y);
            window.hoverOver (restingPlace.x, restingPlace.y);
        }

        // Answers an alert window of the app with a key (Return for its first button, Escape for its second).
        bool answerAlert (const std::string& title, const std::string& keys)
        {
            const auto alert = WindowDriver::waitForWindow (title, 5.0);

            if (! alert)
                return false;

            window.screenshot ("alert");
            WindowDriver::clickOnScreen (alert->x + alert->width / 2, alert->y + 10);
            press (keys);
            const auto closed = WindowDriver::waitUntilGone (title, 5.0);
            giveWindowTheKeys();
            return closed;
        }

        JackRig& rig;
        WindowDriver& window;
        int failures = 0;
        double takeLength = 0.0, secondTakeLength = 0.0;
    };

    void recordFirstTake (Performance& p)
    {
        p.window.screenshot ("started");
        p.chooseNoSync();
        p.window.screenshot ("snap-no-sync");

        // Half of the take is the tone, half silence; stopping plays the loop at once.
        p.rig.play (takeTone, toneAmplitude);
        p.wait (0.1);
        p.press ("r");
        const auto started = p.now();
        p.wait (0.35);
        p.window.screenshot ("recording");
        p.check (p.window.goldPixels (recordButtonArea) > 40, "the Record button lights while the take runs");
        p.waitUntil (started + 0.75);
        p.rig.silence();
        p.waitUntil (started + 1.5);
        p.press ("r");
        p.takeLength = p.now() - started;

        p.checkSilent (p.heard (started + 0.1, started + 0.7, takeTone),
                       "with Monitor off the input is not heard while it is recorded");

        const auto from = p.now() + 0.1;
        p.wait (0.6);
        p.window.screenshot ("first-loop-playing");
        p.check (p.window.goldPixels (recordButtonArea) < 10, "the Record light goes out when the take ends");
        p.check (p.window.goldPixels (playButtonArea) > 40, "the Play button lights while the loop plays");
        p.check (p.window.brightPixels (mainThumbnailArea, 90) > 2000, "the main view shows the take's waveform");

        const auto take = p.heard (from, from + 4.6, takeTone);
        p.check (take.loudest() > 2 * toneHeardAbove, "the loop plays the tone that was recorded");
        p.check (std::abs (take.presentFraction() - 0.5) < 0.12,
                 "the tone sounds for half of each pass, as it did in the take (" + Performance::percent (take.presentFraction()) + ")");
        p.checkRepeats (take, p.takeLength, "the loop repeats at the take's length (No Sync: not rounded to a bar)");
    }

    void overdubUndoRedo (Performance& p)
    {
        // One layer: the overdub starts just after the loop comes round and ends before it
        // comes round again (each pass over the loop's end starts another layer).
        const auto passStart = p.nextPassStart (0.3);
        p.rig.play (overdubTone, toneAmplitude);
        p.waitUntil (passStart + 0.15);
        p.clickAndRest (recordButton);
        p.waitUntil (passStart + p.takeLength - 0.3);
        p.clickAndRest (recordButton);
        p.wait (0.05);
        p.rig.silence();

        auto from = p.now() + 0.1;
        p.window.screenshot ("overdubbed");
        const auto overdub = p.heard (from, from + 3.0, overdubTone);
        p.check (overdub.presentFraction() > 0.5 && overdub.presentFraction() < 0.95,
                 "the overdub sounds over the part of the loop it was played over ("
                     + Performance::percent (overdub.presentFraction()) + ")");
        p.checkRepeats (p.heard (from, from + 4.0, takeTone), p.takeLength, "the first layer plays on under the overdub");

        p.press ("ctrl+z");
        from = p.now() + 0.2;
        p.window.screenshot ("undone");
        p.checkSilent (p.heard (from, from + 2.5, overdubTone), "undo takes the overdub away");
        p.checkRepeats (p.heard (from, from + 4.0, takeTone), p.takeLength, "undo keeps the first layer");

        p.press ("ctrl+shift+z");
        from = p.now() + 0.2;
        p.window.screenshot ("redone");
        p.checkSounds (p.heard (from, from + 2.5, overdubTone), "redo brings the overdub back", 0.5);
    }

    void recordSecondTrack (Performance& p)
    {
        p.press ("ctrl+t");
        p.wait (0.5);
        p.window.screenshot ("second-track-added");
        p.check (p.window.brightPixels (firstStripWaveform, 90) > 300, "the first track's strip shows its waveform");
        p.press ("Tab");
        p.wait (0.3);
        p.chooseNoSync();

        // 800 Hz, then 1000 Hz, then silence: the order shows the playing direction.
        p.rig.play (secondTakeTone, toneAmplitude);
        p.wait (0.05);
        p.press ("r");
        const auto started = p.now();
        p.wait (0.25);
        p.rig.play (secondTakeEndTone, toneAmplitude);
        p.wait (0.25);
        p.rig.silence();
        p.waitUntil (started + 1.0);
        p.press ("r");
        p.secondTakeLength = p.now() - started;

        const auto from = p.now() + 0.1;
        p.wait (0.5);
        p.window.screenshot ("second-track-playing");
        p.check (p.window.brightPixels (secondStripWaveform, 90) > 300, "the second track's strip shows its waveform");
        const auto first = p.heard (from, from + 4.0, secondTakeTone);
        const auto second = p.heard (from, from + 4.0, secondTakeEndTone);
        p.checkRepeats (first, p.secondTakeLength, "the second track loops at its own length");
        const auto delay = meanDelayBetweenOnsets (first, second);
        p.check (delay > 0.0 && delay < 0.5 * p.secondTakeLength,
                 "the second track plays its take in order (1000 Hz follows 800 Hz " + Performance::seconds (delay) + " later)");
        p.checkRepeats (p.heard (from, from + 4.0, takeTone), p.takeLength, "the first track plays on beside it");
        p.checkSounds (p.heard (from, from + 4.0, overdubTone), "with its overdub", 0.5);
    }

    void muteAndSolo (Performance& p)
    {
        p.press ("m");
        auto from = p.now() + 0.2;
        p.checkSilent (p.heard (from, from + 2.0, secondTakeTone), "mute silences the active track");
        p.checkSounds (p.heard (from, from + 2.0, overdubTone), "and leaves the other track playing", 0.5);
        p.window.screenshot ("second-track-muted");
        p.check (p.window.goldPixels (muteButtonArea) > 40, "the Mute button lights");

        p.press ("m");
        from = p.now() + 0.2;
        p.checkSounds (p.heard (from, from + 2.0, secondTakeTone), "unmuted, the track sounds again", 0.15);

        p.press ("s");
        from = p.now() + 0.2;
        p.checkSilent (p.heard (from, from + 2.0, overdubTone), "solo silences the other track");
        p.checkSounds (p.heard (from, from + 2.0, secondTakeTone), "and keeps the soloed one", 0.15);
        p.window.screenshot ("second-track-soloed");
        p.check (p.window.goldPixels (soloButtonArea) > 40, "the Solo button lights");

        p.press ("s");
        from = p.now() + 0.2;
        p.checkSounds (p.heard (from, from + 2.0, overdubTone), "solo off, the other track sounds again", 0.5);
    }

    void changeLoopAndReverse (Performance& p)
    {
        p.clickAndRest (newLoopButton);
        p.wait (0.2);
        p.press ("bracketright");
        auto from = p.now() + 0.3;
        p.window.screenshot ("second-track-next-loop");
        p.checkSilent (p.heard (from, from + 2.0, secondTakeTone), "the track's second loop is empty: its take is not heard");
        p.checkSounds (p.heard (from, from + 2.0, overdubTone), "while the other track plays on", 0.5);

        p.press ("bracketleft");
        from = p.now() + 0.3;
        p.checkSounds (p.heard (from, from + 2.5, secondTakeTone), "back on the first loop, its take is heard again", 0.15);

        p.press ("ctrl+r");
        from = p.now() + 0.3;
        const auto first = p.heard (from, from + 4.0, secondTakeTone);
        const auto second = p.heard (from, from + 4.0, secondTakeEndTone);
        const auto delay = meanDelayBetweenOnsets (first, second);
        p.check (delay > 0.5 * p.secondTakeLength,
                 "reversed, 1000 Hz comes before 800 Hz (800 Hz is followed by 1000 Hz only "
                     + Performance::seconds (delay) + " later)");
        p.checkRepeats (first, p.secondTakeLength, "the reversed loop keeps its length");
        p.window.screenshot ("second-track-reversed");
        p.check (p.window.goldPixels (reverseButtonArea) > 40, "the Reverse button lights");
    }

    // The archive is a ZIP file: each entry's local header holds its name as it stands.
    bool archiveHolds (const std::string& path, const std::vector<std::string>& names)
    {
        std::ifstream file (path, std::ios::binary);
        const std::string bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());

        for (const auto& name : names)
            if (bytes.find (name) == std::string::npos)
                return false;

        return bytes.rfind ("PK\x03\x04", 0) == 0;
    }

    void saveNewAndOpen (Performance& p, const std::string& projectPath)
    {
        // Saving is refused while tracks play: the performer stops them all first.
        p.press ("Escape");
        auto from = p.now() + 0.3;
        p.checkSilent (p.heard (from, from + 1.0, takeTone), "Stop All stops the first track");
        p.checkSilent (p.heard (from, from + 1.0, secondTakeTone), "and the second");

        p.chooseFromFileMenu (saveAsItem, "file-menu");
        p.check (p.answerChooser ("Save As", projectPath), "File > Save As... opens the chooser, which takes the typed path");
        p.wait (1.0);
        p.check (archiveHolds (projectPath, { "Track 1_0_0.wav", "Track 1_0_1.wav", "Track 2_0_0.wav" }),
                 "the archive holds the first track's take and overdub and the second track's take");

        p.chooseFromFileMenu (newProjectItem, "file-menu-new");
        p.check (p.answerAlert ("New Kavrel Project", "Return"), "File > New Project asks for a name and takes the default");
        p.wait (0.5);
        p.press ("shift+space");
        from = p.now() + 0.5;
        p.window.screenshot ("new-project");
        p.check (p.window.brightPixels (mainThumbnailArea, 90) < 200, "the new project shows no waveform");
        p.checkSilent (p.heard (from, from + 1.5, takeTone), "the new project has nothing to play, even with Start All");

        p.chooseFromFileMenu (openItem, "file-menu-open");
        // New leaves an unsaved project behind, so Open asks first; "No" keeps nothing of it.
        p.check (p.answerAlert ("Save current project?", "Escape"), "File > Open... asks whether to save the new project");
        p.check (p.answerChooser ("Open Project", projectPath), "the open chooser takes the saved archive");
        p.wait (1.5);
        p.window.screenshot ("reopened");
        p.check (p.window.brightPixels (firstStripWaveform, 90) > 300, "the reopened first track shows its waveform");
        p.check (p.window.brightPixels (secondStripWaveform, 90) > 300, "the reopened second track shows its waveform");

        p.press ("shift+space");
        from = p.now() + 0.5;
        p.checkRepeats (p.heard (from, from + 4.0, secondTakeTone), p.secondTakeLength,
                        "after Start All the reopened second track plays its loop at its length");
        p.checkRepeats (p.heard (from, from + 4.0, takeTone), p.takeLength, "the reopened first track plays its take at its length");
        p.checkSounds (p.heard (from, from + 4.0, overdubTone), "with its overdub", 0.5);
        p.window.screenshot ("reopened-playing");
    }
}

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: %s <screenshot folder> <output wav> <project file to write>\n", argv[0]);
        return 2;
    }

    JackRig rig;
    WindowDriver window (argv[1]);

    if (! rig.isOpen() || ! rig.connectTo ("Kavrel"))
    {
        std::printf ("FAIL: cannot connect the test's JACK client to the app\n");
        return 1;
    }

    if (! window.findWindow ("Kavrel", 20.0))
    {
        std::printf ("FAIL: the app's window did not appear\n");
        return 1;
    }

    Performance performance (rig, window);
    performance.wait (1.0);
    performance.giveWindowTheKeys();

    recordFirstTake (performance);
    overdubUndoRedo (performance);
    recordSecondTrack (performance);
    muteAndSolo (performance);
    changeLoopAndReverse (performance);
    saveNewAndOpen (performance, argv[3]);

    window.screenshot ("end");
    const auto written = rig.writeWav (argv[2]);
    performance.check (written, std::string ("the app's output is kept in ") + argv[2]);
    std::printf ("%d failed checks\n", performance.failures);
    return performance.failures == 0 ? 0 : 1;
}
