#include "tirsana/storage/store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace tirsana;
using namespace tirsana::storage;

namespace {
const QString pass = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray fileOf(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact).toBase64();
}

Record sample()
{
    return {QStringLiteral("989121234567"), QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdef"),
            QStringLiteral("u0guid"), QStringLiteral("Tirsana/4.0.0"),
            QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n")};
}
} // namespace

class TestTirsanaStorage : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    std::shared_ptr<FileStore> store(const QString &name, const QString &passphrase = pass)
    {
        return newFileStoreWithPassphrase(path(name), passphrase).value();
    }

private slots:
    void naming_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("json") << "s/acc.json"
                              << "s/acc.json.bin";
        QTest::newRow("bin") << "s/acc.bin"
                             << "s/acc.bin";
        QTest::newRow("BIN in capitals") << "s/acc.BIN"
                                         << "s/acc.BIN.bin";
        QTest::newRow("dotted folder") << "s.d/acc"
                                       << "s.d/acc.bin";
        QTest::newRow("backslash folder") << "s.d\\acc"
                                          << "s.d\\acc.bin";
    }
    void naming()
    {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(newFileStore(name).value()->path(), path);
        QCOMPARE(errorText(newFileStore(QString()).error()), QStringLiteral("storage: empty session name"));
    }

    void roundTripSealedAndOwnerOnly()
    {
        auto s = store("round.json");
        QVERIFY(!s->load().value().has_value());
        QVERIFY(!s->load().error());
        QVERIFY(!s->save(sample()));
        const auto loaded = s->load();
        QVERIFY(loaded.ok() && loaded.value());
        QCOMPARE(*loaded.value(), sample());
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(s->path()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        // The file holds the secrets only sealed.
        const QJsonArray items = QJsonDocument::fromJson(QByteArray::fromBase64(readAll(s->path()))).array();
        QCOMPARE(items.size(), 5);
        QVERIFY(items.at(1).toString().startsWith("SLDF1."));
        QVERIFY(items.at(4).toString().startsWith("SLDF1."));
        QCOMPARE(items.at(0).toString(), sample().phone);
        QVERIFY(!readAll(s->path()).contains("abcdefghijkl"));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files).filter("round").size(), 1);
    }

    void partialArrays_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("auth");
        QTest::addColumn<QString>("guid");
        QTest::addColumn<QString>("userAgent");
        QTest::newRow("empty array") << QByteArray("[]").toBase64() << ""
                                     << ""
                                     << ""
                                     << "";
        QTest::newRow("null") << QByteArray("null").toBase64() << ""
                              << ""
                              << ""
                              << "";
        QTest::newRow("three") << fileOf({"p", "a", "g"}) << "p"
                               << "a"
                               << "g"
                               << "";
        QTest::newRow("null element") << QByteArray("[\"p\",null,\"g\",\"ua\"]").toBase64() << "p"
                                      << ""
                                      << "g"
                                      << "ua";
        QTest::newRow("blanks and line break") << ("  \n" + fileOf({"p"}) + "\n") << "p"
                                               << ""
                                               << ""
                                               << "";
        QTest::newRow("more than five") << fileOf({"p", "a", "g", "u", "k", "extra"}) << "p"
                                        << "a"
                                        << "g"
                                        << "u";
    }
    void partialArrays()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, phone);
        QFETCH(QString, auth);
        QFETCH(QString, guid);
        QFETCH(QString, userAgent);
        auto s = store("partial.json");
        writeAll(s->path(), content);
        const auto r = s->load();
        QVERIFY2(r.ok(), qPrintable(errorText(r.error())));
        QVERIFY(r.value());
        QCOMPARE(r.value()->phone, phone);
        QCOMPARE(r.value()->auth, auth);
        QCOMPARE(r.value()->guid, guid);
        QCOMPARE(r.value()->userAgent, userAgent);
    }

    // Each damaged file gives its own error and is left exactly as it was.
    void damagedFiles_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("error");
        QTest::newRow("truncated") << "truncate" << pass << "storage: base64 decode: illegal base64 data at input byte";
        QTest::newRow("cut to whole quads") << "quads" << pass << "storage: json decode: ";
        QTest::newRow("flipped sealed byte")
            << "flip" << pass
            << "storage: auth field: storage: sealed field decryption failed (wrong passphrase?): cipher: message authentication failed";
        QTest::newRow("wrong passphrase")
            << "none" << QString(64, 'f')
            << "storage: auth field: storage: sealed field decryption failed (wrong passphrase?): cipher: message authentication failed";
        QTest::newRow("no passphrase")
            << "none" << QString()
            << "storage: auth field: storage: session field is encrypted but no passphrase was supplied";
        QTest::newRow("over the limit") << "oversize" << pass << "storage: file store too large (1048577 > 1048576)";
        QTest::newRow("not strings") << "numbers" << pass << "storage: json decode: ";
    }
    void damagedFiles()
    {
        QFETCH(QString, damage);
        QFETCH(QString, passphrase);
        QFETCH(QString, error);
        auto writer = store("damaged.json");
        QVERIFY(!writer->save(sample()));
        QByteArray bytes = readAll(writer->path());
        if (damage == "truncate") {
            bytes.chop(3);
        } else if (damage == "quads") {
            bytes.truncate(bytes.size() / 2 / 4 * 4);
        } else if (damage == "flip") {
            QJsonArray items = QJsonDocument::fromJson(QByteArray::fromBase64(bytes)).array();
            QByteArray sealed =
                QByteArray::fromBase64(items.at(1).toString().mid(6).toLatin1(), QByteArray::OmitTrailingEquals);
            sealed[40] = char(sealed[40] ^ 0x01);
            items[1] = "SLDF1." + QString::fromLatin1(sealed.toBase64(QByteArray::OmitTrailingEquals));
            bytes = fileOf(items);
        } else if (damage == "oversize") {
            bytes = QByteArray(1048577, 'A');
        } else if (damage == "numbers") {
            bytes = QByteArray("[1,2]").toBase64();
        }
        writeAll(writer->path(), bytes);
        auto reader = store("damaged.json", passphrase);
        const auto r = reader->load();
        QVERIFY(!r.ok());
        QVERIFY2(errorText(r.error()).startsWith(error), qPrintable(errorText(r.error())));
        QCOMPARE(readAll(writer->path()), bytes);
    }

    void legacyUnsealedIsReadAndResealed()
    {
        auto s = store("legacy.json", QStringLiteral("any passphrase"));
        writeAll(s->path(), fileOf({"p", "plainauth", "g", "ua", "plainkey"}));
        auto r = s->load();
        QVERIFY(r.ok() && r.value());
        QCOMPARE(r.value()->auth, QStringLiteral("plainauth"));
        QCOMPARE(r.value()->privateKey, QStringLiteral("plainkey"));
        QVERIFY(!s->save(*r.value()));
        const QJsonArray items = QJsonDocument::fromJson(QByteArray::fromBase64(readAll(s->path()))).array();
        QVERIFY(items.at(1).toString().startsWith("SLDF1.") && items.at(4).toString().startsWith("SLDF1."));
        QCOMPARE(s->load().value()->auth, QStringLiteral("plainauth"));
    }

    void failedSavesLeaveNothing()
    {
        // A folder that does not exist: nothing is created.
        auto missing = newFileStoreWithPassphrase(path("nowhere/acc.json"), pass).value();
        const Error e = missing->save(sample());
        QVERIFY2(errorText(e).startsWith("storage: create temp file: "), qPrintable(errorText(e)));
        QVERIFY(!QFileInfo::exists(path("nowhere")));

        // An existing session survives a save that cannot seal, and a save that cannot replace.
        auto good = store("keep.json");
        QVERIFY(!good->save(sample()));
        const QByteArray before = readAll(good->path());
        auto unsealed = store("keep.json", QString());
        QVERIFY(errorText(unsealed->save(sample())).startsWith("storage: seal auth: "));
        QCOMPARE(readAll(good->path()), before);

        QDir(m_dir.path()).mkpath("blocked.json.bin");
        auto blocked = store("blocked.json");
        const Error rename = blocked->save(sample());
        QVERIFY(rename);
        QVERIFY2(errorText(rename).startsWith("storage: "), qPrintable(errorText(rename)));
        const QStringList leftovers = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter("blocked");
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(',')));
        QVERIFY(QFileInfo(path("blocked.json.bin")).isDir());
    }

    void sealedFieldLimits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("sealed");
        QTest::newRow("plain") << "plain" << QString() << false;
        QTest::newRow("other version digit") << "SLDF2.AAAA" << QString() << false;
        QTest::newRow("too short") << ("SLDF1." +
                                       QString::fromLatin1(QByteArray(44, 1).toBase64(QByteArray::OmitTrailingEquals)))
                                   << "storage: sealed field too short" << false;
        QTest::newRow("version byte 2") << ("SLDF1." + QString::fromLatin1(
                                                           QByteArray(45, 2).toBase64(QByteArray::OmitTrailingEquals)))
                                        << "storage: sealed field version 2 not supported" << false;
        QTest::newRow("padded base64") << "SLDF1.AA=="
                                       << "storage: sealed field base64: " << false;
    }
    void sealedFieldLimits()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QFETCH(bool, sealed);
        auto r = openSecret(pass, text);
        QVERIFY2(errorText(r.error()).startsWith(error), qPrintable(errorText(r.error())));
        if (error.isEmpty()) {
            QCOMPARE(r.value().plaintext, text);
            QCOMPARE(r.value().sealed, sealed);
        }
    }

    void sealingIsFreshEachTime()
    {
        const auto a = sealSecret(pass, QStringLiteral("secret"));
        const auto b = sealSecret(pass, QStringLiteral("secret"));
        QVERIFY(a.ok() && b.ok());
        QVERIFY(a.value() != b.value());
        QCOMPARE(openSecret(pass, a.value()).value().plaintext, QStringLiteral("secret"));
        QVERIFY(openSecret(pass, b.value()).value().sealed);
        QVERIFY(sealSecret(pass, QString(maxSecretBytes, 'x')).ok());
        QCOMPARE(errorText(sealSecret(pass, QString(maxSecretBytes + 1, 'x')).error()),
                 QStringLiteral("storage: secret field too large (1048577 > 1048576)"));
    }

    void memoryStoreCopies()
    {
        MemoryStore m;
        QVERIFY(!m.load().value());
        Record r = sample();
        QVERIFY(!m.save(r));
        r.auth = "changed";
        QCOMPARE(m.load().value()->auth, sample().auth);
    }
};

QTEST_GUILESS_MAIN(TestTirsanaStorage)
#include "tst_tirsanastorage.moc"
