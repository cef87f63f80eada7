#include "tirsana/account/account.h"

#include "tirsana/core/settings.h"

namespace tirsana::account {

using errors::Kind;

QJsonObject Identity::toJson() const
{
    return {{QStringLiteral("app_name"), appName},
            {QStringLiteral("app_version"), appVersion},
            {QStringLiteral("platform"), platform},
            {QStringLiteral("package"), package},
            {QStringLiteral("lang_code"), langCode}};
}

Identity webIdentity(const QString &langCode)
{
    return {QStringLiteral("Main"), QStringLiteral("2.4.6"), enums::PlatformWeb, core::webClientHost(), langCode};
}

Identity androidIdentity(const QString &langCode)
{
    return {QStringLiteral("Main"), QStringLiteral("3.8.2"), enums::PlatformAndroid, QStringLiteral("app.rbmain.a"),
            langCode};
}

Option withPhoneNumber(const QString &phone)
{
    return [phone](Account &a) -> Error {
        a.m_phoneNumber = phone;
        return {};
    };
}

Option withFileSessionPassphrase(const QString &path, const QString &passphrase)
{
    return [path, passphrase](Account &a) -> Error {
        auto store = storage::newFileStoreWithPassphrase(path, passphrase);
        if (!store.ok())
            return store.error();
        a.m_store = store.value();
        a.m_name = path;
        return {};
    };
}

Option withTimeout(qint64 timeoutMs)
{
    return [timeoutMs](Account &a) -> Error {
        if (timeoutMs <= 0)
            return errors::newError(Kind::Validation, QStringLiteral("timeout must be positive"));
        a.m_timeoutMs = timeoutMs;
        return {};
    };
}

Option withCodeProvider(CodeProvider provider)
{
    return [provider](Account &a) -> Error {
        if (!provider)
            return errors::newError(Kind::Validation, QStringLiteral("code provider cannot be nil"));
        a.m_codeProvider = provider;
        return {};
    };
}

Option withProxy(const QString &proxyUrl)
{
    return [proxyUrl](Account &a) -> Error {
        a.m_proxy = proxyUrl;
        return {};
    };
}

Option withLogger(std::shared_ptr<core::Logger> logger)
{
    return [logger](Account &a) -> Error {
        if (!logger)
            return errors::newError(Kind::Validation, QStringLiteral("logger cannot be nil"));
        a.m_logger = logger;
        return {};
    };
}

Account::Account() : m_logger(std::make_shared<core::StderrLogger>())
{
}

Account::~Account()
{
    stop();
}

Result<std::shared_ptr<Account>> Account::create(const QList<Option> &options)
{
    std::shared_ptr<Account> a(new Account);
    a->m_self = a;
    a->m_identity = webIdentity(a->m_langCode);
    for (const Option &option : options) {
        if (!option)
            continue;
        if (Error e = option(*a))
            return e;
    }
    if (!a->m_store)
        a->m_store = std::make_shared<storage::MemoryStore>();
    transport::TransportOptions t;
    t.userAgent = a->m_userAgent;
    t.proxy = a->m_proxy;
    t.timeoutMs = a->m_timeoutMs;
    t.maxRetries = a->m_maxRetries;
    a->m_transport = std::make_unique<transport::Transport>(t);
    if (a->m_platform == enums::PlatformAndroid) {
        a->m_identity = androidIdentity(a->m_langCode);
        a->m_transport->setHeader(QStringLiteral("user-agent"), QStringLiteral("okhttp/3.12.1"));
        a->m_transport->setHeader(QStringLiteral("origin"), QString());
        a->m_transport->setHeader(QStringLiteral("referer"), QString());
    }
    return a;
}

void Account::stop()
{
    m_stopped.store(true);
    std::shared_ptr<transport::WebSocket> ws;
    {
        QMutexLocker lock(&m_wsMutex);
        ws = m_ws;
    }
    if (ws)
        ws->close();
}

Error Account::close()
{
    stop();
    if (m_store)
        m_store->close();
    return {};
}

QString Account::getMyGuid() const
{
    QReadLocker lock(&m_sessionLock);
    return m_guid;
}

QString Account::auth() const
{
    QReadLocker lock(&m_sessionLock);
    return m_auth;
}

QString Account::userAgent() const
{
    QReadLocker lock(&m_sessionLock);
    return m_userAgent;
}

QString Account::symmetricKey() const
{
    QReadLocker lock(&m_sessionLock);
    return m_symmetricKey;
}

std::optional<transport::DCConfig> Account::dcConfig() const
{
    QReadLocker lock(&m_sessionLock);
    return m_dcConfig;
}

void Account::setWebSocket(std::shared_ptr<transport::WebSocket> ws)
{
    QMutexLocker lock(&m_wsMutex);
    m_ws = std::move(ws);
}

std::shared_ptr<transport::WebSocket> Account::webSocket() const
{
    QMutexLocker lock(&m_wsMutex);
    return m_ws;
}

void Account::log(int level, const QString &message) const
{
    core::logf(m_logger.get(), level, QStringLiteral("account: ") + message);
}

} // namespace tirsana::account
