/*
 * Moves and destroys effect slots, copying the bypass flag through load and store because an
 * atomic cannot be moved.
 */
#include "core/PluginSlot.h"

PluginSlot::PluginSlot (PluginSlot&& other) noexcept
    : instance (std::move (other.instance)),
      description (std::move (other.description)),
      bypassed (other.bypassed.load (std::memory_order_relaxed)),
      unloadedElement (std::move (other.unloadedElement)),
      editorWindow (std::move (other.editorWindow))
{
}

PluginSlot& PluginSlot::operator= (PluginSlot&& other) noexcept
{
    // Without this check, a self-move would close the slot's own editor window.
    if (this == &other)
        return *this;

    // The next assignment destroys the old plug-in, so its window has to be gone by then.
    editorWindow.reset();
    instance = std::move (other.instance);
    description = std::move (other.description);
    bypassed.store (other.bypassed.load (std::memory_order_relaxed), std::memory_order_relaxed);
    unloadedElement = std::move (other.unloadedElement);
    editorWindow = std::move (other.editorWindow);
    return *this;
}

PluginSlot::~PluginSlot()
{
    editorWindow.reset();
    instance.reset();
}
