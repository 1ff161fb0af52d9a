#pragma once

#include "engine/MidiLearnController.h"
#include "views/InfoAndControlArea.h"
#include "views/SliderLearnOverlays.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class KavrelAudioProcessor;

// The steps with which the editor wires the control band: the controls MIDI learn binds and
// learns, the hooks of map mode and the group selector.
namespace ControlBandWiring
{
    // The header's volume slider is optional: it is not part of the band.
    MidiLearnController::Controls collectLearnableControls (InfoAndControlArea& band, juce::Slider* globalVolumeSlider);

    // Routes the panels' button clicks through CustomButton's static hook, and covers the
    // learnable sliders with the given overlays.
    MidiLearnController::WindowHooks windowHooks (SliderLearnOverlays& overlays);

    // Binds the selector to "selectGroup", binds the bus controls, lists the ten groups and
    // picks the first one asynchronously. The returned binding lives as long as the selector.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>
        connectGroupControls (GroupControlArea& groups, KavrelAudioProcessor& processor);
}
