#pragma once
// The demo workspace a person can sign in to: a few people, channels, direct messages and a few
// hundred messages with threads and reactions. Its sign-in names and passwords are fixtures and
// live here only.

#include <QList>
#include <QString>

namespace ruvo::testing {

class Workspace;

struct DemoAccount {
    QString username;
    QString password;
    QString displayName;
    QString role;
};

QList<DemoAccount> demoAccounts();
// The invitation code that lets a person join the demo workspace.
QString demoInviteCode();

// Fills an empty workspace; the same history every time.
void seedDemo(Workspace &workspace);

} // namespace ruvo::testing
