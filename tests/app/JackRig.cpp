/*
 * Runs a JACK client that sends one sine to both inputs of the app and records what comes back.
 * The test's thread and JACK's callback thread meet only in atomics: play() posts a numbered
 * request and sleeps until process() has acknowledged it, and process() publishes a frame count
 * behind which the recording is finished. That count is also the clock in which play() reports
 * when a new tone began. Ports must be connected through connectTo() before the app can hear or be
 * heard.
 */
#include "JackRig.h"

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <cstdio>

JackRig::JackRig()
{
    jack_status_t status {};
    client = jack_client_open ("kavrel-e2e", JackNoStartServer, &status);

    if (client == nullptr)
        return;

    rate = jack_get_sample_rate (client);
    // Both buffers get their full size before the callback can run, so it never allocates and the
    // vectors never move under a reader. At 48000 Hz, 240 s make 11520000 samples a channel.
    const auto capacity = static_cast<size_t> (rate * maximumSeconds);
    left.assign (capacity, 0.0f);
    right.assign (capacity, 0.0f);

    const char* outNames[] = { "play_1", "play_2" };
    const char* inNames[] = { "hear_1", "hear_2" };

    for (int channel = 0; channel < 2; ++channel)
    {
        toApp[channel] = jack_port_register (client, outNames[channel], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        fromApp[channel] = jack_port_register (client, inNames[channel], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }

    jack_set_process_callback (client, processCallback, this);

    if (jack_activate (client) != 0)
    {
        // With the pointer cleared, isOpen() reports the failure and the destructor does not close
        // the client a second time.
        jack_client_close (client);
        client = nullptr;
    }
}

JackRig::~JackRig()
{
    if (client != nullptr)
        jack_client_close (client);
}

bool JackRig::connectTo (const std::string& appClient)
{
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto suffix = std::to_string (channel + 1);

        if (jack_connect (client, jack_port_name (toApp[channel]), (appClient + ":in_" + suffix).c_str()) != 0
            || jack_connect (client, (appClient + ":out_" + suffix).c_str(), jack_port_name (fromApp[channel])) != 0)
            return false;
    }

    return true;
}

long JackRig::play (double frequency, float amplitude)
{
    frequencyToPlay.store (frequency);
    amplitudeToPlay.store (amplitude);
    // The number is raised after the tone's two values are stored, so a callback that sees this
    // request also sees its frequency and amplitude.
    const auto request = requested.fetch_add (1) + 1;

    // A machine whose cores are all busy can hold the whole JACK graph back for many seconds.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (maximumWaitSeconds);

    while (applied.load (std::memory_order_acquire) < request)
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return -1;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return appliedAtFrame.load();
}

int JackRig::processCallback (jack_nframes_t frames, void* self)
{
    static_cast<JackRig*> (self)->process (frames);
    return 0;
}

void JackRig::process (jack_nframes_t frames)
{
    if (const auto request = requested.load(); request != applied.load (std::memory_order_relaxed))
    {
        // Stored before the release of `applied`, so that play(), once its acquire load sees the
        // request, reads the frame that belongs to it.
        appliedAtFrame.store (heard.load (std::memory_order_relaxed));
        applied.store (request, std::memory_order_release);
    }

    const auto step = 2.0 * M_PI * frequencyToPlay.load() / rate;
    const auto amplitude = amplitudeToPlay.load();
    auto* outLeft = static_cast<float*> (jack_port_get_buffer (toApp[0], frames));
    auto* outRight = static_cast<float*> (jack_port_get_buffer (toApp[1], frames));

    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        outLeft[i] = outRight[i] = amplitude * static_cast<float> (std::sin (phase));
        // The phase carries over from block to block and through a change of frequency, so the
        // sine has no jump there; the wrap keeps it small and precise.
        phase = std::fmod (phase + step, 2.0 * M_PI);
    }

    const auto start = heard.load (std::memory_order_relaxed);
    // Once the buffers are full the count is 0: the tone still goes out, but the recording and its
    // clock stand still.
    const auto count = std::min<long> (frames, static_cast<long> (left.size()) - start);

    if (count <= 0)
        return;

    const auto* inLeft = static_cast<const float*> (jack_port_get_buffer (fromApp[0], frames));
    const auto* inRight = static_cast<const float*> (jack_port_get_buffer (fromApp[1], frames));
    std::copy (inLeft, inLeft + count, left.begin() + start);
    std::copy (inRight, inRight + count, right.begin() + start);
    // Released only after both copies, so a reader that acquires the count finds finished samples
    // below it.
    heard.store (start + count, std::memory_order_release);
}

bool JackRig::writeWav (const std::string& path) const
{
    SF_INFO info {};
    info.samplerate = static_cast<int> (rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    auto* file = sf_open (path.c_str(), SFM_WRITE, &info);

    if (file == nullptr)
        return false;

    // One reading of the count fixes the length, so the file can be written while the callback
    // goes on recording.
    const auto frames = framesHeard();
    std::vector<float> interleaved (static_cast<size_t> (frames) * 2);

    for (long i = 0; i < frames; ++i)
    {
        interleaved[static_cast<size_t> (2 * i)] = left[static_cast<size_t> (i)];
        interleaved[static_cast<size_t> (2 * i + 1)] = right[static_cast<size_t> (i)];
    }

    const auto written = sf_writef_float (file, interleaved.data(), frames);
    sf_close (file);
    return written == frames;
}
