#pragma once
// A clipboard that keeps what is copied to it and counts the writes; while it refuses, a write
// fails and keeps nothing.

#include "platform/ui/clipboard.h"

#include <QString>

namespace ruvo::test {

struct MemoryClipboard : platform::Clipboard {
    QString held;
    bool refuses = false;
    int writes = 0;
    bool setText(const QString &text) override
    {
        ++writes;
        if (refuses)
            return false;
        held = text;
        return true;
    }
    QString text() const override { return held; }
};

} // namespace ruvo::test
