// Draws the program's embedded PNG images (icons, spinner, logo, time-signature emblem) into the
// folder given as the first argument. The output is committed; run make-images.sh after a change.
// Icons are drawn as masks by the buttons, so only their alpha matters on screen; their colours
// are for a person browsing the files.

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <iostream>

namespace
{
using Painter = std::function<void (juce::Graphics&, float width, float height)>;

// Each value is 0xAARRGGBB, and the leading FF makes it opaque, so partial alpha in an icon comes
// only from antialiased edges and from withMultipliedAlpha.
const juce::Colour iconRed { 0xFFE03C3C };
const juce::Colour iconGreen { 0xFF3CC85A };
const juce::Colour iconDarkRed { 0xFFA01E1E };
const juce::Colour iconPurple { 0xFF9A5AD2 };
const juce::Colour iconGrey { 0xFFA0A0A8 };
const juce::Colour iconBlue { 0xFF3C82E6 };
const juce::Colour iconGold { 0xFFD4AF37 };
const juce::Colour iconYellow { 0xFFF2D43C };

// Paints into an ARGB image that starts fully transparent, so whatever a painter leaves untouched
// keeps alpha 0. Returns false after a message when the file can't be opened or the PNG can't be
// written.
bool writeImage (const juce::File& folder, const juce::String& name, int width, int height, const Painter& paint)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        // The block ends the graphics context before the image is encoded, since a context may
        // hold drawing back until it is destroyed.
        juce::Graphics g (image);
        paint (g, (float) width, (float) height);
    }

    const auto file = folder.getChildFile (name + ".png");
    // FileOutputStream opens an existing file at its end, so without the delete a new PNG would be
    // appended to the old one.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "could not write " << file.getFullPathName() << "\n";
        return false;
    }

    return true;
}

void paintRecord (juce::Graphics& g, float w, float h)
{
    g.setColour (iconRed);
    // Strokes are centred on their outline: 3 px wide on an inset of 3 px, the ring covers 1.5 to
    // 4.5 px from the edge. The disc starts 8 px in, which leaves a clear gap of 3.5 px.
    g.drawEllipse (juce::Rectangle<float> (w, h).reduced (3.0f), 3.0f);
    g.fillEllipse (juce::Rectangle<float> (w, h).reduced (8.0f));
}

void paintPlay (juce::Graphics& g, float w, float h)
{
    juce::Path triangle;
    // The insets leave room for half the 2.5 px stroke. At 22 x 24 the corners are (3, 2.5),
    // (19.5, 12) and (3, 21.5).
    triangle.addTriangle (3.0f, 2.5f, w - 2.5f, h / 2.0f, 3.0f, h - 2.5f);
    g.setColour (iconGreen);
    g.strokePath (triangle, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void paintStop (juce::Graphics& g, float w, float h)
{
    g.setColour (iconDarkRed);
    g.drawRoundedRectangle (juce::Rectangle<float> (w, h).reduced (3.5f), 3.0f, 2.5f);
}

void paintClear (juce::Graphics& g, float w, float h)
{
    g.setColour (iconPurple);
    const juce::PathStrokeType stroke (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    g.fillRoundedRectangle ({ w * 0.5f - 3.0f, 1.0f, 6.0f, 3.0f }, 1.0f);
    g.drawLine (2.0f, 5.0f, w - 2.0f, 5.0f, 2.0f);

    // The path is left open at the top, where the lid line already runs. The sides lean inward by
    // 1.5 px on their way down.
    juce::Path bin;
    bin.startNewSubPath (4.5f, 7.5f);
    bin.lineTo (6.0f, h - 1.5f);
    bin.lineTo (w - 6.0f, h - 1.5f);
    bin.lineTo (w - 4.5f, 7.5f);
    g.strokePath (bin, stroke);

    // Three ribs 3.5 px apart around the middle: at a width of 23 they stand at x = 8, 11.5 and
    // 15.
    for (const auto x : { w * 0.5f - 3.5f, w * 0.5f, w * 0.5f + 3.5f })
        g.drawLine (x, 10.0f, x, h - 5.0f, 1.5f);
}

// Only the height scales the shape; the x positions are fixed and end at 16, so the caller can
// count on the space to the right of that.
juce::Path loudspeakerPath (float h)
{
    juce::Path speaker;
    speaker.startNewSubPath (2.0f, h * 0.36f);
    speaker.lineTo (8.0f, h * 0.36f);
    speaker.lineTo (16.0f, 3.0f);
    speaker.lineTo (16.0f, h - 3.0f);
    speaker.lineTo (8.0f, h * 0.64f);
    speaker.lineTo (2.0f, h * 0.64f);
    speaker.closeSubPath();
    return speaker;
}

void paintMute (juce::Graphics& g, float w, float h)
{
    g.setColour (iconGrey);
    g.fillPath (loudspeakerPath (h));

    // At a width of 36 the cross is centred on x = 27 and spans 21 to 33, clear of the loudspeaker
    // that ends at 16.
    const auto cx = w - 9.0f;
    const auto cy = h / 2.0f;
    g.drawLine (cx - 6.0f, cy - 6.0f, cx + 6.0f, cy + 6.0f, 2.5f);
    g.drawLine (cx - 6.0f, cy + 6.0f, cx + 6.0f, cy - 6.0f, 2.5f);
}

void paintMonitor (juce::Graphics& g, float w, float h)
{
    g.setColour (iconGold);
    const juce::PathStrokeType stroke (9.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // Outer rim of the ear: a tall arc that closes into the lobe.
    juce::Path rim;
    rim.startNewSubPath (w * 0.18f, h * 0.40f);
    // The control points near the top edge pull the arc up without being reached. Its highest part
    // runs near h * 0.12, about 16 px down at a height of 130, so half of the 9 px stroke still
    // fits above it.
    rim.cubicTo (w * 0.10f, h * 0.05f, w * 0.92f, h * 0.00f, w * 0.86f, h * 0.42f);
    rim.cubicTo (w * 0.82f, h * 0.62f, w * 0.58f, h * 0.66f, w * 0.58f, h * 0.80f);
    rim.cubicTo (w * 0.58f, h * 0.95f, w * 0.30f, h * 0.98f, w * 0.24f, h * 0.86f);
    g.strokePath (rim, stroke);

    // Inner fold.
    juce::Path fold;
    fold.startNewSubPath (w * 0.36f, h * 0.40f);
    fold.cubicTo (w * 0.36f, h * 0.20f, w * 0.68f, h * 0.20f, w * 0.66f, h * 0.40f);
    fold.cubicTo (w * 0.64f, h * 0.52f, w * 0.48f, h * 0.50f, w * 0.48f, h * 0.62f);
    g.strokePath (fold, juce::PathStrokeType (7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// An arrow curving to the left; the redo icon mirrors it.
void paintCurvedArrow (juce::Graphics& g, float w, float h)
{
    juce::Path arrow;
    arrow.startNewSubPath (w - 4.0f, h - 3.0f);
    arrow.cubicTo (w - 2.0f, h * 0.25f, w * 0.55f, h * 0.22f, 11.0f, h * 0.38f);
    g.setColour (iconGrey);
    g.strokePath (arrow, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    juce::Path head;
    // The shaft ends at x = 11, inside this head, which spans x = 2 to 13, so the shaft's round
    // cap is hidden.
    head.addTriangle (2.0f, h * 0.40f, 13.0f, h * 0.12f, 13.0f, h * 0.66f);
    g.fillPath (head);
}

void paintUndo (juce::Graphics& g, float w, float h)
{
    paintCurvedArrow (g, w, h);
}

void paintRedo (juce::Graphics& g, float w, float h)
{
    // Maps x to w - x: at a width of 36 the arrow's tip moves from 2 to 34. It must come before
    // the drawing, and it stays on this Graphics, which writeImage makes anew for each image.
    g.addTransform (juce::AffineTransform::scale (-1.0f, 1.0f).translated (w, 0.0f));
    paintCurvedArrow (g, w, h);
}

void paintPause (juce::Graphics& g, float w, float h)
{
    g.setColour (iconBlue);
    // The margins are 0.22 of the width on both sides and the gap is 0.20, so the pair stays
    // centred at any width.
    g.fillRoundedRectangle ({ w * 0.22f, 3.0f, w * 0.18f, h - 6.0f }, 1.5f);
    g.fillRoundedRectangle ({ w * 0.60f, 3.0f, w * 0.18f, h - 6.0f }, 1.5f);
}

// Draws in whatever colour the caller has set.
void paintSquarePair (juce::Graphics& g, juce::Rectangle<float> first, juce::Rectangle<float> second)
{
    g.drawRoundedRectangle (first, 2.0f, 2.0f);
    g.drawRoundedRectangle (second, 2.0f, 2.0f);
}

void paintGroup (juce::Graphics& g, float w, float h)
{
    g.setColour (iconGold);
    paintSquarePair (g, { 2.0f, 2.0f, w * 0.55f, h * 0.55f }, { w * 0.40f, h * 0.40f, w * 0.55f, h * 0.55f });
    // Marks the overlap of the two squares. At 24 px the overlap runs from 9.6 to 15.2, and the
    // fill stops at 13.7, just short of the first square's line.
    g.fillRoundedRectangle ({ w * 0.40f, h * 0.40f, w * 0.17f, h * 0.17f }, 1.0f);
}

void paintUngroup (juce::Graphics& g, float w, float h)
{
    g.setColour (iconGold);
    paintSquarePair (g, { 2.0f, 2.0f, w * 0.36f, h * 0.55f }, { w * 0.60f, h * 0.40f, w * 0.36f, h * 0.55f });
    const float dash[] = { 2.0f, 2.0f };
    juce::Path link;
    link.startNewSubPath (w * 0.40f, h * 0.50f);
    link.lineTo (w * 0.58f, h * 0.50f);
    juce::Path dashed;
    // createDashedStroke yields the outline of the dashes, which is why the result is filled and
    // not stroked. The final 2 is the number of entries in dash. At a width of 30 the link is 5.4
    // px long: a dash of 2, a gap of 2 and a dash of 1.4.
    juce::PathStrokeType (1.5f).createDashedStroke (dashed, link, dash, 2);
    g.fillPath (dashed);
}

void paintSpinner (juce::Graphics& g, float w, float h)
{
    const auto centre = juce::Point<float> (w / 2.0f, h / 2.0f);
    const auto radius = juce::jmin (w, h) * 0.40f;
    constexpr int spokes = 12;

    for (int i = 0; i < spokes; ++i)
    {
        // Angles run clockwise from twelve o'clock. Dividing by the spoke count keeps the last
        // spoke, at 330 degrees, from landing on the first.
        const auto angle = juce::MathConstants<float>::twoPi * (float) i / (float) spokes;
        // Dividing by one less than the spoke count lets the last spoke reach full alpha: spoke 0
        // has 0.15, spoke 6 about 0.61 and spoke 11 has 1.
        const auto alpha = 0.15f + 0.85f * (float) i / (float) (spokes - 1);
        const auto inner = centre.getPointOnCircumference (radius * 0.55f, angle);
        const auto outer = centre.getPointOnCircumference (radius, angle);
        g.setColour (iconGold.withMultipliedAlpha (alpha));
        g.drawLine ({ inner, outer }, 9.0f);
    }
}

// The common-time sign: a heavy "C" open to the right, with a ball at its upper end.
constexpr float commonTimeOpening = 0.75f;

juce::Point<float> commonTimeCentre (float w, float h)
{
    return { w * 0.5f, h * 0.5f };
}

juce::Path commonTimePath (float w, float h)
{
    const auto centre = commonTimeCentre (w, h);
    const auto outer = juce::jmin (w, h) * 0.46f;
    const auto inner = outer * 0.62f;
    // A quarter turn is three o'clock, so the gap reaches 0.75 radians to either side of it. The
    // arc runs clockwise from the lower right, round the left, to the upper right.
    const auto start = juce::MathConstants<float>::halfPi + commonTimeOpening;
    const auto end = juce::MathConstants<float>::halfPi + juce::MathConstants<float>::twoPi - commonTimeOpening;

    juce::Path c;
    c.addCentredArc (centre.x, centre.y, outer * 0.92f, outer, 0.0f, start, end, true);
    // Runs backwards and continues the same subpath, so the two arcs enclose a single band. The
    // narrower inner ellipse, moved right, makes the band heaviest at the left: about 0.47 of
    // outer, against 0.38 at the top.
    c.addCentredArc (centre.x + outer * 0.08f, centre.y, inner * 0.85f, inner, 0.0f, end, start, false);
    c.closeSubPath();
    return c;
}

void paintTimeSignature (juce::Graphics& g, float w, float h)
{
    g.setColour (iconYellow);
    g.fillPath (commonTimePath (w, h));

    // Must stay equal to outer in commonTimePath, or the ball drifts off the end of the C.
    const auto outer = juce::jmin (w, h) * 0.46f;
    // The same direction as the arc's end, less a full turn. A radius of 0.80 lies about midway
    // between the band's inner and outer edge there.
    const auto tip = commonTimeCentre (w, h).getPointOnCircumference (outer * 0.80f,
                                                                      juce::MathConstants<float>::halfPi - commonTimeOpening);
    const auto ball = outer * 0.36f;
    g.fillEllipse (juce::Rectangle<float> (ball, ball).withCentre (tip));
}

void paintLogo (juce::Graphics& g, float w, float h)
{
    // The mark takes a square as wide as the image is high, at the left; the name gets the rest.
    const auto mark = juce::Rectangle<float> (h, h).reduced (h * 0.08f);

    // A loop: a ring broken by an arrow head, with three stacked layers inside.
    juce::Path ring;
    // Leaves a gap of 0.5 radians across twelve o'clock, from 0.15 before it to 0.35 after.
    ring.addCentredArc (mark.getCentreX(), mark.getCentreY(), mark.getWidth() * 0.42f, mark.getHeight() * 0.42f, 0.0f,
                        0.35f, juce::MathConstants<float>::twoPi - 0.15f, true);
    g.setColour (iconGold);
    g.strokePath (ring, juce::PathStrokeType (h * 0.07f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Radius and angle repeat those of the ring's start, so the head sits on that end; change them
    // together.
    const auto tip = mark.getCentre().getPointOnCircumference (mark.getWidth() * 0.42f, 0.35f);
    juce::Path head;
    head.addTriangle (tip.x - h * 0.11f, tip.y - h * 0.02f, tip.x + h * 0.11f, tip.y - h * 0.02f, tip.x, tip.y + h * 0.13f);
    g.fillPath (head);

    for (int layer = 0; layer < 3; ++layer)
    {
        // From top to bottom the bars are 0.42, 0.34 and 0.26 of the mark wide, with alpha 1, 0.75
        // and 0.5. Their centres lie 0.09 of h apart, the second on the mark's centre.
        const auto barWidth = mark.getWidth() * (0.42f - 0.08f * (float) layer);
        const auto bar = juce::Rectangle<float> (barWidth, h * 0.05f)
                             .withCentre ({ mark.getCentreX(), mark.getCentreY() + h * (0.09f * (float) layer - 0.09f) });
        g.setColour (iconGold.withMultipliedAlpha (1.0f - 0.25f * (float) layer));
        g.fillRoundedRectangle (bar, h * 0.02f);
    }

    // The name alone, level with the mark: the header shows the logo some 32 px high, where a
    // line of smaller text under the name could not be read.
    g.setColour (iconGold);
    // The platform chooses the typeface behind this name, so the letters can differ from one
    // machine to another.
    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), h * 0.30f, juce::Font::bold));
    // The box is centred on h * 0.50, the middle of the mark. The false turns off the ellipsis for
    // text that is too wide.
    g.drawText ("KAVREL", juce::Rectangle<float> (h * 1.02f, h * 0.29f, w - h, h * 0.42f), juce::Justification::centredLeft,
                false);
}

// One output file: its name without the extension, its size in pixels, and the painter, which
// receives that same size.
struct KavrelImage
{
    const char* name;
    int width;
    int height;
    Painter paint;
};
} // namespace

// Exits with 2 when the folder argument is missing, 1 at the first image that can't be written,
// and 0 otherwise. Images written before a failure stay in place.
int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: KavrelImageGenerator <output folder>\n";
        return 2;
    }

    // An absolute argument replaces the working directory here, so both kinds of path work.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    // Many painters mix fractions of the size with fixed pixel insets and strokes, so a new size
    // here changes an icon's proportions as well as its scale.
    const KavrelImage images[] = {
        { "spinner", 116, 118, paintSpinner },
        { "logo", 1162, 531, paintLogo },
        { "group", 24, 24, paintGroup },
        { "ungroup", 30, 22, paintUngroup },
        { "record", 24, 24, paintRecord },
        { "play", 22, 24, paintPlay },
        { "stop", 24, 24, paintStop },
        { "clear", 23, 24, paintClear },
        { "mute", 36, 30, paintMute },
        { "monitor", 84, 130, paintMonitor },
        { "undo", 36, 26, paintUndo },
        { "redo", 36, 26, paintRedo },
        { "pause", 24, 24, paintPause },
        { "time_signature", 112, 107, paintTimeSignature },
    };

    for (const auto& image : images)
        if (! writeImage (folder, image.name, image.width, image.height, image.paint))
            return 1;

    return 0;
}
