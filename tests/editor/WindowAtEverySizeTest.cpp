// The whole window from its smallest size up to a large screen, in both themes and both track
// layouts, with a session of four tracks holding takes: read from the component tree, no two
// shown controls overlap, each has the room its text or icon needs, and every text a performer
// reads stands out from what is behind it.

#include "editor/CommandIds.h"
#include "editor/WindowInspection.h"
#include "editor/WindowSession.h"

namespace
{
    void expectReadableLayout (juce::Component& window, juce::Component& root, const juce::String& where)
    {
        const auto controls = WindowInspection::visibleControls (window, root);
        EXPECT_GT (controls.size(), 10u) << where;

        for (const auto& [first, second] : WindowInspection::overlaps (controls))
            ADD_FAILURE() << where << ": " << first.describe() << " overlaps " << second.describe();

        for (const auto& control : controls)
        {
            const auto problem = WindowInspection::whatDoesNotFit (control);
            EXPECT_TRUE (problem.isEmpty()) << where << ": " << control.describe() << ": " << problem;
        }
    }

    juce::String placeName (int width, int height, int theme, bool rows)
    {
        return juce::String (width) + " x " + juce::String (height) + (theme == 1 ? " light" : " dark")
               + (rows ? " rows" : " columns");
    }
}

// Each theme on a session of its own.
class WindowAtEverySize : public WindowSession, public ::testing::WithParamInterface<int>
{
protected:
    void invoke (KavrelAudioProcessorEditor& window, int command)
    {
        window.headerArea.commandManager->invokeDirectly (command, false);
        EditorTestSupport::runMessageLoop (10);
    }

    // Each text shown inside `root`, measured in a picture of the whole window; how many there were.
    static int expectTextsStandOut (KavrelAudioProcessorEditor& window, juce::Component& root, const juce::String& where)
    {
        const auto picture = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        int measured = 0;

        for (const auto& control : WindowInspection::visibleControls (window, root))
        {
            const auto area = WindowInspection::textArea (control);

            if (area.isEmpty())
                continue;

            const auto result = WindowInspection::measure (picture, area);
            ++measured;
            EXPECT_GE (result.ratio, 4.5) << where << ": " << control.describe() << ": text "
                                          << result.text.toDisplayString (false) << " on "
                                          << result.background.toDisplayString (false);
        }

        return measured;
    }
};

TEST_P (WindowAtEverySize, KeepsItsMinimumSize)
{
    auto& window = openSession (GetParam());
    window.setBoundsConstrained ({ 0, 0, 400, 300 });

    EXPECT_EQ (window.getWidth(), KavrelAudioProcessorEditor::minimumWidth);
    EXPECT_EQ (window.getHeight(), KavrelAudioProcessorEditor::minimumHeight);
    ASSERT_NE (window.getConstrainer(), nullptr);
    EXPECT_EQ (window.getConstrainer()->getMinimumWidth(), KavrelAudioProcessorEditor::minimumWidth);
    EXPECT_EQ (window.getConstrainer()->getMinimumHeight(), KavrelAudioProcessorEditor::minimumHeight);
}

TEST_P (WindowAtEverySize, ShowsEveryControlWholeAndApartInBothLayouts)
{
    const auto theme = GetParam();
    auto& window = openSession (theme);

    for (const auto rows : { true, false })
    {
        window.setHorizontalLayout (rows);
        window.relayoutTracks();

        for (const auto& size : sizesToCheck())
        {
            window.setSize (size.width, size.height);
            tick();
            expectReadableLayout (window, window, placeName (size.width, size.height, theme, rows));
        }
    }
}

TEST_P (WindowAtEverySize, SettingsPageAndEffectsPanelFitTheSmallestWindow)
{
    auto& window = openSession (GetParam());
    window.setSize (KavrelAudioProcessorEditor::minimumWidth, KavrelAudioProcessorEditor::minimumHeight);

    invoke (window, CommandIds::toggleEffectsPanel);
    ASSERT_TRUE (window.pluginChainEditor->isVisible());
    expectReadableLayout (window, window, "effects panel");
    invoke (window, CommandIds::toggleEffectsPanel);

    invoke (window, CommandIds::showSettings);
    ASSERT_NE (window.settingsPage, nullptr);
    expectReadableLayout (window, window.settingsPage->panel, "settings page");
}

// Contrast of at least 4.5 : 1, measured in a picture of the window, for every text shown:
// at every size in both layouts, and on the effects panel and the settings page at the smallest.
TEST_P (WindowAtEverySize, EveryTextStandsOutFromItsBackground)
{
    const auto theme = GetParam();
    auto& window = openSession (theme);

    for (const auto rows : { true, false })
    {
        window.setHorizontalLayout (rows);
        window.relayoutTracks();

        for (const auto& size : sizesToCheck())
        {
            window.setSize (size.width, size.height);
            tick();
            EXPECT_GT (expectTextsStandOut (window, window, placeName (size.width, size.height, theme, rows)), 20);
        }
    }

    window.setSize (KavrelAudioProcessorEditor::minimumWidth, KavrelAudioProcessorEditor::minimumHeight);
    invoke (window, CommandIds::toggleEffectsPanel);
    tick();
    EXPECT_GT (expectTextsStandOut (window, *window.pluginChainEditor, "effects panel"), 5);
    invoke (window, CommandIds::toggleEffectsPanel);

    invoke (window, CommandIds::showSettings);
    ASSERT_NE (window.settingsPage, nullptr);
    tick();
    EXPECT_GT (expectTextsStandOut (window, window.settingsPage->panel, "settings page"), 5);
}

INSTANTIATE_TEST_SUITE_P (BothThemes, WindowAtEverySize, ::testing::Values (0, 1),
                          [] (const ::testing::TestParamInfo<int>& info) { return std::string (info.param == 1 ? "light" : "dark"); });
