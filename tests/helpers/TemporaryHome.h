#pragma once

#include <juce_core/juce_core.h>

// Points HOME at a fresh temporary folder for its lifetime and deletes the folder afterwards.
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();

    juce::File getFolder() const { return folder; }
    juce::File getUserFolder() const { return folder.getChildFile ("Kavrel"); }

private:
    juce::File folder;
    juce::String previousHome;

    JUCE_DECLARE_NON_COPYABLE (TemporaryHome)
};
