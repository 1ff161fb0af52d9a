#include "engine/MidiMappingPlayer.h"
#include "helpers/ClockedSession.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

// A MIDI loop of 1000 samples in blocks of 4096: every block passes the loop's end four times or
// more. A mapped record pedal takes the loop inside one block and overdubs it over blocks it
// passes several times; the take's note and the overdub's still play in their places pass after
// pass.
namespace ShortMidiLoopTest
{
    constexpr double loopRate = 8000.0;
    constexpr int bigBlock = 4096;
    constexpr int pedal = 20;
    constexpr std::uint16_t recordAction = 0;

    class ShortMidiLoop : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            session.processor.processNewMidiTrack();
            session.processor.selectMidiTrack (0);
            ASSERT_TRUE (pollUntil ([this] { return session.processor.context->rings->spareMidiLayers.isFull(); }));
            session.setChoice ("snap", (int) SnapMode::noSync);
            session.processor.insertMidiMapping ({ 1, MidiMappingPlayer::noteType, (std::uint8_t) pedal, recordAction, 0 });
        }

        MidiTrack& track() { return *session.processor.midiTracks.getUnchecked (0); }

        // Runs blocks up to `end`, keeping the times of the note-ons that come out.
        void runUntil (std::int64_t end)
        {
            while (session.now < end)
            {
                const auto blockStart = session.now;
                session.runBlock();

                for (const auto event : session.midi)
                    if (event.getMessage().isNoteOn())
                        played.push_back ({ blockStart + event.samplePosition, event.getMessage().getNoteNumber() });
            }
        }

        std::vector<std::int64_t> timesPlayed (int number, std::int64_t from, std::int64_t to) const
        {
            std::vector<std::int64_t> times;

            for (const auto& [time, note] : played)
                if (note == number && time >= from && time < to)
                    times.push_back (time);

            return times;
        }

        ClockedSession session { loopRate, bigBlock, 120.0, 4, true };
        std::vector<std::pair<std::int64_t, int>> played;
    };
}

using ShortMidiLoopTest::ShortMidiLoop;

TEST_F (ShortMidiLoop, TakeAndOverdubPlayInTheirPlacesForAHundredPasses)
{
    auto& s = session;
    constexpr int loopLength = 1000;
    // The take: samples 100 to 1100 of the first block, its note at 500 into the loop.
    s.noteAt (100, ShortMidiLoopTest::pedal);
    s.noteAt (600, 60);
    s.noteAt (1100, ShortMidiLoopTest::pedal);
    // The overdub: passes 10 to 17 from the loop's start, its note in the block after the one
    // it begins in, at 784 into the loop.
    const std::int64_t loopStart = 1100;
    s.noteAt (loopStart + 10 * loopLength, ShortMidiLoopTest::pedal);
    s.noteAt (loopStart + 15 * loopLength + 784, 64);
    s.noteAt (loopStart + 17 * loopLength, ShortMidiLoopTest::pedal);

    constexpr int passes = 100;
    const auto firstPass = loopStart + 17 * loopLength;
    const auto end = firstPass + (std::int64_t) passes * loopLength;
    runUntil (end);

    ASSERT_EQ (track().currentLoop->length, loopLength);
    ASSERT_EQ (track().layers->size(), 2u);
    ASSERT_TRUE (track().isPlaying.load());
    ASSERT_FALSE (track().isRecording.load());

    for (const auto& [number, offset] : { std::pair { 60, 500 }, std::pair { 64, 784 } })
    {
        SCOPED_TRACE (number);
        const auto times = timesPlayed (number, firstPass, end);
        ASSERT_EQ ((int) times.size(), passes);

        for (int pass = 0; pass < passes; ++pass)
            ASSERT_EQ (times[(size_t) pass], firstPass + (std::int64_t) pass * loopLength + offset) << "pass " << pass;
    }
}
