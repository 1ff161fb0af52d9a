#pragma once

#include "views/OpenGLComponent.h"

// The two vertical level bars of a level meter, one fifth of the view wide each: the second
// channel's at the view's left edge, the first channel's two and a half bar widths further right.
// Each pass first clears the whole rectangle to the meter's surround, then the bars.
class OpenGLAudioMeter : public OpenGLComponent
{
public:
    // An empty bar: a faint groove in the surround, not a bar of its own.
    static constexpr juce::uint32 darkBackground = 0xFF16161C;
    static constexpr juce::uint32 lightBackground = 0xFFEDEAE3;
    // Around and between the bars: the level meter's own background in each theme.
    static constexpr juce::uint32 darkSurround = 0xFF08080C;
    static constexpr juce::uint32 lightSurround = 0xFFFAF8F4;

    // `leftLevel` and `rightLevel` are the levels of the first and second channel; 1 fills a bar.
    OpenGLAudioMeter (std::atomic<float>& leftLevel, std::atomic<float>& rightLevel);

    void renderOpenGL() override;
    void updateScale() override;
    void setUniforms() override;
    juce::uint64 onScreenState() const override;

    // The bar of `barChannel` within a view whose device rectangle starts at `viewX` and is `viewWidth` wide:
    // {x, width}.
    static std::pair<int, int> barSpan (int barChannel, int viewX, int viewWidth);

    int channel = 0;
    std::atomic<float>* rightValue;

private:
    void clearSurround();

    JUCE_DECLARE_NON_COPYABLE (OpenGLAudioMeter)
};
