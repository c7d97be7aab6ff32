/*
 * Turns SVG path text into absolute move, line, quad, cubic and close commands, and replays them
 * into a QPainterPath. A Reader walks the text once from left to right, keeping the current point,
 * the subpath start and the last control point, because relative coordinates, close and the smooth
 * curves depend on them. Arcs have no verb of their own and come out as cubics. Malformed text
 * raises RuvoPathFormatError with the offset. parse() puts a mutex-guarded, process-wide cache in
 * front of the Reader, and toPath() draws from that cache.
 */
#include "kit/theme/path_parser.h"

#include <QHash>
#include <QMutex>
#include <cmath>
#include <numbers>

namespace ruvo {

namespace {

// The switch has no default; the fallback text covers a value cast from outside the enum.
const char *verbName(RuvoPathVerb v)
{
    switch (v) {
    case RuvoPathVerb::move:
        return "move";
    case RuvoPathVerb::line:
        return "line";
    case RuvoPathVerb::quad:
        return "quad";
    case RuvoPathVerb::cubic:
        return "cubic";
    case RuvoPathVerb::close:
        return "close";
    }
    return "?";
}

// A comma counts as plain white space here, so "4,12" and "4 12" read alike.
bool isSeparator(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == ',' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

// ASCII only, since number() turns a digit into its value by subtracting '0'. QChar::isDigit would
// also accept digits of other scripts.
bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// 'e' and 'E' are absent, which leaves them free to mark an exponent inside a number.
bool isCommandLetter(QChar c)
{
    switch (c.unicode()) {
    case 'M':
    case 'm':
    case 'L':
    case 'l':
    case 'H':
    case 'h':
    case 'V':
    case 'v':
    case 'C':
    case 'c':
    case 'S':
    case 's':
    case 'Q':
    case 'q':
    case 'T':
    case 't':
    case 'A':
    case 'a':
    case 'Z':
    case 'z':
        return true;
    default:
        return false;
    }
}

// Good for one run: the position, pen state and output are members that are never reset. It keeps
// a reference to the text, so the string must outlive the Reader.
class Reader {
public:
    explicit Reader(const QString &text) : m_text(text), m_n(text.size()) {}

    QList<RuvoPathCommand> run()
    {
        // Separators are skipped before the loop and after each step, so the loop test sees either
        // a real character or the end, and trailing spaces do not start another step.
        skip();
        while (m_pos < m_n) {
            const QChar c = m_text.at(m_pos);
            if (isCommandLetter(c)) {
                // The letter stays in force until another replaces it, so "L1 1 2 2" gives two
                // lines. Without a letter, step() must read at least one number or throw, which
                // guarantees the loop moves on.
                m_cmd = c;
                ++m_pos;
            } else if (m_cmd.isNull() || m_cmd == u'Z' || m_cmd == u'z') {
                // Reached by a number at the very start or straight after Z. Z takes no numbers,
                // so repeating it would loop forever without consuming text.
                fail("Expected a path command", m_pos);
            }
            step();
            skip();
        }
        return std::move(m_out);
    }

private:
    struct Pt {
        double x = 0, y = 0;
    };

    [[noreturn]] void fail(const char *message, qsizetype at)
    {
        throw RuvoPathFormatError(QString::fromLatin1(message), m_text, at);
    }

    void skip()
    {
        while (m_pos < m_n && isSeparator(m_text.at(m_pos)))
            ++m_pos;
    }

    // Reads the longest number at the position and stops at the first character that cannot extend
    // it, so numbers may touch: "10-5" gives 10 and -5, and "1.5.5" gives 1.5 and .5.
    double number()
    {
        skip();
        const qsizetype start = m_pos;
        qsizetype p = m_pos;
        QString mantissa;
        if (p < m_n && (m_text.at(p) == u'+' || m_text.at(p) == u'-'))
            mantissa += m_text.at(p++);
        int digits = 0;
        while (p < m_n && isDigit(m_text.at(p))) {
            mantissa += m_text.at(p++);
            ++digits;
        }
        if (p < m_n && m_text.at(p) == u'.') {
            ++p;
            QString frac;
            while (p < m_n && isDigit(m_text.at(p))) {
                frac += m_text.at(p++);
                ++digits;
            }
            // A point with no digits after it is consumed but dropped, so "5." reads as 5.
            if (!frac.isEmpty())
                mantissa += u'.' + frac;
        }
        if (digits == 0)
            fail("Expected a number", start);
        int exponent = 0;
        // The exponent is taken only when a digit follows. Otherwise p stays before the 'e', which
        // is left for the next read to reject.
        if (p < m_n && (m_text.at(p) == u'e' || m_text.at(p) == u'E')) {
            qsizetype q = p + 1;
            bool negative = false;
            if (q < m_n && (m_text.at(q) == u'+' || m_text.at(q) == u'-'))
                negative = m_text.at(q++) == u'-';
            if (q < m_n && isDigit(m_text.at(q))) {
                qint64 e = 0;
                while (q < m_n && isDigit(m_text.at(q))) {
                    // The cap keeps a long run of digits from overflowing. It is far beyond the
                    // range of a double, so a capped exponent still ends as infinity, which is
                    // refused below, or as zero.
                    e = std::min<qint64>(e * 10 + (m_text.at(q).unicode() - '0'), 100000);
                    ++q;
                }
                exponent = int(negative ? -e : e);
                p = q;
            }
        }
        m_pos = p;
        // A leading "." or "-." reads fine for toDouble only with a digit in front.
        QString text = mantissa;
        if (text.startsWith(u'.'))
            text.prepend(u'0');
        else if (text.startsWith(u"-.") || text.startsWith(u"+."))
            text.insert(1, u'0');
        bool ok = false;
        const double m = text.toDouble(&ok);
        const double value = exponent == 0 ? m : m * std::pow(10.0, exponent);
        // Too large for a double: refused here rather than carried into the arc maths as an
        // infinity.
        if (!ok || !std::isfinite(value))
            fail("Expected a number", start);
        return value;
    }

    // A number added to `base`; a sum too large for a double is refused like the number itself.
    double coordinate(double base)
    {
        skip();
        const qsizetype start = m_pos;
        const double v = base + number();
        if (!std::isfinite(v))
            fail("Expected a number", start);
        return v;
    }

    // Takes exactly one character, because arc flags may be written without separators: in "0110"
    // the two flags are 0 and 1 and the next number is 10. Reading them with number() would
    // swallow all four digits.
    bool flag()
    {
        skip();
        if (m_pos < m_n) {
            const QChar c = m_text.at(m_pos);
            if (c == u'0' || c == u'1') {
                ++m_pos;
                return c == u'1';
            }
        }
        fail("Expected an arc flag, 0 or 1", m_pos);
    }

    void put(RuvoPathVerb verb, QList<double> coords) { m_out.append(RuvoPathCommand(verb, std::move(coords))); }

    // Runs the current command once. Coordinates are made absolute as they are read, and the pen
    // state is updated for the next command.
    void step()
    {
        const QChar letter = m_cmd;
        const bool relative = letter.isLower();
        const char16_t upper = letter.toUpper().unicode();
        // Fixed before anything moves, so all pairs of a relative curve are measured from the
        // point where the curve starts, not from each other.
        const Pt base = relative ? m_cur : Pt{};
        // The last control point mirrored through the current point: current (10, 0) and control
        // (8, 3) give (12, -3). It is used only when the previous command was a curve of the same
        // kind, as m_ctrl is stale otherwise.
        const Pt reflected{2 * m_cur.x - m_ctrl.x, 2 * m_cur.y - m_ctrl.y};
        // x and y are read in separate statements because each read advances the position.
        auto pair = [&] {
            const double x = coordinate(base.x);
            const double y = coordinate(base.y);
            return Pt{x, y};
        };
        switch (upper) {
        case 'M': {
            const Pt p = pair();
            m_start = m_cur = p;
            put(RuvoPathVerb::move, {p.x, p.y});
            // Further pairs after a move are lines of the same case: "m1 1 2 0" moves to (1, 1),
            // then draws a line to (3, 1).
            m_cmd = relative ? QChar(u'l') : QChar(u'L');
            break;
        }
        case 'L': {
            const Pt p = pair();
            put(RuvoPathVerb::line, {p.x, p.y});
            m_cur = p;
            break;
        }
        case 'H': {
            const Pt p{coordinate(base.x), m_cur.y};
            put(RuvoPathVerb::line, {p.x, p.y});
            m_cur = p;
            break;
        }
        case 'V': {
            const Pt p{m_cur.x, coordinate(base.y)};
            put(RuvoPathVerb::line, {p.x, p.y});
            m_cur = p;
            break;
        }
        case 'C': {
            const Pt c1 = pair(), c2 = pair(), p = pair();
            put(RuvoPathVerb::cubic, {c1.x, c1.y, c2.x, c2.y, p.x, p.y});
            m_ctrl = c2;
            m_cur = p;
            break;
        }
        case 'S': {
            // With no cubic just before, the first control point falls on the current point.
            const Pt c1 = (m_prev == u'C' || m_prev == u'S') ? reflected : m_cur;
            const Pt c2 = pair(), p = pair();
            put(RuvoPathVerb::cubic, {c1.x, c1.y, c2.x, c2.y, p.x, p.y});
            m_ctrl = c2;
            m_cur = p;
            break;
        }
        case 'Q': {
            const Pt c = pair(), p = pair();
            put(RuvoPathVerb::quad, {c.x, c.y, p.x, p.y});
            m_ctrl = c;
            m_cur = p;
            break;
        }
        case 'T': {
            // The implied control point is stored again below, so a chain of T commands keeps
            // reflecting from one to the next.
            const Pt c = (m_prev == u'Q' || m_prev == u'T') ? reflected : m_cur;
            const Pt p = pair();
            put(RuvoPathVerb::quad, {c.x, c.y, p.x, p.y});
            m_ctrl = c;
            m_cur = p;
            break;
        }
        case 'A': {
            const double rx = number();
            const double ry = number();
            const double rotation = number();
            const bool large = flag();
            const bool sweep = flag();
            const Pt p = pair();
            arc(m_cur, rx, ry, rotation, large, sweep, p);
            m_cur = p;
            break;
        }
        case 'Z':
            put(RuvoPathVerb::close, {});
            // A relative command after a close is measured from the start of the closed subpath.
            m_cur = m_start;
            break;
        }
        // Stored in upper case, so the checks in S and T cover relative and absolute forms alike.
        m_prev = upper;
    }

    // Converts the end-point form of an arc to a centre, a start angle and a sweep, then emits one
    // cubic per quarter turn or less. Equal ends draw nothing, and a zero radius gives a straight
    // line.
    void arc(Pt from, double rx, double ry, double rotation, bool large, bool sweep, Pt to)
    {
        if (from.x == to.x && from.y == to.y)
            return;
        rx = std::abs(rx);
        ry = std::abs(ry);
        if (rx == 0 || ry == 0) {
            put(RuvoPathVerb::line, {to.x, to.y});
            return;
        }
        const double phi = rotation * std::numbers::pi / 180.0;
        const double c = std::cos(phi), s = std::sin(phi);
        // Half the chord, turned by -phi so that the ellipse axes line up with x and y.
        const double dx = (from.x - to.x) / 2, dy = (from.y - to.y) / 2;
        const double xp = c * dx + s * dy;
        const double yp = -s * dx + c * dy;
        const double lambda = xp * xp / (rx * rx) + yp * yp / (ry * ry);
        // Radii too short to span the ends grow by the same factor until they just reach. Radii of
        // 1 with ends 10 apart give lambda 25, so both become 5.
        if (lambda > 1) {
            const double f = std::sqrt(lambda);
            rx *= f;
            ry *= f;
        }
        const double d = rx * rx * yp * yp + ry * ry * xp * xp;
        // Rounding can push the value slightly below zero when the radii only just reach, hence
        // the clamp before the root.
        double k = d == 0 ? 0 : std::sqrt(std::max(0.0, (rx * rx * ry * ry - d) / d));
        // Two ellipses pass through both ends; the sign picks the centre that matches the flags.
        if (large == sweep)
            k = -k;
        const double cxp = k * rx * yp / ry;
        const double cyp = -k * ry * xp / rx;
        const double ux = (xp - cxp) / rx, uy = (yp - cyp) / ry;
        const double wx = (-xp - cxp) / rx, wy = (-yp - cyp) / ry;
        double theta = std::atan2(uy, ux);
        double delta = std::atan2(ux * wy - uy * wx, ux * wx + uy * wy);
        const double cx = c * cxp - s * cyp + (from.x + to.x) / 2;
        const double cy = s * cxp + c * cyp + (from.y + to.y) / 2;
        // atan2 gives a turn within half a circle either way. A full turn is added or removed to
        // match the sweep flag, so +90 degrees without sweep becomes -270.
        if (!sweep && delta > 0)
            delta -= 2 * std::numbers::pi;
        else if (sweep && delta < 0)
            delta += 2 * std::numbers::pi;
        // Ends so far apart that the maths overflows (the numbers themselves are finite): no
        // arc can be drawn, so the path goes straight to the end.
        if (!std::isfinite(delta) || !std::isfinite(theta) || !std::isfinite(cx) || !std::isfinite(cy)
            || !std::isfinite(rx) || !std::isfinite(ry)) {
            put(RuvoPathVerb::line, {to.x, to.y});
            return;
        }
        // A half circle needs two pieces. The small slack stops a rounding error just above a
        // whole number from adding a third.
        const int n = std::max(1, int(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9)));
        const double part = delta / n;
        // Control arm length on a unit circle, about 0.552 for a quarter turn. It takes the sign
        // of the sweep, so the same formulas serve both directions.
        const double h = 4.0 / 3.0 * std::tan(part / 4);
        for (int i = 0; i < n; ++i) {
            const double a = theta;
            const double b = theta + part;
            theta = b;
            const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
            const double c1x = cx + rx * c * (ca - h * sa) - ry * s * (sa + h * ca);
            const double c1y = cy + rx * s * (ca - h * sa) + ry * c * (sa + h * ca);
            const double c2x = cx + rx * c * (cb + h * sb) - ry * s * (sb - h * cb);
            const double c2y = cy + rx * s * (cb + h * sb) + ry * c * (sb - h * cb);
            double ex, ey;
            // The last piece ends on the exact target instead of a computed point, so rounding
            // leaves no gap before the next command.
            if (i == n - 1) {
                ex = to.x;
                ey = to.y;
            } else {
                ex = cx + rx * c * cb - ry * s * sb;
                ey = cy + rx * s * cb + ry * c * sb;
            }
            put(RuvoPathVerb::cubic, {c1x, c1y, c2x, c2y, ex, ey});
        }
    }

    const QString &m_text;
    const qsizetype m_n;
    qsizetype m_pos = 0;
    QChar m_cmd;
    char16_t m_prev = 0;
    Pt m_cur, m_start, m_ctrl;
    QList<RuvoPathCommand> m_out;
};

// The mutex guards the map only. The lists are const and shared, so callers read them without a
// lock, and entries are never removed.
struct Cache {
    QMutex mutex;
    QHash<QString, RuvoPathCommands> entries;
};

Cache &cache()
{
    static Cache c;
    return c;
}

} // namespace

// Coordinates are rounded to three decimals, so two unequal commands can print the same text.
QString RuvoPathCommand::toString() const
{
    QString out = QString::fromLatin1(verbName(m_verb)) + u'(';
    for (qsizetype i = 0; i < m_coords.size(); ++i) {
        if (i)
            out += u", ";
        out += QString::number(m_coords[i], 'f', 3);
    }
    return out + u')';
}

size_t qHash(const RuvoPathCommand &c, size_t seed)
{
    return qHashMulti(seed, int(c.verb()), qHashRange(c.coords().begin(), c.coords().end()));
}

QList<RuvoPathCommand> RuvoPathParser::parseUncached(const QString &data) { return Reader(data).run(); }

RuvoPathCommands RuvoPathParser::parse(const QString &data)
{
    Cache &c = cache();
    {
        QMutexLocker lock(&c.mutex);
        if (auto it = c.entries.constFind(data); it != c.entries.constEnd())
            return *it;
    }
    // Parsed outside the lock so that a long path does not hold up other threads. Two threads may
    // parse the same text at once; the later insert replaces an equal list, and the earlier
    // caller's pointer stays valid. A throw here leaves the cache untouched.
    auto commands = std::make_shared<const QList<RuvoPathCommand>>(parseUncached(data));
    QMutexLocker lock(&c.mutex);
    return *c.entries.insert(data, commands);
}

// Coordinates are indexed without a check, so each command must carry the count its verb calls
// for. With scale 2 and offset (1, 1), the point (4, 10) lands on (9, 21).
QPainterPath &RuvoPathParser::addTo(QPainterPath &path, const QList<RuvoPathCommand> &commands, QPointF offset,
                                    double scale)
{
    auto pt = [&](const QList<double> &v, int i) {
        return QPointF(v[i] * scale + offset.x(), v[i + 1] * scale + offset.y());
    };
    for (const RuvoPathCommand &cmd : commands) {
        const QList<double> &v = cmd.coords();
        switch (cmd.verb()) {
        case RuvoPathVerb::move:
            path.moveTo(pt(v, 0));
            break;
        case RuvoPathVerb::line:
            path.lineTo(pt(v, 0));
            break;
        case RuvoPathVerb::quad:
            path.quadTo(pt(v, 0), pt(v, 2));
            break;
        case RuvoPathVerb::cubic:
            path.cubicTo(pt(v, 0), pt(v, 2), pt(v, 4));
            break;
        case RuvoPathVerb::close:
            path.closeSubpath();
            break;
        }
    }
    return path;
}

QPainterPath RuvoPathParser::toPath(const QString &data, QPointF offset, double scale)
{
    QPainterPath path;
    // Scale and offset are applied after the cache, so one parsed entry serves every size.
    return addTo(path, *parse(data), offset, scale);
}

} // namespace ruvo
