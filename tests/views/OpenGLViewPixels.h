#pragma once

#include "views/OpenGLTestRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// CPU versions of the shaders' results, compared with what the GPU drew.
namespace ViewPixels
{
struct Rgb
{
    float r, g, b;
};

inline Rgb rgbOf (juce::uint32 argb)
{
    const juce::Colour c (argb);
    return { c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue() };
}

inline Rgb mixRgb (Rgb a, Rgb b, float t)
{
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

// Source-over blending of a colour with alpha onto what is below, as the views draw.
inline Rgb over (Rgb below, Rgb colour, float alpha)
{
    alpha = std::clamp (alpha, 0.0f, 1.0f);
    return mixRgb (below, colour, alpha);
}

inline int toByte (float channel)
{
    return (int) std::lround (std::clamp (channel, 0.0f, 1.0f) * 255.0f);
}

inline ::testing::AssertionResult near (const OpenGLTestRig::Pixel& actual, Rgb expected, int tolerance = 3)
{
    const int e[] { toByte (expected.r), toByte (expected.g), toByte (expected.b) };
    const int a[] { actual.r, actual.g, actual.b };

    for (int i = 0; i < 3; ++i)
        if (std::abs (a[i] - e[i]) > tolerance)
            return ::testing::AssertionFailure() << "pixel (" << a[0] << ", " << a[1] << ", " << a[2] << ") expected ("
                                                 << e[0] << ", " << e[1] << ", " << e[2] << ")";

    return ::testing::AssertionSuccess();
}
} // namespace ViewPixels
