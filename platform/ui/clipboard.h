#pragma once
// Writing plain text to the system clipboard. Tests put their own clipboard in place.

#include <QString>

namespace ruvo::platform {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // False when the clipboard could not take the text.
    virtual bool setText(const QString &text) = 0;
    virtual QString text() const = 0;

    // The system's clipboard; start-up hands it to everything else through the services.
    static Clipboard &instance();
};

} // namespace ruvo::platform
