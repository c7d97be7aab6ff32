#pragma once
// People from outside the workspace in a shared channel: the invite links made for them (one per
// company or team) and the people who joined. An invite's path is the secret that admits whoever
// opens it; it is only ever appended to the origin (externalLinkUrl), never logged or stored.

#include "base/json.h"
#include "base/time.h"
#include "server/api_models.h"

#include <QString>
#include <optional>

namespace ruvo {

class ChannelInvite {
public:
    // Throws json::ParseError when a value is missing or of the wrong type.
    static ChannelInvite fromJson(const json::Object &o);

    const QString &id() const { return m_id; }
    const QString &label() const { return m_label; }
    const QString &path() const { return m_path; }
    qint64 joins() const { return m_joins; }
    // None while the link is open.
    const std::optional<Timestamp> &stoppedAt() const { return m_stoppedAt; }

private:
    QString m_id;
    QString m_label;
    QString m_path;
    qint64 m_joins = 0;
    std::optional<Timestamp> m_stoppedAt;
};

class ExternalPerson {
public:
    // Throws json::ParseError when a value is missing or of the wrong type.
    static ExternalPerson fromJson(const json::Object &o);

    const User &user() const { return m_user; }
    // The company recorded for this channel.
    const QString &company() const { return m_company; }
    const std::optional<Timestamp> &joinedAt() const { return m_joinedAt; }
    // None while the person is still in the channel.
    const std::optional<Timestamp> &removedAt() const { return m_removedAt; }

private:
    User m_user;
    QString m_company;
    std::optional<Timestamp> m_joinedAt;
    std::optional<Timestamp> m_removedAt;
};

} // namespace ruvo
