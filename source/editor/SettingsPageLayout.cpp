/*
 * Divides the page into a centred panel and four surrounding strips, places the controls and
 * paints everything behind them. resized() sets the bounds of the panel and strips first, and
 * layOutPanel() then derives the control positions from the panel's width. paint() reads the same
 * bounds back, so a new size reaches both through resized(). Controls and section boxes share
 * SettingsPanelGrid but keep their own fixed offsets, which have to be changed together.
 */
#include "editor/SettingsPage.h"

namespace
{
// Products in single precision, truncated toward zero, as the page has always been laid out.
int settingsFraction (float fraction, int length)
{
    return (int) (fraction * (float) length);
}

// The inner grid of the panel: two columns for the sliders, three for the toggles and the combos.
struct SettingsPanelGrid
{
    // The 48 is three gaps of 16: left, between the boxes and right. A panel 600 wide gives half =
    // 276, column = 252 (12 of inset on either side of a box) and third = 544 / 3 = 181. Below 48
    // the results can turn negative, which paint() has to clamp.
    explicit SettingsPanelGrid (int panelWidth)
        : half ((panelWidth - 48) / 2), column (half - 24), third ((panelWidth - 56) / 3)
    {
    }

    // Members are initialised in this order, so half has to stay ahead of column, which is
    // computed from it.
    int half, column, third;
};

constexpr float settingsPanelCorner = 12.0f;
constexpr float settingsSectionCorner = 8.0f;
constexpr int settingsSectionHeight = 140;
} // namespace

void SettingsPage::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto marginX = settingsFraction (0.2f, w);
    const auto marginY = settingsFraction (0.2f, h);
    const auto innerHeight = settingsFraction (0.6f, h);

    panel.setBounds (marginX, marginY, settingsFraction (0.6f, w), innerHeight);
    topShade.setBounds (0, 0, w, marginY);
    // Subtracts before truncating: a height of 1001 gives 800.8 and so 800, where the panel ends
    // (200 + 600); h - marginY would give 801.
    bottomShade.setBounds (0, (int) ((float) h - 0.2f * (float) h), w, marginY);
    leftShade.setBounds (0, marginY, marginX, innerHeight);
    rightShade.setBounds ((int) ((float) w - 0.2f * (float) w), marginY, marginX, innerHeight);

    // Comes last because it reads the width just given to the panel.
    layOutPanel();
}

void SettingsPage::layOutPanel()
{
    const auto p = panel.getWidth();
    const SettingsPanelGrid grid (p);
    // Positions here are relative to the panel's corner. The right-hand box starts at half + 32,
    // and 12 of inset makes 44: x = 320 for a panel of 600.
    const auto rightColumnX = grid.half + 44;
    // In a third of 181 a toggle stays 100 wide and a combo 150; in a third under 100 both shrink
    // with it.
    const auto toggleWidth = juce::jmin (grid.third, 100);
    const auto comboWidth = juce::jmin (grid.third, 150);

    titleLabel.setBounds (20, 10, 120, 24);
    closeButton.setBounds (p - 76, 8, 60, 28);

    latencyLabel.setBounds (28, 68, grid.column, 14);
    latencySlider.setBounds (28, 82, grid.column, 16);
    maxUndoLabel.setBounds (28, 112, grid.column, 14);
    maxUndoSlider.setBounds (28, 126, grid.column, 16);
    tracksPerRowLabel.setBounds (rightColumnX, 68, grid.column, 14);
    tracksPerRowSlider.setBounds (rightColumnX, 82, grid.column, 16);
    visibleLayersLabel.setBounds (rightColumnX, 112, grid.column, 14);
    visibleLayersSlider.setBounds (rightColumnX, 126, grid.column, 16);

    loggingLabel.setBounds (28, 224, grid.third, 14);
    loggingButton.setBounds (28, 240, toggleWidth, 28);
    postMixLabel.setBounds (grid.third + 40, 224, grid.third, 14);
    postMixButton.setBounds (grid.third + 40, 240, toggleWidth, 28);
    themeLabel.setBounds (2 * grid.third + 52, 224, grid.third, 14);
    themeCombo.setBounds (2 * grid.third + 52, 240, comboWidth, 24);
    bounceModeLabel.setBounds (28, 280, grid.third, 14);
    bounceModeCombo.setBounds (28, 296, comboWidth, 24);
}

// A combo without a selection has id 0 and gets the dark surround.
void SettingsPage::paint (juce::Graphics& g)
{
    // The surround follows the combo's choice at once, before any listener applied it.
    g.setColour (juce::Colour (themeCombo.getSelectedId() == 2 ? lightSurroundColour : darkSurroundColour));

    for (const auto* shade : { &rightShade, &leftShade, &topShade, &bottomShade })
        g.fillRect (shade->getBounds());

    // Behind the panel as well, so the window does not show undimmed at its rounded corners.
    g.fillRect (panel.getBounds());

    const auto background = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    const auto accent = getLookAndFeel().findColour (juce::TextButton::buttonOnColourId);
    const auto box = panel.getBounds().toFloat();

    g.setColour (background);
    g.fillRoundedRectangle (box, settingsPanelCorner);
    // The cast selects the overload that takes alpha from 0 to 255; a bare int would be ambiguous
    // with the float one.
    g.setColour (accent.withAlpha ((juce::uint8) 0x1f));
    g.drawRoundedRectangle (box, settingsPanelCorner, 1.0f);

    const auto px = panel.getX();
    const auto py = panel.getY();
    const auto p = panel.getWidth();
    const auto half = SettingsPanelGrid (p).half;
    // Keeps a very narrow panel from producing a rectangle of negative width.
    const auto halfWidth = juce::jmax (half, 0);

    drawSection (g, { px + 16, py + 44, halfWidth, settingsSectionHeight }, "PERFORMANCE");
    drawSection (g, { px + half + 32, py + 44, halfWidth, settingsSectionHeight }, "DISPLAY");
    drawSection (g, { px + 16, py + 200, juce::jmax (p - 32, 0), settingsSectionHeight }, "ADVANCED");
}

void SettingsPage::drawSection (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title) const
{
    const auto background = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    const auto accent = getLookAndFeel().findColour (juce::TextButton::buttonOnColourId);
    const auto box = area.toFloat();

    g.setColour (background.brighter (0.06f));
    g.fillRoundedRectangle (box, settingsSectionCorner);
    g.setColour (accent.withAlpha ((juce::uint8) 0x0f));
    g.drawRoundedRectangle (box, settingsSectionCorner, 0.5f);

    g.setColour (accent.withAlpha ((juce::uint8) 0xb2));
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    // The title's strip ends 24 below the top of the box, just where the first captions begin: 44
    // + 24 = 68 and 200 + 24 = 224.
    g.drawText (title, juce::Rectangle<int> (area.getX() + 12, area.getY() + 4, area.getWidth(), 20),
                juce::Justification::centredLeft, true);
}
