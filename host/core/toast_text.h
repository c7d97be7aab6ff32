// The texts of toasts: the title cut and escaped, and the XML documents the notifier is given.
#pragma once

#include "ports.h"

#include <string>
#include <string_view>

namespace ruvo::host {

// Quotes, ampersands, apostrophes and angle brackets as entities; units below 32 dropped except
// tab and line feed, and so are U+FFFE, U+FFFF and unpaired surrogates, which XML forbids.
std::u16string EscapeXml(std::u16string_view text);

// UTF-8 (invalid sequences become U+FFFD) to UTF-16.
std::u16string FromUtf8(std::string_view text);

// The first 240 bytes of the UTF-8 title (a character the cut splits becomes U+FFFD), escaped.
std::u16string ToastTitle(std::string_view utf8Title);

// The same cut without markup: control characters other than tab and line feed dropped, as UTF-8.
std::string PlainToastTitle(std::string_view utf8Title);

// The document of a message toast (always the same) or of a call toast with its escaped title.
std::u16string MessageToastXml();
std::u16string CallToastXml(std::u16string_view escapedTitle);
std::u16string ReadyToastXml();

// Each toast with its document and its plain texts.
ToastContent MessageToast();
ToastContent CallToast(std::string_view utf8Title);
ToastContent ReadyToast();

} // namespace ruvo::host
