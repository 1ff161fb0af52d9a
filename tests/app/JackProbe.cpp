// Plays a sine into the looper's first input and listens to its first output through the
// JACK graph, so that the test sees the audio callback run from outside the process. The
// second argument is the RMS the output must reach.
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{
    struct Probe
    {
        jack_port_t* out = nullptr;
        jack_port_t* in = nullptr;
        double phase = 0.0;
        double phaseStep = 0.0;
        std::atomic<long> framesHeard { 0 };
        std::atomic<double> energyHeard { 0.0 };
    };

    int process (jack_nframes_t frames, void* arg)
    {
        auto& probe = *static_cast<Probe*> (arg);
        auto* out = static_cast<float*> (jack_port_get_buffer (probe.out, frames));
        auto* in = static_cast<const float*> (jack_port_get_buffer (probe.in, frames));
        double energy = 0.0;

        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            out[i] = static_cast<float> (0.5 * std::sin (probe.phase));
            probe.phase = std::fmod (probe.phase + probe.phaseStep, 2.0 * M_PI);
            energy += static_cast<double> (in[i]) * in[i];
        }

        probe.energyHeard = probe.energyHeard + energy;
        probe.framesHeard += static_cast<long> (frames);
        return 0;
    }

    constexpr int waitLimitSeconds = 25;

    void waitUntilHeard (const Probe& probe, long frames, std::chrono::steady_clock::time_point deadline)
    {
        while (probe.framesHeard.load() < frames && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

int main (int argc, char** argv)
{
    const char* target = argc > 1 ? argv[1] : "Kavrel";
    const double minimumRms = argc > 2 ? std::atof (argv[2]) : 0.2;
    jack_status_t status {};
    auto* client = jack_client_open ("kavrel-probe", JackNoStartServer, &status);

    if (client == nullptr)
    {
        std::fprintf (stderr, "probe: no JACK server\n");
        return 2;
    }

    Probe probe;
    probe.phaseStep = 2.0 * M_PI * 440.0 / jack_get_sample_rate (client);
    probe.out = jack_port_register (client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    probe.in = jack_port_register (client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (client, process, &probe);

    if (jack_activate (client) != 0)
        return 2;

    char targetIn[256], targetOut[256];
    std::snprintf (targetIn, sizeof targetIn, "%s:in_1", target);
    std::snprintf (targetOut, sizeof targetOut, "%s:out_1", target);

    if (jack_connect (client, jack_port_name (probe.out), targetIn) != 0
        || jack_connect (client, targetOut, jack_port_name (probe.in)) != 0)
    {
        std::fprintf (stderr, "probe: cannot connect to %s\n", target);
        jack_client_close (client);
        return 2;
    }

    // Skip the first second heard (the connections settle and the path has a block of delay),
    // then listen to two seconds: counted in frames heard, so a busy machine that runs the
    // callback late only takes longer. The wall clock only bounds the wait.
    const auto rate = static_cast<long> (jack_get_sample_rate (client));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (waitLimitSeconds);
    waitUntilHeard (probe, rate, deadline);
    const auto framesBefore = probe.framesHeard.load();
    const auto energyBefore = probe.energyHeard.load();
    waitUntilHeard (probe, framesBefore + 2 * rate, deadline);
    const auto frames = probe.framesHeard.load() - framesBefore;
    const auto energy = probe.energyHeard.load() - energyBefore;
    jack_client_close (client);

    const auto rms = frames > 0 ? std::sqrt (energy / static_cast<double> (frames)) : 0.0;
    std::printf ("probe: %ld frames, rms %.4f\n", frames, rms);

    return frames > 0 && rms >= minimumRms ? 0 : 1;
}
