/*
 * Builds the world that the bot pages' QML cases run in and the object through which the cases act
 * on it. setUp() makes the test folder, the Bot API server, the window back end and the login,
 * then publishes the back end's singletons, a control for the server and the support object. The
 * support object borrows plain pointers to parts the setup owns, so it is usable only while they
 * live.
 */
#include "botpagesrig.h"

#include "base/clock.h"
#include "database/database.h"
#include "login/authmanager.h"
#include "support/botapi/fakebotapiserver.h"
#include "support/testenvironment.h"
#include "windowstandins.h"

#include <QFile>
#include <QMetaMethod>
#include <QMetaType>
#include <QQmlEngine>

namespace {
const QString kToken = QStringLiteral("BOTTOKEN_pages_test_0123456789abcdef");
const QString kFirstPassword = QStringLiteral("Pages-test-pass-1");
} // namespace

BotPagesSupport::BotPagesSupport(TestEnvironment *environment, AuthManager *auth, Database *db, QObject *parent)
    : QObject(parent), m_environment(environment), m_auth(auth), m_db(db), m_password(kFirstPassword)
{
}

QString BotPagesSupport::screenshotDir() const
{
    return screenshotFolder();
}

bool BotPagesSupport::signIn()
{
    // signInForTest() may put a new password into m_password. The copy taken beforehand shows
    // whether it did, so a sign-in that leaves the password alone emits no signal.
    const QString before = m_password;
    const bool signedIn = signInForTest(m_auth, m_password);
    if (m_password != before)
        emit passwordChanged();
    return signedIn;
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

QList<int> BotPagesSupport::functionTypes(QObject *object) const
{
    QList<int> types;
    if (!object)
        return types;
    const QMetaObject *meta = object->metaObject();
    // Starting at methodOffset() leaves out inherited methods. A function with two parameters adds
    // three ids, its result first, and repeated types stay in the list.
    for (int index = meta->methodOffset(); index < meta->methodCount(); ++index) {
        const QMetaMethod method = meta->method(index);
        types.append(method.returnMetaType().id());
        for (int parameter = 0; parameter < method.parameterCount(); ++parameter)
            types.append(method.parameterMetaType(parameter).id());
    }
    return types;
}

QList<int> BotPagesSupport::typesDroppedWithUnusedDocuments(QObject *object, const QList<int> &types) const
{
    QQmlEngine *engine = qmlEngine(object);
    // Without an engine nothing can be trimmed, and the whole list comes back. A case that expects
    // an empty answer then fails rather than passing without a test.
    if (!engine)
        return types;
    engine->trimComponentCache();
    QList<int> dropped;
    for (int type : types) {
        // UnknownType is never valid, so it is left out here; otherwise it would count as dropped
        // although it was never registered.
        if (type != QMetaType::UnknownType && !QMetaType(type).isValid())
            dropped.append(type);
    }
    return dropped;
}

BotPagesSetup::BotPagesSetup() = default;
BotPagesSetup::~BotPagesSetup() = default;

void BotPagesSetup::setUp()
{
    TimeScale::setFactor(0.01);

    m_environment = std::make_unique<TestEnvironment>();
    useTestSettingsFolder();
    m_server = startFakeBotApi(kToken);
    m_window = std::make_unique<WindowBackEnd>(false);
    // The support object starts from the same constant, so its first sign-in uses the password the
    // login was made with.
    m_auth = std::make_unique<AuthManager>(&m_clock, kFirstPassword);
    const auto &registry = m_window->registry();
    publish(QStringLiteral("CampaignSnapshot"), registry.campaigns());
    publish(QStringLiteral("BotApi"), std::make_unique<BotApiControl>(m_server.get(), kToken));
    publish(QStringLiteral("TestSupport"),
            std::make_unique<BotPagesSupport>(m_environment.get(), m_auth.get(), registry.database()));
    // The back end's set is copied and the login made here is added before the single publishing
    // call.
    ModuleSingletons singletons = m_window->singletons();
    singletons.auth = m_auth.get();
    publishSingletons(singletons);
}

// The database's log checkpointer thread ends while the application still runs.
void BotPagesSetup::tearDown()
{
    m_window.reset();
}
