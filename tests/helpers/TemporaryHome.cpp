/*
 * Creates a fresh folder and points HOME at it, then on destruction restores the earlier value
 * before deleting the folder.
 */
#include "helpers/TemporaryHome.h"

#include <cstdlib>

TemporaryHome::TemporaryHome()
    : folder (juce::File::createTempFile ("kavrel-home")),
      previousHome (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
{
    folder.createDirectory();
    ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
}

TemporaryHome::~TemporaryHome()
{
    ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    folder.deleteRecursively();
}
