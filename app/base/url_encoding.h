#pragma once

#include <QString>
#include <optional>

namespace ruvo {

// A URI component: every character except A-Z a-z 0-9 - _ . ! ~ * ' ( ) percent-encoded as UTF-8.
// Storage keys built from origins and ids rely on this exact form.
QString encodeComponent(const QString &text);
// A query value in form encoding: spaces as "+", everything but A-Z a-z 0-9 - _ . * ~ escaped.
QString encodeQueryComponent(const QString &text);
// One path segment for a request: refuses empty text, "." and ".."; otherwise encodeComponent.
std::optional<QString> pathSegment(const QString &id);
// Lowercase hexadecimal of n bytes from the platform's secure random source.
QString secureRandomHex(int bytes);

} // namespace ruvo
