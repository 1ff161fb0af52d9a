#pragma once

#include "editor/MainMenu.h"
#include "editor/MenuManager.h"
#include "editor/UserGuide.h"
#include "views/KavrelLevelMeter.h"
#include "look/KavrelSlider.h"
#include "look/Label.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class GlobalControlArea;
class KavrelAudioProcessorEditor;

// The strip along the top of the window: the menu bar, the logo, the project name, the tempo,
// metre and position readouts, the five global transport buttons lent by the global panel, the
// master volume and the output meter. It is also the window's only command target and fills
// the menus when they open. The editor writes the readouts; the header never changes them.
class HeaderArea : public juce::Component,
                   public MenuManager,
                   public juce::ApplicationCommandTarget
{
public:
    HeaderArea();
    ~HeaderArea() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;
    // Shows the global panel's Pause, Start, Stop, Mute and Clear buttons, framed, in this bar.
    void showGlobalControls (GlobalControlArea& global);

    void createMenu (juce::PopupMenu& menu, const juce::String& menuName) override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    juce::ImageComponent logo;
    juce::Label projectNameLabel;
    juce::Label tempoCaption;
    juce::Label tempoLabel;
    juce::Label meterCaption;
    juce::Label meterLabel;
    juce::Label positionCaption;
    juce::Label positionLabel;
    KavrelSlider volumeSlider { "Global Volume" };
    vuno::Label volumeLabel { "Global Volume", "Vol" };
    KavrelLevelMeter outputMeter;
    KavrelAudioProcessorEditor* editor = nullptr;
    GlobalControlArea* globalControls = nullptr;
    std::unique_ptr<MainMenu> mainMenu;
    std::unique_ptr<juce::MenuBarComponent> menuBar;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    // Where the User Guide command writes the guide and how it opens it.
    UserGuide userGuide;

private:
    static constexpr int menuBarHeight = 22;

    void registerCommands();
    void setUpLogo();
    void setUpProjectName();
    void setUpReadouts();
    void setUpVolume();
    void layOutGlobalButtons (juce::Rectangle<int> area);
    void paintGlobalButtonsFrame (juce::Graphics& g);

    JUCE_DECLARE_NON_COPYABLE (HeaderArea)
};
