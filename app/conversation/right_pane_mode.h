#pragma once
// Where the conversation view puts its right pane (thread, info or decision).

#include <QString>

namespace ruvo {

// side: beside the messages; replace: in place of the messages; auto: replace when the view's own
// width less the pane's width is under 480, else side.
enum class RightPaneMode { automatic, side, replace };

inline QString nameOf(RightPaneMode mode)
{
    switch (mode) {
    case RightPaneMode::automatic:
        return QStringLiteral("auto");
    case RightPaneMode::side:
        return QStringLiteral("side");
    case RightPaneMode::replace:
        return QStringLiteral("replace");
    }
    return {};
}

} // namespace ruvo
