#pragma once
// SVG path data read into five absolute drawing verbs. Icons and marks are drawn from path text,
// so each distinct text is parsed once per process and kept read-only.

#include "base/errors.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <memory>

namespace ruvo {

enum class RuvoPathVerb { move = 0, line = 1, quad = 2, cubic = 3, close = 4 };

// One drawing command with absolute coordinates: move and line take one point, quad two,
// cubic three, close none.
class RuvoPathCommand {
public:
    RuvoPathCommand(RuvoPathVerb verb, QList<double> coords) : m_verb(verb), m_coords(std::move(coords)) {}

    RuvoPathVerb verb() const { return m_verb; }
    const QList<double> &coords() const { return m_coords; }

    // "move(4.000, 10.000)"
    QString toString() const;

    friend bool operator==(const RuvoPathCommand &a, const RuvoPathCommand &b)
    {
        return a.m_verb == b.m_verb && a.m_coords == b.m_coords;
    }

private:
    RuvoPathVerb m_verb;
    QList<double> m_coords;
};

size_t qHash(const RuvoPathCommand &c, size_t seed = 0);

using RuvoPathCommands = std::shared_ptr<const QList<RuvoPathCommand>>;

// A malformed path: the message, the text and the UTF-16 offset where reading stopped.
class RuvoPathFormatError : public RuvoError {
public:
    RuvoPathFormatError(QString message, QString source, qsizetype offset)
        : RuvoError(std::move(message)), m_source(std::move(source)), m_offset(offset)
    {}
    const QString &source() const { return m_source; }
    qsizetype offset() const { return m_offset; }

private:
    QString m_source;
    qsizetype m_offset;
};

class RuvoPathParser {
public:
    // The commands for the text, parsed on first use and cached for the life of the process.
    // Throws RuvoPathFormatError; a failed text is not cached.
    static RuvoPathCommands parse(const QString &data);

    // Appends the commands with every point mapped to p * scale + offset; returns path.
    static QPainterPath &addTo(QPainterPath &path, const QList<RuvoPathCommand> &commands, QPointF offset,
                               double scale);
    static QPainterPath toPath(const QString &data, QPointF offset = {}, double scale = 1.0);

    // Parses without touching the cache.
    static QList<RuvoPathCommand> parseUncached(const QString &data);
};

} // namespace ruvo
