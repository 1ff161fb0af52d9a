/*
 * Builds the settings page alone, without an editor or engine, and checks its layout, its texts
 * and what it reports. Values enter through the constructor, where they are clamped and shown
 * without a report; later changes leave through SettingsPage::Listener. Recording listeners write
 * these into a log that the tests compare entry by entry. Layout and colours are read from bounds
 * and from snapshots, which need a size and a look and feel set first. The learn hook is static
 * and shared by all buttons, so it is held in a scope object.
 */
#include "editor/SettingsPage.h"
#include "look/KavrelLookAndFeel.h"
#include "look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// One call heard by a listener. The value depends on the kind: 1 or 0 for the toggle state after a
// click, the slider's value, or the selected id of a combo. The control is kept as a plain pointer
// to compare with, so the log is good only while the page lives.
struct SettingsReport
{
    enum class Kind
    {
        click,
        slider,
        combo
    };

    int listenerTag;
    Kind kind;
    juce::Component* control;
    double value;
};

using Reports = std::vector<SettingsReport>;

// Writes every report, tagged with the listener that heard it, into one shared log.
class RecordingSettingsListener : public SettingsPage::Listener
{
public:
    RecordingSettingsListener (Reports& log, int tag) : reports (log), listenerTag (tag) {}

    void clicked (juce::Button* b) override
    {
        // The state is read during the call, so the log holds what a listener finds at that
        // moment: switching a toggle on is reported as 1, because the button has already flipped.
        reports.push_back ({ listenerTag, SettingsReport::Kind::click, b, b->getToggleState() ? 1.0 : 0.0 });
    }

    void sliderChanged (juce::Slider* s) override
    {
        reports.push_back ({ listenerTag, SettingsReport::Kind::slider, s, s->getValue() });
    }

    void comboChanged (juce::ComboBox* c) override
    {
        reports.push_back ({ listenerTag, SettingsReport::Kind::combo, c, (double) c->getSelectedId() });
    }

private:
    // The log belongs to the test and must outlive the listener. Since two listeners can refer to
    // the same one, it also shows the order in which they were called.
    Reports& reports;
    int listenerTag;
};

// The constructor arguments of the page under readable names. The brace lists in the tests fill it
// by position, post mix before logging, so a field moved or inserted here silently shifts their
// values.
struct Opening
{
    bool postMix = false;
    bool logging = false;
    int maxUndo = -1;
    int tracksPerRow = 4;
    int latencyMs = 50;
    int visibleLayers = 5;
    int themeId = 0;
    int bounceMode = 0;
};

std::unique_ptr<SettingsPage> openPage (const Opening& o, int width = 1000, int height = 700)
{
    auto page = std::make_unique<SettingsPage> (o.postMix, o.logging, o.maxUndo, o.tracksPerRow, o.latencyMs,
                                                o.visibleLayers, o.themeId, o.bounceMode);
    // A fresh component has no size; setting one runs the layout, so the bounds can be read as
    // soon as the page is returned.
    page->setSize (width, height);
    return page;
}

// Runs the message loop for the given time, so that notifications posted for later get their
// chance to arrive before a test claims there were none.
void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Clears the learn hook however the test ends: a hook left behind would take every later click.
struct ScopedLearnHook
{
    // The destructor sets the hook to null and does not bring back an earlier one, so these
    // objects cannot be nested.
    explicit ScopedLearnHook (std::function<bool (CustomButton*)> hook) { CustomButton::midiLearnClickHandler = std::move (hook); }
    ~ScopedLearnHook() { CustomButton::midiLearnClickHandler = nullptr; }
};
} // namespace

TEST (SettingsPageTest, LaysOutPanelShadesAndControlsAt1000By700)
{
    auto page = openPage ({});
    auto& p = *page;

    // Bounds are relative to the parent: the panel and the shades in page coordinates, the rest in
    // panel coordinates. The panel is 600 by 420, centred on 1000 by 700. Across it, three gaps of
    // 16 leave 552 for two halves of 276, and 12 off each side of a half gives the column of 252.
    // The left column so starts at 16 + 12 = 28, the right one at 16 + 276 + 16 + 12 = 320.
    struct Expected
    {
        const char* what;
        juce::Component& component;
        juce::Rectangle<int> bounds;
    };

    // half 276, column 252, third 181; toggles 100 and combos 150 wide.
    const Expected table[] = {
        { "panel", p.panel, { 200, 140, 600, 420 } },
        { "topShade", p.topShade, { 0, 0, 1000, 140 } },
        { "bottomShade", p.bottomShade, { 0, 560, 1000, 140 } },
        { "leftShade", p.leftShade, { 0, 140, 200, 420 } },
        { "rightShade", p.rightShade, { 800, 140, 200, 420 } },
        { "titleLabel", p.titleLabel, { 20, 10, 120, 24 } },
        { "closeButton", p.closeButton, { 524, 8, 60, 28 } },
        { "latencyLabel", p.latencyLabel, { 28, 68, 252, 14 } },
        { "latencySlider", p.latencySlider, { 28, 82, 252, 16 } },
        { "maxUndoLabel", p.maxUndoLabel, { 28, 112, 252, 14 } },
        { "maxUndoSlider", p.maxUndoSlider, { 28, 126, 252, 16 } },
        { "tracksPerRowLabel", p.tracksPerRowLabel, { 320, 68, 252, 14 } },
        { "tracksPerRowSlider", p.tracksPerRowSlider, { 320, 82, 252, 16 } },
        { "visibleLayersLabel", p.visibleLayersLabel, { 320, 112, 252, 14 } },
        { "visibleLayersSlider", p.visibleLayersSlider, { 320, 126, 252, 16 } },
        { "loggingLabel", p.loggingLabel, { 28, 224, 181, 14 } },
        { "loggingButton", p.loggingButton, { 28, 240, 100, 28 } },
        { "postMixLabel", p.postMixLabel, { 221, 224, 181, 14 } },
        { "postMixButton", p.postMixButton, { 221, 240, 100, 28 } },
        { "themeLabel", p.themeLabel, { 414, 224, 181, 14 } },
        { "themeCombo", p.themeCombo, { 414, 240, 150, 24 } },
        { "bounceModeLabel", p.bounceModeLabel, { 28, 280, 181, 14 } },
        { "bounceModeCombo", p.bounceModeCombo, { 28, 296, 150, 24 } },
    };

    for (const auto& row : table)
    {
        EXPECT_EQ (row.component.getBounds(), row.bounds) << row.what;
        EXPECT_TRUE (row.component.isVisible()) << row.what;
        // The parent follows from the name: the panel and the four shades sit on the page itself,
        // every other row sits in the panel. A new row needs a name that fits this rule.
        const auto onPage = juce::String (row.what) == "panel" || juce::String (row.what).endsWith ("Shade");
        EXPECT_EQ (row.component.getParentComponent(), onPage ? page.get() : &p.panel) << row.what;
    }

    // The shades lie above the panel, so clicks in the margins land on them.
    EXPECT_GT (p.getIndexOfChildComponent (&p.bottomShade), p.getIndexOfChildComponent (&p.panel));

    // The three sections, seen as the brighter fill against the panel's own background: the
    // "ADVANCED" box spans 568 pixels from x 216, "PERFORMANCE" ends at 492 and "DISPLAY" starts at 508.
    KavrelLookAndFeel lookAndFeel;
    lookAndFeel.applyTheme (KavrelThemeId::dark);
    page->setLookAndFeel (&lookAndFeel);
    const auto image = looktest::snapshot (*page);
    const auto panelColour = lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId);
    const auto sectionColour = panelColour.brighter (0.06f);

    struct Probe
    {
        int x, y;
        juce::Colour expected;
    };

    // Points in page coordinates, chosen close to the edges. At y 300, x 205 lies between the
    // panel's edge at 200 and the first section at 216, and x 500 in the gap from 492 to 508. At y
    // 450 the same x 500 is filled, since the lower box spans both halves, and y 335 falls in the
    // gap between the two rows of boxes.
    const Probe probes[] = {
        { 205, 300, panelColour },    { 220, 300, sectionColour }, { 488, 300, sectionColour },
        { 500, 300, panelColour },    { 512, 300, sectionColour }, { 780, 300, sectionColour },
        { 790, 300, panelColour },    { 220, 450, sectionColour }, { 780, 450, sectionColour },
        { 500, 450, sectionColour },  { 205, 450, panelColour },   { 500, 335, panelColour },
    };

    for (const auto& probe : probes)
        EXPECT_TRUE (looktest::coloursNear (image.getPixelAt (probe.x, probe.y), probe.expected))
            << "at " << probe.x << ", " << probe.y;

    // The panel's rounded corner lies on the dimmed surround, not on the bare window.
    EXPECT_GT (image.getPixelAt (p.panel.getX(), p.panel.getY()).getAlpha(), 0);

    // The look and feel was declared after the page and is destroyed before it, so the page has to
    // let go of it here.
    page->setLookAndFeel (nullptr);
}

TEST (SettingsPageTest, PanelTooNarrowForItsMarginsGivesEmptyControls)
{
    // A 100-pixel page: panel 60, half 6, column -18, third 1.
    auto page = openPage ({}, 100, 100);
    EXPECT_EQ (page->panel.getBounds(), juce::Rectangle<int> (20, 20, 60, 60));
    // The column of -18 becomes a width of 0, since a component takes no negative size, while
    // position and height stay as they would be on a large page. The right column starts at 16 + 6
    // + 16 + 12 = 50.
    EXPECT_EQ (page->latencySlider.getBounds(), juce::Rectangle<int> (28, 82, 0, 16));
    EXPECT_EQ (page->tracksPerRowSlider.getBounds(), juce::Rectangle<int> (50, 82, 0, 16));
    EXPECT_EQ (page->loggingButton.getWidth(), 1);
    // The button keeps its place 76 pixels left of the panel's right edge. On the large page that
    // is 600 - 76 = 524, here it is 60 - 76 = -16, so it sticks out on the left.
    EXPECT_EQ (page->closeButton.getBounds(), juce::Rectangle<int> (-16, 8, 60, 28));

    KavrelLookAndFeel lookAndFeel;
    page->setLookAndFeel (&lookAndFeel);
    // The snapshot is taken to run the paint code with these tiny sections; the width check only
    // confirms that an image came back.
    const auto image = looktest::snapshot (*page);
    EXPECT_EQ (image.getWidth(), 100);
    page->setLookAndFeel (nullptr);
}

TEST (SettingsPageTest, ControlsCarryTheirNamesCaptionsItemsAndTooltips)
{
    auto page = openPage ({});
    auto& p = *page;

    // The component name and the visible text are separate: some captions have an empty name, and
    // "History" is shown as "Max Undo History".
    struct Caption
    {
        juce::Label& label;
        const char* name;
        const char* text;
    };

    const Caption captions[] = {
        { p.titleLabel, "", "Settings" },
        { p.latencyLabel, "", "Latency Compensation" },
        { p.maxUndoLabel, "History", "Max Undo History" },
        { p.tracksPerRowLabel, "Tracks per row", "Tracks Per Row" },
        { p.visibleLayersLabel, "Visible Layers", "Visible Layers" },
        { p.loggingLabel, "", "Logging" },
        { p.postMixLabel, "", "Post Mix Monitoring" },
        { p.themeLabel, "Theme", "Theme" },
        { p.bounceModeLabel, "Bounce Mode", "Bounce Mode" },
    };

    for (const auto& c : captions)
    {
        EXPECT_EQ (c.label.getName(), c.name) << c.text;
        EXPECT_EQ (c.label.getText(), c.text);
        EXPECT_FLOAT_EQ (c.label.getFont().getHeight(), c.label.getText() == "Settings" ? 16.0f : 11.0f) << c.text;
    }

    EXPECT_TRUE (p.titleLabel.getFont().isBold());
    EXPECT_EQ (p.titleLabel.findColour (juce::Label::textColourId), juce::Colour (0xffd4af37));

    EXPECT_EQ (p.loggingButton.getName(), "Logging");
    EXPECT_EQ (p.loggingButton.getButtonText(), "Logging");
    EXPECT_EQ (p.postMixButton.getButtonText(), "Post Mix");
    EXPECT_EQ (p.closeButton.getButtonText(), "Close");
    EXPECT_EQ (p.postMixButton.getTooltip(),
               "When active, the channels input volume setting is applied to the monitoring signal");
    EXPECT_TRUE (p.loggingButton.getClickingTogglesState());

    EXPECT_EQ (p.latencySlider.getName(), "");
    EXPECT_EQ (p.maxUndoSlider.getName(), "History");
    EXPECT_EQ (p.tracksPerRowSlider.getName(), "Tracks per row");
    EXPECT_EQ (p.visibleLayersSlider.getName(), "Number of audio layers displayed as waveform");

    for (auto* slider : { &p.latencySlider, &p.maxUndoSlider, &p.tracksPerRowSlider, &p.visibleLayersSlider })
    {
        EXPECT_EQ (slider->getSliderStyle(), juce::Slider::LinearHorizontal);
        // An interval of 0 leaves the sliders continuous, also those that count whole things.
        // Rounding happens only in the shown text, so a listener can be handed 12.7 while the
        // slider reads 13.
        EXPECT_EQ (slider->getInterval(), 0.0);
        EXPECT_EQ (slider->getTextBoxPosition(), juce::Slider::TextBoxRight);
        EXPECT_EQ (slider->getTextBoxWidth(), SettingsPage::valueBoxWidth);
        EXPECT_FALSE (slider->isTextBoxEditable());
    }

    // Joins ids and texts into one string, so a single comparison covers the number of items,
    // their order and their ids. Ids start at 1, because a combo box uses 0 for no selection;
    // theme 0 is therefore item 1.
    const auto items = [] (juce::ComboBox& combo)
    {
        juce::StringArray texts;
        for (int i = 0; i < combo.getNumItems(); ++i)
            texts.add (juce::String (combo.getItemId (i)) + "=" + combo.getItemText (i));
        return texts.joinIntoString (", ");
    };

    EXPECT_EQ (items (p.themeCombo), "1=Obsidian & Gold, 2=Porcelain & Ink");
    EXPECT_EQ (items (p.bounceModeCombo), "1=Internal, 2=Export, 3=Both");
    EXPECT_EQ (p.bounceModeCombo.getTooltip(),
               "Internal: flatten layers in-place. Export: write WAV to ~/Kavrel/Exports/. Both: do both.");
}

// Each slider shows its value beside its bar, whole, and the shown text follows the value.
TEST (SettingsPageTest, EverySliderShowsItsValueWholeBesideItsBar)
{
    KavrelLookAndFeel lookAndFeel;
    SettingsPage p (false, false, 50, 4, -500, 12, 0, 0);
    p.setLookAndFeel (&lookAndFeel);
    p.setSize (1160, 720);

    // The slider makes its value label itself and offers no access to it, so it is searched for
    // among the children by type. The result is null when no label is visible, and the loop below
    // asserts on that before using it.
    const auto shownText = [] (juce::Slider& slider) -> juce::Label*
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->isVisible())
                return label;
        return nullptr;
    };

    struct Case
    {
        KavrelSlider& slider;
        double value;
        juce::String text;
    };

    // Some sliders appear twice in a row, so the second case also shows that the text moves on
    // from the first: "-500.0 ms" has to become "12.3 ms", and "50" has to become "13".
    const Case cases[] { { p.latencySlider, -500.0, "-500.0 ms" }, { p.latencySlider, 12.34, "12.3 ms" },
                         { p.maxUndoSlider, 50.0, "50" }, { p.maxUndoSlider, 12.7, "13" },
                         { p.tracksPerRowSlider, 4.0, "4" }, { p.visibleLayersSlider, 12.0, "12" } };

    for (const auto& c : cases)
    {
        // The text must follow even when no listener is told of the change.
        c.slider.setValue (c.value, juce::dontSendNotification);
        auto* label = shownText (c.slider);
        ASSERT_NE (label, nullptr) << c.text;
        EXPECT_EQ (label->getText(), c.text);
        // The label's border takes part of its width, so the text is measured against what
        // remains. A wider text would have to be squeezed or cut.
        const auto room = label->getWidth() - label->getBorderSize().getLeftAndRight();
        EXPECT_LE (label->getFont().getStringWidthFloat (c.text), (float) room) << c.text;
        EXPECT_LE (label->getFont().getAscent(), (float) label->getHeight()) << c.text;
        EXPECT_GE (KavrelLookAndFeel::contrastRatio (label->findColour (juce::Label::textColourId),
                                                     lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId)),
                   4.5)
            << c.text;
    }

    p.setLookAndFeel (nullptr);
}

TEST (SettingsPageTest, ShowsInitialValuesClampedIntoRange)
{
    // The four doubles are the values expected on the sliders after clamping. The two ids are
    // combo ids, one higher than the numbers passed in the opening, and 0 with an empty text when
    // nothing is selected.
    struct Case
    {
        const char* what;
        Opening opening;
        double latency, maxUndo, tracksPerRow, visibleLayers;
        int themeId, bounceId;
        const char* themeText;
        const char* bounceText;
    };

    // The ranges show in the rows above and below: latency -500 to 500, undo 0 to 99, tracks per
    // row 2 to 8, layers 2 to 50. So 600 becomes 500, 120 becomes 99 and one track per row becomes
    // 2. Theme and bounce mode are not clamped: theme 2 would need item 3, which does not exist,
    // so the box stays empty.
    const Case cases[] = {
        { "engine defaults", { false, false, -1, 4, 50, 5, 0, 0 }, 50, 0, 4, 5, 1, 1, "Obsidian & Gold", "Internal" },
        { "in range", { true, true, 50, 8, -12, 2, 1, 2 }, -12, 50, 8, 2, 2, 3, "Porcelain & Ink", "Both" },
        { "above range", { false, false, 120, 9, 600, 60, 0, 1 }, 500, 99, 8, 50, 1, 2, "Obsidian & Gold", "Export" },
        { "below range", { false, false, -5, 1, -700, 0, 0, 0 }, -500, 0, 2, 2, 1, 1, "Obsidian & Gold", "Internal" },
        { "no matching item", { false, false, 0, 2, 0, 2, 2, 3 }, 0, 0, 2, 2, 0, 0, "", "" },
        { "negative items", { false, false, 0, 2, 0, 2, -1, -2 }, 0, 0, 2, 2, 0, 0, "", "" },
    };

    for (const auto& c : cases)
    {
        auto page = openPage (c.opening);
        EXPECT_EQ (page->latencySlider.getValue(), c.latency) << c.what;
        EXPECT_EQ (page->maxUndoSlider.getValue(), c.maxUndo) << c.what;
        EXPECT_EQ (page->tracksPerRowSlider.getValue(), c.tracksPerRow) << c.what;
        EXPECT_EQ (page->visibleLayersSlider.getValue(), c.visibleLayers) << c.what;
        EXPECT_EQ (page->postMixButton.getToggleState(), c.opening.postMix) << c.what;
        EXPECT_EQ (page->loggingButton.getToggleState(), c.opening.logging) << c.what;
        EXPECT_EQ (page->themeCombo.getSelectedId(), c.themeId) << c.what;
        EXPECT_EQ (page->themeCombo.getText(), c.themeText) << c.what;
        EXPECT_EQ (page->bounceModeCombo.getSelectedId(), c.bounceId) << c.what;
        EXPECT_EQ (page->bounceModeCombo.getText(), c.bounceText) << c.what;
    }
}

TEST (SettingsPageTest, OpeningReportsNothingSoNoValueIsWrittenBack)
{
    // Each of these used to come back through the opening notifications: a latency that is not
    // the slider's starting 0 (and so would be rounded through whole milliseconds), a clamped
    // layer count, an undo depth, four rows.
    const Opening openings[] = {
        { true, true, 50, 4, 2, 60, 1, 2 },
        { false, false, -1, 4, 50, 5, 0, 0 },
        { false, false, 0, 2, 0, 2, 0, 0 },
    };

    for (const auto& opening : openings)
    {
        Reports reports;
        RecordingSettingsListener listener (reports, 1);
        auto page = openPage (opening);
        // A listener can only be added once the constructor is done, so what this catches are
        // notifications the constructor left queued. They would arrive while the messages are
        // pumped, hence the listener goes in first.
        page->addListener (&listener);
        pumpMessages (50);

        EXPECT_TRUE (reports.empty()) << reports.size() << " reports after opening with latency " << opening.latencyMs;
    }
}

TEST (SettingsPageTest, PerformerChangesReachEveryListenerOnceInTheOrderAdded)
{
    Reports reports;
    RecordingSettingsListener first (reports, 1), second (reports, 2);
    auto page = openPage ({});
    page->addListener (&first);
    page->addListener (&second);
    // Adding the first listener again must change nothing: the expected log has one report from it
    // for each change, and it still comes before the second.
    page->addListener (&first);

    looktest::OnDesktop shown (*page);
    looktest::clickWithMouse (page->loggingButton);
    // Synchronous notification calls the listeners before setValue returns, so the order of the
    // log is the order of these statements and no message loop has to run.
    page->visibleLayersSlider.setValue (12.0, juce::sendNotificationSync);
    page->bounceModeCombo.setSelectedId (2, juce::sendNotificationSync);
    looktest::clickWithMouse (page->closeButton);

    using Kind = SettingsReport::Kind;
    // Four changes heard by two listeners make eight entries, in pairs with tag 1 before tag 2.
    // The Close button reports 1.0 as well, because its own toggle state has flipped by the time
    // the listeners are called.
    const std::vector<std::tuple<int, Kind, juce::Component*, double>> expected = {
        { 1, Kind::click, &page->loggingButton, 1.0 },      { 2, Kind::click, &page->loggingButton, 1.0 },
        { 1, Kind::slider, &page->visibleLayersSlider, 12.0 }, { 2, Kind::slider, &page->visibleLayersSlider, 12.0 },
        { 1, Kind::combo, &page->bounceModeCombo, 2.0 },    { 2, Kind::combo, &page->bounceModeCombo, 2.0 },
        { 1, Kind::click, &page->closeButton, 1.0 },        { 2, Kind::click, &page->closeButton, 1.0 },
    };

    // Stops the test on a different count, since the loop below indexes the log by the length of
    // the expected list.
    ASSERT_EQ (reports.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (reports[i].listenerTag, std::get<0> (expected[i])) << i;
        EXPECT_EQ (reports[i].kind, std::get<1> (expected[i])) << i;
        EXPECT_EQ (reports[i].control, std::get<2> (expected[i])) << i;
        EXPECT_EQ (reports[i].value, std::get<3> (expected[i])) << i;
    }

    // The page keeps nothing itself: the value stays where the performer put it.
    EXPECT_TRUE (page->loggingButton.getToggleState());
}

TEST (SettingsPageTest, RowsChangeIsReportedAsTheSliderValueAndLaysOutNothing)
{
    // The new count takes effect at the window's next layout; the page only reports the slider.
    Reports reports;
    RecordingSettingsListener listener (reports, 1);
    auto page = openPage ({});
    page->addListener (&listener);
    // Taken before the change and compared at the end, to show that the page does not move its own
    // controls when the count changes.
    const auto boundsBefore = page->tracksPerRowSlider.getBounds();

    page->tracksPerRowSlider.setValue (2.0, juce::sendNotificationSync);

    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].control, &page->tracksPerRowSlider);
    EXPECT_EQ (reports[0].value, 2.0);
    EXPECT_EQ (page->tracksPerRowSlider.getBounds(), boundsBefore);
}

TEST (SettingsPageTest, ValueTextsAndDoubleClickReturnToZeroClampedIntoRange)
{
    // Tracks per row starts at 5 and latency at 30, both away from the value a double click
    // returns to, so each double click is a real change and gets reported.
    auto page = openPage ({ false, false, 0, 5, 30, 5, 0, 0 });

    // The popup shows the rounded value; the slider reports the continuous one.
    EXPECT_EQ (page->maxUndoSlider.getTextFromValue (12.7), "13");
    EXPECT_EQ (page->latencySlider.getTextFromValue (10.5), "10.5 ms");
    EXPECT_EQ (page->latencySlider.getTextFromValue (-500.0), "-500.0 ms");
    EXPECT_EQ (page->visibleLayersSlider.getTextFromValue (49.5), "50");

    Reports reports;
    RecordingSettingsListener listener (reports, 1);
    page->addListener (&listener);
    page->maxUndoSlider.setValue (12.7, juce::sendNotificationSync);

    // The return value is 0, brought into the slider's range: tracks per row begins at 2, so it
    // goes from 5 to 2, while latency goes from 30 to 0 itself. The handler is called directly
    // with a made-up mouse event.
    for (auto* slider : { &page->tracksPerRowSlider, &page->latencySlider })
        slider->mouseDoubleClick (looktest::mouseEventFor (*slider, { 10.0f, 8.0f }));

    // One report from setValue and one from each double click, in that order.
    ASSERT_EQ (reports.size(), 3u);
    EXPECT_DOUBLE_EQ (reports[0].value, 12.7);
    EXPECT_EQ (reports[1].control, &page->tracksPerRowSlider);
    EXPECT_EQ (reports[1].value, 2.0);
    EXPECT_EQ (reports[2].control, &page->latencySlider);
    EXPECT_EQ (reports[2].value, 0.0);
}

// The editor's part of a theme change, as far as the page can see it: the look and feel takes the
// chosen theme and the page repaints.
class ThemeApplyingListener : public SettingsPage::Listener
{
public:
    ThemeApplyingListener (KavrelLookAndFeel& lf, SettingsPage& p) : lookAndFeel (lf), page (p) {}

    void clicked (juce::Button*) override {}
    void sliderChanged (juce::Slider*) override {}

    void comboChanged (juce::ComboBox* combo) override
    {
        if (combo == &page.themeCombo)
        {
            // Combo ids are one higher than theme ids, so item 2 gives theme 1. The look and feel
            // has to change before the repaint is asked for, as the panel takes its colour from
            // there.
            lookAndFeel.applyTheme (static_cast<KavrelThemeId> (combo->getSelectedId() - 1));
            page.repaint();
        }
    }

private:
    KavrelLookAndFeel& lookAndFeel;
    SettingsPage& page;
};

TEST (SettingsPageTest, ThemeChoiceRetintsSurroundAtOnceAndPanelThroughTheLookAndFeel)
{
    const juce::Colour dark (0xff08080c), light (0xfffaf8f4);
    const juce::Colour darkSurround (SettingsPage::darkSurroundColour), lightSurround (SettingsPage::lightSurroundColour);

    // Reads both colours from one snapshot: 10, 10 lies in the top shade, and 205, 300 in the
    // strip of panel between its edge at 200 and the first section at 216. The points fit only the
    // default page size of 1000 by 700.
    const auto surroundAndPanel = [] (SettingsPage& page)
    {
        const auto image = looktest::snapshot (page);
        return std::make_pair (image.getPixelAt (10, 10), image.getPixelAt (205, 300));
    };

    // The two passes separate who paints what. Without the listener nobody calls applyTheme, so
    // the panel stays dark, yet the surround still turns light because the page takes it from its
    // own choice.
    for (const auto withListener : { true, false })
    {
        KavrelLookAndFeel lookAndFeel;
        lookAndFeel.applyTheme (KavrelThemeId::dark);
        auto page = openPage ({});
        page->setLookAndFeel (&lookAndFeel);
        ThemeApplyingListener listener (lookAndFeel, *page);

        if (withListener)
            page->addListener (&listener);

        auto [surround, panel] = surroundAndPanel (*page);
        EXPECT_TRUE (looktest::coloursNear (surround, darkSurround));
        EXPECT_TRUE (looktest::coloursNear (panel, dark));

        page->themeCombo.setSelectedId (2, juce::sendNotificationSync);
        std::tie (surround, panel) = surroundAndPanel (*page);
        EXPECT_TRUE (looktest::coloursNear (surround, lightSurround)) << "listener " << withListener;
        EXPECT_TRUE (looktest::coloursNear (panel, withListener ? light : dark)) << "listener " << withListener;

        // Going back shows that the surround follows the choice both ways. In the pass without a
        // listener the panel has been dark all along.
        page->themeCombo.setSelectedId (1, juce::sendNotificationSync);
        std::tie (surround, panel) = surroundAndPanel (*page);
        EXPECT_TRUE (looktest::coloursNear (surround, darkSurround));
        EXPECT_TRUE (looktest::coloursNear (panel, dark));

        page->setLookAndFeel (nullptr);
    }

    // Opened on the light theme the surround is light; a theme without an item paints it dark.
    for (const auto [themeId, expected] : { std::make_pair (1, lightSurround), std::make_pair (7, darkSurround) })
    {
        // No theme is applied to this look and feel, which does not matter here: only the surround
        // is compared, and it depends on the number given to the page.
        KavrelLookAndFeel lookAndFeel;
        auto page = openPage ({ false, false, -1, 4, 50, 5, themeId, 0 });
        page->setLookAndFeel (&lookAndFeel);
        EXPECT_TRUE (looktest::coloursNear (surroundAndPanel (*page).first, expected)) << "theme " << themeId;
        page->setLookAndFeel (nullptr);
    }
}

TEST (SettingsPageTest, MidiLearnTakesTheTogglesButCloseStillReports)
{
    Reports reports;
    RecordingSettingsListener listener (reports, 1);
    auto page = openPage ({});
    page->addListener (&listener);
    // Without this flag the hook would take the clicks on Close too, and the page could not be
    // closed while learning.
    page->closeButton.excludedFromMidiLearn = true;
    looktest::OnDesktop shown (*page);

    std::vector<CustomButton*> learned;
    // Returning true marks the click as taken, so the button neither toggles nor tells its
    // listeners. The hook still gets the button, which is how it knows what was chosen.
    const ScopedLearnHook hook ([&learned] (CustomButton* b) { learned.push_back (b); return true; });

    looktest::clickWithMouse (page->loggingButton);
    looktest::clickWithMouse (page->postMixButton);
    looktest::clickWithMouse (page->closeButton);
    // A second click shows that Close goes on reporting, not just the first time, and the hook is
    // still in place.
    looktest::clickWithMouse (page->closeButton);

    // Each toggle is learned once and in click order, and Close is absent. Its two clicks are the
    // only entries in the listener's log.
    EXPECT_EQ (learned, (std::vector<CustomButton*> { &page->loggingButton, &page->postMixButton }));
    EXPECT_FALSE (page->loggingButton.getToggleState());
    EXPECT_FALSE (page->postMixButton.getToggleState());
    ASSERT_EQ (reports.size(), 2u);
    EXPECT_EQ (reports[0].control, &page->closeButton);
    EXPECT_EQ (reports[1].control, &page->closeButton);
}
