#pragma once
// Order-keeping JSON over Boost.JSON: objects keep the key order they were built or parsed in,
// integers stay distinct from fractional numbers, and parse errors are strict.

#include "base/time.h"

#include <QString>
#include <QStringList>
#include <boost/json.hpp>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ruvo::json {

using Value = boost::json::value;
using Object = boost::json::object;
using Array = boost::json::array;

// Text that is not JSON, or JSON of the wrong shape for what reads it.
class ParseError : public std::runtime_error {
public:
    explicit ParseError(const std::string &what) : std::runtime_error(what) {}
};

// Strict parse of a whole document; throws ParseError.
Value parse(std::string_view text);
Value parse(const QByteArray &text);
Value parse(const QString &text);
// Parses and requires an object at the top.
Object parseObject(const QByteArray &text);

// The same strict parse, given the text in pieces: a long document can be read a slice per turn
// of the event loop. What finish() answers is what parse() answers for the whole text.
class PieceParser {
public:
    PieceParser();
    // Reads the next piece; throws ParseError as soon as the text so far cannot be JSON.
    void write(std::string_view piece);
    // The document; throws ParseError when the text ended before it did.
    Value finish();

private:
    boost::json::stream_parser m_parser;
};

// Compact text with keys in their stored order. Fractional numbers are written the shortest
// way that reads back to the same double ("2" for 2.0, "0.5", "1e+21").
std::string serialize(const Value &value);
QByteArray toBytes(const Value &value);
QString toQString(const Value &value);

inline QString str(boost::json::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline boost::json::string jstr(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    return boost::json::string(std::string_view(utf8.constData(), size_t(utf8.size())));
}
inline Value value(const QString &s) { return Value(jstr(s)); }
inline Value value(const std::optional<QString> &s) { return s ? value(*s) : Value(nullptr); }

// Field readers shared by every wire model. Each throws ParseError naming the key when the value
// has a type the reader does not accept.
//
// required text: must be a string.
QString requireString(const Object &o, std::string_view key);
// text with default: missing or null gives the default; any other non-string fails.
QString stringOr(const Object &o, std::string_view key, const QString &fallback = {});
// optional text: missing or null gives nullopt; a non-string fails.
std::optional<QString> optString(const Object &o, std::string_view key);
// lenient text: the text when the member is a string; missing or any other type gives nullopt
// (or "" for textOrEmpty, nullopt for an empty string too in nonEmptyTextIf); never fails.
std::optional<QString> textIf(const Object &o, std::string_view key);
QString textOrEmpty(const Object &o, std::string_view key);
std::optional<QString> nonEmptyTextIf(const Object &o, std::string_view key);
// lenient time: an ISO-8601 string read as a time; anything else gives nullopt; never fails.
std::optional<Timestamp> timeIf(const Object &o, std::string_view key);
// flag: true only for the boolean true; anything else is false; never fails.
bool flag(const Object &o, std::string_view key);
// boolean with default: missing or null gives the default; a non-boolean fails.
bool boolOr(const Object &o, std::string_view key, bool fallback);
// integer with default: missing, null or out of range gives the default; fractional numbers and
// other types fail.
qint64 intOr(const Object &o, std::string_view key, qint64 fallback);
// number as integer: missing, null, infinite or out of [lo, hi] gives the default; any other number
// is truncated towards zero; other types fail.
qint64 numberAsInt(const Object &o, std::string_view key, qint64 fallback,
                   qint64 lo = std::numeric_limits<qint64>::min(), qint64 hi = std::numeric_limits<qint64>::max());
// Checks a key is a string or null (or missing); the value is not kept.
void checkStringOrNull(const Object &o, std::string_view key);
void checkNumberOrNull(const Object &o, std::string_view key);
// The key's value when it is present and not null.
const Value *find(const Object &o, std::string_view key);
// Throws the ParseError of a member of the wrong type: type error: "key" must be <expected>.
[[noreturn]] void typeError(std::string_view key, const char *expected);

// Whole-number test that accepts int64, uint64 and never a double.
bool isInteger(const Value &v);

// The one way a JSON number becomes an integer: an integer as it is, a fractional number cut
// towards zero when fractions are taken, and the result only when it lies within [lo, hi]; another
// type, a refused fraction, infinity or a number out of range gives nullopt. Converting a double
// out of range straight to an integer is undefined, so nothing else does it.
enum class Fractions { refused, truncated };
std::optional<qint64> wholeNumber(const Value &v, Fractions fractions = Fractions::refused,
                                  qint64 lo = std::numeric_limits<qint64>::min(),
                                  qint64 hi = std::numeric_limits<qint64>::max());
// The same for a member that may be missing (nullptr).
std::optional<qint64> wholeNumber(const Value *v, Fractions fractions = Fractions::refused,
                                  qint64 lo = std::numeric_limits<qint64>::min(),
                                  qint64 hi = std::numeric_limits<qint64>::max());
// An integer within 64 bits (wholeNumber without fractions).
std::optional<qint64> asInteger(const Value &v);
// An integer or its decimal text (ASCII digits after an optional sign, nothing else) within 64
// bits; a missing value reads as 0, and a fraction or anything else as nullopt.
std::optional<qint64> integerOrDecimalText(const Value *v);
// Any JSON number as a double.
std::optional<double> asNumber(const Value &v);
std::optional<QString> asString(const Value &v);
QStringList stringList(const Value &v, std::string_view what);

} // namespace ruvo::json
