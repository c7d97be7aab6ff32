#pragma once
// Window widths where the layouts change. Kept in the kit so chrome and screens agree on them.

#include <QSizeF>

namespace ruvo {

struct RuvoBreakpoints {
    static constexpr double phoneBelow = 760;
    static constexpr double desktopFrom = 1080;
    static bool isPhone(QSizeF size) { return size.width() < phoneBelow; }
};

} // namespace ruvo
