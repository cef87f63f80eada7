#include "botpagesrig.h"

#include "base/clock.h"
#include "core/applicationcontroller.h"
#include "core/authmanager.h"
#include "core/calendarhelper.h"
#include "core/startupmanager.h"
#include "database/database.h"
#include "support/botapi/fakebotapiserver.h"
#include "support/testenvironment.h"
#include "Korvane/types/korvanetypes.h"
#include "quicktestsetup.h"

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QStandardPaths>
#include <QtQml/qqml.h>

namespace {
const QString kToken = QStringLiteral("BOTTOKEN_pages_test_0123456789abcdef");
const QString kFirstPassword = QStringLiteral("Pages-test-pass-1");
const QString kSecondPassword = QStringLiteral("Pages-test-pass-2");

FakeCampaigns *s_campaigns = nullptr;
} // namespace

BotApiControl::BotApiControl(FakeBotApiServer *server, QObject *parent)
    : QObject(parent), m_server(server)
{
}

QString BotApiControl::token() const
{
    return kToken;
}

void BotApiControl::queueBody(const QString &method, const QJsonObject &body)
{
    m_server->queueReply(method, FakeBotApiReply::json(body));
}

void BotApiControl::queueRefusal(const QString &method, const QString &status)
{
    m_server->queueReply(method, FakeBotApiReply::serviceError(status));
}

void BotApiControl::holdNext(const QString &method)
{
    // The held answer is the built-in one of the method, given by its handler when released.
    m_server->queueReply(method, FakeBotApiReply::ok(QJsonObject{
                                     {QStringLiteral("message_id"), QStringLiteral("held-1")},
                                     {QStringLiteral("bot"), QJsonObject{
                                          {QStringLiteral("bot_id"), QStringLiteral("b0held")},
                                          {QStringLiteral("bot_title"), QStringLiteral("Held")}}}})
                                     .hold());
}

int BotApiControl::heldCount() const
{
    return m_server->heldCount();
}

void BotApiControl::releaseHeld()
{
    m_server->releaseAllHeld();
}

void BotApiControl::addUpdate(const QJsonObject &update)
{
    m_server->addUpdate(update);
}

int BotApiControl::requestCount(const QString &method) const
{
    return m_server->requestCount(method);
}

QJsonObject BotApiControl::lastRequest(const QString &method) const
{
    return m_server->requestCount(method) > 0 ? m_server->lastRequest(method).json : QJsonObject();
}

QString BotApiControl::lastUploadData() const
{
    const QList<FakeBotApiRequest> all = m_server->requests();
    for (auto it = all.crbegin(); it != all.crend(); ++it)
        if (it->upload)
            return QString::fromUtf8(it->uploadData);
    return QString();
}

void BotApiControl::clearRequests()
{
    m_server->clearRequests();
}

BotPagesSupport::BotPagesSupport(TestEnvironment *environment, AuthManager *auth, Database *db,
                                 QObject *parent)
    : QObject(parent), m_environment(environment), m_auth(auth), m_db(db),
      m_password(kFirstPassword)
{
}

QString BotPagesSupport::screenshotDir() const
{
    const QString dir = QStringLiteral(KORVANE_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir;
}

bool BotPagesSupport::signIn()
{
    if (m_auth->authenticated() && !m_auth->mustChangePassword())
        return true;
    if (!m_auth->authenticate(m_auth->username(), m_password))
        return false;
    if (m_auth->mustChangePassword()) {
        if (!m_auth->changePassword(m_password, kSecondPassword, kSecondPassword))
            return false;
        m_password = kSecondPassword;
        emit passwordChanged();
        if (!m_auth->authenticated() && !m_auth->authenticate(m_auth->username(), m_password))
            return false;
    }
    return m_auth->authenticated() && !m_auth->mustChangePassword();
}

QString BotPagesSupport::writeFile(const QString &name, const QString &text) const
{
    return m_environment->writeFile(name, text.toUtf8());
}

QString BotPagesSupport::pathOf(const QString &name) const
{
    return m_environment->root() + QLatin1Char('/') + name;
}

bool BotPagesSupport::fileExists(const QString &path) const
{
    return QFile::exists(path);
}

QByteArray BotPagesSupport::fileBytes(const QString &path) const
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString BotPagesSupport::databasePath() const
{
    return m_db->databasePath();
}

BotPagesSetup::BotPagesSetup() = default;
BotPagesSetup::~BotPagesSetup() = default;

void BotPagesSetup::applicationAvailable()
{
    prepareKorvaneQuickApplication();
    TimeScale::setFactor(0.01);

    m_environment = std::make_unique<TestEnvironment>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    m_server = std::make_unique<FakeBotApiServer>();
    m_server->start();
    m_server->installBaseUrlOverride();
    m_server->setAcceptedToken(kToken);
    m_controller = std::make_unique<ApplicationController>();
    m_startup = std::make_unique<StartupManager>(false, QStringList{});
    m_auth = std::make_unique<AuthManager>(&m_clock, kFirstPassword);
    m_db = std::make_unique<Database>();
    m_db->initStorage(QStringLiteral("nodrel.db"));
    DatabaseForeign::setInstance(m_db.get());
    m_calendar = std::make_unique<CalendarHelper>();
    m_clipboard = std::make_unique<ClipboardHelper>();
    m_botApi = std::make_unique<BotApiControl>(m_server.get());
    m_support = std::make_unique<BotPagesSupport>(m_environment.get(), m_auth.get(), m_db.get());

    m_accounts = std::make_unique<AccountManager>(m_db.get(), m_db->sqlDatabase());
    m_accounts->ensureAccountSchema();
    AccountsForeign::setInstance(m_accounts.get());
    m_campaigns = std::make_unique<FakeCampaigns>(m_db->sqlDatabase());
    CampaignsForeign::setInstance(m_campaigns.get());
    s_campaigns = m_campaigns.get();
}

void BotPagesSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlContext *context = engine->rootContext();
    context->setContextProperty(QStringLiteral("AppController"), m_controller.get());
    context->setContextProperty(QStringLiteral("appAuth"), m_auth.get());
    context->setContextProperty(QStringLiteral("StartupManager"), m_startup.get());
    context->setContextProperty(QStringLiteral("calendarHelper"), m_calendar.get());
    context->setContextProperty(QStringLiteral("Clipboard"), m_clipboard.get());
    context->setContextProperty(QStringLiteral("BotApi"), m_botApi.get());
    context->setContextProperty(QStringLiteral("TestSupport"), m_support.get());
    context->setContextProperty(QStringLiteral("CampaignSnapshot"), s_campaigns);
}

void BotPagesSetup::cleanupTestCase()
{
    DatabaseForeign::setInstance(nullptr);
    // The database's log checkpointer thread ends while the application still runs; what
    // reads the database goes first.
    s_campaigns = nullptr;
    m_campaigns.reset();
    m_support.reset();
    AccountsForeign::setInstance(nullptr);
    m_accounts.reset();
    m_db.reset();
}
