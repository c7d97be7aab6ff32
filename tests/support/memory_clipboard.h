#pragma once
// A clipboard that keeps what is copied to it.

#include "platform/ui/clipboard.h"

#include <QString>

namespace ruvo::test {

struct MemoryClipboard : platform::Clipboard {
    QString held;
    bool setText(const QString &text) override
    {
        held = text;
        return true;
    }
    QString text() const override { return held; }
};

} // namespace ruvo::test
