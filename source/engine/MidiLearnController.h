#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class KavrelAudioProcessor;

// MIDI map mode of the editor: the parameter attachments of the panels' learnable controls,
// switching map mode on and off, the click hook that picks a button for learning, and the
// mappings menu. It knows the controls only as framework buttons and sliders; the window hands
// them over together with the means to route button clicks to the hook and to cover the sliders.
class MidiLearnController
{
public:
    static constexpr int numActions = 49;

    class Delegate
    {
    public:
        virtual ~Delegate() = default;
        virtual void onMidiLearnRepaintNeeded() = 0;
        virtual juce::MouseListener* getMouseListenerForOverlays() = 0;
    };

    // The window's learnable controls, with their parameters and action codes.
    struct Controls
    {
        std::vector<std::pair<juce::Button*, juce::String>> buttonParameters;
        std::vector<std::pair<juce::Slider*, juce::String>> sliderParameters;
        std::vector<std::pair<juce::Button*, std::uint16_t>> buttonActions;
        std::vector<std::pair<juce::Slider*, std::uint16_t>> sliderActions;
        juce::Button* midiLearnButton = nullptr;
    };

    // What the window lends: the one global click hook of its buttons, the button picked
    // last, the showing of a menu at the mouse (the callback gets the item id, 0 dismissed),
    // and the covers over the learnable sliders that take their clicks in map mode (the given
    // listener hears the clicks).
    struct WindowHooks
    {
        std::function<void (std::function<bool (juce::Button*)>)> installHook;
        std::function<void()> clearHook;
        std::function<void (juce::Button*)> setHighlightedButton;
        std::function<void (const juce::PopupMenu&, std::function<void (int)>)> showMenu;
        std::function<void (const std::vector<juce::Slider*>&, juce::MouseListener*)> coverSliders;
        std::function<void()> uncoverSliders;
    };

    MidiLearnController (KavrelAudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters,
                         Delegate& delegate);
    ~MidiLearnController();

    void setControls (Controls controls, WindowHooks hooks);

    // A plain click on the MIDI Learn button: enters or leaves map mode.
    void toggle();
    // The mappings menu, shown at the mouse; its answer goes to handleMenuResult.
    void showMenu();
    juce::PopupMenu buildMenu() const;
    void handleMenuResult (int result);

    // The hook: takes a click on a learnable button while map mode is on.
    bool handleLearnClick (juce::Button* button);

    // The window's timer, at the start of every tick: once the audio thread has captured a
    // message for the chosen control, the mapping enters the table (a key already there is
    // replaced in place, a 129th is dropped) and nothing is chosen any more; map mode stays on.
    void commitCapturedMapping();

    void buildButtonMap();
    void enterSliderLearnMode();
    void reattachAttachments();
    void detachAttachments();

    static juce::String getDisplayName (int actionCode);

    bool mapModeActive = false;
    std::map<juce::Button*, std::uint16_t> buttonActions;
    std::map<juce::Slider*, std::uint16_t> sliderActions;
    juce::Slider* selectedSlider = nullptr;

private:
    void installClickHook();
    void setLearnButtonState (bool on);
    void startLearning (std::uint16_t action);
    void uncoverSliders();
    juce::String mappingSuffixFor (int actionCode) const;

    KavrelAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    Delegate& delegate;
    Controls controls;
    WindowHooks hooks;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    // Lets a menu answer that arrives after the controller has gone find nothing.
    std::shared_ptr<MidiLearnController*> self;

    JUCE_DECLARE_NON_COPYABLE (MidiLearnController)
};
