#pragma once

#include <juce_core/juce_core.h>

#include <exception>

// What the exception being handled says, for a log line. Only inside a catch block: a window or
// render step that fails is logged and skipped, so one bad frame does not end the program.
inline juce::String describeCaughtFailure()
{
    try
    {
        throw;
    }
    catch (const std::exception& failure)
    {
        return failure.what();
    }
    catch (...)
    {
        return "an error of unknown kind";
    }
}
