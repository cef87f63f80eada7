#include "accounts/accounttime.h"
#include "accounts/bridgelog.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>
#include <optional>
#include <sys/stat.h>

// The bridge log: phone numbers hidden in the forms an operator writes them, one line per
// call, the times of its lines, the batches of the event reader, and the rotation at its size
// bound.
class TestBridgeLog : public QObject
{
    Q_OBJECT

    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static int modeOf(const QString &path)
    {
        struct stat status
        {
        };
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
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
        QTest::newRow("no-break spaces") << QStringLiteral("0912\u00a0345\u00a06789") << r;
        QTest::newRow("thin spaces") << QStringLiteral("0912\u2009345\u20096789 x") << r + " x";
        QTest::newRow("digits outside the first plane")
            << QStringLiteral("n=\U0001D7CE\U0001D7CF\U0001D7D0\U0001D7D1\U0001D7D2\U0001D7D3\U0001D7D4\U0001D7D5")
            << "n=" + r;
        QTest::newRow("letters break the run") << "0912a345b6789"
                                               << "0912a345b6789";
        QTest::newRow("after a long text")
            << QString(1000, QLatin1Char('w')) + " 09121234567" << QString(1000, QLatin1Char('w')) + " " + r;
        QTest::newRow("separators without digits") << "( ) - . ( ) - . ( )"
                                                   << "( ) - . ( ) - . ( )";
    }
    void redaction()
    {
        QFETCH(QString, detail);
        QFETCH(QString, logged);
        QCOMPARE(BridgeLog::clean(detail), logged);
    }

    // What a line holds is the detail as clean() gives it, also where an ASCII detail is written
    // in one pass: a phone run cut at the bound, line breaks inside and around a run.
    void writtenDetail_data()
    {
        redaction_data();
        const QString r = QStringLiteral("[REDACTED_PHONE]");
        QTest::newRow("a run across the cut")
            << QString(BridgeLog::kMaxDetail - 5, QLatin1Char('x')) + QStringLiteral(" 09121234567 tail")
            << QString(BridgeLog::kMaxDetail - 5, QLatin1Char('x')) + QStringLiteral(" ") + r.left(4);
        QTest::newRow("a run that ends at the cut")
            << QString(BridgeLog::kMaxDetail - 16, QLatin1Char('x')) + QStringLiteral("09121234567\n")
            << QString(BridgeLog::kMaxDetail - 16, QLatin1Char('x')) + r;
        QTest::newRow("a line break inside a run") << "at 0912\n1234567\r"
                                                   << "at " + r + " ";
        QTest::newRow("cut after a long text") << QString(2500, QLatin1Char('y')) + QStringLiteral("\r\n")
                                               << QString(BridgeLog::kMaxDetail, QLatin1Char('y'));
    }
    // The same detail put together in UTF-8, in two pieces split inside it (between
    // characters), so that a run that spans the pieces is hidden as a whole.
    void writtenDetail()
    {
        QFETCH(QString, detail);
        QFETCH(QString, logged);
        QCOMPARE(BridgeLog::clean(detail), logged);
        QTemporaryDir dir;
        BridgeLog log(dir.filePath(QStringLiteral("logs")));
        log.append(QStringLiteral("BRIDGE_EVENT"), 1, detail);
        qsizetype half = detail.size() / 2;
        if (half < detail.size() && detail.at(half).isLowSurrogate())
            ++half;
        log.appendUtf8("BRIDGE_EVENT", 1, BridgeLog::Detail() << detail.left(half) << detail.mid(half).toUtf8());
        const QList<QByteArray> lines = read(log.filePath()).split('\n');
        QCOMPARE(lines.size(), 3);
        const QByteArray marker = " [BRIDGE_EVENT] accountId=1 ";
        for (int i = 0; i < 2; ++i) {
            const qsizetype at = lines.at(i).indexOf(marker);
            QVERIFY(at > 0);
            QCOMPARE(lines.at(i).mid(at + marker.size()), logged.toUtf8());
        }
    }

    // A detail of numbers and texts put together in UTF-8 hides the runs that its pieces make
    // together: a time written as a number, digits on both sides of a piece's end.
    void detailPiecesAreRedactedTogether()
    {
        QTemporaryDir dir;
        BridgeLog log(dir.path());
        const auto written = [&](const BridgeLog::Detail &detail) {
            log.appendUtf8("MESSAGE_INSERT_RESULT", 3, detail);
            const QList<QByteArray> lines = read(log.filePath()).split('\n');
            const QByteArray &line = lines.at(lines.size() - 2);
            return line.mid(line.indexOf(" [MESSAGE_INSERT_RESULT] accountId=3 ") + 37);
        };
        const QByteArray r = "[REDACTED_PHONE]";
        QCOMPARE(written(BridgeLog::Detail() << "timestamp=" << qint64(1765000000)), "timestamp=" + r);
        QCOMPARE(
            written(BridgeLog::Detail() << "id=" << QStringLiteral("0912") << 345 << QByteArrayView("6789") << " tail"),
            "id=" + r + " tail");
        QCOMPARE(written(BridgeLog::Detail() << "chat " << QStringLiteral("۰۹۱۲") << "-" << QStringLiteral("۳۴۵۶۷۸۹")),
                 "chat " + r);
        QCOMPARE(written(BridgeLog::Detail() << "bytes=" << 1234567), QByteArray("bytes=1234567"));
    }

    // What a line holds of an ASCII detail, written by either append, is the pattern's
    // replacement with line breaks made spaces, cut at the bound: on texts of the characters
    // that matter, short ones and ones that reach the cut, and on longer texts where they are
    // few among letters and blanks (the spans between them long).
    void writtenAsciiIsThePatterns()
    {
        static const QRegularExpression phone(QStringLiteral("\\+?\\d[\\d\\s().-]{6,}\\d"),
                                              QRegularExpression::UseUnicodePropertiesOption);
        const QString alphabet = QStringLiteral("0123456789 \t\n\v\f\r().-+a_\x1f");
        const QString sparseFill = QStringLiteral("abcxyz_=[],:/*  ");
        QRandomGenerator random(65);
        QStringList expected;
        QTemporaryDir dir;
        BridgeLog texts(dir.filePath(QStringLiteral("texts")));
        BridgeLog bytes(dir.filePath(QStringLiteral("bytes")));
        {
            const BridgeLog::Batch textBatch(texts);
            const BridgeLog::Batch byteBatch(bytes);
            for (int round = 0; round < 6000; ++round) {
                // Every sixteenth text runs into the cut (of the sparse ones every sixty-fourth, so
                // that the file stays below its rotation bound).
                const bool sparse = round >= 4000;
                QString text = round % (sparse ? 64 : 16)
                                   ? QString()
                                   : QString(BridgeLog::kMaxDetail - random.bounded(30), QLatin1Char('x'));
                const int length = random.bounded(1, sparse ? 80 : 40);
                for (int i = 0; i < length; ++i) {
                    if (sparse && random.bounded(6))
                        text += sparseFill.at(random.bounded(int(sparseFill.size())));
                    else
                        text += random.bounded(2) ? QChar(u'0' + random.bounded(10))
                                                  : alphabet.at(random.bounded(int(alphabet.size())));
                }
                QString cleaned = text;
                cleaned.replace(phone, QStringLiteral("[REDACTED_PHONE]"));
                cleaned.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
                expected.append(cleaned.left(BridgeLog::kMaxDetail));
                texts.append(QStringLiteral("T"), 1, text);
                bytes.appendUtf8("T", 1, text.toUtf8());
            }
        }
        for (const BridgeLog *log : {&texts, &bytes}) {
            const QList<QByteArray> lines = read(log->filePath()).split('\n');
            QCOMPARE(lines.size(), expected.size() + 1);
            for (qsizetype i = 0; i < expected.size(); ++i) {
                const QByteArray &line = lines.at(i);
                QCOMPARE(line.mid(line.indexOf(" [T] accountId=1 ") + 17), expected.at(i).toUtf8());
            }
        }
    }

    // Details that come back, as the lines of every message repeat a few, are written as they
    // were the first time, among others of the same length that differ in one byte, with a
    // phone-like run or a line break, or none at all; in a batch and line by line.
    void repeatedDetailsAreWrittenAsTheFirstTime()
    {
        const QList<QByteArray> details{"event=message",
                                        "event=massage",
                                        "chatId=u0peer12 messageId=100012 affected=1 timestamp=1765000012",
                                        "chatId=u0peer12 messageId=100013 affected=1 timestamp=1765000012",
                                        "chatId=u0peer12 messageId=100012 affected=0 timestamp=1765000012",
                                        "Personal account message stored in local inbox.",
                                        "line\nbreak +98 912 123 4567",
                                        "line break +98 912 123 4567",
                                        "",
                                        QByteArray(600, 'z'),
                                        QByteArray(600, 'z') + "09121234567"};
        QRandomGenerator random(12);
        QList<QByteArray> order;
        for (int i = 0; i < 400; ++i)
            order.append(details.at(random.bounded(int(details.size()))));
        for (const bool batched : {true, false}) {
            QTemporaryDir dir;
            BridgeLog log(dir.path());
            {
                std::optional<BridgeLog::Batch> batch;
                if (batched)
                    batch.emplace(log);
                for (const QByteArray &detail : std::as_const(order))
                    log.appendUtf8("T", 1, detail);
            }
            const QList<QByteArray> lines = read(log.filePath()).split('\n');
            QCOMPARE(lines.size(), order.size() + 1);
            for (qsizetype i = 0; i < order.size(); ++i) {
                const QByteArray &line = lines.at(i);
                QCOMPARE(line.mid(line.indexOf(" [T] accountId=1 ") + 17),
                         BridgeLog::clean(QString::fromUtf8(order.at(i))).toUtf8());
            }
        }
    }

    // The line times, written out by hand, read as Qt writes them: local time in the lines,
    // UTC with a "Z" in the account tables. The zone is one with a half-hour offset.
    void times_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::newRow("epoch") << qint64(0);
        QTest::newRow("before the epoch") << qint64(-86'400'123);
        QTest::newRow("a leap day") << qint64(951'782'400'007); // 2000-02-29
        QTest::newRow("around now") << qint64(1'765'000'123'456);
        QTest::newRow("last millisecond of a year") << qint64(1'767'225'599'999);
        QTest::newRow("year 9999") << qint64(253'402'300'799'999);
        QTest::newRow("year 10000") << qint64(253'402'300'800'000);
        QTest::newRow("year 1") << qint64(-62'135'596'800'000);
    }
    void times()
    {
        QFETCH(qint64, ms);
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "Asia/Tehran");
        tzset();
        const QString local = QDateTime::fromMSecsSinceEpoch(ms).toString(Qt::ISODateWithMs);
        const QString written = BridgeLog::localTime(ms);
        qputenv("TZ", zone);
        tzset();
        QCOMPARE(written, local);
        QCOMPARE(AccountTime::isoFromMs(ms), QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs));
    }

    // The event reader's lines wait while its batch is held and go out together, in order,
    // when it ends; a line outside a batch is in the file as soon as it is written, also for a
    // reader that opened the file before.
    void batches()
    {
        QTemporaryDir dir;
        BridgeLog log(dir.path());
        log.append(QStringLiteral("A"), 1, QStringLiteral("first"));
        QFile reader(log.filePath());
        QVERIFY(reader.open(QIODevice::ReadOnly));
        QVERIFY(reader.readAll().endsWith(" [A] accountId=1 first\n"));
        {
            const BridgeLog::Batch outer(log);
            log.append(QStringLiteral("B"), 1, QStringLiteral("second"));
            {
                const BridgeLog::Batch inner(log);
                log.append(QStringLiteral("C"), 1, QStringLiteral("third"));
            }
            QCOMPARE(reader.readAll(), QByteArray());
        }
        const QList<QByteArray> lines = reader.readAll().split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(0).endsWith(" [B] accountId=1 second"));
        QVERIFY(lines.at(1).endsWith(" [C] accountId=1 third"));
        log.append(QStringLiteral("D"), 1, QStringLiteral("fourth"));
        QVERIFY(reader.readAll().endsWith(" [D] accountId=1 fourth\n"));
    }

    // A batch bigger than the rotation bound: the file rotates at the bound as it does line by
    // line, and no line is lost or out of order.
    void rotationInsideABatch()
    {
        QTemporaryDir dir;
        BridgeLog log(dir.path());
        const QString detail(1000, QLatin1Char('x'));
        const int count = int(BridgeLog::kRotateAbove / 1000) + 100;
        {
            const BridgeLog::Batch batch(log);
            for (int i = 0; i < count; ++i)
                log.append(QStringLiteral("L"), i, detail);
        }
        const QList<QByteArray> older = read(log.filePath() + QStringLiteral(".1")).split('\n');
        const QList<QByteArray> current = read(log.filePath()).split('\n');
        QVERIFY(QFileInfo(log.filePath() + QStringLiteral(".1")).size() > BridgeLog::kRotateAbove);
        QCOMPARE(older.size() - 1 + current.size() - 1, count);
        QVERIFY(current.first().contains(" accountId=" + QByteArray::number(older.size() - 1) + " "));
        QVERIFY(current.at(current.size() - 2).contains(" accountId=" + QByteArray::number(count - 1) + " "));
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

    // The log names accounts and what was done for them: the owner's alone, in a folder of the
    // owner's, also when an older run left both open; the rotated file keeps that.
    void logIsTheOwnersAlone()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("logs"));
        {
            BridgeLog log(folder);
            log.append(QStringLiteral("COMMAND_SENT"), 7, QStringLiteral("command=start"));
            QCOMPARE(modeOf(folder), 0700);
            QCOMPARE(modeOf(log.filePath()), 0600);
        }
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions::fromInt(0x7755)));
        QVERIFY(QFile::setPermissions(folder + QStringLiteral("/tirsana-bridge.log"),
                                      QFileDevice::Permissions::fromInt(0x6644)));
        QCOMPARE(modeOf(folder), 0755);
        BridgeLog log(folder);
        log.append(QStringLiteral("COMMAND_SENT"), 7, QStringLiteral("command=stop"));
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(log.filePath()), 0600);
        QVERIFY(read(log.filePath()).contains("command=start"));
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
