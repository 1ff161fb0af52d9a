#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

// The alert windows a flow puts up, found and answered through the modal component manager.
namespace ModalAlerts
{
    inline void pump (int ms = 60) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    inline juce::AlertWindow* topAlert()
    {
        return dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    }

    inline juce::String topTitle()
    {
        pump();
        auto* alert = topAlert();
        return alert != nullptr ? alert->getName() : juce::String ("(none)");
    }

    inline void press (const juce::String& button)
    {
        pump();
        ASSERT_NE (topAlert(), nullptr) << "no window to press " << button << " in";
        topAlert()->triggerButtonClick (button);
        pump();
    }

    // Closes whatever a test left open, so that the next one starts without a modal window.
    inline void dismissAll()
    {
        for (int i = 0; i < 10 && topAlert() != nullptr; ++i)
        {
            topAlert()->exitModalState (0);
            pump();
        }
    }
}
