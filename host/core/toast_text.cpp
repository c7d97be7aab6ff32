/*
 * Builds each toast's wording in two forms, an XML document in UTF-16 and plain UTF-8 texts, and
 * packs both into one ToastContent. A caller's title is cut by bytes and decoded by FromUtf8, then
 * either escaped for the document or stripped of control characters for the plain form. The XML
 * builders paste text in as it comes, so escaping has to happen before they are called. No state
 * is kept between calls.
 */
#include "toast_text.h"

#include "arguments.h"

#include <cstdint>

namespace ruvo::host {

std::u16string EscapeXml(std::u16string_view text)
{
    std::u16string out;
    // A lower bound: entities make the result longer, as one & becomes five units.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        switch (c) {
        case u'"':
            out += u"&quot;";
            break;
        case u'&':
            out += u"&amp;";
            break;
        case u'\'':
            out += u"&apos;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        default:
            // What XML forbids would make the whole document unreadable: U+FFFE, U+FFFF and a
            // surrogate without its partner go the way of the control characters.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                // Both halves are copied in one step and i moves past the second, which would
                // otherwise be met alone on the next turn and dropped.
                out += c;
                out += text[++i];
            } else if ((c >= 32 && c < 0xD800) || (c > 0xDFFF && c < 0xFFFE) || c == 9 || c == 10) {
                out += c;
            }
        }
    }
    return out;
}

// The lead byte fixes how many continuation bytes follow and the smallest code point that length
// may encode. For C3 A9 the lead gives 3, and 3 << 6 | 0x29 is U+00E9.
std::u16string FromUtf8(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = byte(i);
        uint32_t cp = 0;
        size_t extra = 0;
        uint32_t min = 0;
        if (lead < 0x80) {
            out += char16_t(lead);
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            cp = lead & 0x1F, extra = 1, min = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            cp = lead & 0x0F, extra = 2, min = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            cp = lead & 0x07, extra = 3, min = 0x10000;
        } else {
            // A stray continuation byte, or a lead that could start only an overlong or
            // out-of-range form (C0, C1, F5 and up), costs one replacement per byte.
            out += u'\uFFFD';
            ++i;
            continue;
        }
        // j counts the bytes taken, lead included, and stops at the first one that is no
        // continuation or at the end of the text.
        size_t j = 1;
        for (; j <= extra && i + j < text.size() && (byte(i + j) & 0xC0) == 0x80; ++j)
            cp = (cp << 6) | (byte(i + j) & 0x3F);
        // Rejects short sequences, overlong forms (E0 80 80 decodes to 0, below 0x800), encoded
        // surrogates and values past U+10FFFF.
        if (j <= extra || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // One replacement for the longest broken start of a sequence.
            out += u'\uFFFD';
            // The byte that broke the sequence is not skipped: E2 82 41 gives one U+FFFD and then
            // the letter A.
            i += j;
            continue;
        }
        if (cp >= 0x10000) {
            // Splits the 20 bits left into two halves: U+1F600 leaves 0xF600, which gives D83D and
            // DE00.
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += j;
    }
    return out;
}

// Cutting comes before escaping, so an entity is never split; the escaped title may therefore be
// longer than 240 units.
std::u16string ToastTitle(std::string_view utf8Title) { return EscapeXml(FromUtf8(utf8Title.substr(0, 240))); }

std::string PlainToastTitle(std::string_view utf8Title)
{
    // Surrogate halves lie far above 32, so testing unit by unit keeps pairs whole.
    std::u16string kept;
    for (char16_t c : FromUtf8(utf8Title.substr(0, 240)))
        if (c >= 32 || c == 9 || c == 10)
            kept += c;
    return ToUtf8(kept);
}

namespace {

// These texts enter the XML without EscapeXml, so they must stay free of ampersands and angle
// brackets.
const char *const kMessageTitle = "New message in Ruvo";
const char *const kMessageBody = "Open your conversation to read it.";
const char *const kCallBody = "Incoming call. Open Ruvo to answer.";
const char *const kReadyTitle = "Ruvo notifications are ready";
const char *const kReadyBody = "Keep Ruvo running for alerts. Closing the window keeps it in the notification area.";
// The call's buttons: argument text and label.
const std::pair<const char *, const char *> kCallActions[] = {{"answer", "Answer"}, {"decline", "Decline"}};

// Neither title nor body is escaped here; a raw < in either would break the document.
std::u16string toastXml(bool call, std::u16string_view title, std::u16string_view body)
{
    std::u16string xml = u"<toast launch=\"open\"";
    if (call)
        xml += u" duration=\"long\" scenario=\"incomingCall\"";
    xml += u"><visual><binding template=\"ToastGeneric\"><text>";
    xml += title;
    xml += u"</text><text>";
    xml += body;
    xml += u"</text></binding></visual>";
    if (call) {
        xml += u"<actions>";
        for (const auto &[argument, label] : kCallActions)
            xml += u"<action content=\"" + FromUtf8(label) + u"\" arguments=\"" + FromUtf8(argument)
                   + u"\" activationType=\"foreground\"/>";
        xml += u"</actions><audio src=\"ms-winsoundevent:Notification.Looping.Call\" loop=\"true\"/>";
    }
    xml += u"</toast>";
    return xml;
}

} // namespace

std::u16string MessageToastXml() { return toastXml(false, FromUtf8(kMessageTitle), FromUtf8(kMessageBody)); }

std::u16string CallToastXml(std::u16string_view escapedTitle)
{
    return toastXml(true, escapedTitle, FromUtf8(kCallBody));
}

// Written apart from toastXml because this toast carries no launch argument.
std::u16string ReadyToastXml()
{
    return u"<toast><visual><binding template=\"ToastGeneric\"><text>" + FromUtf8(kReadyTitle) + u"</text><text>"
           + FromUtf8(kReadyBody) + u"</text></binding></visual></toast>";
}

ToastContent MessageToast() { return {"message", MessageToastXml(), kMessageTitle, kMessageBody, {}}; }

// Both titles come from the same 240 bytes, and the buttons from the table toastXml also reads, so
// the document and the plain form offer the same arguments.
ToastContent CallToast(std::string_view utf8Title)
{
    ToastContent content{"call", CallToastXml(ToastTitle(utf8Title)), PlainToastTitle(utf8Title), kCallBody, {}};
    for (const auto &[argument, label] : kCallActions)
        content.actions.emplace_back(argument, label);
    return content;
}

ToastContent ReadyToast() { return {"", ReadyToastXml(), kReadyTitle, kReadyBody, {}}; }

} // namespace ruvo::host
