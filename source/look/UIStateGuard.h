#pragma once

namespace vuno
{
    // The mark of a label that may draw in the next paint pass; its owner sets it.
    class UIStateGuard
    {
    public:
        bool needsPaint = false;
    };
}
