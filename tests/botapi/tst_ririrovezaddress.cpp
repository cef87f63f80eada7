// Where the client sends its calls: the build setting, and which run-time overrides count.
#include "botapi/ririrovez.h"
#include "support/botapi/logcapture.h"

#include <QTest>

// Each row sets the environment variable or leaves it unset, creates a client and checks the
// address it took and whether it logged a refusal.
class TestRiriroVezAddress : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every row, so a value from the shell that starts the tests cannot reach the "not
    // set" row; cleanup() does the same after each row.
    void init() { qunsetenv("KORVANE_BOTAPI_BASE_URL"); }
    void cleanup() { qunsetenv("KORVANE_BOTAPI_BASE_URL"); }

    void baseUrl_data()
    {
        QTest::addColumn<QString>("override"); // "-": variable not set
        QTest::addColumn<QString>("expected"); // "@default": the build setting
        QTest::addColumn<bool>("warned");
        QTest::newRow("not set") << "-"
                                 << "@default" << false;
        // Blank counts as not set, so it brings no warning, unlike an override that is refused.
        QTest::newRow("blank") << "   "
                               << "@default" << false;
        QTest::newRow("https elsewhere") << "https://bots.example.net/v3"
                                         << "https://bots.example.net/v3" << false;
        QTest::newRow("trailing slashes go") << "https://bots.example.net/v3//"
                                             << "https://bots.example.net/v3" << false;
        QTest::newRow("http on 127.0.0.1") << "http://127.0.0.1:8123/v3"
                                           << "http://127.0.0.1:8123/v3" << false;
        // Plain http is accepted for other 127.x addresses as well, not just for 127.0.0.1.
        QTest::newRow("http on 127.8.9.10") << "http://127.8.9.10/v3"
                                            << "http://127.8.9.10/v3" << false;
        QTest::newRow("http on ::1") << "http://[::1]:99/v3"
                                     << "http://[::1]:99/v3" << false;
        QTest::newRow("http on localhost") << "http://localhost:5/v3"
                                           << "http://localhost:5/v3" << false;
        QTest::newRow("http elsewhere refused") << "http://bots.example.net/v3"
                                                << "@default" << true;
        QTest::newRow("http on a look-alike host refused") << "http://127.0.0.1.example.net/v3"
                                                           << "@default" << true;
        // A loopback host does not excuse the scheme.
        QTest::newRow("other scheme refused") << "ftp://127.0.0.1/v3"
                                              << "@default" << true;
        QTest::newRow("not an address") << "just words"
                                        << "@default" << true;
    }
    void baseUrl()
    {
        QFETCH(QString, override);
        QFETCH(QString, expected);
        QFETCH(bool, warned);
        if (override != QLatin1String("-"))
            qputenv("KORVANE_BOTAPI_BASE_URL", override.toUtf8());
        // Must exist before the client, so that a warning logged while the client is constructed
        // is captured too.
        LogCapture logs;
        RiriroVez client;
        if (expected == QLatin1String("@default"))
            expected = QStringLiteral(KORVANE_BOTAPI_DEFAULT_BASE_URL);
        QCOMPARE(client.baseUrl(), expected);
        // A refused override is reported exactly once, an accepted or missing one not at all.
        QCOMPARE(logs.linesContaining(QStringLiteral("KORVANE_BOTAPI_BASE_URL ignored")).size(), warned ? 1 : 0);
    }

    void buildSettingIsTheServiceOverHttps()
    {
        // Checks the compiled-in value itself, without a client. It must end in /v3 with no slash
        // after it, the same form overrides are trimmed to.
        const QString builtIn = QStringLiteral(KORVANE_BOTAPI_DEFAULT_BASE_URL);
        QVERIFY(builtIn.startsWith(QStringLiteral("https://")));
        QVERIFY(builtIn.endsWith(QStringLiteral("/v3")));
    }
};

QTEST_GUILESS_MAIN(TestRiriroVezAddress)
#include "tst_ririrovezaddress.moc"
