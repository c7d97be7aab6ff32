#pragma once
// Test-only: a certificate authority made for these tests and a loopback server certificate it
// signed (127.0.0.1 and localhost, valid 2000-2100), with that server's key. Nothing outside the
// tests trusts the authority; a client trusts it only when a test adds it.

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

namespace ruvo::test {

inline QSslCertificate testAuthority()
{
    return QSslCertificate(QByteArrayLiteral(R"(
-----BEGIN CERTIFICATE-----
MIIBcDCCARagAwIBAgICEAAwCgYIKoZIzj0EAwIwHjEcMBoGA1UEAwwTUnV2byB0
ZXN0IGF1dGhvcml0eTAgFw0wMDAxMDEwMDAwMDBaGA8yMTAwMDEwMTAwMDAwMFow
HjEcMBoGA1UEAwwTUnV2byB0ZXN0IGF1dGhvcml0eTBZMBMGByqGSM49AgEGCCqG
SM49AwEHA0IABFJDu57xl2aNHXBp9EACexef7mKcJgftgMCORrPWSPi9qZiUKP15
A5Q6WZRhX6ThsG4ePyEud0NXyFewPbtVyOijQjBAMA8GA1UdEwEB/wQFMAMBAf8w
DgYDVR0PAQH/BAQDAgEGMB0GA1UdDgQWBBRtEqn3JYd8WyRtAr4AZam7rfZ9ADAK
BggqhkjOPQQDAgNIADBFAiEAuapP4CWkP3HlnadB93SvW0mJtkhNgTXDN/9nbdje
3UgCIHooIX93oHhCOPd4pzQWDWvCA7oaoKiTo8jV1gPRnfrd
-----END CERTIFICATE-----
)"));
}

// The server side: the loopback certificate and its key.
inline QSslConfiguration loopbackServerTls()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(QByteArrayLiteral(R"(
-----BEGIN CERTIFICATE-----
MIIBtDCCAVqgAwIBAgICEAEwCgYIKoZIzj0EAwIwHjEcMBoGA1UEAwwTUnV2byB0
ZXN0IGF1dGhvcml0eTAgFw0wMDAxMDEwMDAwMDBaGA8yMTAwMDEwMTAwMDAwMFow
FDESMBAGA1UEAwwJMTI3LjAuMC4xMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE
P+sSb0NaEsuXZBsdV84nB6aWjaJui48dJ9yqZ26KeWxZUOOqu9koL30Pe/64u8NN
8TTrJbz3bWX/dUXCeiY3WaOBjzCBjDAJBgNVHRMEAjAAMA4GA1UdDwEB/wQEAwIH
gDATBgNVHSUEDDAKBggrBgEFBQcDATAaBgNVHREEEzARhwR/AAABgglsb2NhbGhv
c3QwHQYDVR0OBBYEFLzGyEnikIQXzBrvf3zCMeDWUkFlMB8GA1UdIwQYMBaAFG0S
qfclh3xbJG0CvgBlqbut9n0AMAoGCCqGSM49BAMCA0gAMEUCIQCx59ezFKAaCdB1
H5uYN3/gNNLt5Dytf2MkDiQ/L7A/PAIgBTopp7hs1UR/1t4HZp+kTX/mYd3YjC8S
mp47EbBoQZ8=
-----END CERTIFICATE-----
)")));
    tls.setPrivateKey(QSslKey(QByteArrayLiteral(R"(
-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgi4NPmPlTRW3F014u
rbKQHXQWOrCz3qq4g9xM00NhiZmhRANCAAQ/6xJvQ1oSy5dkGx1XzicHppaNom6L
jx0n3Kpnbop5bFlQ46q72SgvfQ97/ri7w03xNOslvPdtZf91RcJ6JjdZ
-----END PRIVATE KEY-----
)"),
                              QSsl::Ec));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
    return tls;
}

// A client's trust with the test authority added to the system's.
inline QSslConfiguration trustingTestAuthority()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificate(testAuthority());
    return tls;
}

} // namespace ruvo::test
