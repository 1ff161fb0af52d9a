/*
 * Checks that the user guide is written to disk as expected, handed to an opener, and readable in
 * a real browser. Each test builds a guide on a folder inside a scratch directory, calls
 * writeAndOpen(), then compares the result, the files on disk and the list of files the opener was
 * given. The opener only records, so no viewer starts; the last test launches Chromium itself,
 * headless, and examines the picture it saves. One test skips the disk and reads the HTML text
 * directly.
 */
#include "editor/UserGuide.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
struct UserGuideTest : public ::testing::Test
{
    UserGuideTest() { scratch.createDirectory(); }
    ~UserGuideTest() override { scratch.deleteRecursively(); }

    // The callback stands in for the system's opener and reports success. It captures this
    // fixture, so the guide must not outlive the test.
    UserGuide guideIn (const juce::File& folder)
    {
        return UserGuide (folder, [this] (const juce::File& file) {
            opened.add (file);
            return true;
        });
    }

    // createTempFile only picks an unused name and creates nothing, which is why the constructor
    // has to make the directory.
    juce::File scratch = juce::File::createTempFile ("guide-test");
    juce::Array<juce::File> opened;
};

// Gives the first path that exists, or an empty File, for which existsAsFile() is false.
juce::File chromium()
{
    for (const auto* path : { "/usr/bin/chromium", "/usr/bin/chromium-browser" })
        if (juce::File (path).existsAsFile())
            return juce::File (path);
    return {};
}
} // namespace

TEST_F (UserGuideTest, WritesTheGuideWithCrLfLineEndsAndOpensExactlyThatFile)
{
    auto guide = guideIn (scratch.getChildFile ("Kavrel"));
    ASSERT_TRUE (guide.writeAndOpen().wasOk());

    const auto html = UserGuide::html();
    // Each line feed gains a carriage return on disk, so the file is one byte longer per line:
    // "a\nb\n" is 4 bytes in memory and 6 in the file.
    const auto lineFeeds = html.length() - html.removeCharacters ("\n").length();
    const auto file = scratch.getChildFile ("Kavrel").getChildFile ("Kavrel_User_Guide.html");
    EXPECT_EQ (file.getSize(), (juce::int64) html.getNumBytesAsUTF8() + lineFeeds);
    EXPECT_FALSE (file.isSymbolicLink());
    EXPECT_EQ (access (file.getFullPathName().toRawUTF8(), X_OK), -1) << "never executable";

    ASSERT_EQ (opened.size(), 1);
    EXPECT_EQ (opened[0], file);
}

TEST_F (UserGuideTest, TheGuideIsSevenBitHtmlWithItsTitleAndSectionsInOrder)
{
    const auto html = UserGuide::html();
    for (auto character : html)
        ASSERT_LT ((int) character, 128);

    EXPECT_TRUE (html.contains ("<title>Kavrel User Guide</title>"));
    EXPECT_TRUE (html.contains ("window.print()"));
    EXPECT_FALSE (html.contains ("src=")) << "no external files";

    const juce::StringArray anchors { "getting-started", "interface", "tracks", "recording", "playback", "loops", "layers",
                                      "rec-modes", "snap-modes", "mute-solo", "reverse", "bounce", "groups", "effects",
                                      "midi", "quantize", "tempo-pitch", "click", "import", "midi-map", "projects",
                                      "settings", "shortcuts", "standalone-plugin", "tips", "glossary" };
    // Each search starts at the previous heading, so a section that comes too early is not found
    // and gives -1. The number is part of the match: the first anchor needs "1. ", the second "2.
    // ".
    int position = 0;
    for (int i = 0; i < anchors.size(); ++i)
    {
        const auto heading = "<h2 id=\"" + anchors[i] + "\">" + juce::String (i + 1) + ". ";
        const auto found = html.indexOf (position, heading);
        ASSERT_GE (found, 0) << heading;
        EXPECT_TRUE (html.contains ("href=\"#" + anchors[i] + "\""));
        position = found;
    }
}

TEST_F (UserGuideTest, ALinkInPlaceOfTheGuideIsReplacedNeverFollowed)
{
    const auto folder = scratch.getChildFile ("Kavrel");
    folder.createDirectory();
    const auto victim = scratch.getChildFile ("victim.sh");
    victim.replaceWithText ("#!/bin/sh\necho untouched\n");
    const auto victimBefore = victim.loadFileAsString();
    // The link sits exactly where the guide will be written and points to the script, so writing
    // through it would change the script's text.
    ASSERT_TRUE (victim.createSymbolicLink (folder.getChildFile ("Kavrel_User_Guide.html"), true));

    auto guide = guideIn (folder);
    ASSERT_TRUE (guide.writeAndOpen().wasOk());

    EXPECT_EQ (victim.loadFileAsString(), victimBefore);
    EXPECT_FALSE (guide.file().isSymbolicLink());
    EXPECT_EQ (opened.size(), 1);
}

TEST_F (UserGuideTest, AFolderThatIsALinkOrAFileOpensNothingAndSaysWhy)
{
    const auto elsewhere = scratch.getChildFile ("elsewhere");
    elsewhere.createDirectory();
    const auto linkedFolder = scratch.getChildFile ("linked");
    ASSERT_TRUE (elsewhere.createSymbolicLink (linkedFolder, true));
    const auto fileFolder = scratch.getChildFile ("plain-file");
    fileFolder.replaceWithText ("not a folder");

    // Both cases share the list of opened files, so the check after the loop covers the two
    // together.
    for (const auto& folder : { linkedFolder, fileFolder })
    {
        auto guide = guideIn (folder);
        const auto result = guide.writeAndOpen();
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (folder.getFileName()));
        EXPECT_FALSE (result.getErrorMessage().contains (scratch.getFullPathName())) << "the message names the folder, not its path";
    }

    EXPECT_TRUE (opened.isEmpty());
    EXPECT_FALSE (elsewhere.getChildFile ("Kavrel_User_Guide.html").exists());
}

TEST_F (UserGuideTest, ABrowserRendersTheGuideAsAReadablePage)
{
    const auto browser = chromium();
    ASSERT_TRUE (browser.existsAsFile()) << "the dependency script installs chromium";

    auto guide = guideIn (scratch);
    ASSERT_TRUE (guide.writeAndOpen().wasOk());

    const auto screenshots = juce::File (KAVREL_SCREENSHOT_FOLDER);
    screenshots.createDirectory();
    const auto png = screenshots.getChildFile ("user-guide.png");
    // With an old picture gone, finding one after the run proves that this run made it.
    png.deleteFile();

    juce::ChildProcess render;
    // The browser profile lies in the scratch directory, so it is deleted with the fixture.
    ASSERT_TRUE (render.start (juce::StringArray { browser.getFullPathName(), "--headless", "--no-sandbox", "--disable-gpu",
                                                   "--no-first-run", "--disable-background-networking", "--disable-component-update",
                                                   "--disable-sync", "--user-data-dir=" + scratch.getChildFile ("profile").getFullPathName(),
                                                   "--window-size=1000,1400", "--screenshot=" + png.getFullPathName(),
                                                   juce::URL (guide.file()).toString (false) }));
    render.waitForProcessToFinish (60000);
    ASSERT_TRUE (png.existsAsFile());

    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());

    // The page's dark background with light text and the accent colour: many distinct colours.
    std::set<juce::uint32> colours;
    // Every fourth pixel each way is enough: 1000 x 1400 gives 250 * 350 = 87,500 samples. A blank
    // page would yield a single colour and fail the count below.
    for (int y = 0; y < image.getHeight(); y += 4)
        for (int x = 0; x < image.getWidth(); x += 4)
            colours.insert (image.getPixelAt (x, y).getARGB());
    EXPECT_GT (colours.size(), 50u);
    EXPECT_EQ (image.getPixelAt (20, 700).getARGB(), juce::Colour (0xff1a1a2e).getARGB()) << "the page background";
}
