#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>

// A certificate authority made for one test run, and a server certificate it signed for the
// given host names. Nothing is written to disk; the CA is trusted only where a test adds it.
struct ThrowawayCa
{
    QSslCertificate caCertificate;
    QSslCertificate serverCertificate;
    QSslKey serverKey;
    bool valid = false;

    static ThrowawayCa create(const QStringList &hostNames);
    // Adds the CA to the process's default TLS configuration, certificate checks stay on.
    void trustInProcess() const;
};
