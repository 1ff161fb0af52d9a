/*
 * Builds the bar's parts once in the constructor, then places them in resized by cutting slices
 * off a shrinking rectangle: left-hand parts first, then right-hand ones, with the lent buttons in
 * what remains. Commands take a separate path: the manager learns them from this target, which
 * answers out of CommandTable, and createMenu hands that manager to MainMenu to fill a menu.
 * globalControls stays null until showGlobalControls runs, and painting and layout skip the
 * buttons until then.
 */
#include "editor/HeaderArea.h"

#include "BinaryData.h"
#include "editor/CommandTable.h"
#include "look/KavrelLookAndFeel.h"
#include "views/GlobalControlArea.h"

#include <array>

HeaderArea::HeaderArea()
{
    // Comes before the menus, because createMenu dereferences the manager.
    registerCommands();

    mainMenu = std::make_unique<MainMenu> (this);
    menuBar = std::make_unique<juce::MenuBarComponent> (mainMenu.get());
    addAndMakeVisible (*menuBar);

    setUpLogo();
    setUpProjectName();
    setUpReadouts();
    setUpVolume();

    volumeLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (volumeLabel);
    addAndMakeVisible (outputMeter);
}

HeaderArea::~HeaderArea()
{
    // The manager goes first, then the menu bar, then the model it shows.
    commandManager.reset();
    // The bar holds a plain pointer to the model and unregisters from it while being destroyed, so
    // the model must still exist here.
    menuBar.reset();
    mainMenu.reset();
}

void HeaderArea::registerCommands()
{
    commandManager = std::make_unique<juce::ApplicationCommandManager>();
    // Calls back getAllCommands and getCommandInfo at once, while the constructor is still
    // running.
    commandManager->registerAllCommandsForTarget (this);
    // With a fixed first target, commands reach the header whichever component has the keyboard
    // focus.
    commandManager->setFirstCommandTarget (this);
}

void HeaderArea::setUpLogo()
{
    logo.setImage (juce::ImageFileFormat::loadFrom (BinaryData::logo_png, BinaryData::logo_pngSize),
                   juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    logo.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (logo);
}

void HeaderArea::setUpProjectName()
{
    projectNameLabel.setText ("Untitled", juce::dontSendNotification);
    projectNameLabel.setFont (juce::Font (9.0f, juce::Font::plain));
    // Called by hand for the first colour, since JUCE calls it only when the look changes.
    lookAndFeelChanged();
    projectNameLabel.setJustificationType (juce::Justification::centred);
    projectNameLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (projectNameLabel);
}

void HeaderArea::setUpReadouts()
{
    const std::array<std::pair<juce::Label*, const char*>, 6> readouts { {
        { &tempoCaption, "TEMPO" },
        { &tempoLabel, "120.0" },
        { &meterCaption, "METER" },
        { &meterLabel, "4/4" },
        { &positionCaption, "POSITION" },
        { &positionLabel, "1.1.1" },
    } };

    for (auto [label, text] : readouts)
    {
        label->setText (text, juce::dontSendNotification);
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*label);
    }
}

void HeaderArea::setUpVolume()
{
    volumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    volumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // An interval of 0 makes the slider continuous.
    volumeSlider.setRange (-60.0, 12.0, 0.0);
    volumeSlider.setValue (0.0, juce::dontSendNotification);
    volumeSlider.setTextValueSuffix (" db");
    volumeSlider.decimals = 2;
    // With no text box, the value shows in a popup while dragging, not on hover; the popup is a
    // child of this header.
    volumeSlider.setPopupDisplayEnabled (true, false, this);
    volumeSlider.setTooltip ("Adjust the level of the general output signal");
    // The "globalMix" attachment replaces the reset value with the parameter's default.
    volumeSlider.setDoubleClickReturnValue (true, 0.0);
    addAndMakeVisible (volumeSlider);
}

void HeaderArea::paint (juce::Graphics& g)
{
    // The caption is a guarded label: it draws only in a pass its owner armed, and it belongs
    // on screen in every pass.
    volumeLabel.needsPaint = true;

    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    if (getWidth() > 0)
    {
        g.setColour (findColour (juce::TextButton::buttonOnColourId).withAlpha ((juce::uint8) 0x14));
        g.fillRect (0, getHeight() - 1, getWidth(), 1);
    }

    if (globalControls != nullptr)
        paintGlobalButtonsFrame (g);
}

void HeaderArea::paintGlobalButtonsFrame (juce::Graphics& g)
{
    const auto inHeader = [this] (juce::Component& button) { return getLocalArea (&button, button.getLocalBounds()); };
    // The layout puts Pause at the left end and Clear at the right, so their union spans all five
    // buttons.
    const auto buttons = inHeader (globalControls->pauseAllButton).getUnion (inHeader (globalControls->clearAllButton));

    // Buttons squeezed to nothing in a narrow window get no frame.
    if (buttons.isEmpty())
        return;

    const auto frame = buttons.expanded (4, 2).toFloat();
    g.setColour (findColour (juce::TextButton::buttonColourId).withAlpha ((juce::uint8) 0x4C));
    g.fillRoundedRectangle (frame, 8.0f);
    g.setColour (findColour (juce::TextButton::buttonOnColourId).withAlpha ((juce::uint8) 0x1A));
    g.drawRoundedRectangle (frame, 8.0f, 0.5f);
}

// Faint white would vanish on the light theme's background.
void HeaderArea::lookAndFeelChanged()
{
    projectNameLabel.setColour (juce::Label::textColourId, KavrelLookAndFeel::faintText (getLookAndFeel(), 0x73));
}

void HeaderArea::showGlobalControls (GlobalControlArea& global)
{
    // Only the address is kept and the panel still owns the buttons, so it must outlive their use
    // here. Adding them moves them out of their former parent.
    globalControls = &global;

    for (auto* button : { &global.pauseAllButton, &global.startAllButton, &global.stopAllButton,
                          &global.muteAllButton, &global.clearAllButton })
        addAndMakeVisible (*button);

    // Adding children does not place them, so the layout is run again.
    resized();
}

void HeaderArea::resized()
{
    auto area = getLocalBounds();
    menuBar->setBounds (area.removeFromTop (menuBarHeight));
    // Taken after the menu bar's 22 px are cut off: a header 69 px high leaves 47, so a caption
    // gets 23 and its readout the remaining 24.
    const auto rowHeight = area.getHeight();

    logo.setBounds (area.removeFromLeft (200).reduced (0, 1));

    // The name always takes the bottom 16 px, whatever height the row has.
    const auto nameSlot = area.removeFromLeft (80);
    projectNameLabel.setBounds (nameSlot.getX() + 2, getHeight() - 16, juce::jmax (nameSlot.getWidth() - 4, 0), 16);
    area.removeFromLeft (6);

    const std::array<std::pair<juce::Label*, juce::Label*>, 3> columns { {
        { &tempoCaption, &tempoLabel },
        { &meterCaption, &meterLabel },
        { &positionCaption, &positionLabel },
    } };

    for (auto [caption, readout] : columns)
    {
        auto column = area.removeFromLeft (64).reduced (2, 0);
        area.removeFromLeft (4);
        caption->setBounds (column.removeFromTop (rowHeight / 2));
        readout->setBounds (column);
    }

    // From here slices come off the right edge, so the order of these lines is the order on screen
    // from right to left.
    outputMeter.setBounds (area.removeFromRight (20).reduced (0, 2));
    area.removeFromRight (4);
    volumeSlider.setBounds (area.removeFromRight (100).reduced (0, 6));
    area.removeFromRight (2);
    const auto labelSlot = area.removeFromRight (28);
    // Takes its height from the slider, so it must follow the slider's own placement.
    volumeLabel.setBounds (labelSlot.getX(), volumeSlider.getY(), labelSlot.getWidth(), volumeSlider.getHeight());

    if (globalControls != nullptr)
        layOutGlobalButtons (area);
}

void HeaderArea::layOutGlobalButtons (juce::Rectangle<int> area)
{
    area.removeFromRight (8);
    // Five cells use at most five ninths of the width. An area of 200 px leaves 192 after the gap
    // and gives cells of 21; from 332 px on they stay at 36.
    const auto cell = juce::jmin (36, area.getWidth() / 9);

    // Cut from the right, so they read Pause, Start, Stop, Mute, Clear from left to right.
    for (auto* button : { &globalControls->clearAllButton, &globalControls->muteAllButton, &globalControls->stopAllButton,
                          &globalControls->startAllButton, &globalControls->pauseAllButton })
        button->setBounds (area.removeFromRight (cell).reduced (1, 2));
}

void HeaderArea::createMenu (juce::PopupMenu& menu, const juce::String& menuName)
{
    MainMenu::addCommandItems (menu, menuName, *commandManager);
}

juce::ApplicationCommandTarget* HeaderArea::getNextCommandTarget()
{
    // Ends the chain of targets here, as the header passes commands to no other component.
    return nullptr;
}

void HeaderArea::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    CommandTable::appendAllIds (commands);
}

void HeaderArea::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    // Already runs during construction, so it must not rely on members built later, such as the
    // menus.
    CommandTable::fillInfo (commandID, result);
}
