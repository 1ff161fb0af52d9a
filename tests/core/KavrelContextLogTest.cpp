/*
 * Follows a log line from logMessage(), which takes a string from the ring of free strings and
 * puts it on the ring of pending lines, to the allocator thread, which empties that ring in
 * batches into Kavrel.log and stocks free strings while logging is on. The tests use the real
 * thread, so they poll ring states and completed passes before they look at the file. Where exact
 * ring sizes matter, the thread is stopped first. The order is switch on, start, wait for a full
 * free ring, log, wait for the write, read.
 */
#include "engine/AllocatorThread.h"
#include "core/KavrelContext.h"
#include "helpers/PollUntil.h"
#include "helpers/TemporaryHome.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

class KavrelContextLogTest : public ::testing::Test
{
protected:
    // The body runs after every member is built, so the allocator exists before these rings are
    // assigned. They must be in place before any test calls start() or rings().
    KavrelContextLogTest() { context->rings = std::make_unique<AllocatorRings>(); }

    // Stops the thread before any member is destroyed, as it works on the context and the track
    // pointer. One test never starts it, so stop() must also cope with that.
    ~KavrelContextLogTest() override { allocator.stop(); }

    AllocatorRings& rings() { return *context->rings; }

    juce::File logFile() const { return home.getUserFolder().getChildFile ("Kavrel.log"); }

    // Reads the whole file again on each call and keeps file order. A missing file gives an empty
    // array, so a count of 0 proves something only after a wait for the writing.
    juce::StringArray linesStartingWith (const juce::String& prefix) const
    {
        juce::StringArray found;

        for (const auto& line : juce::StringArray::fromLines (logFile().loadFileAsString()))
            if (line.startsWith (prefix))
                found.add (line);

        return found;
    }

    // Logging on, the thread running and the free strings stocked.
    void startLogging()
    {
        // Set before the thread starts: free strings are stocked only while logging is on, so
        // otherwise the poll below could run out.
        context->loggingOn = true;
        allocator.start();
        ASSERT_TRUE (pollUntil ([&] { return rings().freeLogStrings.isFull(); }));
    }

    // Waits until every queued line was taken and the batch that took the last one is written.
    bool waitForQueuedLinesWritten()
    {
        if (! pollUntil ([&] { return rings().pendingLogLines.isEmpty(); }))
            return false;

        // An empty ring only means the lines were taken, not written. If 7 passes are complete
        // here, the wait ends at 9: the 8th may be the pass still writing, the 9th began after
        // this point.
        const auto start = allocator.getCompletedPasses();
        return pollUntil ([&] { return allocator.getCompletedPasses() >= start + 2; });
    }

    const TemporaryHome home;
    std::shared_ptr<KavrelContext> context = std::make_shared<KavrelContext>();
    // An atomic can't be copied, so the allocator refers to this very object. It has to be
    // declared before the allocator to outlive it.
    std::atomic<Track*> noActiveTrack { nullptr };
    AllocatorThread allocator { context, noActiveTrack };
};

TEST_F (KavrelContextLogTest, LoggingOffLeavesBothRingsUnchanged)
{
    // Stocked by hand, without the thread. With strings at hand, an unchanged count shows that the
    // switch held the line back and not a lack of strings.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (rings().freeLogStrings.tryPush (new std::string()));

    context->logMessage ("not logged");
    EXPECT_EQ (rings().freeLogStrings.size(), 3u);
    EXPECT_TRUE (rings().pendingLogLines.isEmpty());
}

TEST_F (KavrelContextLogTest, LineBeforeTheFreeStringsAreStockedIsDropped)
{
    // The thread has not run yet, so the free ring is empty and logMessage() finds no string to
    // carry the line.
    context->loggingOn = true;
    context->logMessage ("too early");
    EXPECT_TRUE (rings().pendingLogLines.isEmpty());

    allocator.start();
    ASSERT_TRUE (pollUntil ([&] { return rings().freeLogStrings.isFull(); }));
    context->logMessage ("in time");
    ASSERT_TRUE (waitForQueuedLinesWritten());

    EXPECT_EQ (linesStartingWith ("in time").size(), 1);
    // Checked after a later line has reached the file. A line that was merely delayed would stand
    // before it by now.
    EXPECT_EQ (linesStartingWith ("too early").size(), 0);
}

TEST_F (KavrelContextLogTest, LinesAreWrittenInQueueOrder)
{
    startLogging();
    // One byte below the 200-byte limit, so it must come through uncut.
    const juce::String longLine = juce::String::repeatedString ("y", 199);

    context->logMessage ("ordered one");
    context->logMessage ("ordered two");
    context->logMessage (longLine);
    context->logMessage ("ordered three");
    ASSERT_TRUE (waitForQueuedLinesWritten());

    const auto lines = linesStartingWith ("ordered");
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[0], "ordered one");
    EXPECT_EQ (lines[1], "ordered two");
    EXPECT_EQ (lines[2], "ordered three");

    // The 199-byte line whole, followed by a line break.
    const auto text = logFile().loadFileAsString();
    // Accepts both line endings, as the file may be written with either.
    EXPECT_TRUE (text.contains (longLine + "\r\n") || text.contains (longLine + "\n"));
    EXPECT_EQ (linesStartingWith ("y")[0], longLine);
    EXPECT_LT (text.indexOf ("ordered two"), text.indexOf (longLine));
}

TEST_F (KavrelContextLogTest, LongLinesAreCutAt200BytesOnACharacterBoundary)
{
    startLogging();

    // The limit counts UTF-8 bytes: 250 ASCII characters are 250 bytes, so the last 50 are
    // dropped.
    context->logMessage (juce::String::repeatedString ("x", 250));
    // 199 ASCII bytes then a two-byte character: cut before the character.
    context->logMessage (juce::String::repeatedString ("a", 199) + juce::String::fromUTF8 ("\xc3\xa9") + "bbb");
    // 198 ASCII bytes and the two-byte character: exactly 200, kept whole.
    context->logMessage (juce::String::repeatedString ("c", 198) + juce::String::fromUTF8 ("\xc3\xa9") + "d");
    ASSERT_TRUE (waitForQueuedLinesWritten());

    const auto xs = linesStartingWith ("x");
    ASSERT_EQ (xs.size(), 1);
    EXPECT_EQ (xs[0], juce::String::repeatedString ("x", 200));

    const auto as = linesStartingWith ("a");
    ASSERT_EQ (as.size(), 1);
    EXPECT_EQ (as[0], juce::String::repeatedString ("a", 199));

    const auto cs = linesStartingWith ("c");
    ASSERT_EQ (cs.size(), 1);
    EXPECT_EQ (cs[0], juce::String::repeatedString ("c", 198) + juce::String::fromUTF8 ("\xc3\xa9"));
}

TEST_F (KavrelContextLogTest, FullQueueDropsThe10001stLine)
{
    startLogging();
    // The free ring is already full at this point. With the thread stopped nothing drains or
    // restocks, so the counts below are exact.
    allocator.stop(); // no batch between the lines

    ASSERT_EQ (rings().freeLogStrings.size(), 10000u);

    // The bound is inclusive: 10001 calls, numbered 0 to 10000. The first 10000 use up all free
    // strings, and the last call finds none.
    for (int i = 0; i <= 10000; ++i)
        context->logMessage ("queued " + juce::String (i));

    EXPECT_EQ (rings().pendingLogLines.size(), 10000u);
    EXPECT_TRUE (rings().pendingLogLines.isFull());
    // Strings move between the two rings, so their sum stays constant: here 10000 pending plus 0
    // free.
    EXPECT_EQ (rings().pendingLogLines.size() + rings().freeLogStrings.size(), 10000u); // no string lost

    allocator.start();
    ASSERT_TRUE (waitForQueuedLinesWritten());

    const auto lines = linesStartingWith ("queued ");
    ASSERT_EQ (lines.size(), 10000);
    EXPECT_EQ (lines[0], "queued 0");
    EXPECT_EQ (lines[9999], "queued 9999");
    EXPECT_FALSE (lines.contains ("queued 10000"));
    EXPECT_TRUE (pollUntil ([&] { return rings().freeLogStrings.isFull(); }));
}

TEST_F (KavrelContextLogTest, SwitchingLoggingOffReleasesWaitingLines)
{
    startLogging();
    allocator.stop();

    context->logMessage ("waiting one");
    context->logMessage ("waiting two");
    context->logMessage ("waiting three");
    ASSERT_EQ (rings().pendingLogLines.size(), 3u);

    // Switched while the thread is stopped, so its first pass already sees logging off and takes
    // the three lines without writing them.
    context->loggingOn = false;
    allocator.start();
    ASSERT_TRUE (waitForQueuedLinesWritten());
    // Stopped again so that the free ring can't change while its size is read.
    allocator.stop();

    EXPECT_EQ (linesStartingWith ("waiting").size(), 0);
    // The three drained strings are not put back, which leaves 9997 until logging is on again.
    EXPECT_EQ (rings().freeLogStrings.size(), 10000u - 3u); // not stocked while logging is off

    // Logging again: the free strings are stocked again and new lines are written.
    context->loggingOn = true;
    allocator.start();
    ASSERT_TRUE (pollUntil ([&] { return rings().freeLogStrings.isFull(); }));
    context->logMessage ("after the pause");
    ASSERT_TRUE (waitForQueuedLinesWritten());
    EXPECT_EQ (linesStartingWith ("after the pause").size(), 1);
    EXPECT_EQ (linesStartingWith ("waiting").size(), 0);
}

TEST_F (KavrelContextLogTest, AnExistingLogKeepsItsLines)
{
    ASSERT_TRUE (logFile().create());
    // The explicit "\n" replaces JUCE's default "\r\n", so the text compared below is the same on
    // every platform.
    ASSERT_TRUE (logFile().replaceWithText ("earlier one\nearlier two\n", false, false, "\n"));

    startLogging();
    context->logMessage ("later one");
    ASSERT_TRUE (waitForQueuedLinesWritten());

    const auto text = logFile().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("earlier one\nearlier two\n"));
    EXPECT_GT (text.indexOf ("later one"), text.indexOf ("earlier two"));
}

TEST_F (KavrelContextLogTest, NoLogFileMeansAnEmptyOneIsMade)
{
    EXPECT_FALSE (home.getUserFolder().exists());
    // Logging was not switched on here: the thread makes the file by itself, without a line to
    // write.
    allocator.start();
    EXPECT_TRUE (pollUntil ([&] { return logFile().existsAsFile(); }));
}

// The audio thread's buffer dumps and the message thread's project loading log at the same time.
TEST_F (KavrelContextLogTest, TwoProducersNeverCorruptALine)
{
    startLogging();
    // Two producers give 6000 lines, below the ring's 10000, so none is dropped even if the thread
    // writes nothing meanwhile. A line is 1 + 1 + 5 + 1 + 120 = 128 bytes, so none is cut.
    constexpr int linesPerProducer = 3000;

    const auto producer = [this] (char letter) {
        const auto body = juce::String::repeatedString (juce::String::charToString (letter), 120);

        for (int i = 0; i < linesPerProducer; ++i)
            context->logMessage (juce::String::charToString (letter) + " " + juce::String (i).paddedLeft ('0', 5)
                                 + " " + body);
    };

    std::thread first (producer, 'A');
    std::thread second (producer, 'B');
    first.join();
    second.join();

    ASSERT_TRUE (waitForQueuedLinesWritten());

    for (char letter : { 'A', 'B' })
    {
        const auto prefix = juce::String::charToString (letter) + " ";
        const auto body = juce::String::repeatedString (juce::String::charToString (letter), 120);
        const auto lines = linesStartingWith (prefix);
        ASSERT_EQ (lines.size(), linesPerProducer) << letter;

        // Lines of the two producers may interleave freely, but each producer's own numbers must
        // rise without a gap.
        for (int i = 0; i < lines.size(); ++i)
            ASSERT_EQ (lines[i], prefix + juce::String (i).paddedLeft ('0', 5) + " " + body) << letter << " " << i;
    }

    // Nothing else but the opening header and these lines is in the file.
    int otherLines = 0;

    // Catches fragments that the prefix searches above would miss, such as a line whose first
    // letter was lost.
    for (const auto& line : juce::StringArray::fromLines (logFile().loadFileAsString()))
        if (! line.startsWith ("A ") && ! line.startsWith ("B ") && line.isNotEmpty() && ! line.startsWith ("*")
            && line != "Kavrel" && ! line.startsWith ("Log started"))
            ++otherLines;

    EXPECT_EQ (otherLines, 0);
}
