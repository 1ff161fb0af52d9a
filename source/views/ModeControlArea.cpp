/*
 * Builds the recording option boxes with their captions and lays them out in a two-row grid. A
 * change of record mode reaches comboBoxChanged, which decides whether the fixed length can be
 * chosen. A right-click on the quantization box goes through mouseDown to a popup menu, whose
 * result returns to handleStrengthChoice and on to the owner's callback. The menu's callback holds
 * only a weak reference to self, so a result that arrives after destruction is dropped.
 */
#include "views/ModeControlArea.h"

#include "views/DialogLauncher.h"

namespace
{
    // Item ids count from 1 in list order, so "Fixed", the second record mode, has id 2.
    // Reordering that list means changing this too.
    constexpr int modeAreaFixedItemId = 2;
    constexpr int modeAreaOutlineAlpha = 15;
}

ModeControlArea::ModeControlArea()
    : recordModeLabel ({}, "Record Mode"),
      snapModeLabel ({}, "Snap Mode"),
      quantizationLabel ({}, "Quantization"),
      self (std::make_shared<ModeControlArea*> (this))
{
    recordModeBox.addItemList ({ "Overdub", "Fixed", "Repeat", "Append", "Overwrite", "Punch" }, 1);
    recordModeBox.setTooltip ("Overdub: Record multiple layers within same loop\n"
                              "Fixed: Record multiple layers in fixed length loop\n"
                              "Repeat: Record additional layer while extending loop size repeating previous layers\n"
                              "Append: Record new layer while extending without repeating previous layers\n"
                              "Overwrite: overwrite content of current layer with new material, and extend original loop until recording ends\n"
                              "Punch: Record while replacing previous material on current layer\n");
    // The asynchronous notification is delivered after the constructor returns, so the listener
    // added further down still hears it.
    recordModeBox.setSelectedId (1, juce::sendNotificationAsync);
    addAndMakeVisible (recordModeBox);
    addAndMakeVisible (recordModeLabel);

    snapModeBox.addItemList ({ "No Sync", "Bar", "Beat", "Loop", "Host Loop" }, 1);
    snapModeBox.setTooltip ("No Sync: Snap disabled, functionality goes into effect instantly\n"
                            "Bar: Snaps to bar\n"
                            "Beat: Snaps to the beat (bottom of time signature)\n"
                            "Loop: Snaps to the duration of the loop\n"
                            "Host: Snaps to the host if looping");
    snapModeBox.setSelectedId (2, juce::sendNotificationAsync);
    addAndMakeVisible (snapModeBox);
    addAndMakeVisible (snapModeLabel);

    // The item id is the number of beats itself; id 0 stays unused because ComboBox takes it to
    // mean no selection.
    for (int beats = 1; beats <= 32; ++beats)
        fixedLengthBox.addItem (juce::String (beats), beats);

    fixedLengthBox.setTooltip ("Length of the fixed size loop in number of beats");
    // Matches the initial "Overdub"; comboBoxChanged enables it when "Fixed" is picked.
    fixedLengthBox.setEnabled (false);

    recordModeBox.addListener (this);
    snapModeBox.addListener (this);
    addAndMakeVisible (fixedLengthBox);

    quantizationBox.addItemList ({ "Off", "Adjust Beat", "1/4 Notes", "1/16 Notes", "1/32 Notes" }, 1);
    quantizationBox.setTooltip ("Post-recording quantization: Adjust Beat detects tempo from transients. "
                                "Note options quantize audio to the grid.\nRight-click for quantize strength.");
    quantizationBox.setSelectedId (1, juce::sendNotificationAsync);
    // The box receives its own clicks, so listening to it is what brings them to mouseDown here.
    quantizationBox.addMouseListener (this, false);
    addAndMakeVisible (quantizationBox);
    addAndMakeVisible (quantizationLabel);
}

// A late menu result meets two guards: the cell reads null from here on, and once self is
// destroyed the weak pointer no longer locks.
ModeControlArea::~ModeControlArea()
{
    *self = nullptr;
    quantizationBox.removeMouseListener (this);
}

// Snap mode changes arrive here as well and have no effect.
void ModeControlArea::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &recordModeBox)
        fixedLengthBox.setEnabled (recordModeBox.getSelectedId() == modeAreaFixedItemId);
}

juce::PopupMenu ModeControlArea::buildStrengthMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Quantize Strength");

    // The percentage doubles as the item id, so the menu's result needs no lookup.
    for (const int strength : { 25, 50, 75, 100 })
        menu.addItem (strength, juce::String (strength) + "%");

    return menu;
}

// Choosing 75% passes on 75.0f, a percentage and not a fraction. A dismissed menu gives 0 and is
// ignored.
void ModeControlArea::handleStrengthChoice (int result)
{
    if (result > 0 && onQuantizeStrengthChanged)
        onQuantizeStrengthChanged (static_cast<float> (result));
}

void ModeControlArea::mouseDown (const juce::MouseEvent& event)
{
    // Clicks on this component's own background come here too, so the source has to be checked as
    // well as the button.
    if (event.eventComponent != &quantizationBox || ! event.mods.isPopupMenu())
        return;

    std::weak_ptr<ModeControlArea*> weakSelf = self;
    DialogLauncher::showMenu (buildStrengthMenu(), juce::PopupMenu::Options(), [weakSelf] (int result)
    {
        if (auto area = weakSelf.lock(); area != nullptr && *area != nullptr)
            (*area)->handleStrengthChoice (result);
    });
}

void ModeControlArea::paint (juce::Graphics& g)
{
    recordModeLabel.needsPaint = true;
    snapModeLabel.needsPaint = true;
    quantizationLabel.needsPaint = true;

    const auto outline = getLocalBounds().reduced (5).toFloat();
    // The cast selects the 0 to 255 overload of withAlpha, where 15 is about 6% opacity; the float
    // overload expects 0 to 1.
    g.setColour (findColour (juce::TextButton::buttonOnColourId).withAlpha (static_cast<juce::uint8> (modeAreaOutlineAlpha)));
    g.drawRoundedRectangle (outline, 7.0f, 0.5f);
}

void ModeControlArea::resized()
{
    juce::Grid grid;
    using GridTrack = juce::Grid::TrackInfo;
    using Fr = juce::Grid::Fr;

    // Shares of 3, 2, 3 and 3: a width of 398 leaves 330 after margins and gaps, so the columns
    // get 90, 60, 90 and 90.
    grid.templateColumns = { GridTrack (Fr (3)), GridTrack (Fr (2)), GridTrack (Fr (3)), GridTrack (Fr (3)) };
    grid.templateRows = { GridTrack (Fr (1)), GridTrack (Fr (3)) };
    grid.columnGap = juce::Grid::Px (12);
    grid.rowGap = juce::Grid::Px (12);
    grid.justifyItems = juce::Grid::JustifyItems::stretch;
    grid.alignItems = juce::Grid::AlignItems::stretch;
    grid.justifyContent = juce::Grid::JustifyContent::stretch;
    grid.alignContent = juce::Grid::AlignContent::stretch;
    grid.autoFlow = juce::Grid::AutoFlow::row;
    // Items fill the grid row by row. The empty one holds the caption cell above the fixed-length
    // box, which keeps the later captions over their own boxes.
    grid.items = { juce::GridItem (recordModeLabel), juce::GridItem(), juce::GridItem (snapModeLabel),
                   juce::GridItem (quantizationLabel), juce::GridItem (recordModeBox),
                   juce::GridItem (fixedLengthBox), juce::GridItem (snapModeBox), juce::GridItem (quantizationBox) };

    auto area = getLocalBounds();
    area = juce::Rectangle<int> (16, 12, juce::jmax (0, area.getWidth() - 32), juce::jmax (0, area.getHeight() - 24));
    // Has to run before the font is chosen, which reads the caption's new height: 13 is used as it
    // is, 8 is raised to 11 and 20 is cut to 15.
    grid.performLayout (area);

    // The caption row is a quarter of what the boxes leave: the captions' text fits it.
    const juce::Font captionFont (juce::jlimit (minimumCaptionHeight, 15.0f, (float) recordModeLabel.getHeight()));

    for (auto* caption : { &recordModeLabel, &snapModeLabel, &quantizationLabel })
        caption->setFont (captionFont);
}
