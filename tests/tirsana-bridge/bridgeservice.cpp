/*
 * Prepares what a bridge child needs to talk to the fake service. setUp() must succeed first,
 * because environment() and numberSentMessages() use the fake and the folder it creates, and the
 * child reads the CA file it writes there.
 */
#include "bridgeservice.h"

#include <QFile>
#include <QJsonObject>
#include <memory>

using Fake = FakeUserAccountService;

bool BridgeService::setUp()
{
    fake = std::make_unique<Fake>();
    dir = std::make_unique<QTemporaryDir>();
    if (!fake->isValid() || !dir->isValid())
        return false;
    QFile ca(dir->filePath("ca.pem"));
    // The file is closed, and so flushed, when the function returns, before a child can be started
    // with its path.
    return ca.open(QIODevice::WriteOnly) && ca.write(fake->ca().caCertificate.toPem()) > 0;
}

QProcessEnvironment BridgeService::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TIRSANA_DISCOVERY_PRIMARY_HOST", Fake::primaryHost);
    env.insert("TIRSANA_DISCOVERY_FALLBACK_HOST", Fake::fallbackHost);
    env.insert("TIRSANA_WEB_CLIENT_HOST", Fake::webHost);
    env.insert("TIRSANA_STORAGE_HOST_PATTERN", Fake::storageHostPattern);
    env.insert("TIRSANA_PROXY", fake->proxyUrl());
    env.insert("TIRSANA_EXTRA_CA_FILE", dir->filePath("ca.pem"));
    env.insert("TIRSANA_TIME_SCALE", "0.01");
    env.insert("XDG_CACHE_HOME", dir->filePath("cache"));
    return env;
}

void BridgeService::numberSentMessages(int last)
{
    // The handler outlives this call, so the counter is shared with it. It is raised before use:
    // with last = 10, the first send is answered with id "11".
    auto counter = std::make_shared<int>(last);
    fake->setMethodHandler(QStringLiteral("sendMessage"), [counter](const Fake::Recorded &r, const QString &) {
        return Fake::answer(QStringLiteral("OK"),
                            {{QStringLiteral("message_update"),
                              QJsonObject{{QStringLiteral("object_guid"), r.input.value(QStringLiteral("object_guid"))},
                                          {QStringLiteral("message_id"), QString::number(++*counter)}}}});
    });
}
