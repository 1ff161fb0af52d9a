#include "helpers/BuiltPlugin.h"
#include "helpers/TickHost.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

// The built plug-in in a host that counts musical time in ticks and renders blocks of any size
// from 1 to 2048 samples, each call another: a one-bar take at a tempo whose bar is not a whole
// number of samples plays on for 20 passes within a sample of the host's bars, and every pass
// is the take itself, sample for sample, except for the few crossfaded one-sample corrections
// that a bar with a fraction needs. A host whose clock really moves is followed within a pass.
namespace HostedVst3TickHost
{
    using Rounding = TickHost::Rounding;

    struct HostCase
    {
        double bpm;
        double sampleRate;
        int ticksPerQuarter;
        Rounding rounding;
    };

    std::ostream& operator<< (std::ostream& out, const HostCase& c)
    {
        return out << c.bpm << " bpm at " << c.sampleRate << " Hz, ppq " << (c.ticksPerQuarter > 0 ? "rounded to " : "exact")
                   << (c.ticksPerQuarter > 0 ? juce::String (c.ticksPerQuarter) + " ticks " : juce::String())
                   << (c.ticksPerQuarter > 0 ? (c.rounding == Rounding::down ? "down" : "to the nearest") : "");
    }

    float noiseAt (std::int64_t t)
    {
        auto x = (std::uint64_t) t * 0x9E3779B97F4A7C15ull;
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 32;
        return (float) ((double) (x & 0xFFFFFF) / (double) 0xFFFFFF - 0.5) * 0.5f;
    }

    juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (64) == name)
                return parameter;

        return nullptr;
    }

    // What one output sample of the loop was: the take's sample at `position`, or, inside a
    // crossfade or a seam fade, none.
    struct Heard
    {
        bool judged = false;
        bool isTake = false;
        double error = 0.0;
    };

    // The plug-in as a host runs it: noise at the input, the output kept, blocks of random sizes.
    class TickSession
    {
    public:
        TickSession (const HostCase& c, int minimumBlock)
            : host (c.sampleRate, c.bpm, c.ticksPerQuarter, c.rounding),
              random ((unsigned) (c.bpm * 1000.0 + c.sampleRate + c.ticksPerQuarter)),
              sizes (minimumBlock, maximumBlock)
        {
            formats.addFormat (new juce::VST3PluginFormat());
            plugin = BuiltPlugin::loadPrepared (formats, c.sampleRate, maximumBlock);

            if (plugin != nullptr)
                plugin->setPlayHead (&host);
        }

        ~TickSession()
        {
            if (plugin != nullptr)
            {
                plugin->releaseResources();
                plugin->setPlayHead (nullptr);
            }
        }

        void set (const juce::String& name, float value)
        {
            if (auto* parameter = parameterNamed (*plugin, name))
                parameter->setValueNotifyingHost (value);
        }

        void runUntil (std::int64_t end)
        {
            while (host.played < end)
            {
                const auto n = (int) juce::jmin ((std::int64_t) sizes (random), end - host.played);
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        block.setSample (ch, i, noiseAt (host.played + i));

                plugin->processBlock (block, midi);
                midi.clear();
                output.insert (output.end(), block.getReadPointer (0), block.getReadPointer (0) + n);
                host.played += n;
            }
        }

        // Records the host's bar `bar` (counted from 0) as a one-bar take, pressing half a beat
        // ahead: the loop plays from the next bar on.
        void recordBar (int bar)
        {
            set ("Latency", 0.5f);
            runUntil ((std::int64_t) (bar * host.barLength() - host.samplesPerQuarter() / 2));
            set ("Record", 1.0f);
            runUntil ((std::int64_t) ((bar + 1) * host.barLength() - host.samplesPerQuarter() / 2));
            set ("Record", 0.0f);
            takeStart = std::llround (bar * host.barLength());
            takeLength = std::llround ((bar + 1) * host.barLength()) - takeStart;
        }

        // The gain from the input to the loop, read in the middle of its first pass; 0 when the
        // first pass is not the take at one gain.
        float gainOfFirstPass() const
        {
            std::vector<float> ratios;
            const auto from = takeStart + takeLength;

            for (std::int64_t k = takeLength / 4; k < takeLength / 4 + 4000; ++k)
                if (const auto in = noiseAt (takeStart + k); std::abs (in) > 0.05f)
                    ratios.push_back (output[(size_t) (from + k)] / in);

            std::sort (ratios.begin(), ratios.end());

            if (ratios.empty() || ratios.front() < 1.0e-3f || ratios.back() - ratios.front() > 1.0e-4f * ratios.back())
                return 0.0f;

            return ratios[ratios.size() / 2];
        }

        // The sample of the take that the output sample `played` is, compared with the position
        // the host's bars give it.
        Heard heardAt (std::int64_t played, float gain, int seam, double behindBars = 0.0) const
        {
            const auto length = host.barLength();
            const auto expected = std::fmod (host.exactQuarters (played) * host.samplesPerQuarter() - behindBars + length, length);
            const auto nearest = (std::int64_t) std::llround (expected);
            const auto out = output[(size_t) played];

            for (const auto d : { 0, -1, 1, -2, 2, -3, 3 })
            {
                const auto position = ((nearest + d) % takeLength + takeLength) % takeLength;

                if (position < seam || position >= takeLength - seam)
                    return {};

                // Two samples in a row, so that no sample of a crossfade passes for the take.
                if (matches (out, gain * noiseAt (takeStart + position))
                    && matches (output[(size_t) played + 1], gain * noiseAt (takeStart + (position + 1) % takeLength)))
                {
                    auto error = (double) position - expected;

                    if (error > takeLength / 2)
                        error -= (double) takeLength;

                    if (error < -takeLength / 2)
                        error += (double) takeLength;

                    return { true, true, error };
                }
            }

            return { true, false, 0.0 };
        }

        static bool matches (float out, float take) { return std::abs (out - take) <= 1.0e-5f * std::abs (take) + 1.0e-7f; }

        static constexpr int maximumBlock = 2048;

        TickHost host;
        std::mt19937 random;
        std::uniform_int_distribution<int> sizes;
        juce::AudioPluginFormatManager formats;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        juce::AudioBuffer<float> buffer { 2, maximumBlock };
        juce::MidiBuffer midi;
        std::vector<float> output;
        std::int64_t takeStart = 0;
        std::int64_t takeLength = 0;
    };

    // Passes judged over a stretch of output: how far from the bars the take was heard, and the
    // stretches where it was not the take (crossfades), as (start, length).
    struct Passes
    {
        double worstError = 0.0;
        std::int64_t worstAt = -1;
        std::int64_t judged = 0;
        std::vector<std::pair<std::int64_t, std::int64_t>> notTheTake;
    };

    Passes judge (const TickSession& session, std::int64_t from, std::int64_t to, float gain)
    {
        // Both seams of the loop are faded as the take is made: not the bars' business.
        const auto seam = (int) (session.host.sampleRate / 100.0) + 4;
        Passes passes;
        std::int64_t lastMismatch = -1000;

        for (auto t = from; t < to - 1; ++t)
        {
            const auto heard = session.heardAt (t, gain, seam);

            if (! heard.judged)
                continue;

            ++passes.judged;

            if (heard.isTake)
            {
                if (std::abs (heard.error) > std::abs (passes.worstError))
                {
                    passes.worstError = heard.error;
                    passes.worstAt = t;
                }

                continue;
            }

            // The ends of a crossfade may come close enough to one side to pass for it.
            if (t - lastMismatch > 16 || passes.notTheTake.empty())
                passes.notTheTake.push_back ({ t, 1 });
            else
                passes.notTheTake.back().second = t - passes.notTheTake.back().first + 1;

            lastMismatch = t;
        }

        return passes;
    }

    std::int64_t longest (const Passes& passes)
    {
        std::int64_t result = 0;

        for (const auto& [start, length] : passes.notTheTake)
            result = std::max (result, length);

        return result;
    }

    // A session whose one-bar take of bar 1 has played its first pass. Blocks run as fast as
    // these reach the first bar within milliseconds of preparing: the take must be heard all the
    // same (see gainOfFirstPass).
    std::unique_ptr<TickSession> sessionWithATake (const HostCase& c, int minimumBlock)
    {
        auto session = std::make_unique<TickSession> (c, minimumBlock);

        if (session->plugin == nullptr)
            return {};

        session->recordBar (1);
        session->runUntil (session->takeStart + 2 * session->takeLength);
        return session;
    }

    class TickHostLoop : public ::testing::TestWithParam<HostCase> {};
}

using namespace HostedVst3TickHost;

TEST_P (TickHostLoop, TwentyPassesStayWithinASampleOfTheBarsAndAreTheTake)
{
    const auto& c = GetParam();
    constexpr int passCount = 20;
    const auto made = sessionWithATake (c, 1);
    ASSERT_NE (made, nullptr) << BuiltPlugin::bundle().getFullPathName();
    auto& session = *made;
    ASSERT_GT (session.gainOfFirstPass(), 0.0f) << "the take was not heard as it was played";
    const auto firstPass = session.takeStart + session.takeLength;
    const auto end = (std::int64_t) ((2 + passCount) * session.host.barLength());
    session.runUntil (end);

    const auto gain = session.gainOfFirstPass();
    const auto passes = judge (session, firstPass, end, gain);
    const auto fade = juce::jmin ((int) (c.sampleRate / 100.0), TickSession::maximumBlock);

    EXPECT_GT (passes.judged, (std::int64_t) (passCount * session.host.barLength() * 0.95));
    EXPECT_LE (std::abs (passes.worstError), 1.0 + 1.0e-6) << "at bar " << (double) passes.worstAt / session.host.barLength();
    // A bar with a fraction of a sample needs a one-sample correction at most once a pass.
    EXPECT_LE (passes.notTheTake.size(), (size_t) passCount);
    EXPECT_LE (longest (passes), fade + 16);
}

INSTANTIATE_TEST_SUITE_P (
    TempoRateResolutionTable, TickHostLoop,
    ::testing::Values (HostCase { 123.0, 48000.0, 1920, Rounding::down }, HostCase { 123.0, 48000.0, 960, Rounding::nearest },
                       HostCase { 133.7, 44100.0, 960, Rounding::down }, HostCase { 133.7, 96000.0, 1920, Rounding::nearest },
                       HostCase { 97.0, 88200.0, 960, Rounding::nearest }, HostCase { 97.0, 44100.0, 1920, Rounding::down },
                       HostCase { 123.0, 48000.0, 0, Rounding::down }));

// The host's clock skips some samples, or its musical position moves against its samples by a
// few ticks: the loop is pulled onto the new bars within the pass, through a crossfade.
TEST (TickHostLoop, AHostClockThatReallyMovesIsFollowedWithinAPassThroughACrossfade)
{
    struct Move
    {
        const char* what;
        bool skips;
        double samples;
    };

    const HostCase c { 123.0, 48000.0, 960, Rounding::down };

    for (const auto& move : { Move { "skipped samples", true, 300.0 }, Move { "moved musical position", false, 150.0 } })
    {
        SCOPED_TRACE (move.what);
        // Blocks of at least 256 samples, so that every crossfade has room to show.
        const auto made = sessionWithATake (c, 256);
        ASSERT_NE (made, nullptr);
        auto& session = *made;
        ASSERT_GT (session.gainOfFirstPass(), 0.0f) << "the take was not heard as it was played";
        const auto movedAt = (std::int64_t) (5.4 * session.host.barLength());

        if (move.skips)
        {
            session.host.skipFrom = movedAt;
            session.host.skippedSamples = (std::int64_t) move.samples;
        }
        else
        {
            session.host.moveFrom = movedAt;
            session.host.movedSamples = move.samples;
        }

        const auto end = (std::int64_t) (9 * session.host.barLength());
        session.runUntil (end);

        const auto gain = session.gainOfFirstPass();
        const auto before = judge (session, session.takeStart + session.takeLength, movedAt, gain);
        const auto during = judge (session, movedAt, movedAt + (std::int64_t) session.host.barLength(), gain);
        const auto after = judge (session, movedAt + (std::int64_t) session.host.barLength(), end, gain);

        EXPECT_LE (std::abs (before.worstError), 1.0 + 1.0e-6);
        // Moved by a position rounded to a tick, the bars can be known to a tick only.
        const auto tick = move.skips ? 0.0 : session.host.samplesPerQuarter() / c.ticksPerQuarter;
        EXPECT_LE (std::abs (after.worstError), 1.0 + tick) << "at bar " << (double) after.worstAt / session.host.barLength();
        ASSERT_FALSE (during.notTheTake.empty()) << "no correction";

        // In the pass of the move the loop goes from where it was to the new bars through samples
        // that are neither: a crossfade, not a jump.
        const auto seam = (int) (c.sampleRate / 100.0) + 4;
        std::int64_t lastBehind = -1, firstOnTheBars = -1, mixed = 0;

        for (auto t = movedAt; t < movedAt + (std::int64_t) session.host.barLength(); ++t)
        {
            const auto onTheBars = session.heardAt (t, gain, seam);

            if (! onTheBars.judged)
                continue;

            if (std::abs (onTheBars.error) <= 1.0 + tick && onTheBars.isTake)
            {
                firstOnTheBars = firstOnTheBars < 0 ? t : firstOnTheBars;
                continue;
            }

            if (session.heardAt (t, gain, seam, move.samples).isTake)
                lastBehind = t;
            else if (firstOnTheBars < 0)
                ++mixed;
        }

        EXPECT_GT (lastBehind, movedAt) << "the loop was never where it had been";
        EXPECT_GT (firstOnTheBars, lastBehind);
        EXPECT_GE (mixed, 200) << "a jump instead of a crossfade";
    }
}
