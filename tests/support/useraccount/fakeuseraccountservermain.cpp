// fake-useraccount-server: the tests' fake user-account service as a program of its own, with
// accounts to sign in with, chats, history and sends, so that the real desktop program and its
// bridge can be tried end to end without the real service. It prints the settings the program
// needs (the bridge inherits them) as NAME=value lines on standard output.
#include "fakeuseraccountfiles.h"
#include "fakeuseraccountservice.h"
#include "fakeuseraccountworld.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

using Fake = FakeUserAccountService;

namespace {
// QSaveFile writes to a temporary file and puts it in place on commit, so a reader sees the old
// content or all of the new, not half a file. A failure of mkpath shows up when open fails.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// Within single quotes a shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
QString quoted(const QString &value)
{
    return QLatin1Char('\'') + QString(value).replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Fake user-account service behind an HTTP CONNECT proxy on 127.0.0.1"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port of the proxy on 127.0.0.1 (0: a free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption caOption(QStringLiteral("ca-file"),
                                      QStringLiteral("Where to write the certificate authority the service's "
                                                     "certificate comes from (PEM)."),
                                      QStringLiteral("path"));
    const QCommandLineOption envOption(QStringLiteral("env-file"),
                                       QStringLiteral("Also write the settings as export lines to this file, for "
                                                      "a shell to read with '.'."),
                                       QStringLiteral("path"));
    const QCommandLineOption quietOption(QStringLiteral("quiet"),
                                         QStringLiteral("Print neither the accounts nor the messages sent."));
    parser.addOptions({portOption, caOption, envOption, quietOption});
    parser.process(app);

    // Text that isn't a number is read as 0, the same as the default.
    Fake service(quint16(parser.value(portOption).toUInt()));
    if (!service.isValid()) {
        QTextStream(stderr) << "fake-useraccount-server: cannot listen on 127.0.0.1\n";
        return 1;
    }
    FakeUserAccountWorld world(service);
    // Upload slots on the upload host and stored files served from the storage hosts, all behind
    // the same proxy on 127.0.0.1: media sends of the program reach the fake as text sends do.
    FakeFileStorage files(service);
    // The lambda holds files by reference, so files must exist whenever world calls it. -1 stands
    // for an unknown id, which keeps it apart from a stored file of 0 bytes.
    world.fileStoredBytes = [&files](const QString &fileId) {
        const std::optional<FakeFileStorage::Stored> stored = files.file(fileId);
        return stored ? qint64(stored->bytes.size()) : qint64(-1);
    };
    const bool quiet = parser.isSet(quietOption);
    // Messages go to standard error, so that standard output carries only the settings.
    if (!quiet)
        world.log = [](const QString &line) { QTextStream(stderr) << line << Qt::endl; };

    // The default name contains the process id, so servers running side by side don't overwrite
    // each other's file: process 4321 writes fake-useraccount-4321-ca.pem. The path is made
    // absolute because a program that reads it may have another working directory.
    const QString caFile =
        QFileInfo(parser.isSet(caOption)
                      ? parser.value(caOption)
                      : QDir::temp().filePath(
                            QStringLiteral("fake-useraccount-%1-ca.pem").arg(QCoreApplication::applicationPid())))
            .absoluteFilePath();
    // Written before the settings are printed, so whoever reads TIRSANA_EXTRA_CA_FILE finds the
    // file in place.
    if (!writeFile(caFile, service.ca().caCertificate.toPem())) {
        QTextStream(stderr) << "fake-useraccount-server: cannot write " << caFile << '\n';
        return 1;
    }
    // The proxy's address is taken from the running service, so it names the real port even when a
    // free one was chosen.
    const QList<QPair<QString, QString>> settings{
        {QStringLiteral("TIRSANA_DISCOVERY_PRIMARY_HOST"), Fake::primaryHost},
        {QStringLiteral("TIRSANA_DISCOVERY_FALLBACK_HOST"), Fake::fallbackHost},
        {QStringLiteral("TIRSANA_WEB_CLIENT_HOST"), Fake::webHost},
        {QStringLiteral("TIRSANA_STORAGE_HOST_PATTERN"), Fake::storageHostPattern},
        {QStringLiteral("TIRSANA_PROXY"), service.proxyUrl()},
        {QStringLiteral("TIRSANA_EXTRA_CA_FILE"), caFile}};
    QString exports;
    QTextStream out(stdout);
    // Standard output gets the bare value for a program to split at the '='; the env file gets it
    // quoted for a shell.
    for (const auto &[name, value] : settings) {
        out << name << '=' << value << '\n';
        exports += QStringLiteral("export %1=%2\n").arg(name, quoted(value));
    }
    // Needed because out lives until main returns: without the flush, a parent reading a pipe
    // could wait for lines still held in the buffer while the event loop runs.
    out.flush();
    // The settings are already printed by now, so a caller should check that the program keeps
    // running as well as read them.
    if (parser.isSet(envOption) && !writeFile(parser.value(envOption), exports.toUtf8())) {
        QTextStream(stderr) << "fake-useraccount-server: cannot write " << parser.value(envOption) << '\n';
        return 1;
    }
    if (!quiet) {
        QTextStream err(stderr);
        err << "Accounts to sign in with:\n";
        for (const FakeUserAccountWorld::Login &login : FakeUserAccountWorld::logins()) {
            err << "  " << login.phone << "  ";
            // An account with a password is asked for it before the code, and the list shows them
            // in that order.
            if (!login.password.isEmpty())
                err << "two-step password " << login.password << " (hint \"" << login.hint << "\"), then ";
            err << "code " << login.code << '\n';
        }
        err << "Any other number signs in with the code 12345. Every account sees one group and "
            << FakeUserAccountWorld::customerCount << " customers in private chats, with their history." << Qt::endl;
    }
    return app.exec();
}
