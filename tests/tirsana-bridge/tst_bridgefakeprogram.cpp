// The bridge program against `fake-useraccount-server` run as a program, as a person trying the
// desktop program by hand runs it: the bridge takes the settings the fake prints, signs in with
// one of its accounts and sends media, whose upload the fake must take and store.
#include "bridgeprocess.h"
#include "fakeuseraccountworld.h"
#include "support/program/childprogram.h"

#include <QtTest>

class TestBridgeFakeProgram : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir; // a fresh one for each case: no session carries over
    std::unique_ptr<ChildProgram> m_fake;

    QString logText() const
    {
        QFile log(m_fake->logFile());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    QProcessEnvironment bridgeEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &line : m_fake->settingsAsEnvironment()) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            env.insert(line.left(eq), line.mid(eq + 1));
        }
        env.insert("XDG_CACHE_HOME", m_dir->filePath("cache"));
        return env;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_fake = std::make_unique<ChildProgram>(QStringLiteral("fake-useraccount-server"));
        QVERIFY2(m_fake->start(QStringLiteral(FAKE_USERACCOUNT_SERVER),
                               {QStringLiteral("--ca-file"), m_dir->filePath("fake-ca.pem")},
                               QProcessEnvironment::systemEnvironment().toStringList(),
                               m_dir->filePath("fake-useraccount.log"), true),
                 qPrintable(m_fake->error()));
        QVERIFY2(!m_fake->setting(QStringLiteral("TIRSANA_EXTRA_CA_FILE")).isEmpty(), qPrintable(m_fake->error()));
    }

    void cleanup()
    {
        m_fake.reset();
        m_dir.reset();
    }

    // A file of two parts, once with a caption and once without: each upload is stored whole
    // and the message that carries it is taken.
    void mediaSendIsUploadedAndStored_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::newRow("with a caption") << QStringLiteral("گزارش ماه");
        QTest::newRow("without a caption") << QString();
    }
    void mediaSendIsUploadedAndStored()
    {
        QFETCH(QString, caption);
        const int size = 1500000;
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char((i * 7 + i / 251) & 0xff);
        const QString path = m_dir->filePath("report.pdf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == size);
        file.close();

        BridgeProcess b(bridgeEnvironment());
        QVERIFY(b.started());
        QVERIFY2(b.signIn(1, QStringLiteral("+989121234567"), m_dir->filePath("sessions/1.json")),
                 qPrintable(logText()));
        const QString chat = FakeUserAccountWorld::customerGuid(0);
        b.send(BridgeProcess::command(
            "send_media",
            {{"accountId", 1}, {"target", chat}, {"path", path}, {"caption", caption}, {"requestId", "m-1"}}));
        QCOMPARE(b.waitFor("media_send_started").value("totalBytes").toInteger(), size);
        // The message the send makes may come back on the update stream before its success.
        QJsonObject e = b.next();
        while (e.value("event").toString() == QLatin1String("message"))
            e = b.next();
        QVERIFY2(e.value("event").toString() == QLatin1String("media_send_success"),
                 qPrintable(QString::fromUtf8(QJsonDocument(e).toJson()) + logText()));
        QCOMPARE(e.value("targetGuid").toString(), chat);
        QCOMPARE(e.value("caption").toString(), caption);
        // The fake logs the send before it answers, with the size of the file it holds.
        const QRegularExpression sent(QStringLiteral("sendMessage \\S+ -> %1: file \\S+ \"report\\.pdf\" \\(File, %2 "
                                                     "bytes stored\\): %3\n")
                                          .arg(QRegularExpression::escape(chat))
                                          .arg(size)
                                          .arg(QRegularExpression::escape(caption)));
        QVERIFY2(sent.match(logText()).hasMatch(), qPrintable(logText()));
    }
};

QTEST_GUILESS_MAIN(TestBridgeFakeProgram)
#include "tst_bridgefakeprogram.moc"
