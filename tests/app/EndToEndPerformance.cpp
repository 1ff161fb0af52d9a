// A performer's session on the running standalone app, from outside: the test's JACK client
// plays known tones into the app's inputs and records its outputs, xdotool clicks and types
// on the real window, and after every step the test checks what a listener hears (which tones
// sound, how often they come back) and what the performer sees (sampled screenshot pixels).
//
// Tones: 400 Hz is the first take, 600 Hz the overdub, 800 Hz then 1000 Hz the second track's
// take; 20 ms frames of the output tell which of them sound.
//
// All timing comes from the recording: the clock is the test's own JACK client's count of
// frames, a take's length is how often its tone comes back, and where a loop starts is where its
// tone sets in. The app takes a key or a click when its message thread gets to it, which on a
// busy machine may be late: after each one the test waits, with a generous limit, until the
// window or the sound shows that the app has acted, and checks from there.
#include "JackRig.h"
#include "ToneTrace.h"
#include "WindowDriver.h"
#include "WindowLayout.h"

#include <algorithm>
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
    // A new track plays its loop at about the level it was played: a tone counts as heard from
    // 14 dB below that, above what a neighbouring tone leaves in a frame across its edge.
    constexpr float toneHeardAbove = 0.1f;
    // How long the app may take to act on a key or a click, on the recording's clock.
    constexpr double actLimit = 15.0;
    // One JACK period and one 20 ms frame of the traces: the resolution of what the test measures.
    constexpr double measureSlack = 0.05;

    // How far into its take a moment of the take lies, given the start of any pass of its loop: every
    // pass starts a whole number of take lengths after the take did, so it does not matter which pass
    // was found first.
    double offsetIntoPass (double moment, double passStart, double takeLength)
    {
        const auto offset = std::fmod (moment - passStart, takeLength);
        return offset < 0.0 ? offset + takeLength : offset;
    }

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

        // Takes screenshots until `shows` holds for the last one, for up to actLimit; returns the
        // time at which the last screenshot was done, or -1.
        template <typename Test>
        double waitToSee (const std::string& name, Test shows)
        {
            const auto deadline = now() + actLimit;

            do
            {
                window.screenshot (name);

                if (shows())
                    return now();

                wait (0.1);
            } while (now() < deadline);

            return -1.0;
        }

        // Waits until a whole stretch of `length` seconds, starting at `from` or later, holds the
        // tone (`sounding`) or holds none of it; returns the stretch's start, or -1.
        double waitForStretch (double from, double length, double frequency, bool sounding) const
        {
            for (auto start = from; start < from + actLimit; start += 0.1)
            {
                const auto fraction = heard (start, start + length, frequency).presentFraction();

                if (sounding ? fraction >= 0.9 : fraction <= 0.02)
                    return start;
            }

            return -1.0;
        }

        // The first time after `from` at which the tone sets in, or -1.
        double firstOnsetAfter (double from, double frequency) const
        {
            for (auto to = from + 1.0; to < from + actLimit; to += 0.5)
            {
                const auto onsets = heard (from, to, frequency).onsets();

                if (! onsets.empty())
                    return from + onsets.front();
            }

            return -1.0;
        }

        double secondsOf (long frame) const { return static_cast<double> (frame) / rig.sampleRate(); }

        // Switches the app's input (frequency 0: silence) and returns when, on the recording's
        // clock, the new input began.
        double switchInput (double frequency, float amplitude)
        {
            const auto frame = rig.play (frequency, amplitude);

            if (frame < 0)
                check (false, "JACK ran the test's client within " + std::to_string (JackRig::maximumWaitSeconds)
                                  + " s of a change of the input");

            return secondsOf (frame);
        }

        // A stretch of the output long enough to hear a loop of this length come back twice.
        static double twoPasses (double length) { return std::max (4.0, 2.6 * length); }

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

        // Over two whole passes of a loop a tone that fills a share of each pass is heard in that
        // share of the frames wherever the stretch starts (a busy machine makes takes, and so
        // passes, longer); it sounds if it fills half of it, and never less than a tenth.
        void checkSoundsOverPasses (double from, double loopLength, double frequency, double share, const std::string& what)
        {
            checkSounds (heard (from, from + 2 * loopLength, frequency), what, std::max (0.5 * share, 0.1));
        }

        void checkOverdubSounds (double from, const std::string& what)
        {
            checkSoundsOverPasses (from, takeLength, overdubTone, overdubShare, what);
        }

        void checkSecondTakeSounds (double from, const std::string& what)
        {
            checkSoundsOverPasses (from, secondTakeLength, secondTakeTone, endToneDelay / secondTakeLength, what);
        }

        void checkSilent (const ToneTrace& trace, const std::string& what)
        {
            check (trace.presentFraction() <= 0.05,
                   what + " (heard in " + percent (trace.presentFraction()) + " of the frames)");
        }

        // Two measured periods, each good to a JACK period and a trace frame at either end: on a
        // busy machine the onsets of one pass and the next can each be off by that much.
        void checkRepeats (const ToneTrace& trace, double length, const std::string& what)
        {
            std::string onsets;

            for (auto onset : trace.onsets())
                onsets += " " + seconds (onset);

            check (trace.onsets().size() >= 2 && std::abs (trace.period() - length) < 2 * measureSlack,
                   what + " (comes back every " + seconds (trace.period()) + ", the loop lasts " + seconds (length)
                       + "; sets in at" + onsets + ")");
        }

        // A take's loop comes back every `length` seconds, which lies between the shortest and
        // the longest it can be from what was seen: from the latest possible start to the
        // earliest possible stop, and from the earliest possible start to the latest possible stop.
        void checkTakeLength (double length, double shortest, double longest, const std::string& what)
        {
            check (length > shortest - measureSlack && length < longest + measureSlack,
                   what + " (comes back every " + seconds (length) + ", between " + seconds (shortest) + " and "
                       + seconds (longest) + " from the keys)");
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
            check (pickFromMenu (snapModeBox, noSyncItem, "snap-mode-menu"), "the snap-mode box opens its list and takes No Sync");
            giveWindowTheKeys();
        }

        // Opens a menu (JUCE shows it as a window of its own named "menu") and, once it shows, picks
        // an item with the mouse; a click before it shows would fall on the window beneath.
        bool pickFromMenu (Spot opener, Spot item, const std::string& shotName)
        {
            window.click (opener.x, opener.y);

            if (! WindowDriver::waitForWindow ("menu", actLimit))
                return false;

            // JUCE's menus ignore a click that comes right after they open.
            wait (0.4);
            window.screenshot (shotName);
            window.click (item.x, item.y);
            window.hoverOver (restingPlace.x, restingPlace.y);
            return WindowDriver::waitUntilGone ("menu", actLimit);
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
        // On a busy machine a chooser that has just appeared may not take the keys yet, so while
        // it stays open the path is typed again over whatever its box holds.
        bool answerChooser (const std::string& title, const std::string& path)
        {
            const auto dialog = WindowDriver::waitForWindow (title, actLimit);

            if (! dialog)
                return false;

            window.screenshot ("chooser-" + std::string (title == "Save As" ? "save-as" : "open"));
            auto closed = false;

            for (int attempt = 0; attempt < 4 && ! closed; ++attempt)
            {
                if (! WindowDriver::waitForWindow (title, 0.5))
                    break;

                WindowDriver::clickOnScreen (dialog->x + chooserFileBox.x, dialog->y + chooserFileBox.y);
                press ("ctrl+a");
                window.type (path);
                press ("Return");
                wait (0.3);
                press ("Return");
                closed = WindowDriver::waitUntilGone (title, actLimit / 2);
            }

            giveWindowTheKeys();
            return closed || WindowDriver::waitUntilGone (title, 0.5);
        }

        void chooseFromFileMenu (Spot item, const std::string& shotName)
        {
            check (pickFromMenu (fileMenu, item, shotName), "the File menu opens and takes the click on its item");
        }

        // Answers an alert window of the app with a key (Return for its first button, Escape for its second).
        bool answerAlert (const std::string& title, const std::string& keys)
        {
            const auto alert = WindowDriver::waitForWindow (title, actLimit);

            if (! alert)
                return false;

            window.screenshot ("alert");
            WindowDriver::clickOnScreen (alert->x + alert->width / 2, alert->y + 10);
            press (keys);
            const auto closed = WindowDriver::waitUntilGone (title, actLimit);
            giveWindowTheKeys();
            return closed;
        }

        JackRig& rig;
        WindowDriver& window;
        int failures = 0;
        double takeLength = 0.0, secondTakeLength = 0.0;
        // When 1000 Hz set in after the second take's start, and how long it lasted.
        double endToneDelay = 0.0, endToneLength = 0.0;
        // The share of each pass of the first loop that its overdub fills, as first heard.
        double overdubShare = 0.0;
    };

    bool recordLit (Performance& p) { return p.window.goldPixels (recordButtonArea) > 40; }

    void recordFirstTake (Performance& p)
    {
        p.window.screenshot ("started");
        p.chooseNoSync();
        p.window.screenshot ("snap-no-sync");

        // Part of the take is the tone, the rest silence; stopping plays the loop at once.
        p.switchInput (takeTone, toneAmplitude);
        p.wait (0.1);
        const auto pressed = p.now();
        p.press ("r");
        // The take starts once the app has the key; the lit Record button shows it has.
        const auto seen = p.waitToSee ("recording", [&p] { return recordLit (p); });
        p.check (seen > 0, "the Record button lights while the take runs");
        p.waitUntil (std::max (seen + 0.3, pressed + 0.75));
        const auto toneOff = p.switchInput (0.0, 0.0f);
        p.waitUntil (toneOff + 0.75);
        const auto stopPressed = p.now();
        p.press ("r");

        const auto playing = p.firstOnsetAfter (stopPressed, takeTone);
        p.check (playing > 0, "stopping the take plays the loop at once");
        p.checkSilent (p.heard (std::max (pressed, seen) + 0.05, toneOff, takeTone),
                       "with Monitor off the input is not heard while it is recorded");

        const auto take = p.heard (playing - 0.1, playing + 8.0, takeTone);
        p.takeLength = take.period();
        p.checkTakeLength (p.takeLength, stopPressed - seen, playing - pressed,
                           "the loop repeats at the take's length (No Sync: not rounded to a bar)");
        p.check (take.loudest() > 2 * toneHeardAbove, "the loop plays the tone that was recorded");

        // The loop starts where the take started: the tone fills the take up to where it stopped.
        const auto toneShare = offsetIntoPass (toneOff, playing, p.takeLength) / p.takeLength;
        const auto passes = p.heard (playing, playing + 3 * p.takeLength, takeTone).presentFraction();
        p.check (std::abs (passes - toneShare) < 0.08,
                 "the tone sounds for as much of each pass as it did of the take (" + Performance::percent (passes)
                     + ", the take held it for " + Performance::percent (toneShare) + ")");

        p.check (p.waitToSee ("first-loop-playing", [&p] { return ! recordLit (p) && p.window.goldPixels (playButtonArea) > 40; }) > 0,
                 "the Record light goes out when the take ends and the Play button lights while the loop plays");
        p.check (p.window.brightPixels (mainThumbnailArea, 90) > 2000, "the main view shows the take's waveform");
    }

    void overdubUndoRedo (Performance& p)
    {
        // One layer: the overdub starts just after the loop comes round and ends before it
        // comes round again (each pass over the loop's end starts another layer).
        const auto passStart = p.nextPassStart (0.3);
        const auto toneOn = p.switchInput (overdubTone, toneAmplitude);
        // Early in the pass and halfway through it: a busy machine's app may take either click
        // late by most of half a pass, and the overdub still starts and ends within the pass.
        p.waitUntil (passStart + 0.1);
        p.clickAndRest (recordButton);
        p.waitUntil (passStart + 0.5 * p.takeLength);
        p.clickAndRest (recordButton);
        p.wait (0.05);
        const auto toneOff = p.switchInput (0.0, 0.0f);

        auto from = p.firstOnsetAfter (toneOff, overdubTone);
        p.check (from > 0, "the overdub plays when the loop comes round");
        p.window.screenshot ("overdubbed");
        const auto overdub = p.heard (from, from + 2 * p.takeLength, overdubTone);
        p.overdubShare = overdub.presentFraction();
        // The overdub began after the pass did, whenever the click was taken.
        const auto played = (toneOff - std::max (toneOn, passStart)) / p.takeLength;
        p.check (overdub.presentFraction() > 0.1 && overdub.presentFraction() < played + 0.05,
                 "the overdub sounds over the part of the loop it was played over ("
                     + Performance::percent (overdub.presentFraction()) + ", played over " + Performance::percent (played) + ")");
        p.checkRepeats (p.heard (from, from + Performance::twoPasses (p.takeLength), takeTone), p.takeLength, "the first layer plays on under the overdub");

        p.press ("ctrl+z");
        from = p.waitForStretch (p.now(), p.takeLength + 0.1, overdubTone, false);
        p.check (from > 0, "undo takes the overdub away");
        p.window.screenshot ("undone");
        p.checkSilent (p.heard (from, from + 2.5, overdubTone), "and it stays away");
        p.checkRepeats (p.heard (from, from + Performance::twoPasses (p.takeLength), takeTone), p.takeLength, "undo keeps the first layer");

        p.press ("ctrl+shift+z");
        from = p.firstOnsetAfter (p.now(), overdubTone);
        p.check (from > 0, "redo brings the overdub back");
        p.window.screenshot ("redone");
        p.checkOverdubSounds (from, "and it keeps sounding");
    }

    void recordSecondTrack (Performance& p)
    {
        p.press ("ctrl+t");
        p.check (p.waitToSee ("second-track-added", [&p] { return p.window.brightPixels (firstStripWaveform, 90) > 300; }) > 0,
                 "the first track's strip shows its waveform");
        p.press ("Tab");
        p.wait (0.3);
        p.chooseNoSync();

        // 800 Hz, then 1000 Hz, then silence: the order shows the playing direction.
        p.switchInput (secondTakeTone, toneAmplitude);
        p.wait (0.05);
        const auto pressed = p.now();
        p.press ("r");
        const auto seen = p.waitToSee ("second-track-recording", [&p] { return recordLit (p); });
        p.check (seen > 0, "the second track records");
        p.waitUntil (std::max (seen + 0.1, pressed + 0.25));
        const auto switched = p.switchInput (secondTakeEndTone, toneAmplitude);
        p.wait (0.25);
        const auto toneOff = p.switchInput (0.0, 0.0f);
        p.endToneLength = toneOff - switched;
        p.waitUntil (std::max (toneOff + 0.4, pressed + 1.0));
        const auto stopPressed = p.now();
        p.press ("r");

        const auto playing = p.firstOnsetAfter (stopPressed, secondTakeTone);
        p.check (playing > 0, "the second track plays its take once it stops");
        const auto from = playing - 0.1;
        p.secondTakeLength = p.heard (from, from + 8.0, secondTakeTone).period();
        const auto first = p.heard (from, from + Performance::twoPasses (p.secondTakeLength), secondTakeTone);
        const auto second = p.heard (from, from + Performance::twoPasses (p.secondTakeLength), secondTakeEndTone);
        // In the take 1000 Hz set in this long after its start. Every pass starts a whole number of
        // take lengths after the take did, so whichever pass was found first gives the same offset.
        p.endToneDelay = offsetIntoPass (switched, playing, p.secondTakeLength);
        p.checkTakeLength (p.secondTakeLength, stopPressed - seen, playing - pressed, "the second track loops at its own length");
        p.window.screenshot ("second-track-playing");
        p.check (p.window.brightPixels (secondStripWaveform, 90) > 300, "the second track's strip shows its waveform");
        const auto delay = meanDelayBetweenOnsets (first, second);
        p.check (std::abs (delay - p.endToneDelay) < 0.1,
                 "the second track plays its take in order (1000 Hz follows 800 Hz " + Performance::seconds (delay)
                     + " later; in the take, " + Performance::seconds (p.endToneDelay) + ")");
        p.checkRepeats (p.heard (from, from + Performance::twoPasses (p.takeLength), takeTone), p.takeLength, "the first track plays on beside it");
        p.checkOverdubSounds (from, "with its overdub");
    }

    // Presses a key whose effect shows as a lit or dark button, waits until it shows, and
    // returns the time from which its sound can be checked.
    double pressAndSee (Performance& p, const std::string& keys, WindowDriver::Area button, bool lit, const std::string& shot)
    {
        p.press (keys);
        const auto seen = p.waitToSee (shot, [&p, button, lit] { return (p.window.goldPixels (button) > 40) == lit; });
        p.check (seen > 0, keys + (lit ? " lights its button" : " puts its button out"));
        return std::max (seen, p.now());
    }

    void muteAndSolo (Performance& p)
    {
        auto from = pressAndSee (p, "m", muteButtonArea, true, "second-track-muted");
        p.checkSilent (p.heard (from, from + 2.0, secondTakeTone), "mute silences the active track");
        // Over whole passes of the first track: its overdub covers only a part of each one.
        p.checkOverdubSounds (from, "and leaves the other track playing");

        from = pressAndSee (p, "m", muteButtonArea, false, "second-track-unmuted");
        p.checkSecondTakeSounds (from, "unmuted, the track sounds again");

        from = pressAndSee (p, "s", soloButtonArea, true, "second-track-soloed");
        p.checkSilent (p.heard (from, from + 2.0, overdubTone), "solo silences the other track");
        p.checkSecondTakeSounds (from, "and keeps the soloed one");

        from = pressAndSee (p, "s", soloButtonArea, false, "second-track-solo-off");
        p.checkOverdubSounds (from, "solo off, the other track sounds again");
    }

    void changeLoopAndReverse (Performance& p)
    {
        p.clickAndRest (newLoopButton);
        p.wait (0.2);
        p.press ("bracketright");
        auto from = p.waitForStretch (p.now(), p.secondTakeLength + 0.1, secondTakeTone, false);
        p.check (from > 0, "the track's second loop is empty: its take is not heard");
        p.window.screenshot ("second-track-next-loop");
        p.checkSilent (p.heard (from, from + 2.0, secondTakeTone), "nor later");
        p.checkOverdubSounds (from, "while the other track plays on");

        p.press ("bracketleft");
        from = p.firstOnsetAfter (p.now(), secondTakeTone);
        p.check (from > 0, "back on the first loop, its take is heard again");
        p.checkSecondTakeSounds (from, "and goes on");

        from = pressAndSee (p, "ctrl+r", reverseButtonArea, true, "second-track-reversed");
        const auto span = Performance::twoPasses (p.secondTakeLength);
        const auto first = p.heard (from, from + span, secondTakeTone);
        const auto second = p.heard (from, from + span, secondTakeEndTone);
        const auto delay = meanDelayBetweenOnsets (first, second);
        // Backwards 800 Hz follows 1000 Hz at once; the next 1000 Hz comes a pass less 1000 Hz's length later.
        const auto reversedDelay = p.secondTakeLength - p.endToneLength;
        p.check (std::abs (delay - reversedDelay) < 0.1,
                 "reversed, 1000 Hz comes before 800 Hz (800 Hz is followed by 1000 Hz " + Performance::seconds (delay)
                     + " later; a pass less 1000 Hz's length is " + Performance::seconds (reversedDelay) + ")");
        p.checkRepeats (first, p.secondTakeLength, "the reversed loop keeps its length");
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

    // Waits, with a generous limit, until the archive is written with every entry named.
    bool archiveWritten (Performance& p, const std::string& path, const std::vector<std::string>& names)
    {
        for (const auto deadline = p.now() + actLimit; p.now() < deadline; p.wait (0.2))
            if (archiveHolds (path, names))
                return true;

        return false;
    }

    void saveNewAndOpen (Performance& p, const std::string& projectPath)
    {
        // Saving is refused while tracks play: the performer stops them all first.
        p.press ("Escape");
        const auto firstStopped = p.waitForStretch (p.now(), 1.0, takeTone, false);
        const auto secondStopped = p.waitForStretch (p.now(), 1.0, secondTakeTone, false);
        p.check (firstStopped > 0 && secondStopped > 0, "Stop All stops the first track and the second");

        p.chooseFromFileMenu (saveAsItem, "file-menu");
        p.check (p.answerChooser ("Save As", projectPath), "File > Save As... opens the chooser, which takes the typed path");
        p.check (archiveWritten (p, projectPath, { "Track 1_0_0.wav", "Track 1_0_1.wav", "Track 2_0_0.wav" }),
                 "the archive holds the first track's take and overdub and the second track's take");

        p.chooseFromFileMenu (newProjectItem, "file-menu-new");
        p.check (p.answerAlert ("New Kavrel Project", "Return"), "File > New Project asks for a name and takes the default");
        p.check (p.waitToSee ("new-project", [&p] { return p.window.brightPixels (mainThumbnailArea, 90) < 200; }) > 0,
                 "the new project shows no waveform");
        p.press ("shift+space");
        auto from = p.now() + 0.5;
        p.checkSilent (p.heard (from, from + 1.5, takeTone), "the new project has nothing to play, even with Start All");

        p.chooseFromFileMenu (openItem, "file-menu-open");
        // New leaves an unsaved project behind, so Open asks first; "No" keeps nothing of it.
        p.check (p.answerAlert ("Save current project?", "Escape"), "File > Open... asks whether to save the new project");
        p.check (p.answerChooser ("Open Project", projectPath), "the open chooser takes the saved archive");
        p.check (p.waitToSee ("reopened", [&p] { return p.window.brightPixels (firstStripWaveform, 90) > 300
                                                        && p.window.brightPixels (secondStripWaveform, 90) > 300; }) > 0,
                 "the reopened tracks show their waveforms");

        p.press ("shift+space");
        from = p.firstOnsetAfter (p.now(), takeTone);
        p.check (from > 0, "Start All plays the reopened tracks");
        from -= 0.1;
        p.checkRepeats (p.heard (from, from + Performance::twoPasses (p.secondTakeLength), secondTakeTone), p.secondTakeLength,
                        "the reopened second track plays its loop at its length");
        p.checkRepeats (p.heard (from, from + Performance::twoPasses (p.takeLength), takeTone), p.takeLength, "the reopened first track plays its take at its length");
        p.checkOverdubSounds (from, "with its overdub");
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

    if (! window.findWindow ("Kavrel", 60.0))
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
