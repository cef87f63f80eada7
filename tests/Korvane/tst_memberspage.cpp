// The members page, its dialogs and the window's member loaders in the real main window, on a
// real database file, offscreen. The QML cases seed the file through Seed.
#include "database/database.h"
#include "members/faultyexportfiles.h"
#include "quicktestsetup.h"
#include "support/botapi/fakebotapiserver.h"
#include "support/database/botdatabase.h"
#include "support/testenvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(KorvanePlugin)

// What the QML cases may do to the database below the window: rows written directly (history
// at given times), a clean file between cases, and local midnights for the day ranges.
class MembersSeed : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString folder READ folder CONSTANT)
    Q_PROPERTY(QString botToken READ botToken CONSTANT)

public:
    MembersSeed(BotDatabase *db, FakeBotApiServer *server, QString folder, QObject *parent = nullptr)
        : QObject(parent), m_db(db), m_server(server), m_folder(std::move(folder))
    {
    }

    QString botToken() const { return QStringLiteral("BOTTOKEN_members_test_0123456789abcdef"); }

    // The member lookups of the fake Bot API server: the status each user id answers with
    // (an unknown id answers as a failed lookup).
    Q_INVOKABLE void setMemberStatuses(const QVariantMap &statuses) { m_statuses = statuses; }

    Q_INVOKABLE int lookupCount() const { return int(m_server->requests(QStringLiteral("getChatMember")).size()); }

    // The bodies of the window's requests to the fake Bot API with one method, oldest first.
    Q_INVOKABLE QVariantList requestBodies(const QString &method) const
    {
        QVariantList bodies;
        for (const FakeBotApiRequest &request : m_server->requests(method))
            bodies.append(request.json.toVariantMap());
        return bodies;
    }

    QString folder() const { return m_folder; }

    Q_INVOKABLE bool exec(const QString &sql, const QVariantList &values = {}) { return m_db->exec(sql, values); }
    Q_INVOKABLE QVariant scalar(const QString &sql, const QVariantList &values = {})
    {
        return m_db->scalar(sql, values);
    }

    // Removes every member, message and history row, so that each case starts from a clean file.
    Q_INVOKABLE bool clear()
    {
        const char *tables[] = {"membership_status_history",
                                "messages",
                                "group_members",
                                "known_users",
                                "users",
                                "warnings_log",
                                "group_warning_counts",
                                "message_sender_counts",
                                "groups"};
        bool ok = true;
        for (const char *table : tables)
            ok = exec(QStringLiteral("DELETE FROM ") + QLatin1String(table)) && ok;
        return ok;
    }

    // Unix seconds of local noon of the day `daysAgo` days before today.
    Q_INVOKABLE qint64 noonDaysAgo(int daysAgo) const
    {
        const QDate day = QDate::currentDate().addDays(-daysAgo);
        return QDateTime(day, QTime(12, 0)).toSecsSinceEpoch();
    }

    Q_INVOKABLE qint64 nowSecs() const { return m_db->now(); }

    Q_INVOKABLE QString readFile(const QString &path) const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    Q_INVOKABLE bool writeFile(const QString &path, const QString &text) const
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        return file.write(text.toUtf8()) >= 0;
    }

    Q_INVOKABLE QStringList filesIn(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }

    QVariantMap m_statuses;

private:
    BotDatabase *m_db;
    FakeBotApiServer *m_server;
    QString m_folder;
};

// Holds the members export on its worker as it opens its file, so that a case sees the export
// running for as long as it needs (as a large group's does) and decides when it goes on.
class ExportHold : public QObject
{
    Q_OBJECT

public:
    explicit ExportHold(FaultyExportFiles *files, QObject *parent = nullptr) : QObject(parent), m_files(files) {}
    Q_INVOKABLE void hold(bool on) { m_files->holdOpens = on; }
    Q_INVOKABLE bool isHolding() const { return m_files->isHolding(); }
    Q_INVOKABLE void resume() { m_files->resume(); }

private:
    FaultyExportFiles *m_files;
};

class MembersPageSetup : public KorvaneQuickSetup
{
    Q_OBJECT

protected:
    void setUp() override
    {
        KorvaneQuickSetup::setUp();
        useTestSettingsFolder();
        m_files = std::make_unique<TestEnvironment>();
        m_server = std::make_unique<FakeBotApiServer>();
        if (!m_server->start())
            qFatal("the fake Bot API server did not start");
        m_server->installBaseUrlOverride();
        // The database's clock stands at the start of the run, so that the cases' local days
        // and the database's ranges agree.
        m_db = std::make_unique<BotDatabase>();
        if (!m_db->isOpen())
            qFatal("the test database did not open");
        m_db->clock().setMs(QDateTime::currentMSecsSinceEpoch());
        publishSingletons({.database = &m_db->db()});
        m_seed = std::make_unique<MembersSeed>(m_db.get(), m_server.get(), m_files->root());
        m_server->setAcceptedToken(m_seed->botToken());
        MembersSeed *seed = m_seed.get();
        m_server->setHandler(QStringLiteral("getChatMember"), [seed](const FakeBotApiRequest &request) {
            const QString userId = request.json.value(QStringLiteral("user_id")).toString();
            if (!seed->m_statuses.contains(userId))
                return FakeBotApiReply::httpError(500);
            return FakeBotApiReply::ok(
                {{QStringLiteral("member"),
                  QJsonObject{{QStringLiteral("status"), seed->m_statuses.value(userId).toString()}}}});
        });
        publish(QStringLiteral("Seed"), m_seed.get());
        m_exportFiles = std::make_unique<FaultyExportFiles>();
        m_exportHold = std::make_unique<ExportHold>(m_exportFiles.get());
        publish(QStringLiteral("ExportHold"), m_exportHold.get());
    }

    // The database's log checkpointer thread ends while the application still runs.
    void tearDown() override
    {
        m_exportHold.reset();
        m_exportFiles.reset();
        m_seed.reset();
        m_db.reset();
    }

private:
    std::unique_ptr<TestEnvironment> m_files;
    std::unique_ptr<FakeBotApiServer> m_server;
    std::unique_ptr<BotDatabase> m_db;
    std::unique_ptr<MembersSeed> m_seed;
    std::unique_ptr<FaultyExportFiles> m_exportFiles;
    std::unique_ptr<ExportHold> m_exportHold;
};

QUICK_TEST_MAIN_WITH_SETUP(memberspage, MembersPageSetup)

#include "tst_memberspage.moc"
