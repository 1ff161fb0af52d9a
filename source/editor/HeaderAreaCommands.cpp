#include "editor/HeaderArea.h"

// Reports every id as handled, known or not, as the command target always has.
bool HeaderArea::perform (const InvocationInfo&)
{
    return true;
}
