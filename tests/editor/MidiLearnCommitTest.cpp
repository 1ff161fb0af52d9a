/*
 * Follows MIDI learn from the choice of a control to a stored mapping, and checks what the window
 * shows meanwhile. Choosing a control sets the processor waiting, the next message through
 * processBlock is captured, and the editor's timer callback stores the result and ends the wait.
 * The tests make these three steps by direct calls on one thread, so their order is fixed and the
 * processor's plain fields can be read between them.
 */
#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"
#include "look/CustomButton.h"

#include <gtest/gtest.h>

#include <memory>

// The window's side of MIDI learn: a control chosen in map mode, a message captured by the
// audio thread, and the timer's commit into the mapping table; the map-mode banner and the
// slider overlays.
namespace MidiLearnCommitTest
{
    // These codes are looked up in the controller's button and slider tables and end up in the
    // stored mapping. Zero is a real action here, so it can't serve as a mark for none.
    constexpr std::uint16_t recordAction = 0, globalMixAction = 31;

    class MidiLearnCommit : public ::testing::Test
    {
    protected:
        // A fatal assertion can't be used in a constructor, so a failed cast just leaves the
        // editor null, which the first test checks. The block size of 64 given here is the one
        // sendToEngine uses.
        MidiLearnCommit()
        {
            processor.setPlayConfigDetails (2, 2, 8000.0, 64);
            processor.prepareToPlay (8000.0, 64);
            editor.reset (dynamic_cast<KavrelAudioProcessorEditor*> (processor.createEditor()));
        }

        MidiLearnController& learn() { return editor->midiLearnController; }

        // Gives the first button listed under the code, or null when there is none; sliders have a
        // table of their own, searched in the same way below.
        juce::Button* buttonFor (std::uint16_t action)
        {
            for (const auto& [button, code] : learn().buttonActions)
                if (code == action)
                    return button;

            return nullptr;
        }

        juce::Slider* sliderFor (std::uint16_t action)
        {
            for (const auto& [slider, code] : learn().sliderActions)
                if (code == action)
                    return slider;

            return nullptr;
        }

        // A click on a learnable button in map mode goes through the buttons' global hook.
        void clickInMapMode (juce::Button* button)
        {
            // The hook is static, shared by all the buttons rather than held by one, and is called
            // directly below, so it has to be set by then.
            ASSERT_TRUE (CustomButton::isMidiLearnHookSet());
            CustomButton::midiLearnClickHandler (dynamic_cast<CustomButton*> (button));
        }

        // A press on a slider's overlay reaches the window's mouse handler.
        void pressOverlayOf (juce::Slider& slider)
        {
            juce::Component* overlay = nullptr;

            // An overlay is a child of the slider it covers, so its parent tells which one it
            // belongs to. Overlays are gone once map mode is switched off, so this needs map mode
            // on.
            for (auto* candidate : editor->sliderLearnOverlays.overlays)
                if (candidate->getParentComponent() == &slider)
                    overlay = candidate;

            ASSERT_NE (overlay, nullptr);
            const auto now = juce::Time::getCurrentTime();
            // The overlay is given as both the event's component and its originator, so the
            // editor's handler can tell from the event which overlay was pressed.
            const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                                          0.0f, 0.0f, overlay, overlay, now, {}, now, 1, false);
            editor->mouseDown (press);
        }

        // One block with the message, as the device or the host hands it in.
        void sendToEngine (const juce::MidiMessage& message)
        {
            juce::AudioBuffer<float> buffer (2, 64);
            juce::MidiBuffer midi;
            buffer.clear();
            // Sample position 5 lies within the 64-sample block, so the message is handled in this
            // very call and the timer step can follow at once.
            midi.addEvent (message, 5);
            processor.processBlock (buffer, midi);
        }

        // One full round of learning. Map mode must be on beforehand and stays on afterwards, so
        // rounds can follow each other without another toggle.
        void learnWithButton (std::uint16_t action, const juce::MidiMessage& message)
        {
            clickInMapMode (buttonFor (action));
            sendToEngine (message);
            editor->timerCallback();
        }

        // Flags must be zero as well, so a mapping that kept the flags of the entry it replaced
        // does not pass.
        static bool holds (const MidiMapping& mapping, int channel, int type, int number, int action)
        {
            return mapping.channel == channel && mapping.type == type && mapping.number == number && mapping.action == action
                   && mapping.flags == 0;
        }

        juce::Image bannerOf()
        {
            // The area is not clipped to the component, so each strip has the editor's width and
            // 13 rows, and two of them can be compared pixel by pixel.
            return editor->createComponentSnapshot ({ 0, 0, editor->getWidth(), 13 }, false);
        }

        // Declared before the editor, so the editor is destroyed first, while its processor still
        // exists.
        KavrelAudioProcessor processor;
        std::unique_ptr<KavrelAudioProcessorEditor> editor;
    };
}

using namespace MidiLearnCommitTest;

TEST_F (MidiLearnCommit, AControllerForAButtonAndANoteForASliderAreCommittedByTheTimer)
{
    ASSERT_NE (editor, nullptr);
    learn().toggle();
    ASSERT_TRUE (learn().mapModeActive);
    auto* record = buttonFor (recordAction);
    ASSERT_NE (record, nullptr);

    clickInMapMode (record);
    EXPECT_EQ (CustomButton::midiLearnHighlightedButton, dynamic_cast<CustomButton*> (record));
    EXPECT_EQ (processor.waitingForMidi.load(), 1);

    // Nothing is committed until a message is captured.
    editor->timerCallback();
    EXPECT_EQ (processor.numMidiMappings, 0);

    sendToEngine (juce::MidiMessage::controllerEvent (3, 64, 127));
    EXPECT_NE (processor.pendingMessageCount.load(), 0);
    editor->timerCallback();

    ASSERT_EQ (processor.numMidiMappings, 1);
    EXPECT_TRUE (holds (processor.midiMappings[0], 3, MidiMappingPlayer::controllerType, 64, recordAction));
    EXPECT_EQ (processor.waitingForMidi.load(), 0);
    EXPECT_EQ (processor.pendingMessageCount.load(), 0);
    EXPECT_EQ (CustomButton::midiLearnHighlightedButton, nullptr);
    EXPECT_TRUE (learn().mapModeActive);
    // The captured message was learned, not played.
    EXPECT_EQ (processor.parameters.getRawParameterValue ("record")->load(), 0.0f);

    auto* volume = sliderFor (globalMixAction);
    ASSERT_NE (volume, nullptr);
    pressOverlayOf (*volume);
    EXPECT_EQ (learn().selectedSlider, volume);
    // The action is filled in at the moment of choice; channel, type and number come from the
    // message captured later.
    EXPECT_EQ (processor.pendingMapping.action, globalMixAction);

    sendToEngine (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 90));
    editor->timerCallback();
    ASSERT_EQ (processor.numMidiMappings, 2);
    EXPECT_TRUE (holds (processor.midiMappings[1], 10, MidiMappingPlayer::noteType, 36, globalMixAction));
    EXPECT_EQ (learn().selectedSlider, nullptr);

    // Out of map mode the learned controller plays Record.
    learn().toggle();
    // Value 0 and then 127 act as a release and a press. Record starts at 0, so if both messages
    // flipped it, it would be back at 0 instead of 1.
    sendToEngine (juce::MidiMessage::controllerEvent (3, 64, 0));
    sendToEngine (juce::MidiMessage::controllerEvent (3, 64, 127));
    EXPECT_EQ (processor.parameters.getRawParameterValue ("record")->load(), 1.0f);
}

TEST_F (MidiLearnCommit, ACommitReplacesAKeyInPlaceAppendsANewOneAndDropsOneBeyondTheFullTable)
{
    // Channel, type and number form the key. Controller 7 is learned again below, so entry 0 goes
    // from action 33 with flags 5 to action 0 with flags 0 and the count stays 2. Note 7 on the
    // same channel differs in type, so it is appended as entry 2.
    processor.insertMidiMapping ({ 1, MidiMappingPlayer::controllerType, 7, 33, 5 });
    processor.insertMidiMapping ({ 1, MidiMappingPlayer::controllerType, 8, 34, 0 });
    learn().toggle();

    learnWithButton (recordAction, juce::MidiMessage::controllerEvent (1, 7, 100));
    ASSERT_EQ (processor.numMidiMappings, 2);
    EXPECT_TRUE (holds (processor.midiMappings[0], 1, MidiMappingPlayer::controllerType, 7, recordAction));
    EXPECT_TRUE (holds (processor.midiMappings[1], 1, MidiMappingPlayer::controllerType, 8, 34));

    learnWithButton (recordAction, juce::MidiMessage::noteOn (1, 7, (juce::uint8) 100));
    ASSERT_EQ (processor.numMidiMappings, 3);
    EXPECT_TRUE (holds (processor.midiMappings[2], 1, MidiMappingPlayer::noteType, 7, recordAction));

    // The loop ends on the table's count, so each insert has to add an entry; a new number every
    // time keeps the keys distinct, and channel 2 keeps them apart from the three entries above.
    for (int number = 0; processor.numMidiMappings < maxMidiMappings; ++number)
        processor.insertMidiMapping ({ 2, MidiMappingPlayer::controllerType, (std::uint8_t) number, 34, 0 });

    // No entry uses channel 16, so this key has nothing to replace and would need a free place.
    learnWithButton (recordAction, juce::MidiMessage::controllerEvent (16, 99, 100));
    EXPECT_EQ (processor.numMidiMappings, maxMidiMappings);

    for (int i = 0; i < processor.numMidiMappings; ++i)
        EXPECT_FALSE (holds (processor.midiMappings[i], 16, MidiMappingPlayer::controllerType, 99, recordAction)) << i;

    // The entry is done with all the same.
    EXPECT_EQ (processor.waitingForMidi.load(), 0);
    EXPECT_EQ (processor.pendingMessageCount.load(), 0);
}

TEST_F (MidiLearnCommit, MapModeShowsItsBannerAndOverlaysOverTheSliders)
{
    // Taken before map mode is switched on, as the reference for the check that leaving it
    // restores the strip.
    const auto normal = bannerOf();
    learn().toggle();
    const auto idle = bannerOf();
    clickInMapMode (buttonFor (recordAction));
    const auto chosen = bannerOf();

    const auto differs = [] (const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return true;

        return false;
    };

    // A banner strip over the top of the window, whose text changes once a control is chosen.
    EXPECT_TRUE (differs (normal, idle));
    EXPECT_TRUE (differs (idle, chosen));

    // The four level sliders, the header's among them, lie under clickable overlays, half transparent.
    ASSERT_EQ (learn().sliderActions.size(), 4u);
    EXPECT_EQ (editor->sliderLearnOverlays.overlays.size(), 4);

    for (const auto& [slider, action] : learn().sliderActions)
        EXPECT_NEAR (slider->getAlpha(), 0.5f, 0.01f) << action;

    // A control is still chosen and no message has come, so this also covers leaving map mode
    // halfway: the overlays go and the strip matches the first picture exactly.
    learn().toggle();
    EXPECT_EQ (editor->sliderLearnOverlays.overlays.size(), 0);
    EXPECT_FALSE (differs (normal, bannerOf()));
}
