/*
 * Asks the performer about unsaved work and a project name before the session is reset.
 * createNewProject goes through askToSaveFirst, whose continuation runs at once when there is
 * nothing to lose, after "No", or after a save that ended as written. That continuation opens the
 * name window, and its result reaches finishNewProject, where the reset is requested. The windows
 * are modal but do not block: each method returns before the performer has answered, and the rest
 * runs in callbacks. Those hold the manager by weak reference, since it may be gone by then.
 */
#include "project/ProjectManager.h"

#include "engine/PluginProcessor.h"
#include "project/StorableText.h"

#include <memory>

namespace ProjectDialogs
{
    const juce::String nameBox { "projectNameBox" };
}

void ProjectManager::showDialogWindow (const juce::String& title, const juce::String& message,
                                       juce::MessageBoxIconType icon, const juce::String& firstButton,
                                       const juce::String& secondButton, std::function<void (bool)> callback)
{
    // No delete is needed for this raw pointer: the last argument of enterModalState below makes
    // JUCE delete the window once it is dismissed.
    auto* window = new juce::AlertWindow (title, message, icon, nullptr);
    // What a screen reader reads out.
    window->setDescription (message);
    window->setColour (juce::AlertWindow::backgroundColourId, juce::Colours::black);
    window->addButton (firstButton, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (secondButton, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    window->centreWithSize (400, 200);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([callback] (int result) {
                                 // The button numbers arrive here as the modal result: 1 from the
                                 // first button becomes true, 0 from the second button or Escape
                                 // becomes false.
                                 if (callback)
                                     callback (result == 1);
                             }),
                             true);
}

void ProjectManager::showProblem (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}

//==============================================================================
// "Yes" goes on only once the save has really written the archive: a refused, cancelled or
// failed save stops the New or Open, so that nothing the performer asked to keep is reset.
void ProjectManager::askToSaveFirst (std::function<void()> then)
{
    if (! hasWorkToLose())
    {
        then();
        return;
    }

    juce::WeakReference<ProjectManager> self (this);

    showDialogWindow ("Save current project?", "Do you want to save the current project?",
                      juce::MessageBoxIconType::QuestionIcon, "Yes", "No", [self, then] (bool yes) {
                          if (self == nullptr)
                              return;

                          // False stands for the "No" button and the Escape key alike; both go on
                          // without saving.
                          if (! yes)
                          {
                              then();
                              return;
                          }

                          // A cancelled save ends silently and a failed one has already been
                          // reported by the save, so only the refusal needs a message here.
                          self->saveProject ([self, then] (SaveOutcome outcome) {
                              if (outcome == SaveOutcome::written)
                                  then();
                              else if (outcome == SaveOutcome::refused && self != nullptr)
                                  self->reportProblem ("Project not saved",
                                                       "Stop all tracks before saving. Nothing was reset.");
                          });
                      });
}

void ProjectManager::createNewProject()
{
    juce::WeakReference<ProjectManager> self (this);

    askToSaveFirst ([self] {
        if (self != nullptr)
            self->doCreateNewProject();
    });
}

void ProjectManager::doCreateNewProject()
{
    using namespace ProjectDialogs;

    auto* window = new juce::AlertWindow ("New Kavrel Project", "Give your new project a name!",
                                          juce::MessageBoxIconType::InfoIcon, nullptr);
    window->addTextEditor (nameBox, "Untitled", {});
    window->addButton ("Ok", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    window->centreWithSize (300, 200);

    juce::WeakReference<ProjectManager> self (this);
    juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);

    // JUCE runs this callback before it deletes the window, so the typed text can still be read.
    // Should the window be gone already, the name is empty.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([self, safeWindow] (int result) {
                                 const auto name = safeWindow != nullptr ? safeWindow->getTextEditorContents (nameBox)
                                                                         : juce::String();

                                 if (self != nullptr)
                                     self->finishNewProject (result, name);
                             }),
                             true);
}

void ProjectManager::finishNewProject (int result, const juce::String& typed)
{
    if (result != 1)
        return;

    // A name with nothing left after cleaning keeps the previous project name, yet the reset below
    // still goes ahead.
    if (const auto name = StorableText::cleanName (typed); name.isNotEmpty())
    {
        projectName = name;
        delegate->onProjectNameChanged (name);
    }

    delegate->onTotalResetRequested();
    delegate->onGroupComboReset();
    needsSaveAs = true;
    hasUnsavedChanges = true;
    // Has to follow the reset, because clearing recorded content itself counts as a content
    // change.
    forgetContentChanges();
}
