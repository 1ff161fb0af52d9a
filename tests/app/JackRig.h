#pragma once

#include <jack/jack.h>

#include <atomic>
#include <string>
#include <vector>

// The test's own JACK client: a sine of a chosen frequency (or silence) into the app's two
// inputs, and everything the app puts out kept in memory from the moment it is connected.
class JackRig
{
public:
    static constexpr int maximumSeconds = 240;
    static constexpr int maximumWaitSeconds = 120;

    JackRig();
    ~JackRig();

    bool connectTo (const std::string& appClient);
    bool isOpen() const { return client != nullptr; }
    double sampleRate() const { return rate; }

    // The input the app hears from the next JACK period on; amplitude 0 is silence. Returns the
    // frame of the recording at which the new input began (-1 when JACK did not run the test's
    // client for `maximumWaitSeconds`).
    long play (double frequency, float amplitude);
    long silence() { return play (0.0, 0.0f); }

    // Frames of the app's output recorded so far; samples below that count no longer change.
    long framesHeard() const { return heard.load (std::memory_order_acquire); }
    const std::vector<float>& leftOutput() const { return left; }
    const std::vector<float>& rightOutput() const { return right; }

    bool writeWav (const std::string& path) const;

private:
    static int processCallback (jack_nframes_t frames, void* self);
    void process (jack_nframes_t frames);

    jack_client_t* client = nullptr;
    jack_port_t* toApp[2] {};
    jack_port_t* fromApp[2] {};
    double rate = 48000.0;
    std::vector<float> left, right;
    std::atomic<long> heard { 0 };
    std::atomic<double> frequencyToPlay { 0.0 };
    std::atomic<float> amplitudeToPlay { 0.0f };
    std::atomic<int> requested { 0 }, applied { 0 };
    std::atomic<long> appliedAtFrame { 0 };
    double phase = 0.0;
};
