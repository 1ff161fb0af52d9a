// Converts audio files to MIDI as a drop on a MIDI track does and prints, for each file, the
// mode, the processor time the conversion took and the notes, for scripts that score the
// conversion against other converters.
// Usage: KavrelAudioToMidiProbe FILE...
// Output per file: "file PATH", "mode M seconds S cpu C", then one "note START END NUMBER" per
// note (times in seconds), and "end".
#include "tracks/AudioToMidiConverter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <ctime>
#include <iostream>
#include <memory>

namespace AudioToMidiProbe
{
    void convertFile (juce::AudioFormatManager& formats, const juce::File& file)
    {
        std::cout << "file " << file.getFullPathName() << "\n";
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr)
        {
            std::cout << "unreadable\nend\n";
            return;
        }

        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        const auto sampleRate = reader->sampleRate;

        const auto started = std::clock();
        const auto result = AudioToMidiConverter::convert (audio, sampleRate);
        const auto cpuSeconds = (double) (std::clock() - started) / CLOCKS_PER_SEC;

        std::cout << "mode " << result.mode << " seconds " << audio.getNumSamples() / sampleRate << " cpu " << cpuSeconds << "\n";

        for (const auto& note : result.notes)
            std::cout << "note " << note.start / sampleRate << " " << (note.start + note.length) / sampleRate << " " << note.num
                      << "\n";

        std::cout << "end\n";
    }
}

int main (int argc, char** argv)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (int i = 1; i < argc; ++i)
        AudioToMidiProbe::convertFile (formats, juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));

    return 0;
}
