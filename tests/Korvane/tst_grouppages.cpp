// The group administration pages on the real window, offscreen: a real database file, the
// real command handler and bot client, and the fake Bot API server for the announcements.
#include "database/database.h"
#include "login/authmanager.h"
#include "quicktestsetup.h"
#include "shell/startupmanager.h"
#include "support/botapi/fakebotapiserver.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QQuickWindow>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>
#include <memory>

Q_IMPORT_QML_PLUGIN(KorvanePlugin)

// What the QML cases ask of the test: statements on the window's own database connection,
// the requests the fake Bot API server received, and the folder for pictures.
class GroupPagesSupport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString screenshotDir READ screenshotDir CONSTANT)
    Q_PROPERTY(QString botApiBaseUrl READ botApiBaseUrl CONSTANT)
    Q_PROPERTY(QString downloadsDir READ downloadsDir CONSTANT)

public:
    GroupPagesSupport(FakeBotApiServer *server, QObject *parent = nullptr) : QObject(parent), m_server(server) {}

    QString screenshotDir() const { return screenshotFolder(); }
    QString botApiBaseUrl() const { return m_server->baseUrl(); }
    QString downloadsDir() const
    {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QDir().mkpath(dir);
        return dir;
    }

    // Rows of a statement as objects keyed by column name; an error text in "error" instead.
    Q_INVOKABLE QVariantList rows(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery query = run(sql, values);
        if (query.lastError().isValid())
            return {QVariantMap{{QStringLiteral("error"), query.lastError().text()}}};
        QVariantList out;
        while (query.next()) {
            QVariantMap row;
            const QSqlRecord record = query.record();
            for (int i = 0; i < record.count(); ++i)
                row.insert(record.fieldName(i), query.value(i));
            out.append(row);
        }
        return out;
    }

    Q_INVOKABLE bool exec(const QString &sql, const QVariantList &values = {}) const
    {
        return !run(sql, values).lastError().isValid();
    }

    Q_INVOKABLE int botRequestCount(const QString &method) const { return m_server->requestCount(method); }
    // The JSON bodies of the requests of one method, oldest first.
    Q_INVOKABLE QVariantList botRequests(const QString &method) const
    {
        QVariantList out;
        for (const FakeBotApiRequest &request : m_server->requests(method))
            out.append(request.json.toVariantMap());
        return out;
    }
    Q_INVOKABLE void clearBotRequests() { m_server->clearRequests(); }

    // A picture of the whole window (header, pages and open dialogs) into the screenshot folder.
    Q_INVOKABLE bool saveScreenshot(QQuickWindow *window, const QString &name) const
    {
        if (!window)
            return false;
        const QImage image = window->grabWindow();
        return !image.isNull() && image.save(screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

private:
    // A statement with bound values on the window's own connection, already run.
    static QSqlQuery run(const QString &sql, const QVariantList &values)
    {
        QSqlQuery query(QSqlDatabase::database(QString::fromLatin1(Database::kConnectionName)));
        if (query.prepare(sql)) {
            for (const QVariant &value : values)
                query.addBindValue(value);
            query.exec();
        }
        return query;
    }

    FakeBotApiServer *m_server;
};

class GroupPagesSetup : public QuickTestRig
{
    Q_OBJECT

protected:
    void setUp() override
    {
        // Offscreen, pictures of the window come from the software renderer.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        m_environment = std::make_unique<TestEnvironment>();
        useTestSettingsFolder();
        m_server = std::make_unique<FakeBotApiServer>();
        if (!m_server->start())
            qFatal("The fake Bot API server did not start");
        m_server->installBaseUrlOverride();
        m_database = std::make_unique<Database>();
        if (!m_database->initStorage(QStringLiteral("nodrel.db")))
            qFatal("The database did not open");
        // The operator is signed in before the window opens.
        m_auth = std::make_unique<AuthManager>(nullptr, QString::fromLatin1(kTestLoginPassword));
        QString password = QString::fromLatin1(kTestLoginPassword);
        if (!signInForTest(m_auth.get(), password))
            qFatal("The operator did not sign in");
        m_startup = std::make_unique<StartupManager>(false, QStringList{});
        publishSingletons({.database = m_database.get(), .auth = m_auth.get(), .startup = m_startup.get()});
        publish(QStringLiteral("GroupTest"), std::make_unique<GroupPagesSupport>(m_server.get()));
    }

    // The database's log checkpointer thread ends while the application still runs.
    void tearDown() override { m_database.reset(); }

private:
    std::unique_ptr<TestEnvironment> m_environment;
    std::unique_ptr<FakeBotApiServer> m_server;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<StartupManager> m_startup;
};

QUICK_TEST_MAIN_WITH_SETUP(grouppages, GroupPagesSetup)

#include "tst_grouppages.moc"
