/*
 * Puts the embedded guide on disk and hands the file to an opener. writeAndOpen() goes through
 * write(), which prepares the folder, replaces the file and ends in checkWritten(), and starts the
 * opener only if all of that succeeded. The system route reports in two stages: a failed start
 * comes back as the result at once, while an xdg-open that ends badly later is noticed by a timer
 * and told through the callback.
 */
#include "editor/UserGuide.h"

#include "BinaryData.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

UserGuide::UserGuide (juce::File folderToUse, Opener openerToUse)
    : folder (std::move (folderToUse)), opener (std::move (openerToUse))
{
}

juce::File UserGuide::defaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Kavrel");
}

juce::String UserGuide::html()
{
    return juce::String::fromUTF8 (BinaryData::userGuide_html, BinaryData::userGuide_htmlSize);
}

juce::MemoryBlock UserGuide::fileContent()
{
    // Existing CR LF pairs are reduced to LF first; otherwise the second replacement would turn
    // them into CR CR LF.
    const auto text = html().replace ("\r\n", "\n").replace ("\n", "\r\n");
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

juce::Result UserGuide::writeAndOpen (ProblemReporter notShown)
{
    const auto written = write();

    if (written.failed())
        return written;

    // A supplied opener gets only the file, so notShown is dropped and its return value alone
    // decides; an empty one selects the system route.
    if (! (opener ? opener (file()) : openWithSystemHandler (file(), std::move (notShown))))
        return juce::Result::fail ("User guide not shown: no program opens HTML files here.");

    return juce::Result::ok();
}

juce::Result UserGuide::write() const
{
    const auto failure = [this] (const juce::String& why) {
        return juce::Result::fail ("The user guide could not be written to the folder \"" + folder.getFileName() + "\": " + why);
    };

    // The link test comes first because exists() and isDirectory() look at a link's target. A
    // folder that is simply missing passes and is created next.
    if (folder.isSymbolicLink() || (folder.exists() && ! folder.isDirectory()))
        return failure ("it is not a plain folder.");

    if (const auto created = folder.createDirectory(); created.failed())
        return failure (created.getErrorMessage());

    // Written aside and renamed over the old file: a link of that name is replaced, never followed.
    const auto content = fileContent();
    juce::TemporaryFile temporary (file(), juce::TemporaryFile::useHiddenFile);

    // The old file is replaced only after the new content was written completely. On failure the
    // temporary object removes its own file when it goes out of scope.
    if (! temporary.getFile().replaceWithData (content.getData(), content.getSize()) || ! temporary.overwriteTargetFileWithTemporary())
        return failure ("the file could not be written.");

    // Leaves read and write for the owner alone, clearing the execute bits that checkWritten()
    // rejects.
    chmod (file().getFullPathName().toRawUTF8(), S_IRUSR | S_IWUSR);
    return checkWritten (content);
}

juce::Result UserGuide::checkWritten (const juce::MemoryBlock& expected) const
{
    struct stat status {};

    // lstat describes the name itself, so a link fails S_ISREG even when it points to a regular
    // file.
    if (lstat (file().getFullPathName().toRawUTF8(), &status) != 0 || ! S_ISREG (status.st_mode)
        || status.st_uid != getuid() || (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        return juce::Result::fail ("The user guide file is not a plain file of yours; it was not opened.");

    juce::MemoryBlock onDisk;

    // Compares with the very bytes handed to the write, CR LF included, so a shortened or altered
    // file is refused.
    if (! file().loadFileAsData (onDisk) || onDisk != expected)
        return juce::Result::fail ("The user guide file does not hold the guide; it was not opened.");

    return juce::Result::ok();
}

namespace
{
    // xdg-open ends with a failure when no program shows the page, or when the browser it tried
    // would not start (a browser refusing to run as root, for one); while the browser shows the
    // page it runs on, or it ends well. Watched for 10 s, without blocking the message thread.
    void watchOpener (std::shared_ptr<juce::ChildProcess> opener, juce::File guide,
                      UserGuide::ProblemReporter notShown, int checksLeft)
    {
        if (opener->isRunning())
        {
            // Starting from 40, checks 250 ms apart make 10 s; once they run out the watch ends
            // without a report. The lambda's copy of the pointer keeps the process object alive
            // between checks, and dropping it does not end the process.
            if (checksLeft > 0)
                juce::Timer::callAfterDelay (250, [opener, guide, notShown, checksLeft] {
                    watchOpener (opener, guide, notShown, checksLeft - 1);
                });
            return;
        }

        // Calling an empty std::function throws, so a caller that passed no reporter is skipped.
        if (opener->getExitCode() != 0 && notShown)
            notShown ("User guide not shown: no browser opened it. It is in " + guide.getFullPathName());
    }
}

bool UserGuide::openWithSystemHandler (const juce::File& guide, ProblemReporter notShown)
{
    const auto paths = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin"), ":", "");
    const auto hasOpener = std::any_of (paths.begin(), paths.end(), [] (const juce::String& path) {
        // Relative PATH entries are passed over, as juce::File expects an absolute path.
        return juce::File::isAbsolutePath (path)
               && access (juce::File (path).getChildFile ("xdg-open").getFullPathName().toRawUTF8(), X_OK) == 0;
    });

    if (! hasOpener)
        return false;

    // xdg-open started directly, without a shell; the path is one argument whatever it holds.
    auto opener = std::make_shared<juce::ChildProcess>();

    // Flags of 0 request neither standard output nor standard error, since nothing here reads
    // them.
    if (! opener->start (juce::StringArray { "xdg-open", guide.getFullPathName() }, 0))
        return false;

    watchOpener (opener, guide, std::move (notShown), 40);
    // Means only that xdg-open was started; whether a page appeared is left to the watch.
    return true;
}
