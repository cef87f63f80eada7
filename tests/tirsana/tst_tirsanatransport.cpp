#include "fakeuseraccountservice.h"
#include "scaledtime.h"
#include "tirsana/core/timescale.h"
#include "tirsana/transport/transport.h"
#include "tirsana/transport/websocket.h"

#include <QJsonDocument>
#include <QtTest>

using namespace tirsana;
using namespace tirsana::transport;
using Fake = FakeUserAccountService;
Q_DECLARE_METATYPE(QList<FakeUserAccountService::Canned>)

namespace {
Error dialUnhurried(WebSocket &ws)
{
    const ScaledBy unscaled(1);
    return ws.dial(Context::background());
}

const QString apiUrl = QStringLiteral("https://api.tirsana.test/");

QByteArray dcJson(const QJsonObject &data)
{
    return QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact);
}
} // namespace

class TestTirsanaTransport : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<Fake> m_fake;

    std::unique_ptr<Transport> transport(qint64 timeoutMs = 30000, const QString &proxy = QString())
    {
        TransportOptions o;
        o.proxy = proxy.isEmpty() ? m_fake->proxyUrl() : proxy;
        o.timeoutMs = timeoutMs;
        o.userAgent = QStringLiteral("TestAgent/1.0");
        return std::make_unique<Transport>(o);
    }

private slots:
    void initTestCase()
    {
        TimeScale::setFactor(0.02);
        m_fake = std::make_unique<Fake>();
        QVERIFY(m_fake->isValid());
        m_fake->installInProcess();
    }
    void init()
    {
        m_fake = std::make_unique<Fake>();
        QVERIFY(m_fake->isValid());
    }

    void discoveryThroughProxyWithDefaultHeaders()
    {
        auto t = transport();
        auto dc = discoverDcs(Context::background(), *t);
        QVERIFY2(dc.ok(), qPrintable(errorText(dc.error())));
        QCOMPARE(dc.value().apiUrl, apiUrl);
        QCOMPARE(dc.value().wssUrl, QStringLiteral("wss://ws.tirsana.test/"));
        QCOMPARE(m_fake->proxyTargets(), QStringList{Fake::primaryHost});
        const auto rec = m_fake->requests().value(0);
        QCOMPARE(rec.headers.value("origin"), QByteArray("https://web.tirsana.test"));
        QCOMPARE(rec.headers.value("referer"), QByteArray("https://web.tirsana.test/"));
        QCOMPARE(rec.headers.value("user-agent"), QByteArray("TestAgent/1.0"));
        QCOMPARE(rec.headers.value("content-type"), QByteArray("application/json"));
    }

    void discoveryFallsBack_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("first refused") << int(ConnectProxy::Mode::Refuse);
        QTest::newRow("first times out") << int(ConnectProxy::Mode::Silent);
    }
    void discoveryFallsBack()
    {
        QFETCH(int, mode);
        m_fake->setProxyMode(Fake::primaryHost, ConnectProxy::Mode(mode));
        auto t = transport();
        auto dc = discoverDcs(Context::background(), *t);
        QVERIFY2(dc.ok(), qPrintable(errorText(dc.error())));
        QCOMPARE(m_fake->httpCount(Fake::fallbackHost), 1);
    }

    void discoveryFailsNamingBoth()
    {
        m_fake->scriptHttp(Fake::primaryHost, {{503, "busy"}});
        m_fake->scriptHttp(Fake::fallbackHost, {{503, "busy too"}});
        auto t = transport();
        auto dc = discoverDcs(Context::background(), *t);
        QCOMPARE(
            errorText(dc.error()),
            QStringLiteral(
                "tirsana[network]: DC discovery failed; tried https://dc1.tirsana.test/: transport: http 503: busy; "
                "https://dc2.tirsana.test/: transport: http 503: busy too"));
        QVERIFY(errors::isConnectionFailure(dc.error()));
    }

    void discoveryWithEndedContext()
    {
        auto t = transport();
        Context ctx = Context::withCancel(Context::background());
        ctx.cancel();
        auto dc = discoverDcs(ctx, *t);
        QVERIFY(!isContextError(dc.error()));
        QVERIFY(
            errorText(dc.error())
                .contains(
                    "https://dc1.tirsana.test/: transport: get \"https://dc1.tirsana.test/\": context canceled; https://dc2"));
        QCOMPARE(m_fake->httpCount(Fake::primaryHost), 0);
    }

    void discoveryNotConfigured()
    {
        const QByteArray saved = qgetenv("TIRSANA_DISCOVERY_PRIMARY_HOST");
        const QByteArray savedFallback = qgetenv("TIRSANA_DISCOVERY_FALLBACK_HOST");
        qunsetenv("TIRSANA_DISCOVERY_PRIMARY_HOST");
        qunsetenv("TIRSANA_DISCOVERY_FALLBACK_HOST");
        auto t = transport();
        auto dc = discoverDcs(Context::background(), *t);
        qputenv("TIRSANA_DISCOVERY_PRIMARY_HOST", saved);
        qputenv("TIRSANA_DISCOVERY_FALLBACK_HOST", savedFallback);
        QVERIFY(errorText(dc.error()).startsWith("tirsana[config]: service address not configured"));
        QCOMPARE(m_fake->proxyTargets(), QStringList());
    }

    void parseAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("api");
        QTest::addColumn<QStringList>("priority");
        const QJsonObject socket{{"1", "wss://ws.example/"}};
        QTest::newRow("number id") << dcJson({{"API",
                                               QJsonObject{{"3", "https://a3.example/"}, {"4", "https://a4.example/"}}},
                                              {"socket", socket},
                                              {"default_api", 3},
                                              {"default_socket", 1}})
                                   << QString() << "https://a3.example/" << QStringList{"3"};
        QTest::newRow("default_apis order")
            << dcJson({{"API", QJsonObject{{"1", "https://a1.example"}, {"2", "https://a2.example"}}},
                       {"socket", socket},
                       {"default_apis", QJsonArray{"2", "9", "1"}},
                       {"default_socket", "1"}})
            << QString() << "https://a2.example/" << QStringList{"2", "1"};
        QTest::newRow("two slashes become one") << dcJson({{"API", QJsonObject{{"1", "https://a1.example//"}}},
                                                           {"socket", socket},
                                                           {"default_api", "1"},
                                                           {"default_socket", "1"}})
                                                << QString() << "https://a1.example/" << QStringList{"1"};
        QTest::newRow("only http api") << dcJson({{"API", QJsonObject{{"1", "http://a1.example/"}}},
                                                  {"socket", socket},
                                                  {"default_api", "1"},
                                                  {"default_socket", "1"}})
                                       << "tirsana[network]: incomplete DC payload" << QString() << QStringList();
        QTest::newRow("private literal") << dcJson({{"API", QJsonObject{{"1", "https://10.0.0.1/"}}},
                                                    {"socket", socket},
                                                    {"default_api", "1"},
                                                    {"default_socket", "1"}})
                                         << "tirsana[network]: incomplete DC payload" << QString() << QStringList();
        QTest::newRow("ws socket") << dcJson({{"API", QJsonObject{{"1", "https://a1.example/"}}},
                                              {"socket", QJsonObject{{"1", "ws://ws.example/"}}},
                                              {"default_api", "1"},
                                              {"default_socket", "1"}})
                                   << "tirsana[network]: incomplete DC payload" << QString() << QStringList();
        QTest::newRow("loopback socket") << dcJson({{"API", QJsonObject{{"1", "https://a1.example/"}}},
                                                    {"socket", QJsonObject{{"1", "wss://127.0.0.1/"}}},
                                                    {"default_api", "1"},
                                                    {"default_socket", "1"}})
                                         << "tirsana[network]: incomplete DC payload" << QString() << QStringList();
        QTest::newRow("no data") << QByteArray("{\"status\":\"OK\"}")
                                 << "tirsana[network]: missing data field in DC response" << QString() << QStringList();
        QTest::newRow("not json") << QByteArray("<html>") << "transport: invalid dc json: " << QString()
                                  << QStringList();
    }
    void parseAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(QString, api);
        QFETCH(QStringList, priority);
        auto r = parseDcs(body);
        QVERIFY2(errorText(r.error()).startsWith(error) && (error.isEmpty() == r.ok()),
                 qPrintable(errorText(r.error())));
        if (r.ok()) {
            QCOMPARE(r.value().apiUrl, api);
            QCOMPARE(r.value().priority, priority);
        }
    }

    void postRetries_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("waits");
        QTest::newRow("429 five times") << 429 << 5 << 5;
        QTest::newRow("503 five times") << 503 << 5 << 5;
        QTest::newRow("400") << 400 << 1 << 0;
        QTest::newRow("501") << 501 << 1 << 0;
    }
    void postRetries()
    {
        QFETCH(int, status);
        QFETCH(int, requests);
        QFETCH(int, waits);
        QList<Fake::Canned> answers;
        for (int i = 0; i < 5; ++i)
            answers.append({status, "nope"});
        m_fake->scriptHttp(Fake::apiHost, answers);
        auto t = transport();
        QList<int> waited;
        t->setRetryObserver([&waited](int attempt, qint64) { waited << attempt; });
        const HttpResult r = t->post(Context::background(), apiUrl, QJsonObject{{"a", 1}});
        QCOMPARE(r.status, status);
        QCOMPARE(errorText(r.error), QStringLiteral("transport: http %1: nope").arg(status));
        QCOMPARE(m_fake->httpCount(Fake::apiHost), requests);
        QCOMPARE(waited.size(), waits);
    }

    void retryWaits_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<qint64>("low");
        QTest::addColumn<qint64>("high");
        QTest::newRow("1") << 1 << qint64(500) << qint64(1000);
        QTest::newRow("2") << 2 << qint64(2000) << qint64(3000);
        QTest::newRow("3") << 3 << qint64(2000) << qint64(4000);
        QTest::newRow("4") << 4 << qint64(8000) << qint64(12000);
        QTest::newRow("5") << 5 << qint64(8000) << qint64(16000);
        QTest::newRow("6 capped") << 6 << qint64(30000) << qint64(45000);
    }
    void retryWaits()
    {
        QFETCH(int, attempt);
        QFETCH(qint64, low);
        QFETCH(qint64, high);
        const RetryPolicy p = postRetryPolicy(5);
        for (double j : {0.0, 0.5, 0.999}) {
            const qint64 d = p.delayFor(attempt, j);
            QVERIFY2(d >= low && d <= high, qPrintable(QString::number(d)));
        }
        QCOMPARE(p.delayFor(0, 0.5), qint64(0));
    }

    void postAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("redirect kept") << 301 << QByteArray("moved") << QString();
        QTest::newRow("pem redacted") << 400 << QByteArray("bad -----BEGIN RSA PRIVATE KEY-----\nMIIsecret\n")
                                      << "transport: http 400: bad [redacted pem]";
        QTest::newRow("exactly 16 MiB") << 200 << QByteArray(16777216, 'x') << QString();
        QTest::newRow("one byte more") << 200 << QByteArray(16777217, 'x')
                                       << "transport: response body exceeds 16777216 bytes";
    }
    void postAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        m_fake->scriptHttp(Fake::apiHost, {{status, body, {{"Location", "https://elsewhere.example/"}}}});
        auto t = transport();
        // The fake relays a 16 MiB body slowly on its one thread; unscaled limits keep that
        // from reading as a header time-out.
        const ScaledBy unscaled(1);
        const HttpResult r = t->post(Context::background(), apiUrl, QJsonObject());
        QCOMPARE(errorText(r.error), error);
        QCOMPARE(r.status, status);
        if (error.isEmpty())
            QCOMPARE(r.body.size(), body.size());
        QCOMPARE(m_fake->httpCount(Fake::apiHost), 1);
    }

    void postFailuresAreNotRetried()
    {
        m_fake->setProxyMode(Fake::apiHost, ConnectProxy::Mode::Refuse);
        auto t = transport();
        const HttpResult refused = t->post(Context::background(), apiUrl, QJsonObject());
        QCOMPARE(refused.status, 0);
        QVERIFY(refused.error);
        QVERIFY(errors::isConnectionFailure(refused.error));
        QCOMPARE(m_fake->proxyTargets().count(Fake::apiHost), 1);

        // A hanging answer ends at the whole-request limit, once.
        m_fake->setProxyMode(Fake::apiHost, ConnectProxy::Mode::Forward);
        m_fake->scriptHttp(Fake::apiHost, {{200, {}, {}, true}});
        auto quick = transport(200);
        const HttpResult hung = quick->post(Context::background(), apiUrl, QJsonObject());
        QCOMPARE(hung.status, 0);
        QVERIFY2(errorText(hung.error).contains("timeout"), qPrintable(errorText(hung.error)));
    }

    // A call that changes something on the service is posted at most once where the service
    // may have carried it out; a read, and a call the service says it did not take up, are
    // posted again.
    void postOnce_data()
    {
        QTest::addColumn<QList<Fake::Canned>>("answers");
        QTest::addColumn<bool>("once");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("unknown");
        const Fake::Canned dropped{200, {}, {}, false, true};
        const Fake::Canned ok{200, "{}"};
        QTest::newRow("dropped, once") << QList<Fake::Canned>{dropped, ok} << true << 1 << true;
        QTest::newRow("dropped, read") << QList<Fake::Canned>{dropped, ok} << false << 2 << false;
        for (int status : {500, 502, 504}) {
            const Fake::Canned failing{status, "gateway"};
            QTest::newRow(qPrintable(QStringLiteral("%1, once").arg(status)))
                << QList<Fake::Canned>{failing, ok} << true << 1 << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, read").arg(status)))
                << QList<Fake::Canned>{failing, ok} << false << 2 << false;
        }
        for (int status : {408, 425, 429, 503})
            QTest::newRow(qPrintable(QStringLiteral("%1, once").arg(status)))
                << QList<Fake::Canned>{{status, "later"}, ok} << true << 2 << false;
    }
    void postOnce()
    {
        QFETCH(QList<Fake::Canned>, answers);
        QFETCH(bool, once);
        QFETCH(int, requests);
        QFETCH(bool, unknown);
        m_fake->scriptHttp(Fake::apiHost, answers);
        auto t = transport();
        const HttpResult r =
            t->post(Context::background(), apiUrl, QJsonObject{{"a", 1}}, once ? Delivery::Once : Delivery::Repeatable);
        QCOMPARE(m_fake->httpCount(Fake::apiHost), requests);
        QCOMPARE(r.ok(), !unknown);
        QCOMPARE(isDeliveryUnknown(r.error), unknown);
        QCOMPARE(errorText(r.error).endsWith(deliveryUnknownNote), unknown);
    }

    // Where nothing of the request left, or its answer came, the outcome is known.
    void postOnceThatNeverLeftOrWasAnswered()
    {
        m_fake->setProxyMode(Fake::apiHost, ConnectProxy::Mode::Refuse);
        auto t = transport();
        const HttpResult refused = t->post(Context::background(), apiUrl, QJsonObject(), Delivery::Once);
        QVERIFY(refused.error);
        QVERIFY(!isDeliveryUnknown(refused.error));
        m_fake->setProxyMode(Fake::apiHost, ConnectProxy::Mode::Forward);
        m_fake->scriptHttp(Fake::apiHost, {{400, "bad"}});
        const HttpResult rejected = t->post(Context::background(), apiUrl, QJsonObject(), Delivery::Once);
        QCOMPARE(errorText(rejected.error), QStringLiteral("transport: http 400: bad"));
        QVERIFY(!isDeliveryUnknown(rejected.error));

        // An answer that does not come in time may follow a request carried out.
        m_fake->scriptHttp(Fake::apiHost, {{200, {}, {}, true}});
        auto quick = transport(200);
        const HttpResult hung = quick->post(Context::background(), apiUrl, QJsonObject(), Delivery::Once);
        QVERIFY2(isDeliveryUnknown(hung.error), qPrintable(errorText(hung.error)));
        QVERIFY(errorText(hung.error).contains(QStringLiteral("timeout")));
    }

    void customExchange()
    {
        m_fake->scriptHttp(Fake::apiHost, {{404, "missing"}});
        auto t = transport();
        const HttpResult r = t->send(Context::background(), "PUT", apiUrl, "chunk",
                                     {{"content-type", "application/octet-stream"}, {"part-number", "1"}});
        QVERIFY(r.ok());
        QCOMPARE(r.status, 404);
        QCOMPARE(r.body, QByteArray("missing"));
        const auto rec = m_fake->requests().value(0);
        QCOMPARE(rec.httpMethod, QByteArray("PUT"));
        QCOMPARE(rec.headers.value("content-type"), QByteArray("application/octet-stream"));
        QCOMPARE(rec.headers.value("part-number"), QByteArray("1"));
        QCOMPARE(rec.headers.value("origin"), QByteArray("https://web.tirsana.test"));
    }

    void unusableProxyNeverGoesDirect_data()
    {
        QTest::addColumn<QString>("proxy");
        QTest::newRow("socks5 without host") << "socks5://";
        QTest::newRow("not a url") << "::not a url::";
    }
    void unusableProxyNeverGoesDirect()
    {
        QFETCH(QString, proxy);
        auto t = transport(30000, proxy);
        const HttpResult r = t->get(Context::background(), apiUrl);
        QCOMPARE(
            errorText(r.error),
            QStringLiteral("transport: proxy requested but unavailable; refusing to fall back to a direct connection"));
        QCOMPARE(m_fake->httpCount(Fake::apiHost), 0);
    }

    void websocketRoundTrip()
    {
        WebSocket ws(QStringLiteral("wss://ws.tirsana.test/"));
        ws.setProxy(m_fake->proxyUrl());
        QCOMPARE(errorText(ws.sendJson(QJsonObject())), QStringLiteral("tirsana[network]: ws not connected"));
        const Error dialed = dialUnhurried(ws);
        QVERIFY2(!dialed, qPrintable(errorText(dialed)));
        QVERIFY(!ws.handshake(QStringLiteral("plainauth")));
        QTRY_COMPARE(m_fake->wsReceived().size(), 1);
        const QJsonObject hello = QJsonDocument::fromJson(m_fake->wsReceived().at(0).toUtf8()).object();
        QCOMPARE(hello.value("method").toString(), QStringLiteral("handShake"));
        QCOMPARE(hello.value("auth").toString(), QStringLiteral("plainauth"));
        QCOMPARE(hello.value("api_version").toString(), QStringLiteral("6"));
        QVERIFY(m_fake->wsReceived().at(0).endsWith('\n'));

        m_fake->wsPush("{\"data_enc\":\"x\"}");
        auto msg = ws.read();
        QVERIFY(msg.ok());
        QCOMPARE(decodeMessage(msg.value()).value().value("data_enc").toString(), QStringLiteral("x"));
        QVERIFY(errorText(decodeMessage("[1]").error()).startsWith("transport: ws decode: "));

        // Keep-alive sends "{}" and stops at the callback's first failure.
        int ticks = 0;
        const Error stopped = ws.keepAlive(Context::background(), 5, [&ticks]() -> Error {
            return ++ticks == 3 ? makeError(QStringLiteral("enough")) : Error();
        });
        QCOMPARE(errorText(stopped), QStringLiteral("enough"));
        QTRY_COMPARE(m_fake->wsReceived().count(QStringLiteral("{}\n")), 3);

        // A silent stream fails the read at its limit.
        auto silent = ws.read();
        QVERIFY2(errorText(silent.error()).contains("timeout"), qPrintable(errorText(silent.error())));

        QVERIFY(!ws.close());
        QVERIFY(!ws.close());
        QCOMPARE(errorText(ws.sendJson(QJsonObject())), QStringLiteral("tirsana[network]: ws not connected"));
    }

    void websocketRefusesHugeMessages()
    {
        WebSocket ws(QStringLiteral("wss://ws.tirsana.test/"));
        ws.setProxy(m_fake->proxyUrl());
        QVERIFY(!dialUnhurried(ws));
        QTRY_COMPARE(m_fake->wsClients(), 1);
        m_fake->wsPush(QByteArray(wsMaxMessageBytes + 1, 'x'), true);
        auto r = ws.read();
        QVERIFY(!r.ok());
    }

    void websocketDialFailures()
    {
        WebSocket proxyless(QStringLiteral("wss://ws.tirsana.test/"));
        proxyless.setProxy(QStringLiteral("socks5://"));
        QVERIFY(errorText(proxyless.dial(Context::background())).startsWith("tirsana[network]: ws proxy: "));
        m_fake->setProxyMode(Fake::wsHost, ConnectProxy::Mode::Silent);
        WebSocket stalled(QStringLiteral("wss://ws.tirsana.test/"));
        stalled.setProxy(m_fake->proxyUrl());
        QVERIFY(errorText(stalled.dial(Context::background())).startsWith("tirsana[network]: ws dial: "));
    }

    // A small time scale shortens our own waits, not the time a peer has to answer: an answer
    // that takes longer than the scaled limit but less than the floor of network limits is
    // still an answer, as on a machine busy with other work.
    void slowAnswerWithinTheFloorGetsThrough_data()
    {
        QTest::addColumn<bool>("websocket");
        QTest::addColumn<qint64>("scaledLimitMs"); // what the limit would be without the floor
        QTest::newRow("websocket hand-shake") << true << qint64(wsHandshakeLimitMs / 100);
        QTest::newRow("connect and TLS") << false << qint64((connectLimitMs + tlsHandshakeLimitMs) / 100);
    }
    void slowAnswerWithinTheFloorGetsThrough()
    {
        QFETCH(bool, websocket);
        QFETCH(qint64, scaledLimitMs);
        const ScaledBy small(0.01);
        const int delayMs = int(scaledLimitMs + 200);
        QVERIFY(delayMs < TimeScale::limitFloorMs);
        QCOMPARE(TimeScale::scaledLimit(scaledLimitMs * 100), TimeScale::limitFloorMs);
        m_fake->setProxyDelay(websocket ? Fake::wsHost : Fake::apiHost, delayMs);
        if (websocket) {
            WebSocket ws(QStringLiteral("wss://ws.tirsana.test/"));
            ws.setProxy(m_fake->proxyUrl());
            const Error dialed = ws.dial(Context::background());
            QVERIFY2(!dialed, qPrintable(errorText(dialed)));
            QVERIFY(!ws.close());
        } else {
            m_fake->scriptHttp(Fake::apiHost, {{200, "late but fine"}});
            const HttpResult r = transport()->post(Context::background(), apiUrl, QJsonObject());
            QVERIFY2(r.ok(), qPrintable(errorText(r.error)));
            QCOMPARE(r.body, QByteArray("late but fine"));
        }
    }

    void scaledLimits_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<qint64>("limitMs");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("program: unchanged") << 1.0 << qint64(10000) << qint64(10000);
        QTest::newRow("program: short limit unchanged") << 1.0 << qint64(500) << qint64(500);
        QTest::newRow("tests: raised to the floor") << 0.01 << qint64(10000) << TimeScale::limitFloorMs;
        QTest::newRow("tests: a shorter limit keeps its length") << 0.01 << qint64(500) << qint64(500);
        QTest::newRow("tests: above the floor it scales") << 0.1 << qint64(120000) << qint64(12000);
        QTest::newRow("no limit") << 0.01 << qint64(0) << qint64(0);
    }
    void scaledLimits()
    {
        QFETCH(double, factor);
        QFETCH(qint64, limitMs);
        QFETCH(qint64, expected);
        const ScaledBy scale(factor);
        QCOMPARE(TimeScale::scaledLimit(limitMs), expected);
    }
};

QTEST_GUILESS_MAIN(TestTirsanaTransport)
#include "tst_tirsanatransport.moc"
