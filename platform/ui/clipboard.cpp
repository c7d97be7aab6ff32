/*
 * Copies and reads plain text through Qt's clipboard, not the mouse selection, using one object
 * made on first use.
 */
#include "platform/ui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace ruvo::platform {

namespace {

class SystemClipboard : public Clipboard {
public:
    bool setText(const QString &text) override
    {
        QClipboard *cb = QGuiApplication::clipboard();
        if (!cb)
            return false;
        cb->setText(text, QClipboard::Clipboard);
        // setText() reports no result, so reading the text back is what tells a refused copy from
        // a successful one.
        return cb->text(QClipboard::Clipboard) == text;
    }
    QString text() const override
    {
        QClipboard *cb = QGuiApplication::clipboard();
        return cb ? cb->text(QClipboard::Clipboard) : QString();
    }
};

} // namespace

Clipboard &Clipboard::instance()
{
    static SystemClipboard system;
    return system;
}

} // namespace ruvo::platform
