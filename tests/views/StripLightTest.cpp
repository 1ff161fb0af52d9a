/*
 * Checks how a track's flags become a light, first as plain data and then on screen. Tables of
 * flags pin the two colours and the state chosen for audio and MIDI tracks, where 0 is off, 1
 * blinks and 2 is steady. The other tests apply such choices to a Blinker and look at its pixels
 * and at the repaints reaching its parent. A choice may leave a colour unset, so what a light
 * shows can depend on the choices applied before it.
 */
#include "views/Blinker.h"
#include "views/StripLight.h"

#include <gtest/gtest.h>

namespace
{
    using Flags = StripLight::Flags;

    struct StripLightCase
    {
        const char* name;
        Flags flags;
        // An empty value means the choice leaves that colour of the light as it was, not that the
        // light goes dark.
        std::optional<juce::Colour> on, off;
        int state;
    };

    // Takes pointers to members so that a table row names just the flags it raises; the rest keep
    // their defaults.
    Flags lightFlags (std::initializer_list<bool StripLight::Flags::*> set)
    {
        Flags flags;

        for (auto member : set)
            flags.*member = true;

        return flags;
    }

    void expectStripLight (const StripLight::Choice& choice, const StripLightCase& c)
    {
        EXPECT_EQ (choice.on, c.on) << c.name;
        EXPECT_EQ (choice.off, c.off) << c.name;
        EXPECT_EQ (choice.state, c.state) << c.name;
    }
}

TEST (StripLight, AudioStripPrecedence)
{
    using L = StripLight;
    using F = Flags;
    // A soloed track with play armed blinks orange against green, but once it is also playing
    // there is nothing left to wait for and it is steady orange. When solo, record or mute is
    // armed over a state that already has a colour, the armed colour goes to the off slot and the
    // on slot stays unset, so the light blinks against what it showed before.
    const std::vector<StripLightCase> cases {
        { "idle", {}, std::nullopt, L::idle, 0 },
        { "soloed", lightFlags ({ &F::soloed }), L::orange, std::nullopt, 2 },
        { "soloed, play armed", lightFlags ({ &F::soloed, &F::playArmed }), L::orange, L::green, 1 },
        { "soloed, playing", lightFlags ({ &F::soloed, &F::playArmed, &F::playing }), L::orange, std::nullopt, 2 },
        { "soloed, record armed", lightFlags ({ &F::soloed, &F::recordArmed }), L::orange, L::red, 1 },
        { "soloed, mute armed", lightFlags ({ &F::soloed, &F::muteArmed }), L::orange, L::blue, 1 },
        { "soloed, play before record", lightFlags ({ &F::soloed, &F::recordArmed, &F::playArmed }), L::orange, L::green, 1 },
        { "solo armed", lightFlags ({ &F::soloArmed }), L::orange, std::nullopt, 1 },
        { "solo armed, playing", lightFlags ({ &F::soloArmed, &F::playing }), std::nullopt, L::orange, 1 },
        { "recording", lightFlags ({ &F::recording }), L::red, std::nullopt, 2 },
        { "recording, play armed", lightFlags ({ &F::recording, &F::playArmed }), L::red, L::green, 1 },
        { "record armed", lightFlags ({ &F::recordArmed }), L::red, std::nullopt, 1 },
        { "record armed, muted", lightFlags ({ &F::recordArmed, &F::muted }), std::nullopt, L::red, 1 },
        { "muted", lightFlags ({ &F::muted }), L::blue, std::nullopt, 2 },
        { "muted, play armed", lightFlags ({ &F::muted, &F::playArmed }), L::blue, L::green, 1 },
        { "mute armed", lightFlags ({ &F::muteArmed }), L::blue, std::nullopt, 1 },
        { "mute armed, playing", lightFlags ({ &F::muteArmed, &F::playing }), std::nullopt, L::blue, 1 },
        { "play armed", lightFlags ({ &F::playArmed }), L::green, std::nullopt, 1 },
        { "playing", lightFlags ({ &F::playing }), L::green, std::nullopt, 2 },
    };

    for (const auto& c : cases)
        expectStripLight (StripLight::forAudioTrack (c.flags), c);
}

TEST (StripLight, MidiStripSetsOnlyTheOnColour)
{
    using L = StripLight;
    using F = Flags;
    // An armed colour goes to the on slot even over a running state: solo armed while playing
    // gives orange on, where the audio table has it in off. Just the idle row sets off.
    const std::vector<StripLightCase> cases {
        { "idle", {}, std::nullopt, L::idle, 0 },
        { "soloed over all", lightFlags ({ &F::soloed, &F::recording, &F::playArmed }), L::orange, std::nullopt, 2 },
        { "solo armed", lightFlags ({ &F::soloArmed, &F::playing }), L::orange, std::nullopt, 1 },
        { "recording", lightFlags ({ &F::recording, &F::muted }), L::red, std::nullopt, 2 },
        { "record armed", lightFlags ({ &F::recordArmed }), L::red, std::nullopt, 1 },
        { "muted", lightFlags ({ &F::muted }), L::blue, std::nullopt, 2 },
        { "mute armed", lightFlags ({ &F::muteArmed, &F::playing }), L::blue, std::nullopt, 1 },
        { "play armed", lightFlags ({ &F::playArmed }), L::green, std::nullopt, 1 },
        { "playing", lightFlags ({ &F::playing }), L::green, std::nullopt, 2 },
    };

    for (const auto& c : cases)
        expectStripLight (StripLight::forMidiTrack (c.flags), c);
}

// The order of the steps matters, as each choice is laid over the colours left by the one before.
TEST (StripLight, BlinkingAlternatesWithTheColourOfAnEarlierState)
{
    Blinker light;
    light.setSize (12, 12);

    const auto centre = [&light] { return light.createComponentSnapshot (light.getLocalBounds()).getPixelAt (6, 6); };

    light.apply (StripLight::forAudioTrack (lightFlags ({ &Flags::playing })));
    EXPECT_EQ (centre(), StripLight::green);

    // Soloed with nothing armed: steady orange.
    light.apply (StripLight::forAudioTrack (lightFlags ({ &Flags::soloed })));
    EXPECT_EQ (centre(), StripLight::orange);

    // Record armed while playing: red goes to the off slot and blinks against the green kept on.
    light.apply (StripLight::forAudioTrack (lightFlags ({ &Flags::recordArmed, &Flags::muted })));
    // Forces the off phase, so the check does not depend on where the blinking stood.
    light.blink = false;
    EXPECT_EQ (centre(), StripLight::red);
    // The tick turns to the on phase, which still has the orange of the soloed step because this
    // choice sets no on colour.
    light.timerCallback();
    EXPECT_EQ (centre(), StripLight::orange);

    light.apply (StripLight::forAudioTrack ({}));
    EXPECT_EQ (light.state, 0);
    EXPECT_EQ (centre(), StripLight::idle);
}

// Counts the repaints that reach the light's parent.
struct RepaintCounter : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    // Returning false tells JUCE that the repaint ends here and need not go further up.
    bool invalidateAll() override { ++repaints; return false; }
    bool invalidate (const juce::Rectangle<int>&) override { ++repaints; return false; }
    void releaseResources() override {}
    int repaints = 0;
};

TEST (StripLight, TheLightRepaintsOnlyWhenWhatItShowsChanges)
{
    juce::Component strip;
    Blinker light;
    // The strip takes ownership; the raw pointer is kept for reading the count and is valid while
    // the strip holds the image.
    auto* counter = new RepaintCounter();
    strip.setCachedComponentImage (counter);
    strip.setSize (40, 20);
    // JUCE drops repaints of hidden components, so without this the checks for zero repaints would
    // pass without proving anything.
    strip.setVisible (true);
    strip.addAndMakeVisible (light);
    light.setBounds (4, 4, 12, 12);

    const auto repaintsOver = [&] (std::function<void()> act) {
        counter->repaints = 0;
        act();
        return counter->repaints;
    };
    // Calls the timer's callback directly, so no real time has to pass.
    const auto ticks = [&light] { for (int i = 0; i < 4; ++i) light.timerCallback(); };
    const auto playing = StripLight::forAudioTrack (lightFlags ({ &Flags::playing }));
    const auto armed = StripLight::forAudioTrack (lightFlags ({ &Flags::recordArmed, &Flags::muted }));

    EXPECT_GT (repaintsOver ([&] { light.apply (playing); }), 0) << "off to steady green";
    EXPECT_EQ (repaintsOver ([&] { light.apply (playing); }), 0) << "the same light again";
    EXPECT_EQ (repaintsOver (ticks), 0) << "a steady light does not blink";
    light.apply (StripLight::forAudioTrack ({}));
    EXPECT_EQ (repaintsOver (ticks), 0) << "nor does one that is off";

    EXPECT_GT (repaintsOver ([&] { light.apply (armed); }), 0);
    // On is still green from playing, since the idle choice left it alone, and off is now red, so
    // each of the four ticks swaps the colour.
    EXPECT_EQ (repaintsOver (ticks), 4) << "a blinking light changes on every tick";
}
