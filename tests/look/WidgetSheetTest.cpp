// Renders every widget of the look and feel in both themes to PNG files, for a person to look at:
// scripts/screenshots.sh runs it with KAVREL_SCREENSHOT_DIR set; without it the test is skipped.

#include "BinaryData.h"
#include "helpers/ScreenshotFiles.h"
#include "look/CustomButton.h"
#include "look/ImageViewport.h"
#include "look/KavrelLookAndFeel.h"
#include "look/KavrelSlider.h"
#include "look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Decodes the embedded bytes anew on each call; JUCE picks the format from the data and returns a
// null image if it can't read it.
juce::Image sheetImage (const char* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

// A button that always paints as hovered or pressed, to show those faces side by side.
class FrozenStateButton : public CustomButton
{
public:
    FrozenStateButton (const juce::String& name, bool momentary, bool hovered, bool pressed)
        : CustomButton (name, momentary), showHovered (hovered), showPressed (pressed)
    {
    }

    // Drops the hover and press states JUCE passes in and hands on the frozen ones. The toggle
    // state isn't frozen: it still comes from setToggleState.
    void paintButton (juce::Graphics& g, bool, bool) override { CustomButton::paintButton (g, showHovered, showPressed); }

private:
    bool showHovered, showPressed;
};

// The panels' heading style, so the sheet reads like the window.
class SheetCaption : public juce::Component
{
public:
    explicit SheetCaption (juce::String captionText) : text (std::move (captionText)) {}

    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colour (0xFFD4AF37));
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        // Bottom alignment keeps the heading close to the widgets under it. Text too wide for the
        // bounds is cut off without an ellipsis.
        g.drawText (text, getLocalBounds(), juce::Justification::bottomLeft, false);
    }

private:
    juce::String text;
};

// Lays out one example of each widget state at fixed coordinates. Real widgets are children held
// in owned, while the emblem, menu and progress bars are drawn straight from paint through
// look-and-feel calls. When adding something, check its coordinates against its neighbours, as
// nothing here is laid out automatically.
class WidgetSheet : public juce::Component
{
public:
    explicit WidgetSheet (KavrelLookAndFeel& lookAndFeelToUse, KavrelMeters::LevelMeterSource& meterSource)
        : lookAndFeel (lookAndFeelToUse)
    {
        // Set before any child is added, so that children take it from their parent. The look and
        // feel is only referenced and must outlive the sheet.
        setLookAndFeel (&lookAndFeel);
        setSize (1320, 870);
        buildButtons();
        buildIconButtons();
        buildLearnRow();
        buildSliders();
        buildStandardWidgets();
        buildMeters (meterSource);
        buildViewport();
    }

    ~WidgetSheet() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
        // These three areas start at x = 960, to the right of the viewport that ends at 940,
        // because children are painted over whatever the sheet draws itself.
        paintEmblem (g, { 960, 540, 60, 56 });
        paintMenu (g, { 960, 630, 200, 120 });
        paintProgressBars (g, { 960, 770, 320, 80 });
    }

private:
    // Creates a child, places it, shows it and keeps ownership. The returned reference stays valid
    // as owned grows, since the vector moves only the pointers and not the components;
    // learnButtons relies on this too.
    template <typename ComponentType, typename... Args>
    ComponentType& add (juce::Rectangle<int> bounds, Args&&... args)
    {
        auto component = std::make_unique<ComponentType> (std::forward<Args> (args)...);
        auto& ref = *component;
        ref.setBounds (bounds);
        addAndMakeVisible (ref);
        owned.push_back (std::move (component));
        return ref;
    }

    void caption (juce::Rectangle<int> bounds, const juce::String& text) { add<SheetCaption> (bounds, text); }

    void buildButtons()
    {
        caption ({ 20, 4, 400, 24 }, "BUTTONS: idle, hovered, pressed; off and on; momentary; small corners");
        const char* labels[] = { "Solo", "Revrs", "Trigger", "Bounce" };
        int x = 20;

        // Two toggle states times three faces give six buttons, where state 1 is hovered and 2 is
        // pressed. With a step of 76 they take x from 20 up to 476, where the momentary ones carry
        // on.
        for (const auto on : { false, true })
            for (const auto state : { 0, 1, 2 })
            {
                auto& b = add<FrozenStateButton> ({ x, 34, 70, 30 }, labels[state % 4], false, state == 1, state == 2);
                // Sets the look without telling listeners, as do the other setters on this sheet
                // that pass dontSendNotification.
                b.setToggleState (on, juce::dontSendNotification);
                x += 76;
            }

        for (const auto state : { 0, 1, 2 })
        {
            auto& b = add<FrozenStateButton> ({ x, 34, 70, 30 }, "Bounce", true, state == 1, state == 2);
            b.setToggleState (true, juce::dontSendNotification);
            x += 76;
        }

        auto& small = add<CustomButton> ({ x, 34, 40, 30 }, "4", true, true);
        small.setClickingTogglesState (false);
        add<CustomButton> ({ x + 46, 34, 40, 30 }, "<", true, true);
    }

    void buildIconButtons()
    {
        caption ({ 20, 74, 400, 24 }, "ICON BUTTONS: off, on, hovered");

        // The data pointers refer to arrays compiled into the program, so nothing is copied or
        // freed here.
        struct Icon
        {
            const char* name;
            const char* data;
            int size;
            bool momentary;
        };

        const Icon icons[] = {
            { "Record", BinaryData::record_png, BinaryData::record_pngSize, false },
            { "Play", BinaryData::play_png, BinaryData::play_pngSize, false },
            { "Stop", BinaryData::stop_png, BinaryData::stop_pngSize, true },
            { "Clear", BinaryData::clear_png, BinaryData::clear_pngSize, true },
            { "Mute", BinaryData::mute_png, BinaryData::mute_pngSize, false },
            { "Monitor", BinaryData::monitor_png, BinaryData::monitor_pngSize, false },
            { "Undo", BinaryData::undo_png, BinaryData::undo_pngSize, true },
            { "Redo", BinaryData::redo_png, BinaryData::redo_pngSize, true },
            { "Pause", BinaryData::pause_png, BinaryData::pause_pngSize, false },
            { "Group", BinaryData::group_png, BinaryData::group_pngSize, true },
            { "UnGroup", BinaryData::ungroup_png, BinaryData::ungroup_pngSize, true },
        };

        int x = 20;

        for (const auto& icon : icons)
        {
            // Row 0 is off, row 1 on, and row 2 hovered while off. The tops are at 104, 154 and
            // 204, so the last row ends at 248, just above the next caption at 254.
            for (int row = 0; row < 3; ++row)
            {
                auto& b = add<FrozenStateButton> ({ x, 104 + row * 50, 64, 44 }, icon.name, icon.momentary, row == 2, false);
                b.icon = sheetImage (icon.data, icon.size);
                b.useIcon = true;
                b.setToggleState (row == 1, juce::dontSendNotification);
            }

            // Eleven columns of 70 put the last icon at x = 720, ending at 784, clear of the
            // meters at 820.
            x += 70;
        }
    }

    void buildLearnRow()
    {
        caption ({ 20, 254, 400, 24 }, "MIDI LEARN: every button dimmed, the picked one marked");
        int x = 20;

        for (const auto* name : { "Record", "Play", "Stop", "MIDI Learn" })
        {
            auto& b = add<CustomButton> ({ x, 284, 90, 34 }, name, false);
            // The order matters later: index 1 is "Play", which the test marks as picked, and the
            // last entry is "MIDI Learn", which gets the exclusion flag below.
            learnButtons.push_back (&b);
            x += 96;
        }

        learnButtons.back()->excludedFromMidiLearn = true;
        learnButtons.back()->setToggleState (true, juce::dontSendNotification);
    }

    void buildSliders()
    {
        caption ({ 20, 328, 400, 24 }, "SLIDERS");
        auto& volume = add<KavrelSlider> ({ 20, 358, 300, 30 }, "Global Volume");
        volume.setSliderStyle (juce::Slider::LinearHorizontal);
        volume.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        volume.decimals = 2;
        // The range has to come before the value: a slider starts with a range of 0 to 10 and
        // clamps to it, so -6 set first would end up as 0.
        volume.setRange (-60.0, 12.0);
        volume.setTextValueSuffix (" dB");
        volume.setValue (-6.0, juce::dontSendNotification);

        int x = 340;

        // The values cover both ends of the range and two points between them, so the empty and
        // the full bar are both shown.
        for (const auto value : { -60.0, -20.0, 0.0, 12.0 })
        {
            auto& level = add<KavrelSlider> ({ x, 350, 60, 150 }, "Input Level");
            level.setSliderStyle (juce::Slider::LinearBarVertical);
            level.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
            level.decimals = 1;
            level.setRange (-60.0, 12.0);
            level.setTextValueSuffix (" db");
            level.setValue (value, juce::dontSendNotification);
            x += 66;
        }
    }

    void buildStandardWidgets()
    {
        caption ({ 20, 510, 400, 24 }, "COMBO BOXES, LABELS, SCROLL BAR");
        auto& themes = add<juce::ComboBox> ({ 20, 540, 200, 26 });
        // Item IDs start at 1 because a combo box uses 0 for no selection. ID 1 is therefore the
        // first theme, and ID 2 in the next box is "Fixed".
        themes.addItemList (KavrelLookAndFeel::themeNames(), 1);
        themes.setSelectedId (1, juce::dontSendNotification);

        auto& modes = add<juce::ComboBox> ({ 230, 540, 140, 26 });
        modes.addItemList ({ "Overdub", "Fixed", "Repeat" }, 1);
        modes.setSelectedId (2, juce::dontSendNotification);

        add<juce::Label> ({ 20, 576, 200, 22 }, "caption", "bpm: 120.0   Track: 1   Loop: 2");

        auto& scrollBar = add<juce::ScrollBar> ({ 390, 540, 20, 160 }, true);
        scrollBar.setRangeLimits (0.0, 100.0);
        // The arguments are start and size, not start and end: the thumb covers 30 to 55 of the 0
        // to 100 limits, a quarter of the track.
        scrollBar.setCurrentRange (30.0, 25.0);
    }

    // All the meters read the same source, so they show one signal in different styles. The source
    // belongs to the caller and has to stay alive while the sheet is painted.
    void buildMeters (KavrelMeters::LevelMeterSource& meterSource)
    {
        caption ({ 820, 4, 300, 24 }, "LEVEL METER KIT (hooks, not used on screen)");
        add<KavrelMeters::LevelMeter> ({ 820, 34, 120, 300 }).setMeterSource (&meterSource);
        add<KavrelMeters::LevelMeter> ({ 950, 34, 50, 300 }, KavrelMeters::LevelMeter::Minimal).setMeterSource (&meterSource);
        auto& horizontal = add<KavrelMeters::LevelMeter> ({ 820, 344, 480, 80 }, KavrelMeters::LevelMeter::Horizontal);
        horizontal.setMeterSource (&meterSource);
        auto& bordered = add<KavrelMeters::LevelMeter> ({ 1010, 34, 110, 300 }, KavrelMeters::LevelMeter::Border);
        bordered.setMeterSource (&meterSource);
    }

    void buildViewport()
    {
        caption ({ 440, 510, 300, 24 }, "TRACK VIEWPORT with the logo");
        auto& viewport = add<ImageViewport> ({ 440, 540, 500, 310 }, "tracks");
        strips = std::make_unique<juce::Component>();
        // At 900 high the content is taller than the 310 of the viewport, so there is something to
        // scroll vertically.
        strips->setSize (380, 900);
        // Passing false leaves ownership with strips; with true the viewport would delete the
        // component as well.
        viewport.setViewedComponent (strips.get(), false);
        viewport.setScrollBarsShown (true, false);
        viewport.setScrollBarThickness (20);
        viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::never);
    }

    void paintEmblem (juce::Graphics& g, juce::Rectangle<int> area)
    {
        const auto emblem = sheetImage (BinaryData::time_signature_png, BinaryData::time_signature_pngSize);
        // The cast selects the 0 to 255 overload of withAlpha over the 0 to 1 float one; 0xB2 is
        // 178, about 70 % opaque.
        g.setColour (findColour (juce::TextButton::textColourOffId).withAlpha ((juce::uint8) 0xB2));
        // The final true uses the image only as a mask filled with the current colour, so the
        // emblem follows the theme. The spinner below passes false and keeps its own colours,
        // though the current colour's alpha still applies to it.
        g.drawImageWithin (emblem, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                           juce::RectanglePlacement::centred, true);

        const auto spinner = sheetImage (BinaryData::spinner_png, BinaryData::spinner_pngSize);
        g.drawImageWithin (spinner, area.getX() + 70, area.getY(), 60, 60, juce::RectanglePlacement::centred, false);
    }

    void paintMenu (juce::Graphics& g, juce::Rectangle<int> area)
    {
        const juce::PopupMenu::Options options;
        juce::Graphics::ScopedSaveState state (g);
        // Clip before moving the origin: area is in the sheet's coordinates, and after setOrigin
        // the same rectangle would be shifted a second time.
        g.reduceClipRegion (area);
        g.setOrigin (area.getPosition());
        lookAndFeel.drawPopupMenuBackgroundWithOptions (g, area.getWidth(), area.getHeight(), options);

        const char* texts[] = { "Quantize Strength", "25%", "50%", "75%", "100%" };
        juce::PopupMenu::Item item;

        // Five rows of 24 fill the 120 high area exactly, so an extra row would be clipped unless
        // the area in paint grows too. Row 0 is the header, row 2 is highlighted and row 4 is
        // ticked.
        for (int row = 0; row < 5; ++row)
        {
            const juce::Rectangle<int> rowArea { 0, row * 24, area.getWidth(), 24 };

            if (row == 0)
            {
                lookAndFeel.drawPopupMenuSectionHeaderWithOptions (g, rowArea, texts[row], options);
                continue;
            }

            item.text = texts[row];
            item.isTicked = row == 4;
            item.shortcutKeyDescription = "Ctrl+" + juce::String (row);
            lookAndFeel.drawPopupMenuItemWithOptions (g, rowArea, row == 2, item, options);
        }
    }

    void paintProgressBars (juce::Graphics& g, juce::Rectangle<int> area)
    {
        // The bar keeps a reference to this double, so it has to be declared first. The progress
        // shown comes from the argument to drawProgressBar, not from here.
        double unused = 0.0;
        juce::ProgressBar bar (unused);
        // The bar never becomes a child of the sheet, so it can't inherit the look and feel.
        bar.setLookAndFeel (&lookAndFeel);
        bar.setSize (area.getWidth(), 20);
        int y = area.getY();

        // 0.3 gives "30%" and 1.0 gives "100%"; the negative value stands for unknown progress and
        // gets the "Scanning..." text.
        for (const auto progress : { 0.3, 1.0, -1.0 })
        {
            // The state is restored after each bar. Otherwise the origins would add up and the
            // clip regions would intersect to nothing from the second bar on.
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (area.getX(), y, bar.getWidth(), bar.getHeight());
            g.setOrigin ({ area.getX(), y });
            lookAndFeel.drawProgressBar (g, bar, bar.getWidth(), bar.getHeight(), progress,
                                         progress >= 0.0 ? juce::String (juce::roundToInt (progress * 100)) + "%"
                                                         : juce::String ("Scanning..."));
            y += 26;
        }

        bar.setLookAndFeel (nullptr);
    }

public:
    // Joins the buttons' bounds in the sheet's coordinates. Four buttons 90 wide at steps of 96
    // give (20, 284, 378, 34). It is empty if there are no learn buttons.
    juce::Rectangle<int> learnRowBounds() const
    {
        juce::Rectangle<int> row;

        for (auto* b : learnButtons)
            row = row.isEmpty() ? b->getBounds() : row.getUnion (b->getBounds());

        return row;
    }

    // Non-owning pointers into owned, valid only as long as the sheet.
    std::vector<CustomButton*> learnButtons;

private:
    KavrelLookAndFeel& lookAndFeel;
    std::vector<std::unique_ptr<juce::Component>> owned;
    // Declared after owned, so it is destroyed before the viewport that shows it; a deleted JUCE
    // component removes itself from its parent.
    std::unique_ptr<juce::Component> strips;
};

// The source is static, so it outlives each sheet pointing to it. Every call measures the same
// block again, giving both themes the same signal.
KavrelMeters::LevelMeterSource& sheetMeterSource()
{
    static KavrelMeters::LevelMeterSource source;
    source.resize (2, 1);
    juce::AudioBuffer<float> block (2, 256);

    for (int i = 0; i < 256; ++i)
    {
        // One cycle is 64 samples, so the block holds four whole cycles and reaches its crest at
        // sample 16. Channel 0 peaks at 0.5, about -6 dB, and channel 1 at 1.2, above full scale.
        const auto phase = juce::MathConstants<float>::twoPi * (float) i / 64.0f;
        block.setSample (0, i, 0.5f * std::sin (phase));
        block.setSample (1, i, 1.2f * std::sin (phase));
    }

    source.measureBlock (block);
    return source;
}
} // namespace

TEST (WidgetSheet, WritesEveryWidgetInBothThemes)
{
    const auto folder = ScreenshotFiles::requestedFolder();

    // GTEST_SKIP returns from the test, so nothing below runs without a folder.
    if (folder == juce::File())
        GTEST_SKIP() << "set KAVREL_SCREENSHOT_DIR (scripts/screenshots.sh) to write the sheet";

    for (const auto theme : { KavrelThemeId::dark, KavrelThemeId::light })
    {
        // Declared before the sheet so that it is destroyed after it, in each pass of the loop.
        KavrelLookAndFeel lookAndFeel;
        lookAndFeel.applyTheme (theme);
        WidgetSheet sheet (lookAndFeel, sheetMeterSource());

        auto image = sheet.createComponentSnapshot (sheet.getLocalBounds(), true, 1.0f);

        // Only the learn row is drawn in learn mode.
        const auto learnRow = sheet.learnRowBounds();
        // These two statics are shared by all custom buttons, so they are set only after the full
        // snapshot and only for the second, smaller one.
        CustomButton::midiLearnClickHandler = [] (CustomButton*) { return true; };
        CustomButton::midiLearnHighlightedButton = sheet.learnButtons[1];
        const auto learnImage = sheet.createComponentSnapshot (learnRow, true, 1.0f);
        CustomButton::midiLearnClickHandler = nullptr;
        // Cleared before the sheet goes out of scope, or the static would still point to a
        // destroyed button when the next theme is painted.
        CustomButton::midiLearnHighlightedButton = nullptr;
        // Pastes the learn row over its normal version. At scale 1 a sheet coordinate equals a
        // pixel, so the bounds serve as the position; another scale would need them multiplied.
        juce::Graphics (image).drawImageAt (learnImage, learnRow.getX(), learnRow.getY());

        const auto file = folder.getChildFile (theme == KavrelThemeId::light ? "widgets-light.png" : "widgets-dark.png");
        // A failed write ends the test at once, so if the dark sheet can't be written the light
        // one isn't tried.
        ASSERT_TRUE (ScreenshotFiles::writePng (image, file));
    }
}
