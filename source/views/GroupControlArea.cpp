/*
 * Keeps the controls for choosing a group and working its bus, and binds the bus controls to the
 * chosen group's parameters. The combo box holds the selection: the arrow buttons change its id,
 * and its change callback updates the name label and has updateBusAttachments bind gain, pan, mute
 * and solo anew. The add and remove buttons queue a rebuild of the editor's tracks. Button clicks
 * do nothing until `editor` is set, and binding does nothing until `parameters` is set.
 */
#include "views/GroupControlArea.h"

#include "engine/MidiLearnController.h"
#include "views/ControlBandEditor.h"
#include "views/PanelImages.h"

GroupControlArea::GroupControlArea()
{
    groupTitleLabel.setText ("Group", juce::dontSendNotification);
    addAndMakeVisible (groupTitleLabel);

    groupSelector.setTooltip ("Select a group, then add or remove tracks. \n"
                              "All tracks in the same group will act simultaneously for certain commands");
    groupSelector.setVisible (false);
    groupSelector.addListener (this);
    // addChildComponent leaves the visibility alone, so the selector stays hidden while it still
    // holds the selected id.
    addChildComponent (groupSelector);

    previousGroupButton.setTooltip ("Previous group");
    previousGroupButton.addListener (this);
    addAndMakeVisible (previousGroupButton);
    groupNameLabel.setText ("1", juce::dontSendNotification);
    groupNameLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (groupNameLabel);
    nextGroupButton.setTooltip ("Next group");
    nextGroupButton.addListener (this);
    addAndMakeVisible (nextGroupButton);

    addToGroupButton.setTooltip ("Add the active track to the selected group");
    addToGroupButton.addListener (this);
    PanelImages::setIcon (addToGroupButton, PanelImages::group);
    addAndMakeVisible (addToGroupButton);
    removeFromGroupButton.setTooltip ("Remove the active track from the selected group");
    removeFromGroupButton.addListener (this);
    PanelImages::setIcon (removeFromGroupButton, PanelImages::ungroup);
    addAndMakeVisible (removeFromGroupButton);

    // The strip gives each caption 28 pixels or less.
    for (auto* caption : { &gainLabel, &panLabel })
        caption->setFont (juce::Font (12.0f));

    gainLabel.setText ("Gain", juce::dontSendNotification);
    addAndMakeVisible (gainLabel);
    setUpBusSlider (gainSlider, "Group gain (dB)");
    panLabel.setText ("Pan", juce::dontSendNotification);
    addAndMakeVisible (panLabel);
    setUpBusSlider (panSlider, "Group pan (L/R)");

    muteButton.setTooltip ("Mute this group");
    muteButton.addListener (this);
    addAndMakeVisible (muteButton);
    soloButton.setTooltip ("Solo this group");
    soloButton.addListener (this);
    addAndMakeVisible (soloButton);
}

GroupControlArea::~GroupControlArea()
{
    // The attachments refer to the sliders and buttons, so they go first, while those controls
    // still exist.
    soloAttachment.reset();
    muteAttachment.reset();
    panAttachment.reset();
    gainAttachment.reset();

    for (auto* button : { &previousGroupButton, &nextGroupButton, &addToGroupButton, &removeFromGroupButton,
                          &muteButton, &soloButton })
        button->removeListener (this);

    groupSelector.removeListener (this);
}

void GroupControlArea::setUpBusSlider (juce::Slider& slider, const juce::String& tooltip)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // The holder has zero size: the value bubble goes into the window that shows the slider.
    slider.setPopupDisplayEnabled (true, false, nullptr, 2000);
    slider.setTooltip (tooltip);
    addAndMakeVisible (slider);
}

void GroupControlArea::paint (juce::Graphics&)
{
}

void GroupControlArea::resized()
{
    // The controls still held here get the holder's room, which is none.
    for (auto* child : getChildren())
        child->setBounds (getLocalBounds());
}

void GroupControlArea::buttonClicked (juce::Button* button)
{
    // In map mode a click must not step the group or rebuild the tracks as well, so it ends here.
    if (editor == nullptr || editor->getMidiLearnController().mapModeActive)
        return;

    const auto selected = groupSelector.getSelectedId();

    if (button == &previousGroupButton)
    {
        // Id 1 is the lowest group and 0 means nothing is selected, so 3 steps back to 2 while 1
        // and 0 stay.
        if (selected >= 2)
            groupSelector.setSelectedId (selected - 1, juce::sendNotificationAsync);
    }
    else if (button == &nextGroupButton)
    {
        // This takes the ids to run from 1 to the item count without gaps: with ten items 9 steps
        // to 10 and 10 stays.
        if (selected < groupSelector.getNumItems())
            groupSelector.setSelectedId (selected + 1, juce::sendNotificationAsync);
    }
    else if (button == &addToGroupButton || button == &removeFromGroupButton)
    {
        refreshTracksLater();
    }

    // setSelectedId changes the selection at once and only its notification comes later, so the
    // text read here is already the new one. The attachments follow in comboBoxChanged.
    groupNameLabel.setText (groupSelector.getText(), juce::dontSendNotification);
}

void GroupControlArea::refreshTracksLater()
{
    // After the parameter change has been handled.
    juce::Component::SafePointer<GroupControlArea> area (this);
    // The safe pointer turns null if the area is deleted before the queued call runs, which then
    // does nothing.
    juce::MessageManager::callAsync ([area]
    {
        if (area != nullptr && area->editor != nullptr)
            area->editor->makeTracks();
    });
}

void GroupControlArea::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &groupSelector)
        return;

    groupNameLabel.setText (groupSelector.getText(), juce::dontSendNotification);
    updateBusAttachments();
}

void GroupControlArea::updateBusAttachments()
{
    const auto selected = groupSelector.getSelectedId();

    // An id outside 1 to 10 leaves the present attachments as they are.
    if (parameters == nullptr || selected <= 0 || selected > 10)
        return;

    // The four attachments are made and reset together, so a live gain attachment stands for all
    // of them.
    if (selected - 1 == attachedGroupIndex && gainAttachment != nullptr)
        return;

    attachedGroupIndex = selected - 1;
    // 64 is the code just before "A", so id 1 gives "A" and id 10 gives "J", as in "groupGainJ".
    const auto letter = juce::String::charToString (static_cast<juce::juce_wchar> (selected + 64));

    // All old attachments go before a new one is made. A new attachment moves its control to the
    // new group's value, and an old one still listening would write that value into the previous
    // group's parameter.
    gainAttachment.reset();
    panAttachment.reset();
    muteAttachment.reset();
    soloAttachment.reset();

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    gainAttachment = std::make_unique<SliderAttachment> (*parameters, "groupGain" + letter, gainSlider);
    panAttachment = std::make_unique<SliderAttachment> (*parameters, "groupPan" + letter, panSlider);
    muteAttachment = std::make_unique<ButtonAttachment> (*parameters, "groupMute" + letter, muteButton);
    soloAttachment = std::make_unique<ButtonAttachment> (*parameters, "groupSolo" + letter, soloButton);
}
