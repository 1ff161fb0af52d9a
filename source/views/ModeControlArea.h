#pragma once

#include "look/Label.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Record mode, snap mode, fixed length and post-recording quantisation of the active track.
// The editor binds the boxes to "mode", "snap", "fixed" and "quantMode"; a right-click on
// the quantisation box offers the strength.
class ModeControlArea : public juce::Component, public juce::ComboBox::Listener
{
public:
    // The smallest caption font; the window's smallest size leaves room for it.
    static constexpr float minimumCaptionHeight = 11.0f;

    ModeControlArea();
    ~ModeControlArea() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void comboBoxChanged (juce::ComboBox* box) override;

    // The strength menu: a "Quantize Strength" header and 25 %, 50 %, 75 %, 100 %.
    static juce::PopupMenu buildStrengthMenu();
    void handleStrengthChoice (int result);

    juce::ComboBox recordModeBox;
    juce::ComboBox snapModeBox;
    juce::ComboBox fixedLengthBox;
    juce::ComboBox quantizationBox;
    std::function<void (float)> onQuantizeStrengthChanged;
    vuno::Label recordModeLabel;
    vuno::Label snapModeLabel;
    vuno::Label quantizationLabel;

private:
    std::shared_ptr<ModeControlArea*> self;

    JUCE_DECLARE_NON_COPYABLE (ModeControlArea)
};
