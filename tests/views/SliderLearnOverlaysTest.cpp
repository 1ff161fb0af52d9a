#include "views/SliderLearnOverlays.h"

#include <gtest/gtest.h>

// Covering again replaces the covers; a slider that goes away while covered is skipped when the
// covers are taken away.
TEST (SliderLearnOverlays, CoversEachSliderOnceAndUncoversWhatIsStillThere)
{
    juce::MouseListener listener;
    auto kept = std::make_unique<juce::Slider>();
    auto gone = std::make_unique<juce::Slider>();
    kept->setBounds (0, 0, 80, 20);
    const auto ownChildren = kept->getNumChildComponents();
    SliderLearnOverlays overlays;

    for (int pass = 0; pass < 2; ++pass)
        overlays.cover ({ kept.get(), gone.get() }, &listener);

    ASSERT_EQ (overlays.overlays.size(), 2);
    EXPECT_EQ (kept->getNumChildComponents(), ownChildren + 1);
    EXPECT_EQ (gone->getNumChildComponents(), ownChildren + 1);
    EXPECT_EQ (overlays.overlays[0]->getBounds(), kept->getLocalBounds());
    EXPECT_NEAR (kept->getAlpha(), 0.5f, 0.01f);

    gone.reset();
    overlays.uncover();
    EXPECT_EQ (overlays.overlays.size(), 0);
    EXPECT_EQ (kept->getNumChildComponents(), ownChildren);
    EXPECT_FLOAT_EQ (kept->getAlpha(), 1.0f);
}
