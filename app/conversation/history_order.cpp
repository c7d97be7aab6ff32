/*
 * Orders messages by creation time, with the id deciding between two made in the same microsecond.
 */
#include "conversation/history_order.h"

namespace ruvo {

int compareHistoryOrder(const Message &a, const Message &b)
{
    if (a.createdAt().us != b.createdAt().us)
        return a.createdAt().us < b.createdAt().us ? -1 : 1;
    const int c = QString::compare(a.id(), b.id(), Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace ruvo
