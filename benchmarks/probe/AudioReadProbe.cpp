// Reads one audio file as the import does, or as JUCE's own readers would, and says what came of
// it; scripts/measure-audio-readers.sh runs it once per file, in a child process, to compare
// the two readers for time, memory, hangs and crashes. "write-corpus" writes the files.
#include "tracks/AudioImporter.h"

#include "AudioImporterCorpus.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <memory>

namespace AudioReadProbe
{
    constexpr double engineRate = 44100.0;
    constexpr int engineChannels = 2;
    // In frames at engineRate: 120 s, or 5292000 frames. A length at another rate has to be
    // converted before it is compared with this.
    constexpr int longestTake = 120 * 44100;

    // These names are also the format between runs: writeCorpus prints them and expectationNamed
    // reads them back from the command line, so a changed or new name has to work in both
    // directions.
    const char* expectationName (AudioImporterCorpus::Expectation expectation)
    {
        switch (expectation)
        {
            case AudioImporterCorpus::Expectation::refused: return "refused";
            case AudioImporterCorpus::Expectation::imported: return "imported";
            case AudioImporterCorpus::Expectation::cutOrRefused: return "cutOrRefused";
            case AudioImporterCorpus::Expectation::anyAnswer: break;
        }

        return "anyAnswer";
    }

    // Compares with expectationName's own output, so the spellings exist once. A missing or
    // unknown name falls through to anyAnswer.
    AudioImporterCorpus::Expectation expectationNamed (const juce::String& name)
    {
        for (auto expectation : { AudioImporterCorpus::Expectation::refused, AudioImporterCorpus::Expectation::imported,
                                  AudioImporterCorpus::Expectation::cutOrRefused })
            if (name == expectationName (expectation))
                return expectation;

        return AudioImporterCorpus::Expectation::anyAnswer;
    }

    // Prints one line per file, the expectation, a tab and the path, which are the two values a
    // later "safe" or "juce" run takes.
    int writeCorpus (const juce::File& folder, int mutationsPerFormat)
    {
        for (const auto& entry : AudioImporterCorpus::writeHostileFiles (folder.getChildFile ("hostile")))
            std::cout << expectationName (entry.expectation) << '\t' << entry.file.getFullPathName() << '\n';

        // The count applies to each sound file written, not to the corpus as a whole. A mutated
        // file may turn out readable or not, so its expectation is anyAnswer.
        for (const auto& sound : AudioImporterCorpus::writeSoundFiles (folder.getChildFile ("sound")))
            for (const auto& mutation : AudioImporterCorpus::writeMutations (sound, folder.getChildFile ("mutations"),
                                                                              mutationsPerFormat, (juce::int64) sound.hashCode64()))
                std::cout << "anyAnswer\t" << mutation.getFullPathName() << '\n';

        return 0;
    }

    // Prints the outcome, the message and the verdict, separated by tabs. The exit status follows
    // the verdict alone: a refused file gives 0 if judge has nothing to say about it, and 3
    // otherwise.
    int report (const juce::String& verdict, bool success, const juce::String& message)
    {
        std::cout << (success ? "imported" : "refused") << '\t' << message << '\t' << verdict << '\n';
        return verdict.isEmpty() ? 0 : 3;
    }

    // A successful import can still carry a warning, so the message column shows that on success
    // and the error on failure.
    int readSafely (const juce::File& file, AudioImporterCorpus::Expectation expectation)
    {
        const auto result = AudioImporter::loadAndPrepare (file, engineRate, engineChannels, -1, longestTake);
        return report (AudioImporterCorpus::judge (expectation, result.success, result.errorMessage, result.warningMessage,
                                                   result.buffer, engineChannels, longestTake, file),
                       result.success, result.success ? result.warningMessage : result.errorMessage);
    }

    // JUCE's readers as the import used them before: the header's length decides the buffer.
    int readWithJuce (const juce::File& file, AudioImporterCorpus::Expectation expectation)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        // judge gets a message with the file's name in it, while the printed column gets a short
        // fixed reason.
        if (reader == nullptr || reader->lengthInSamples < 1 || reader->numChannels < 1)
            return report (AudioImporterCorpus::judge (expectation, false, "Could not read audio file: " + file.getFileName(), {},
                                                       {}, engineChannels, longestTake, file),
                           false, "no reader or empty");

        // The limit is in frames at the engine's rate: 480000 frames at 48 kHz count as 441000.
        const auto atEngineRate = (double) reader->lengthInSamples * engineRate / reader->sampleRate;

        // Written as a negated "at most" so that a rate that is not a number is refused too, as
        // every comparison with it is false. A rate of 0 gives infinity and is refused as well.
        if (! (atEngineRate <= longestTake))
            return report (AudioImporterCorpus::judge (expectation, false, "Too long: " + file.getFileName(), {}, {},
                                                       engineChannels, longestTake, file),
                           false, "longer than the longest take");

        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        juce::AudioBuffer<float> fitted (engineChannels, audio.getNumSamples());

        // A mono file fills both channels from its only one, as the source index stops at the last
        // channel; channels beyond the second are dropped.
        for (int channel = 0; channel < engineChannels; ++channel)
            fitted.copyFrom (channel, 0, audio, juce::jmin (channel, audio.getNumChannels() - 1), 0, audio.getNumSamples());

        // The audio stays at the file's own rate here, so longestTake can't be the limit: 100 s at
        // 96 kHz are 9600000 frames, though only 4410000 at the engine's rate. This path never
        // cuts a file or gives a warning, so cutOrRefused is relaxed to anyAnswer.
        const auto judged = AudioImporterCorpus::judge (expectation == AudioImporterCorpus::Expectation::cutOrRefused
                                                            ? AudioImporterCorpus::Expectation::anyAnswer
                                                            : expectation,
                                                        true, {}, {}, fitted, engineChannels, std::numeric_limits<int>::max(), file);
        return report (judged, true, "read " + juce::String (audio.getNumSamples()) + " frames");
    }
}

int main (int argc, char** argv)
{
    // Leaves out the program's name, so index 0 is the command.
    const juce::StringArray arguments (argv + 1, argc - 1);

    if (arguments.size() >= 2 && arguments[0] == "write-corpus")
        return AudioReadProbe::writeCorpus (juce::File (arguments[1]), arguments.size() > 2 ? arguments[2].getIntValue() : 1000);

    if (arguments.size() >= 2 && (arguments[0] == "safe" || arguments[0] == "juce"))
    {
        const auto expectation = AudioReadProbe::expectationNamed (arguments.size() > 2 ? arguments[2] : juce::String());
        const juce::File file (arguments[1]);
        return arguments[0] == "safe" ? AudioReadProbe::readSafely (file, expectation)
                                      : AudioReadProbe::readWithJuce (file, expectation);
    }

    std::cerr << "usage: KavrelAudioReadProbe write-corpus FOLDER [MUTATIONS_PER_FORMAT]\n"
                 "       KavrelAudioReadProbe safe|juce FILE [EXPECTATION]\n";
    // Differs from report's 0 and 3, so a wrong call can be told from a judged file.
    return 2;
}
