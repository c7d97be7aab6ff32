/*
 * Reads JSON text into Boost.JSON values, writes values back as compact text, and pulls typed
 * members out of objects. Whole and piecewise parsing share one set of options, and both turn
 * Boost's error codes into ParseError. Writing recurses through the value and appends to a single
 * string, with its own formatting for fractional numbers. The throwing member readers start from
 * find, which makes a null member look like a missing one, and report a wrong type through
 * typeError; the lenient ones rest on textIf. Conversions from a JSON number to an integer meet in
 * wholeNumber, which owns the range checks.
 */
#include "base/json.h"

#include <charconv>
#include <cmath>

namespace ruvo::json {

namespace {

void writeString(std::string &out, boost::json::string_view s)
{
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    // The bytes must be unsigned: as a signed char, a UTF-8 byte of 0x80 or more would be
    // negative, pass the test for less than 0x20 and be escaped as a control byte.
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xf]);
            } else {
                out.push_back(char(c));
            }
        }
    }
    out.push_back('"');
}

void writeDouble(std::string &out, double d)
{
    // JSON has no spelling for infinity or NaN, so they are written as null and read back as null,
    // not as a number.
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    // Negative zero compares equal to 0 too, so its sign is dropped here.
    if (d == 0) {
        out += "0";
        return;
    }
    // Room enough for either notation: fixed form is used only below 1e21, so it has at most 21
    // digits before the point, and the result's error code needs no check.
    char buf[64];
    // Fixed notation up to 1e21 like the usual JSON writers, exponent form beyond.
    const double a = std::fabs(d);
    std::to_chars_result r;
    if (a >= 1e-6 && a < 1e21)
        r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    else
        r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    const auto e = s.find('e');
    if (e != std::string::npos) {
        // Exponent as "e+21" / "e-7": a sign always, no leading zeros.
        std::string exp = s.substr(e + 1);
        char sign = '+';
        if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) {
            sign = exp[0];
            exp.erase(0, 1);
        }
        // Capping the erase at size - 1 keeps one digit even if all are zeros. For 1e-7, to_chars
        // gives "1e-07": the sign is taken off, "07" becomes "7", and the result is "1e-7".
        exp.erase(0, std::min(exp.find_first_not_of('0'), exp.size() - 1));
        s = s.substr(0, e) + "e" + sign + exp;
    }
    out += s;
}

// Appends to out, so nested values build one string without temporaries; the recursion goes as
// deep as the value is nested. A double of 2.0 is written as "2" and therefore parses back as an
// integer, so the number's kind can change on a round trip.
void write(std::string &out, const Value &v)
{
    switch (v.kind()) {
    case boost::json::kind::null:
        out += "null";
        break;
    case boost::json::kind::bool_:
        out += v.get_bool() ? "true" : "false";
        break;
    case boost::json::kind::int64:
        out += std::to_string(v.get_int64());
        break;
    case boost::json::kind::uint64:
        out += std::to_string(v.get_uint64());
        break;
    case boost::json::kind::double_:
        writeDouble(out, v.get_double());
        break;
    case boost::json::kind::string:
        writeString(out, v.get_string());
        break;
    case boost::json::kind::array: {
        out.push_back('[');
        bool first = true;
        for (const auto &e : v.get_array()) {
            if (!first)
                out.push_back(',');
            first = false;
            write(out, e);
        }
        out.push_back(']');
        break;
    }
    case boost::json::kind::object: {
        out.push_back('{');
        bool first = true;
        for (const auto &kv : v.get_object()) {
            if (!first)
                out.push_back(',');
            first = false;
            writeString(out, kv.key());
            out.push_back(':');
            write(out, kv.value());
        }
        out.push_back('}');
        break;
    }
    }
}

} // namespace

namespace {
// Shared by parse and PieceParser so that both accept the same documents. The options not set here
// keep Boost's defaults, which refuse comments and trailing commas.
boost::json::parse_options strictOptions()
{
    boost::json::parse_options opts;
    opts.allow_invalid_utf8 = false;
    return opts;
}
} // namespace

Value parse(std::string_view text)
{
    boost::system::error_code ec;
    Value v = boost::json::parse(text, ec, {}, strictOptions());
    if (ec)
        throw ParseError("invalid JSON: " + ec.message());
    return v;
}

PieceParser::PieceParser() : m_parser({}, strictOptions()) {}

// The parser keeps its state between calls, so a piece may end in the middle of a token or of a
// UTF-8 character. Nothing resets it, so one PieceParser reads one document.
void PieceParser::write(std::string_view piece)
{
    boost::system::error_code ec;
    m_parser.write(piece.data(), piece.size(), ec);
    if (ec)
        throw ParseError("invalid JSON: " + ec.message());
}

Value PieceParser::finish()
{
    // The end has to be announced: after "12" the parser cannot know whether more digits follow.
    // Only a finished document may be released.
    boost::system::error_code ec;
    m_parser.finish(ec);
    if (ec)
        throw ParseError("invalid JSON: " + ec.message());
    return m_parser.release();
}

Value parse(const QByteArray &text) { return parse(std::string_view(text.constData(), size_t(text.size()))); }
Value parse(const QString &text) { return parse(text.toUtf8()); }

Object parseObject(const QByteArray &text)
{
    Value v = parse(text);
    if (!v.is_object())
        throw ParseError("type error: expected a JSON object");
    // v is a local about to end, so its object is moved out instead of copied.
    return std::move(v.get_object());
}

std::string serialize(const Value &value)
{
    std::string out;
    write(out, value);
    return out;
}

QByteArray toBytes(const Value &value)
{
    // The qualified name matters: Value is a Boost type, so a plain serialize(value) would also
    // find boost::json::serialize through argument-dependent lookup.
    const std::string s = ruvo::json::serialize(value);
    return QByteArray(s.data(), qsizetype(s.size()));
}

QString toQString(const Value &value) { return QString::fromUtf8(toBytes(value)); }

[[noreturn]] void typeError(std::string_view key, const char *expected)
{
    throw ParseError("type error: \"" + std::string(key) + "\" must be " + expected);
}

// The pointer leads into o itself, so it must not be used after o is changed or destroyed.
const Value *find(const Object &o, std::string_view key)
{
    const auto it = o.find(key);
    if (it == o.end() || it->value().is_null())
        return nullptr;
    return &it->value();
}

QString requireString(const Object &o, std::string_view key)
{
    const Value *v = find(o, key);
    if (!v || !v->is_string())
        typeError(key, "text");
    return str(v->get_string());
}

// An empty string counts as present and is returned as it is, not replaced by the fallback.
QString stringOr(const Object &o, std::string_view key, const QString &fallback)
{
    const Value *v = find(o, key);
    if (!v)
        return fallback;
    if (!v->is_string())
        typeError(key, "text or null");
    return str(v->get_string());
}

std::optional<QString> textIf(const Object &o, std::string_view key)
{
    // Needs no separate null check as find has: a null member is not a string and falls out with
    // the other types.
    const Value *v = o.if_contains(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return str(v->get_string());
}

QString textOrEmpty(const Object &o, std::string_view key) { return textIf(o, key).value_or(QString()); }

std::optional<QString> nonEmptyTextIf(const Object &o, std::string_view key)
{
    auto t = textIf(o, key);
    if (!t || t->isEmpty())
        return std::nullopt;
    return t;
}

std::optional<Timestamp> timeIf(const Object &o, std::string_view key)
{
    const auto text = textIf(o, key);
    return text ? parseIso8601(*text) : std::nullopt;
}

std::optional<QString> optString(const Object &o, std::string_view key)
{
    const Value *v = find(o, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        typeError(key, "text or null");
    return str(v->get_string());
}

bool flag(const Object &o, std::string_view key)
{
    const Value *v = find(o, key);
    return v && v->is_bool() && v->get_bool();
}

bool boolOr(const Object &o, std::string_view key, bool fallback)
{
    const Value *v = find(o, key);
    if (!v)
        return fallback;
    if (!v->is_bool())
        typeError(key, "a boolean");
    return v->get_bool();
}

// Goes by the stored kind, not the value: 2.0 is a double and is refused although it is whole.
bool isInteger(const Value &v) { return v.is_int64() || v.is_uint64(); }

std::optional<qint64> wholeNumber(const Value &v, Fractions fractions, qint64 lo, qint64 hi)
{
    std::optional<qint64> whole;
    if (v.is_int64()) {
        whole = v.get_int64();
    } else if (v.is_uint64()) {
        // Compared as unsigned before the cast, since a larger value would turn negative in
        // qint64.
        if (v.get_uint64() <= uint64_t(std::numeric_limits<qint64>::max()))
            whole = qint64(v.get_uint64());
    } else if (v.is_double() && fractions == Fractions::truncated) {
        // -2^63 is a double exactly; 2^63 is the first one past the range. NaN fails both.
        const double d = std::trunc(v.get_double());
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            whole = qint64(d);
    }
    if (!whole || *whole < lo || *whole > hi)
        return std::nullopt;
    return whole;
}

std::optional<qint64> wholeNumber(const Value *v, Fractions fractions, qint64 lo, qint64 hi)
{
    return v ? wholeNumber(*v, fractions, lo, hi) : std::nullopt;
}

std::optional<qint64> asInteger(const Value &v) { return wholeNumber(v); }

// Only a null pointer reads as 0. A pointer to a JSON null gives nullopt, so it matters whether
// the caller looked the member up with find, which hides nulls.
std::optional<qint64> integerOrDecimalText(const Value *v)
{
    if (!v)
        return 0;
    if (!v->is_string())
        return wholeNumber(*v);
    const boost::json::string_view text = v->get_string();
    const char *first = text.data();
    const char *last = first + text.size();
    // from_chars takes a minus only, and after it digits only.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
        ++first;
    qint64 n = 0;
    // "+5" has lost its plus by now and reads as 5, while "+-5" and a lone "+" still have it and
    // fail. Empty text, leading blanks and overflow fail as well; "12a" stops at the "a", which
    // the comparison with last catches.
    const auto [end, error] = std::from_chars(first, last, n, 10);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return n;
}

// Integers beyond 2^53 may be rounded, as a double cannot hold each of them exactly.
std::optional<double> asNumber(const Value &v)
{
    if (v.is_int64())
        return double(v.get_int64());
    if (v.is_uint64())
        return double(v.get_uint64());
    if (v.is_double())
        return v.get_double();
    return std::nullopt;
}

std::optional<QString> asString(const Value &v)
{
    if (!v.is_string())
        return std::nullopt;
    return str(v.get_string());
}

qint64 intOr(const Object &o, std::string_view key, qint64 fallback)
{
    const Value *v = find(o, key);
    if (!v)
        return fallback;
    if (!isInteger(*v))
        typeError(key, "an integer");
    // Only an unsigned value above the qint64 maximum reaches the fallback here.
    return wholeNumber(*v).value_or(fallback);
}

qint64 numberAsInt(const Object &o, std::string_view key, qint64 fallback, qint64 lo, qint64 hi)
{
    const Value *v = find(o, key);
    if (!v)
        return fallback;
    if (!v->is_number())
        typeError(key, "a number");
    // A number out of range is not clamped: with hi at 7, 8 gives the fallback, not 7. The
    // fallback itself is not checked against lo and hi.
    return wholeNumber(*v, Fractions::truncated, lo, hi).value_or(fallback);
}

void checkStringOrNull(const Object &o, std::string_view key)
{
    const Value *v = find(o, key);
    if (v && !v->is_string())
        typeError(key, "text or null");
}

void checkNumberOrNull(const Object &o, std::string_view key)
{
    const Value *v = find(o, key);
    if (v && !asNumber(*v))
        typeError(key, "a number or null");
}

// One element that is not a string, null included, fails the whole list; what serves only to name
// the list in the error.
QStringList stringList(const Value &v, std::string_view what)
{
    if (!v.is_array())
        typeError(what, "a list of text");
    QStringList out;
    out.reserve(qsizetype(v.get_array().size()));
    for (const auto &e : v.get_array()) {
        if (!e.is_string())
            typeError(what, "a list of text");
        out.push_back(str(e.get_string()));
    }
    return out;
}

} // namespace ruvo::json
