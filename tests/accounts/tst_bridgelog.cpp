#include "accounts/bridgelog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The bridge log: phone numbers hidden in the forms an operator writes them, one line per
// call, and the rotation at its size bound.
class TestBridgeLog : public QObject
{
    Q_OBJECT

    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void redaction_data()
    {
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("logged");
        const QString r = QStringLiteral("[REDACTED_PHONE]");
        QTest::newRow("international with blanks") << "phone=+98 912 345 6789 ok"
                                                   << "phone=" + r + " ok";
        QTest::newRow("international packed") << "+989121234567" << r;
        QTest::newRow("national") << "to 09121234567."
                                  << "to " + r + ".";
        QTest::newRow("brackets and hyphens") << "(0912) 345-6789"
                                              << "(" + r;
        QTest::newRow("dots") << "0912.345.6789" << r;
        QTest::newRow("persian digits") << QStringLiteral("شماره ۰۹۱۲۳۴۵۶۷۸۹") << QStringLiteral("شماره ") + r;
        QTest::newRow("arabic-indic digits") << QStringLiteral("٠٩١٢٣٤٥٦٧٨٩") << r;
        QTest::newRow("eight digit account id") << "accountId=12345678"
                                                << "accountId=" + r;
        QTest::newRow("unix time") << "at=1765000000"
                                   << "at=" + r;
        QTest::newRow("seven characters stay") << "bytes=1234567"
                                               << "bytes=1234567";
        QTest::newRow("short runs stay") << "command=start bytes=151"
                                         << "command=start bytes=151";
        QTest::newRow("inside a request id") << "id=ab1234-5678-9cd"
                                             << "id=ab" + r + "cd";
        QTest::newRow("two numbers") << "a 09121234567 b 09351112233"
                                     << "a " + r + " b " + r;
        QTest::newRow("line breaks") << "one\ntwo\r\nthree"
                                     << "one two  three";
        QTest::newRow("placeholders stay") << "text=%1 %2"
                                           << "text=%1 %2";
    }
    void redaction()
    {
        QFETCH(QString, detail);
        QFETCH(QString, logged);
        QCOMPARE(BridgeLog::clean(detail), logged);
    }

    void longDetailIsCut()
    {
        const QString cleaned = BridgeLog::clean(QString(2500, QLatin1Char('x')) + QStringLiteral("\n"));
        QCOMPARE(cleaned.size(), BridgeLog::kMaxDetail);
    }

    void lineFormat()
    {
        QTemporaryDir dir;
        BridgeLog log(dir.filePath(QStringLiteral("deep/logs")));
        log.append(QStringLiteral("COMMAND_SENT"), 7, QStringLiteral("command=start bytes=151"));
        log.append(QStringLiteral("STDERR"), 0, QStringLiteral("line\nbreak %1"));
        const QList<QByteArray> lines = read(log.filePath()).split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.last().isEmpty());
        const QRegularExpression format(QStringLiteral(
            "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\S* \\[COMMAND_SENT\\] accountId=7 command=start bytes=151$"));
        QVERIFY2(format.match(QString::fromUtf8(lines.at(0))).hasMatch(), lines.at(0).constData());
        QVERIFY(lines.at(1).endsWith(" [STDERR] accountId=0 line break %1"));
    }

    void rotation_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("rotated");
        QTest::newRow("at the bound") << BridgeLog::kRotateAbove << false;
        QTest::newRow("one byte above") << BridgeLog::kRotateAbove + 1 << true;
        QTest::newRow("small") << qint64(10) << false;
    }
    void rotation()
    {
        QFETCH(qint64, size);
        QFETCH(bool, rotated);
        QTemporaryDir dir;
        BridgeLog log(dir.path());
        const QByteArray old(size, 'a');
        {
            QFile file(log.filePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
            QFile earlier(log.filePath() + QStringLiteral(".1"));
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        log.append(QStringLiteral("PROCESS_START"), 0, QStringLiteral("next"));
        const QByteArray current = read(log.filePath());
        QVERIFY(current.endsWith(" [PROCESS_START] accountId=0 next\n"));
        if (rotated) {
            QCOMPARE(read(log.filePath() + QStringLiteral(".1")), old);
            QVERIFY(!current.startsWith('a'));
        } else {
            QCOMPARE(read(log.filePath() + QStringLiteral(".1")), QByteArray("earlier"));
            QVERIFY(current.startsWith(old));
        }
    }

    void folderThatCannotBeMadeDropsTheLine()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("logs")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        BridgeLog log(dir.filePath(QStringLiteral("logs")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Cannot create log directory")));
        log.append(QStringLiteral("X"), 1, QStringLiteral("y"));
        QCOMPARE(QFileInfo(blocker.fileName()).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestBridgeLog)
#include "tst_bridgelog.moc"
