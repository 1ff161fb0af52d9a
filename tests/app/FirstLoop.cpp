// The README's first loop, followed as written on the app as it comes up (snap mode "Bar",
// record mode "Overdub", 120 bpm): r starts a take at the next bar and r ends it at the next
// bar, and the loop plays at once, as loud as it was played; r overdubs a layer, Ctrl+Z takes
// it away, Ctrl+Shift+Z brings it back, Space stops the track; i lets the input through.
//
// The test's JACK client plays 400 Hz at a peak of 0.5 for the take, 600 Hz for the overdub and
// 800 Hz for the monitored input, and records the app's output. Its clock is the recording's:
// after each key it waits, within generous limits, until the sound shows that the app acted.
#include "JackRig.h"
#include "ToneTrace.h"
#include "WindowDriver.h"
#include "WindowLayout.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{
    constexpr double takeTone = 400.0, overdubTone = 600.0, monitorTone = 800.0;
    constexpr float playedPeak = 0.5f;
    constexpr float heardAbove = 0.01f;
    constexpr double barSeconds = 2.0, actLimit = 20.0;

    class FirstLoop
    {
    public:
        FirstLoop (JackRig& rigToUse, WindowDriver& windowToUse) : rig (rigToUse), window (windowToUse) {}

        double now() const { return static_cast<double> (rig.framesHeard()) / rig.sampleRate(); }

        void waitUntil (double time) const
        {
            while (now() < time)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        void play (double frequency) { rig.play (frequency, frequency > 0.0 ? playedPeak : 0.0f); }

        ToneTrace heard (double from, double to, double frequency) const
        {
            waitUntil (to);
            return ToneTrace (rig.leftOutput(), static_cast<long> (from * rig.sampleRate()),
                              static_cast<long> (to * rig.sampleRate()), frequency, rig.sampleRate(), heardAbove);
        }

        // The first time after `from` at which the tone sets in, or -1.
        double firstOnsetAfter (double from, double frequency) const
        {
            for (auto to = from + 1.0; to < from + actLimit; to += 0.5)
                if (const auto onsets = heard (from, to, frequency).onsets(); ! onsets.empty())
                    return from + onsets.front();

            return -1.0;
        }

        // The start of the first stretch of `length` seconds after `from` that holds none of the tone, or -1.
        double firstSilenceAfter (double from, double length, double frequency) const
        {
            for (auto start = from; start < from + actLimit; start += 0.1)
                if (heard (start, start + length, frequency).presentFraction() <= 0.02)
                    return start;

            return -1.0;
        }

        // The start of the first stretch of `length` seconds after `from` that holds the tone throughout, or -1.
        double firstSoundAfter (double from, double length, double frequency) const
        {
            for (auto start = from; start < from + actLimit; start += 0.1)
                if (heard (start, start + length, frequency).presentFraction() >= 0.95)
                    return start;

            return -1.0;
        }

        // The typical level of the tone where it sounds: the median of its sounding frames.
        static double levelOf (const ToneTrace& trace)
        {
            std::vector<float> sounding;

            for (size_t i = 0; i < trace.levels.size(); ++i)
                if (trace.present[i])
                    sounding.push_back (trace.levels[i]);

            if (sounding.empty())
                return 0.0;

            std::nth_element (sounding.begin(), sounding.begin() + static_cast<long> (sounding.size() / 2), sounding.end());
            return sounding[sounding.size() / 2];
        }

        static double decibels (double ratio) { return ratio > 0.0 ? 20.0 * std::log10 (ratio) : -200.0; }

        void check (bool passed, const std::string& what)
        {
            std::printf ("%s: %s\n", passed ? "ok  " : "FAIL", what.c_str());
            std::fflush (stdout);
            failures += passed ? 0 : 1;
        }

        static std::string number (double value)
        {
            char text[32];
            std::snprintf (text, sizeof text, "%.2f", value);
            return text;
        }

        void press (const std::string& keys) const { window.key (keys); }

        JackRig& rig;
        WindowDriver& window;
        int failures = 0;
        double loopLength = 0.0, loopLevel = 0.0;
    };

    bool recordLit (FirstLoop& f) { return f.window.goldPixels (WindowLayout::recordButtonArea) > 40; }

    // Steps 1 and 2: the take, a bar or two of the tone and then silence, ends at a bar and loops.
    void recordTheTake (FirstLoop& f)
    {
        f.play (takeTone);
        const auto pressed = f.now();
        f.press ("r");

        auto lit = -1.0;
        for (auto until = pressed + actLimit; lit < 0.0 && f.now() < until; f.waitUntil (f.now() + 0.1))
        {
            f.window.screenshot ("take");
            lit = recordLit (f) ? f.now() : -1.0;
        }

        f.check (lit > 0.0, "r lights the Record button");
        // The take starts at the next bar at the latest: a bar of tone is in it.
        f.waitUntil (lit + 2.0 * barSeconds + 0.2);
        const auto toneOff = f.now();
        f.play (0.0);
        f.waitUntil (toneOff + 1.0);
        const auto ended = f.now();
        f.press ("r");

        const auto looping = f.firstOnsetAfter (ended, takeTone);
        f.check (looping > 0.0, "r again ends the take and the loop plays the take's tone");

        if (looping < 0.0)
            return;

        const auto passes = f.heard (looping - 0.1, looping + 18.0, takeTone);
        f.loopLength = passes.period();
        const auto bars = f.loopLength / barSeconds;
        f.check (f.loopLength > 0.0 && std::abs (bars - std::round (bars)) * barSeconds < 0.1,
                 "the loop comes back every " + FirstLoop::number (f.loopLength) + " s, whole bars of 2 s");

        f.loopLevel = FirstLoop::levelOf (passes);
        const auto gain = FirstLoop::decibels (f.loopLevel / playedPeak);
        // The table's default levels, 0.5 dB each on the way in, out of the track and on the
        // mix, put the loop 1.5 dB above what was played.
        f.check (std::abs (gain - 1.5) <= 1.0, "the loop plays at " + FirstLoop::number (f.loopLevel) + ", "
                                                  + FirstLoop::number (gain) + " dB from the played 0.5");
        f.window.screenshot ("loop-playing");
    }

    // Steps 4 and 5: a layer over the first bar of a pass, undone and redone.
    void overdubUndoRedo (FirstLoop& f)
    {
        if (f.loopLength <= 0.0)
            return;

        const auto onsets = f.heard (f.now() - f.loopLength - 0.2, f.now(), takeTone).onsets();
        auto passStart = f.now() - f.loopLength - 0.2 + (onsets.empty() ? 0.0 : onsets.back());

        while (passStart < f.now() + 1.5)
            passStart += f.loopLength;

        // Pressed in the bar before the pass starts, the layer starts with the pass; pressed in
        // its first bar, it ends at the second bar.
        f.waitUntil (passStart - 1.0);
        f.play (overdubTone);
        f.press ("r");
        f.waitUntil (passStart + 0.5);
        f.press ("r");
        f.waitUntil (passStart + barSeconds + 0.5);
        f.play (0.0);

        const auto layer = f.firstOnsetAfter (f.now(), overdubTone);
        f.check (layer > 0.0, "the overdub plays when the loop comes round");
        f.window.screenshot ("overdubbed");

        f.press ("ctrl+z");
        const auto undone = f.firstSilenceAfter (f.now(), f.loopLength + 0.2, overdubTone);
        f.check (undone > 0.0, "Ctrl+Z takes the overdub away");
        f.check (f.heard (undone, undone + f.loopLength, takeTone).presentFraction() > 0.1, "and keeps the take");

        f.press ("ctrl+shift+z");
        f.check (f.firstOnsetAfter (f.now(), overdubTone) > 0.0, "Ctrl+Shift+Z brings the overdub back");
    }

    // Step 6 and the monitor key.
    void stopAndMonitor (FirstLoop& f)
    {
        // The loop is partly silent itself: stopped, a whole pass of it holds no tone.
        const auto pass = std::max (f.loopLength, barSeconds) + 0.2;
        f.press ("space");
        const auto stopped = f.firstSilenceAfter (f.now(), pass, takeTone);
        f.check (stopped > 0.0, "Space stops the track");
        f.check (f.heard (stopped, stopped + pass, takeTone).presentFraction() <= 0.02, "and it stays silent");

        f.play (monitorTone);
        f.press ("i");
        const auto through = f.firstSoundAfter (f.now(), 1.0, monitorTone);
        f.check (through > 0.0, "i lets the input through");

        if (through > 0.0)
        {
            // The mix's default 0.5 dB is on it.
            const auto monitored = FirstLoop::levelOf (f.heard (through, through + 1.0, monitorTone));
            const auto gain = FirstLoop::decibels (monitored / playedPeak);
            f.check (std::abs (gain - 0.5) <= 1.0, "at " + FirstLoop::number (monitored) + ", " + FirstLoop::number (gain)
                                                       + " dB from the played 0.5");
        }

        f.press ("i");
        f.check (f.firstSilenceAfter (f.now(), 1.0, monitorTone) > 0.0, "i again keeps the input out");
        f.play (0.0);
    }
}

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s <screenshot folder> <output wav>\n", argv[0]);
        return 2;
    }

    JackRig rig;
    WindowDriver window (argv[1]);

    if (! rig.isOpen() || ! rig.connectTo ("Kavrel") || ! window.findWindow ("Kavrel", 60.0))
    {
        std::printf ("FAIL: cannot reach the app's ports or its window\n");
        return 1;
    }

    FirstLoop loop (rig, window);
    loop.waitUntil (loop.now() + 1.0);
    // Step 0: a click on the empty track area gives the window the keys.
    window.click (WindowLayout::restingPlace.x, WindowLayout::restingPlace.y);
    loop.waitUntil (loop.now() + 0.3);

    recordTheTake (loop);
    overdubUndoRedo (loop);
    stopAndMonitor (loop);

    loop.check (rig.writeWav (argv[2]), std::string ("the app's output is kept in ") + argv[2]);
    std::printf ("%d failed checks\n", loop.failures);
    return loop.failures == 0 ? 0 : 1;
}
