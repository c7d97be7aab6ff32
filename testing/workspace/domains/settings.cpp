/*
 * Stores the workspace settings in memory and builds the configuration answer from them on each
 * request. Setters only store the value, with no checking and no notice to clients, so other
 * domains see a change when they next ask.
 */
#include "workspace/domains/settings.h"

#include "workspace/core/api_router.h"

namespace ruvo::testing {

SettingsDomain::SettingsDomain(WorkspaceState &state) : Domain(state) {}

void SettingsDomain::setWorkspaceName(const QString &name) { m_name = name; }

void SettingsDomain::setFeature(const QString &name, bool on)
{
    for (auto &f : m_features) {
        if (f.first == name) {
            f.second = on;
            return;
        }
    }
    // A name not seen before is added rather than refused, and then appears in the configuration
    // answer too.
    m_features.append({name, on});
}

bool SettingsDomain::feature(const QString &name) const
{
    for (const auto &f : m_features) {
        if (f.first == name)
            return f.second;
    }
    // Unknown features count as off.
    return false;
}

void SettingsDomain::setRegistrationMode(const QString &mode) { m_registrationMode = mode; }

void SettingsDomain::setPasswordMinLength(int length) { m_passwordMinLength = length; }

void SettingsDomain::setMfaRequired(bool required) { m_mfaRequired = required; }

void SettingsDomain::setConfigValue(const QString &key, const json::Value &value)
{
    m_extraConfig[json::jstr(key)] = value;
}

json::Object SettingsDomain::config() const
{
    json::Object o;
    o["name"] = json::value(m_name);
    o["registration_mode"] = json::value(m_registrationMode);
    o["password_min_length"] = m_passwordMinLength;
    o["mfa_required"] = m_mfaRequired;
    json::Object features;
    for (const auto &f : m_features)
        features[json::jstr(f.first)] = f.second;
    o["features"] = features;
    // Extras go in last so they win over the keys above. Overriding "mfa_required" changes only
    // this answer, not what mfaRequired() returns, and an extra "features" replaces the whole
    // object.
    for (const auto &kv : m_extraConfig)
        o[kv.key()] = kv.value();
    return o;
}

void SettingsDomain::addRoutes(ApiRouter &r)
{
    r.add("GET", "/api/config", ApiRouter::Open, [this](ApiCall &) { return jsonResponse(config()); });
}

} // namespace ruvo::testing
