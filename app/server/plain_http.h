#pragma once
// The one rule for plain http: a workspace is reached without TLS only on this machine, where the
// session token never crosses a network. The sign-in page, the client and a restored session all
// ask it.

#include <QString>

namespace ruvo {

// True for "localhost", any address of 127.0.0.0/8 and ::1 (the host as a URL gives it, brackets
// of an IPv6 literal allowed); an address with a zone id is not.
bool mayUsePlainHttp(const QString &host);

} // namespace ruvo
