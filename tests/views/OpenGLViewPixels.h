/*
 * Works out on the CPU the colour that the shaders should give one pixel, so that a test can
 * compare it with the pixel the GPU drew. The playhead and wave formulas return a colour with a
 * separate alpha; over blends that onto the colour below, and near compares the blend with the
 * drawn pixel in 8-bit steps. No state is kept between calls.
 */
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
    // The alpha byte is dropped; callers pass transparency to over separately.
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
    // The framebuffer clamps what a shader writes before it blends.
    const auto unit = [] (float v) { return std::clamp (v, 0.0f, 1.0f); };
    return mixRgb (below, { unit (colour.r), unit (colour.g), unit (colour.b) }, unit (alpha));
}

inline int toByte (float channel)
{
    return (int) std::lround (std::clamp (channel, 0.0f, 1.0f) * 255.0f);
}

inline ::testing::AssertionResult near (const OpenGLTestRig::Pixel& actual, Rgb expected, int tolerance = 3)
{
    // Rounding to bytes comes before the comparison, so the tolerance counts 8-bit steps for each
    // channel: with 3, an expected 128 accepts 125 to 131.
    const int e[] { toByte (expected.r), toByte (expected.g), toByte (expected.b) };
    const int a[] { actual.r, actual.g, actual.b };

    for (int i = 0; i < 3; ++i)
        if (std::abs (a[i] - e[i]) > tolerance)
            return ::testing::AssertionFailure() << "pixel (" << a[0] << ", " << a[1] << ", " << a[2] << ") expected ("
                                                 << e[0] << ", " << e[1] << ", " << e[2] << ")";

    return ::testing::AssertionSuccess();
}
} // namespace ViewPixels

// The shaders' per-pixel formulas; p is the pixel centre relative to the view's origin and R its
// size, both in device pixels.
namespace ViewFormulas
{
struct Fragment
{
    ViewPixels::Rgb colour;
    float alpha;
};

inline float smoothStep (float edge0, float edge1, float x)
{
    // The edges must differ, as their difference is the divisor.
    const auto t = std::clamp ((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

inline float cornerAlpha (float px, float py, float rx, float ry)
{
    // Measures the distance to a rectangle with corners of radius 10, negative inside. For rx =
    // 100 and px = 0 halfway down the side, qx is 50 - 40 = 10, so d is 0 and the alpha 0.5; at
    // the corner (0, 0), d is about 4.1 and the alpha 0.
    const auto qx = std::abs (px - rx / 2) - (rx / 2 - 10.0f);
    const auto qy = std::abs (py - ry / 2) - (ry / 2 - 10.0f);
    const auto d = std::hypot (std::max (qx, 0.0f), std::max (qy, 0.0f)) - 10.0f;
    return 1.0f - smoothStep (-1.0f, 1.0f, d);
}

inline Fragment playhead (float px, float py, float rx, float ry, float totalScope, float offset, bool reverse,
                          float windowForLog, ViewPixels::Rgb wave, ViewPixels::Rgb body)
{
    const auto alpha = cornerAlpha (px, py, rx, ry);
    if (alpha < 0.01f)
        return { { 0, 0, 0 }, 0.0f };

    auto intensity = 1.0f;
    if (totalScope != 0.0f)
    {
        // With a scope of 1000 and an offset of 250 the line stands at 0.75 forwards and at 0.25
        // in reverse.
        const auto position = reverse ? offset / totalScope : (totalScope - offset) / totalScope;
        const auto diff = position - px / rx;
        if (diff * (reverse ? 1.0f : -1.0f) >= 0.0f)
        {
            const auto k = std::ceil (windowForLog) + 1.0f;
            // Logarithmic fade behind the line. For windowForLog = 1, k is 2, so a distance of
            // 0.01 gives 0.5, 0.1 gives 0.75 and 1 gives 1, which is the pure body colour.
            intensity = (std::log10 (std::abs (diff) * std::pow (10.0f, k)) + k) / (2.0f * k);
        }
    }

    return { ViewPixels::mixRgb (body, wave, 1.0f - intensity), alpha };
}

struct WaveResult
{
    Fragment fragment;
    // Within two pixels of the envelope's edge, where a pixel may fall either way.
    bool nearEdge;
};

inline WaveResult wave (float px, float py, float rx, float ry, const float* data, float windowForLog,
                        ViewPixels::Rgb colour)
{
    const auto nx = px / rx;
    const auto y = py / ry;
    const auto index = std::clamp (999.0f * nx, 0.0f, 999.0f);
    // Interpolates between neighbours, so data must hold 1000 values: nx = 0.5 gives index 499.5,
    // the mean of data[499] and data[500].
    const auto below = (int) std::floor (index), above = (int) std::ceil (index);
    const auto a = data[below] + (data[above] - data[below]) * (index - (float) below);

    const auto m = 0.5f - a / 2.0f;
    const auto ny = y - 0.5f;
    const auto na = m - 0.5f;
    auto intensity = 0.0f, h = 0.0f;
    const auto edgeDistance = std::abs (std::abs (ny) - std::abs (na + 0.001f)) * ry;

    if (std::abs (ny) <= std::abs (na + 0.001f))
    {
        if (windowForLog < 0.0f)
        {
            intensity = 1.0f;
            h = 0.5f;
        }
        else
        {
            h = windowForLog * 0.1f;
            intensity = std::pow (std::abs (ny / na + 0.001f), 0.3f / (h + 0.0001f));
        }
    }

    const auto fade = smoothStep (0.0f, 0.15f, nx) * smoothStep (0.0f, 0.15f, 1.0f - nx) * 0.85f + 0.15f;
    const auto alpha = intensity * fade * cornerAlpha (px, py, rx, ry);
    return { { { colour.r, colour.g - (0.45f - 0.8f * h), colour.b }, alpha }, edgeDistance < 2.0f };
}
} // namespace ViewFormulas
