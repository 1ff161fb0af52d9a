/*
 * Checks the beat detector on signals whose right answer can be worked out by hand. Most tests
 * place single-sample clicks in chosen frames, run a detector over them and compare its onsets,
 * tempo and flux with values given in frames or taken from a second run. One test recomputes the
 * spectrum directly instead, and another counts frames in signals around the frame boundaries. A
 * detector must be prepared before it is fed, and the helpers do both.
 */
#include "tracks/BeatDetector.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace BeatDetectorTests
{
// 0.15 s, 0.25 s, 0.4 s, 0.5 s and 2 s are whole numbers of hops at this rate.
constexpr int hopAlignedRate = 51200;
constexpr int hop = BeatDetector::hopSize;

// Frames overlap, so each one after the first adds only a hop, and the last ends exactly on the
// last sample.
int signalLengthForFrames (int numFrames)
{
    return (numFrames - 1) * hop + BeatDetector::frameSize;
}

// Each impulse sits at the centre of its frame: the frame before ends just ahead of it and the
// frame after has it where the window is 0, so only that frame's spectrum rises.
std::vector<float> clicksPeakingInFrames (const std::vector<int>& frames, int numFrames)
{
    std::vector<float> signal ((size_t) signalLengthForFrames (numFrames), 0.0f);

    // With a hop of 512 and a frame of 1024, the click for frame 40 is sample 20992: frame 39 ends
    // at 20991, and frame 41 starts on the click.
    for (const auto frame : frames)
        signal[(size_t) (frame * hop + hop)] = 1.0f;

    return signal;
}

void addNoise (std::vector<float>& signal, float amplitude)
{
    // The fixed seed gives the same noise in every call and run, so a failure can be repeated.
    juce::Random random (42);

    for (auto& sample : signal)
        sample += amplitude * (2.0f * random.nextFloat() - 1.0f);
}

// Onsets are expected at the first sample of their frame, which is one hop before the click
// itself.
std::vector<int> framePositions (const std::vector<int>& frames)
{
    std::vector<int> positions;

    for (const auto frame : frames)
        positions.push_back (frame * hop);

    return positions;
}

BeatDetector analyse (const std::vector<float>& signal)
{
    BeatDetector detector;
    detector.prepare (hopAlignedRate, 512);
    detector.processBlock (signal.data(), (int) signal.size());
    return detector;
}

// Feeds the chunk sizes in turn, over and over, until the signal is used up.
BeatDetector analyseInChunks (const std::vector<float>& signal, const std::vector<int>& chunkSizes)
{
    BeatDetector detector;
    detector.prepare (hopAlignedRate, 512);

    const auto total = (int) signal.size();

    // A size of 0 makes an empty call and moves on to the next size, so the list needs at least
    // one positive size for the loop to end. The last chunk is cut to what is left.
    for (int position = 0, chunk = 0; position < total; ++chunk)
    {
        const auto count = std::min (chunkSizes[(size_t) chunk % chunkSizes.size()], total - position);
        detector.processBlock (signal.data() + position, count);
        position += count;
    }

    return detector;
}

// |X[b]| of one windowed frame, straight from the definitions, in double.
std::vector<double> directMagnitudes (const std::vector<float>& signal, int frameIndex)
{
    const auto size = BeatDetector::frameSize;
    std::vector<double> magnitudes ((size_t) BeatDetector::numBins);

    for (int bin = 0; bin < BeatDetector::numBins; ++bin)
    {
        double real = 0.0, imaginary = 0.0;

        for (int k = 0; k < size; ++k)
        {
            // Dividing by size - 1 makes the window 0 at both ends of the frame. The spectrum
            // matches the detector's only if both use this same window.
            const auto window = 0.5 * (1.0 - std::cos (juce::MathConstants<double>::twoPi * k / (size - 1)));
            const auto sample = (double) signal[(size_t) (frameIndex * hop + k)] * window;
            const auto angle = juce::MathConstants<double>::twoPi * bin * k / size;
            real += sample * std::cos (angle);
            imaginary -= sample * std::sin (angle);
        }

        magnitudes[(size_t) bin] = std::hypot (real, imaginary);
    }

    return magnitudes;
}
struct BeatDetectionCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    std::string name;
    std::vector<int> clickFrames;
    // May be fewer than the clicks: one 12 frames after the last onset is dropped, one 13 after is
    // kept. In { 40, 50, 53 } frame 53 counts, since the dropped 50 does not restart the wait.
    std::vector<int> expectedOnsetFrames;
    // 0 means no tempo. Clicks 51 hops apart are 0.51 s, or 117.6 BPM, rounded to 118; 0.25 s
    // would be 240 and is expected as 120. With gaps of 50, 50 and 199 hops the answer is still
    // 120, where a plain mean of the gaps would give about 60.
    double expectedTempo;
};

// GoogleTest finds this through the argument's namespace and prints the name in failure messages,
// so it must stay beside the struct.
void PrintTo (const BeatDetectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class BeatDetectorDetection : public ::testing::TestWithParam<BeatDetectionCase>
{
};

TEST_P (BeatDetectorDetection, FindsOnsetsAndTempo)
{
    const auto& c = GetParam();
    const auto lastFrame = c.clickFrames.empty() ? 40 : c.clickFrames.back();
    const auto detector = analyse (clicksPeakingInFrames (c.clickFrames, lastFrame + 3));

    EXPECT_EQ (detector.onsets, framePositions (c.expectedOnsetFrames));
    EXPECT_EQ (detector.tempo, c.expectedTempo);
}

// At the test rate one second is 100 hops.
INSTANTIATE_TEST_SUITE_P (
    BeatDetector, BeatDetectorDetection,
    ::testing::Values (
        BeatDetectionCase { "Silence", {}, {}, 0.0 },
        BeatDetectionCase { "HalfSecondApart", { 40, 90, 140, 190 }, { 40, 90, 140, 190 }, 120.0 },
        BeatDetectionCase { "QuarterSecondApart", { 40, 65, 90, 115 }, { 40, 65, 90, 115 }, 120.0 },
        BeatDetectionCase { "PointFourSecondsApart", { 40, 80, 120, 160 }, { 40, 80, 120, 160 }, 150.0 },
        BeatDetectionCase { "FiftyOneHopsApartRoundsToNearestBpm", { 40, 91, 142, 193 }, { 40, 91, 142, 193 }, 118.0 },
        BeatDetectionCase { "ThreeOnsetsOnly", { 40, 90, 140 }, { 40, 90, 140 }, 0.0 },
        BeatDetectionCase { "TwoSecondIntervalNotCounted", { 40, 90, 140, 340 }, { 40, 90, 140, 340 }, 0.0 },
        BeatDetectionCase { "JustUnderTwoSecondsCounted", { 40, 90, 140, 339 }, { 40, 90, 140, 339 }, 120.0 },
        BeatDetectionCase { "PointOneFiveSecondIntervalNotCounted", { 40, 90, 140, 155 }, { 40, 90, 140, 155 }, 0.0 },
        BeatDetectionCase { "JustOverPointOneFiveCounted", { 40, 90, 140, 156 }, { 40, 90, 140, 156 }, 120.0 },
        BeatDetectionCase { "TenFramesApartOnlyFirst", { 40, 50 }, { 40 }, 0.0 },
        BeatDetectionCase { "TwelveFramesApartOnlyFirst", { 40, 52 }, { 40 }, 0.0 },
        BeatDetectionCase { "ThirteenFramesApartBoth", { 40, 53 }, { 40, 53 }, 0.0 },
        BeatDetectionCase { "RefractoryCountsFromLastOnset", { 40, 50, 53 }, { 40, 53 }, 0.0 }),
    [] (const auto& caseInfo) { return caseInfo.param.name; });

// The first frame has no predecessor, so its flux is the whole sum of its magnitudes. In the
// second only bins that rose count; noise makes some rise and others fall, so a sum of plain
// differences would not match.
TEST (BeatDetector, FluxIsTheRiseOfTheUnscaledMagnitudeSpectrum)
{
    std::vector<float> signal ((size_t) signalLengthForFrames (2), 0.0f);
    addNoise (signal, 0.5f);

    const auto detector = analyse (signal);
    ASSERT_EQ (detector.fluxHistory.size(), 2u);

    const auto first = directMagnitudes (signal, 0);
    const auto second = directMagnitudes (signal, 1);
    double firstFlux = 0.0, secondFlux = 0.0;

    for (size_t bin = 0; bin < first.size(); ++bin)
    {
        firstFlux += first[bin];
        secondFlux += std::max (0.0, second[bin] - first[bin]);
    }

    // The tolerance is relative, because unscaled sums over many bins are large and the reference
    // is computed in double.
    EXPECT_NEAR (detector.fluxHistory[0], firstFlux, 1.0e-4 * firstFlux);
    EXPECT_NEAR (detector.fluxHistory[1], secondFlux, 1.0e-4 * secondFlux);
    EXPECT_FLOAT_EQ (detector.maxFlux, std::max (detector.fluxHistory[0], detector.fluxHistory[1]));
}

TEST (BeatDetector, FeedingInPiecesEqualsOneCall)
{
    const std::vector<int> clicks { 40, 90, 140, 190 };
    auto signal = clicksPeakingInFrames (clicks, 200);
    addNoise (signal, 0.01f);

    const auto whole = analyse (signal);
    // Without this, two runs that both found nothing would pass as equal.
    ASSERT_EQ (whole.onsets, framePositions (clicks));

    // The first round of chunks ends at samples 0, 1, 512, 1025, 2048, 3072, 4097 and 7097: on
    // frame ends, one past them, and across several frames in one call.
    const auto pieces = analyseInChunks (signal, { 0, 1, 511, 513, 1023, 1024, 1025, 3000 });

    EXPECT_EQ (pieces.onsets, whole.onsets);
    EXPECT_EQ (pieces.tempo, whole.tempo);
    // Compared exactly: the noise gives the frames between clicks a flux of their own, so a
    // shifted or lost sample would show here.
    EXPECT_EQ (pieces.fluxHistory, whole.fluxHistory);
}

struct ShortSignalCase
{
    int numSamples;
    size_t expectedFrames;
};

void PrintTo (const ShortSignalCase& c, std::ostream* os)
{
    *os << c.numSamples << " samples";
}

class BeatDetectorShortSignal : public ::testing::TestWithParam<ShortSignalCase>
{
};

// From 1024 samples on, the count is 1 + (n - 1024) / 512 rounded down, so 3583 gives 5 and 3584
// gives 6.
TEST_P (BeatDetectorShortSignal, AnalysesAFrameEveryHopOnceTheFirstIsFull)
{
    std::vector<float> signal ((size_t) GetParam().numSamples, 0.0f);
    addNoise (signal, 0.5f);
    signal.back() = 1.0f;

    const auto detector = analyse (signal);

    EXPECT_EQ (detector.fluxHistory.size(), GetParam().expectedFrames);
    EXPECT_TRUE (detector.onsets.empty());
    EXPECT_EQ (detector.tempo, 0.0);
}

// 3583 is one sample short of the first frame that is tested for an onset.
INSTANTIATE_TEST_SUITE_P (BeatDetector, BeatDetectorShortSignal,
                          ::testing::Values (ShortSignalCase { 1023, 0 }, ShortSignalCase { 1024, 1 },
                                             ShortSignalCase { 1535, 1 }, ShortSignalCase { 1536, 2 },
                                             ShortSignalCase { 3583, 5 }, ShortSignalCase { 3584, 6 }));

TEST (BeatDetector, PrepareStartsAFreshAnalysis)
{
    const auto signal = clicksPeakingInFrames ({ 40, 90, 140, 190 }, 193);
    const auto fresh = analyse (signal);

    BeatDetector detector;
    detector.prepare (hopAlignedRate, 512);
    detector.processBlock (signal.data(), (int) signal.size());
    // 700 is no whole number of hops, so 188 samples of an unfinished hop are pending when prepare
    // is called again. Were they kept, the next run's frames would be shifted and its flux would
    // differ from the fresh one.
    detector.processBlock (signal.data(), 700);

    detector.prepare (hopAlignedRate, 512);
    EXPECT_TRUE (detector.onsets.empty());
    EXPECT_TRUE (detector.fluxHistory.empty());
    EXPECT_EQ (detector.tempo, 0.0);
    EXPECT_EQ (detector.maxFlux, 0.0f);

    detector.processBlock (signal.data(), (int) signal.size());
    EXPECT_EQ (detector.onsets, fresh.onsets);
    EXPECT_EQ (detector.tempo, fresh.tempo);
    EXPECT_EQ (detector.fluxHistory, fresh.fluxHistory);
}

TEST (BeatDetector, IgnoresSamplesBeforePrepare)
{
    // Long enough for 43 full frames, so an empty history cannot come from too little input.
    const auto signal = clicksPeakingInFrames ({ 40 }, 43);

    BeatDetector detector;
    detector.processBlock (signal.data(), (int) signal.size());

    EXPECT_TRUE (detector.onsets.empty());
    EXPECT_TRUE (detector.fluxHistory.empty());
}
} // namespace BeatDetectorTests
