/*
 * Runs sound files from a test corpus through AudioImporter::loadAndPrepare, times each call and
 * has AudioImporterCorpus::judge compare the answer with what the file's entry expects. Both
 * benchmarks first write their files into one shared temporary folder, then hand the list to
 * importAll, which does the timing, stops at the first bad verdict and sets the counters.
 */
#include "tracks/AudioImporter.h"

#include "AudioImporterCorpus.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

// Every hostile or mutated file must answer within a second, with bounded memory, and never
// import garbage: the slowest file and the process's peak memory are reported with each run.
namespace AudioImportBenchmarkFiles
{
    constexpr double benchmarkRate = 44100.0;
    // Two minutes at the benchmark rate, 5,292,000 samples. The importer and the judge must be
    // given the same limit.
    constexpr int longestTake = 120 * 44100;

    const juce::File& folder()
    {
        // createTempFile only picks a free name. The static keeps that name, so all callers build
        // their subfolders under one parent.
        static const auto made = juce::File::createTempFile ("kavrel-import-benchmark");
        return made;
    }

    double peakMegabytes()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        // On Linux ru_maxrss is in kilobytes. It is the peak since the process began, so a later
        // benchmark also reports memory used by an earlier one.
        return (double) usage.ru_maxrss / 1024.0;
    }

    // Reads every file, timing each; a file answered unsoundly ends the run with an error.
    void importAll (benchmark::State& state, const std::vector<AudioImporterCorpus::Entry>& entries)
    {
        double slowestMs = 0.0;

        for (auto _ : state)
        {
            for (const auto& entry : entries)
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();
                const auto result = AudioImporter::loadAndPrepare (entry.file, benchmarkRate, 2, -1, longestTake);
                // The clock is read before judge runs, so slowest_ms covers the import alone,
                // while the benchmark's own time includes the judging.
                slowestMs = juce::jmax (slowestMs, juce::Time::getMillisecondCounterHiRes() - start);
                const auto verdict = AudioImporterCorpus::judge (entry.expectation, result.success, result.errorMessage,
                                                                 result.warningMessage, result.buffer, 2, longestTake, entry.file);

                if (verdict.isNotEmpty())
                {
                    state.SkipWithError ((entry.file.getFileName() + ": " + verdict).toRawUTF8());
                    return;
                }
            }
        }

        state.counters["files"] = (double) entries.size();
        state.counters["slowest_ms"] = slowestMs;
        state.counters["peak_MB"] = peakMegabytes();
    }
}

static void importHostileCorpus (benchmark::State& state)
{
    // The library may call this function several times while it settles the iteration count; the
    // static writes the files once.
    static const auto entries = AudioImporterCorpus::writeHostileFiles (AudioImportBenchmarkFiles::folder().getChildFile ("hostile"));
    AudioImportBenchmarkFiles::importAll (state, entries);
}
BENCHMARK (importHostileCorpus)->Unit (benchmark::kMillisecond);

// A thousand mutations of one format's sound file: 0 wav, 1 float wav, 2 aiff, 3 flac, 4 ogg, 5 mp3.
static void importMutations (benchmark::State& state)
{
    static const auto sounds = AudioImporterCorpus::writeSoundFiles (AudioImportBenchmarkFiles::folder().getChildFile ("sound"));
    const auto format = (size_t) state.range (0);

    if (format >= sounds.size())
    {
        state.SkipWithError ("no sound file of this format (is lame installed?)");
        return;
    }

    std::vector<AudioImporterCorpus::Entry> entries;
    const auto folder = AudioImportBenchmarkFiles::folder().getChildFile ("mutations-" + juce::String ((int) format));

    // The last argument differs for each format: format 3 passes 1003.
    for (const auto& file : AudioImporterCorpus::writeMutations (sounds[format], folder, 1000, 1000 + (juce::int64) format))
        entries.push_back ({ file, AudioImporterCorpus::Expectation::anyAnswer });

    state.SetLabel (sounds[format].getFileName().toStdString());
    AudioImportBenchmarkFiles::importAll (state, entries);
}
// The mutations are written anew on each call, outside the timed loop. A single iteration is
// already a thousand imports.
BENCHMARK (importMutations)->DenseRange (0, 5)->Iterations (1)->Unit (benchmark::kMillisecond);
