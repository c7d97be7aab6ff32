#pragma once
// The demo workspace a person can sign in to: a few people, channels, direct messages and a few
// hundred messages with threads and reactions, and one person for each sign-in path (password,
// authenticator code, required authenticator set-up). Its sign-in names, passwords and the
// authenticator key are fixtures and live here only.

#include <QList>
#include <QString>

namespace ruvo::testing {

class Workspace;

struct DemoAccount {
    QString username;
    QString password;
    QString displayName;
    QString role;
    // Base32 set-up key of the person's authenticator, for any authenticator app; empty for none.
    QString authenticatorKey;
    // The person must set up an authenticator before the workspace lets them in.
    bool enrolmentRequired = false;
    // An admin suspended the account: the password is refused until someone restores it.
    bool suspended = false;
};

QList<DemoAccount> demoAccounts();
// The invitation code that lets a person join the demo workspace.
QString demoInviteCode();

// Fills an empty workspace; the same history every time.
void seedDemo(Workspace &workspace);

} // namespace ruvo::testing
