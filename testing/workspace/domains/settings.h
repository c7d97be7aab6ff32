#pragma once
// The workspace's own settings as GET /api/config answers them: its name, how people join, the
// password rule, whether an authenticator is required, and which features are on.

#include "workspace/core/state.h"

namespace ruvo::testing {

class SettingsDomain : public Domain {
    Q_OBJECT
public:
    explicit SettingsDomain(WorkspaceState &state);

    void setWorkspaceName(const QString &name);
    QString workspaceName() const { return m_name; }
    void setFeature(const QString &name, bool on); // "inbox", "meetings", "agents", "guests", "shared_channels"
    bool feature(const QString &name) const;
    void setRegistrationMode(const QString &mode); // "invite" (default), "open" or "closed"
    QString registrationMode() const { return m_registrationMode; }
    void setPasswordMinLength(int length);
    int passwordMinLength() const { return m_passwordMinLength; }
    // Every member must enrol an authenticator; those without one are asked to at their next call.
    void setMfaRequired(bool required);
    bool mfaRequired() const { return m_mfaRequired; }
    // Any further key of the configuration answer, or a replacement of one above.
    void setConfigValue(const QString &key, const json::Value &value);
    json::Object config() const;

    void addRoutes(ApiRouter &router) override;

private:
    QString m_name = QStringLiteral("Ruvo Test Workspace");
    QString m_registrationMode = QStringLiteral("invite");
    int m_passwordMinLength = 12;
    bool m_mfaRequired = false;
    QList<QPair<QString, bool>> m_features{{QStringLiteral("inbox"), true},
                                           {QStringLiteral("meetings"), false},
                                           {QStringLiteral("agents"), false},
                                           {QStringLiteral("guests"), false},
                                           {QStringLiteral("shared_channels"), false}};
    json::Object m_extraConfig;
};

} // namespace ruvo::testing
