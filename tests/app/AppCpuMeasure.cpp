// Measures the running app's CPU share per thread: first idle with nothing recorded, then with
// 16 tracks playing (it records a short take on each of 16 tracks through the window). It reads
// /proc/<pid>/task/*/stat over 20 s with the window shown at 1300 x 800, and again with the
// window unmapped (what a window manager does to a minimised window; there is none
// under Xvfb).
#include "JackRig.h"
#include "WakeupLateness.h"
#include "WindowDriver.h"
#include "WindowLayout.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace
{
    using namespace WindowLayout;

    // The rig's server runs 512-frame periods at priority 70; its clients' threads get 65.
    constexpr double jackPeriodFrames = 512.0;
    // Given to the reference thread, so that it competes for the processor at the same level as
    // the app's audio thread.
    constexpr int appAudioPriority = 65;

    // Both counters run from the thread's start, so a rate needs the difference of two readings.
    struct ThreadTimes
    {
        std::string name;
        // User plus system time, in the kernel's clock ticks.
        long long ticks = 0;
        long long wakeups = 0;
    };

    // How often the thread went to sleep by itself (waits, polls): each such switch ends in a wakeup.
    long long voluntarySwitchesOf (const std::filesystem::path& task)
    {
        std::ifstream status (task / "status");
        std::string line;

        // The match must be at the start of the line: "nonvoluntary_ctxt_switches:" contains the
        // same words and would otherwise count too.
        while (std::getline (status, line))
            if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                return std::atoll (line.c_str() + line.find (':') + 1);

        // Also the result when the thread ended before its file could be read.
        return 0;
    }

    // Keyed by thread id, so that two readings can be matched thread by thread.
    std::map<int, ThreadTimes> readThreads (int pid)
    {
        std::map<int, ThreadTimes> threads;

        for (const auto& entry : std::filesystem::directory_iterator ("/proc/" + std::to_string (pid) + "/task"))
        {
            std::ifstream stat (entry.path() / "stat");
            std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
            // The name stands in brackets and may hold spaces or brackets itself, hence the first
            // opening and the last closing one: "(a (b) c)" gives "a (b) c".
            const auto open = text.find ('('), close = text.rfind (')');

            // A thread that ended after the folder was listed leaves an empty text and is passed
            // over.
            if (open == std::string::npos || close == std::string::npos)
                continue;

            // Skips the bracket and the space after it, so the first word read is field 3, the
            // state.
            std::istringstream rest (text.substr (close + 2));
            std::string field;
            long long utime = 0, stime = 0;

            // Fields after the name: state is field 3; utime and stime are fields 14 and 15.
            for (int index = 3; index <= 15 && rest >> field; ++index)
            {
                if (index == 14)
                    utime = std::atoll (field.c_str());
                else if (index == 15)
                    stime = std::atoll (field.c_str());
            }

            threads[std::stoi (entry.path().filename().string())] = { text.substr (open + 1, close - open - 1), utime + stime,
                                                                      voluntarySwitchesOf (entry.path()) };
        }

        return threads;
    }

    // The scheduling of one of the app's threads, from fields 40 (real-time priority) and 41
    // (policy) of its stat line.
    std::string schedulingOf (int pid, int tid)
    {
        std::ifstream stat ("/proc/" + std::to_string (pid) + "/task/" + std::to_string (tid) + "/stat");
        std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind (')');

        // An id of -1 from a failed `threadRunning` ends here as well, since there is no such task
        // folder.
        if (close == std::string::npos)
            return "unknown";

        std::istringstream rest (text.substr (close + 2));
        std::string field;
        int priority = 0, policy = -1;

        for (int index = 3; index <= 41 && rest >> field; ++index)
        {
            if (index == 40)
                priority = std::atoi (field.c_str());
            else if (index == 41)
                policy = std::atoi (field.c_str());
        }

        // The priority is shown for the two real-time policies alone; the kernel reports 0 for
        // ordinary threads.
        return policy == SCHED_FIFO ? "SCHED_FIFO, priority " + std::to_string (priority)
             : policy == SCHED_RR   ? "SCHED_RR, priority " + std::to_string (priority)
                                    : "not real-time (policy " + std::to_string (policy) + ")";
    }

    // The thread that runs `function` next: gdb stops the app there once and names the thread.
    int threadRunning (int pid, const std::string& function)
    {
        // `continue` blocks until the breakpoint is hit, and the time limit ends the wait if the
        // function never runs. The whole app stands still meanwhile, so this must not overlap a
        // measurement.
        const auto report = outputOf ("timeout 60 gdb -p " + std::to_string (pid) + " -batch -ex 'break " + function
                                      + "' -ex continue -ex 'info threads' -ex delete -ex detach 2>/dev/null");
        std::istringstream lines (report);
        std::string line;

        // gdb marks the current thread with an asterisk. Its LWP number is the kernel's thread id,
        // the same as the folder name under /proc: "(LWP 4712)" gives 4712.
        while (std::getline (lines, line))
            if (line.rfind ("* ", 0) == 0)
                if (const auto lwp = line.find ("(LWP "); lwp != std::string::npos)
                    return std::atoi (line.c_str() + lwp + 5);

        // No thread has this id, so a role stored under it matches nothing and the thread is
        // counted by its name or among the others.
        return -1;
    }

    struct Roles
    {
        // From thread id to the row its figures are added to.
        std::map<int, std::string> named;
    };

    // Reads the counters twice, `seconds` apart, and adds the differences up by role. With 100
    // ticks a second, 500 ticks in 20 s make 100 * 500 / 100 / 20 = 25 per cent of one core.
    void measure (int pid, const Roles& roles, double seconds, const char* label)
    {
        const auto before = readThreads (pid);
        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        const auto after = readThreads (pid);
        const auto ticksPerSecond = static_cast<double> (sysconf (_SC_CLK_TCK));
        std::map<std::string, double> shares, wakeups;
        std::map<std::string, int> counts;
        double total = 0.0, totalWakeups = 0.0;

        for (const auto& [tid, times] : after)
        {
            // A thread born during the wait starts from 0, as all its time falls inside it. One
            // that ended during the wait is absent from `after` and adds nothing.
            const auto start = before.count (tid) ? before.at (tid).ticks : 0;
            const auto startWakeups = before.count (tid) ? before.at (tid).wakeups : 0;
            const auto share = 100.0 * static_cast<double> (times.ticks - start) / ticksPerSecond / seconds;
            const auto wakeupRate = static_cast<double> (times.wakeups - startWakeups) / seconds;
            // A known id wins over the thread's name. The names are matched by their beginning
            // because the workers carry a number after it.
            const auto role = roles.named.count (tid) ? roles.named.at (tid)
                            : times.name.rfind ("llvmpipe", 0) == 0 ? std::string ("Mesa llvmpipe workers")
                            : times.name.rfind ("JUCE Timer", 0) == 0 ? std::string ("JUCE timer thread")
                                                                      : std::string ("other threads");
            // Threads of one role share a row, so a row can pass 100 per cent when they run on
            // several cores.
            shares[role] += share;
            wakeups[role] += wakeupRate;
            counts[role] += 1;
            total += share;
            totalWakeups += wakeupRate;
        }

        std::printf ("%s, over %.0f s (per cent of one core, wakeups a second):\n", label, seconds);

        for (const auto& [role, share] : shares)
            std::printf ("  %-32s %6.1f %%  %6.0f /s  (%d thread%s)\n", role.c_str(), share, wakeups[role], counts[role],
                         counts[role] == 1 ? "" : "s");

        std::printf ("  %-32s %6.1f %%  %6.0f /s\n", "whole process", total, totalWakeups);
        // Output to a pipe or file is buffered in blocks; flushing shows each stage as soon as it
        // is done.
        std::fflush (stdout);
    }

    // Lines of JACK's log that tell of a period not finished in time, by whose lateness: a client
    // not finished when the server looked ("not finished", a timeout), or the server's own cycle
    // ended past the next period (the dummy driver's "XRun = N usec").
    struct Xruns
    {
        int clientLate = 0, serverLate = 0;
    };

    // Counts over the whole log so far. An empty path opens nothing and gives zeros.
    Xruns xrunsLogged (const std::string& jackLog)
    {
        std::ifstream log (jackLog);
        std::string line;
        Xruns xruns;

        while (std::getline (log, line))
        {
            std::string lower (line);
            // Lower case lets one search find "XRun" and "xrun" alike. The unsigned parameter
            // matters, as `tolower` is undefined for negative values.
            std::transform (lower.begin(), lower.end(), lower.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
            const auto clientLate = lower.find ("not finished") != std::string::npos || lower.find ("timeout") != std::string::npos;
            // Each line counts once at most: one with both "XRun" and "not finished" goes to the
            // client, not to the server.
            xruns.clientLate += clientLate ? 1 : 0;
            xruns.serverLate += ! clientLate && lower.find ("xrun") != std::string::npos ? 1 : 0;
        }

        return xruns;
    }

    // The log also holds what came before the stretch, so the earlier counts are taken off: 2
    // client lines before and 5 after report 3.
    void reportXruns (const Xruns& before, const Xruns& after)
    {
        std::printf ("  xruns in JACK's log: %d (a client late: %d, the server's cycle late: %d)\n",
                     after.clientLate + after.serverLate - before.clientLate - before.serverLate,
                     after.clientLate - before.clientLate, after.serverLate - before.serverLate);
    }

    // The reference thread has no work of its own, so its lateness shows how late the machine
    // wakes threads, against which the xruns can be judged.
    void reportWakeups (const WakeupLateness& reference)
    {
        std::printf ("  an idle %sthread woken every period: %ld wakeups, %ld over 1 ms late, %ld over a period late, "
                     "the latest %.1f ms\n",
                     reference.isRealtime() ? "real-time " : "(not real-time) ", reference.wakeups(),
                     reference.lateByMoreThanAMillisecond(), reference.lateByMoreThanAPeriod(), reference.longestMilliseconds());
    }

    // Runs of at least one JACK period of digital silence in a stretch where every loop sounds.
    void reportGaps (const JackRig& rig, long from, long to)
    {
        constexpr long shortestGap = 256;
        const auto& samples = rig.leftOutput();
        long run = 0, longest = 0;
        int gaps = 0;

        for (auto i = from; i < to; ++i)
        {
            // A tiny threshold instead of exact zero; a single louder sample ends the run.
            run = std::abs (samples[(size_t) i]) < 1.0e-6f ? run + 1 : 0;
            // True at the one frame where the run reaches the limit, so a silence of 1000 frames
            // adds one gap, not 745.
            gaps += run == shortestGap;
            longest = std::max (longest, run);
        }

        std::printf ("  gaps of %ld or more silent frames in the recorded output: %d (longest silent run %ld frames)\n",
                     shortestGap, gaps, longest);
    }

    // Moves the pointer off the control again, so that no hover effect keeps drawing, and gives
    // the app time to react before the next click.
    void click (const WindowDriver& window, Spot spot)
    {
        window.click (spot.x, spot.y);
        window.hoverOver (restingPlace.x, restingPlace.y);
        std::this_thread::sleep_for (std::chrono::milliseconds (250));
    }
}

// Names the threads, measures the idle app, records the takes, then measures playback. The gdb
// lookups come first because they halt the app. Exit code 2 means wrong arguments, 1 that the app
// could not be reached.
int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s <app pid> <screenshot folder> [JACK's log]\n", argv[0]);
        return 2;
    }

    const std::string jackLog = argc > 3 ? argv[3] : "";

    const int pid = std::atoi (argv[1]);
    JackRig rig;
    WindowDriver window (argv[2]);

    // Tested in order, so a failed step skips the later ones.
    if (! rig.isOpen() || ! rig.connectTo ("Kavrel") || ! window.findWindow ("Kavrel", 20.0))
    {
        std::fprintf (stderr, "cannot reach the app\n");
        return 1;
    }

    window.hoverOver (restingPlace.x, restingPlace.y);

    Roles roles;
    // On Linux the first thread's id equals the process id, so this one needs no lookup.
    roles.named[pid] = "message thread";
    const auto audioThread = threadRunning (pid, "KavrelAudioProcessor::processBlock");
    roles.named[audioThread] = "audio thread (JACK)";
    std::printf ("the app's audio thread runs %s\n", schedulingOf (pid, audioThread).c_str());
    roles.named[threadRunning (pid, "AllocatorThread::handleLogLines")] = "allocator thread";
    // The render thread draws only while something on screen changes: the beat flash does.
    roles.named[threadRunning (pid, "OpenGLRenderLoop::renderOpenGL")] = "OpenGL render thread";
    // Lets the app settle after the stops.
    std::this_thread::sleep_for (std::chrono::seconds (2));
    measure (pid, roles, 20.0, "nothing recorded, window shown at 1300 x 800");
    // Asked for while the window is still mapped: the search lists visible windows only, so
    // afterwards it would find none to map again.
    const auto idleWindow = outputOf ("xdotool search --onlyvisible --name '^Kavrel$' 2>/dev/null | head -1");
    std::system (("xdotool windowunmap --sync " + idleWindow).c_str());
    std::this_thread::sleep_for (std::chrono::seconds (2));
    measure (pid, roles, 10.0, "nothing recorded, window unmapped");
    std::system (("xdotool windowmap --sync " + idleWindow).c_str());
    std::this_thread::sleep_for (std::chrono::seconds (1));

    // The tone must sound before the first take, or the loops would be silent and the search for
    // gaps would mean nothing.
    rig.play (440.0, 0.5f);

    for (int track = 0; track < 16; ++track)
    {
        // The first track is already there; the others are added and then stepped to.
        if (track > 0)
        {
            click (window, addTrackButton);
            click (window, nextTrackButton);
        }

        click (window, snapModeBox);
        click (window, noSyncItem);
        click (window, recordButton);
        // With the pause inside `click`, a take lasts at least 250 + 900 = 1150 ms.
        std::this_thread::sleep_for (std::chrono::milliseconds (900));
        click (window, recordButton);
    }

    // Stops the tone, so that it cannot hide a gap in what the loops play.
    rig.silence();
    std::this_thread::sleep_for (std::chrono::seconds (2));
    window.screenshot ("sixteen-tracks");

    std::this_thread::sleep_for (std::chrono::seconds (2));

    // From here on gdb leaves the app alone: 60 s of playing, shown, unmapped and shown again.
    const auto playingFrom = rig.framesHeard();
    // Takes in whatever was logged during the gdb stops and the recording, which is later
    // subtracted.
    const auto xrunsBefore = xrunsLogged (jackLog);
    // Created just before the first playing stage so that its figures cover the same stretch as
    // the xruns. The period is in seconds: 512 frames at 48000 Hz are about 10.7 ms.
    const WakeupLateness reference (jackPeriodFrames / rig.sampleRate(), appAudioPriority);
    measure (pid, roles, 20.0, "16 tracks playing, window shown at 1300 x 800");

    const auto id = outputOf ("xdotool search --onlyvisible --name '^Kavrel$' 2>/dev/null | head -1");
    std::system (("xdotool windowunmap --sync " + id).c_str());
    std::this_thread::sleep_for (std::chrono::seconds (2));
    measure (pid, roles, 20.0, "16 tracks playing, window unmapped");

    std::system (("xdotool windowmap --sync " + id).c_str());
    // Starts without a pause, so the cost of showing the window again is included.
    measure (pid, roles, 16.0, "16 tracks playing, window mapped again");
    window.screenshot ("mapped-again");

    // The length comes from the frames the rig heard, so it includes the pauses and commands
    // between the stages: 2880000 frames at 48000 Hz are 60 s.
    std::printf ("%.0f s of 16 tracks playing:\n", (double) (rig.framesHeard() - playingFrom) / rig.sampleRate());
    // Without a log the counts would be zero and look like a run free of xruns, so the row is left
    // out.
    if (! jackLog.empty())
        reportXruns (xrunsBefore, xrunsLogged (jackLog));
    reportWakeups (reference);
    reportGaps (rig, playingFrom, rig.framesHeard());
    return 0;
}
