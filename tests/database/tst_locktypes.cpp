#include "database/locktypes.h"
#include "support/database/botdatabase.h"

#include <QJsonObject>
#include <QtTest>

// The stored lock flags come from the lock table: the groups columns of a new file, the names
// the database accepts, the flags it answers and the settings backup it writes.
class TestLockTypes : public QObject
{
    Q_OBJECT

private slots:
    void storedColumnsComeFromTheTable();
    void everyLockOfTheTableIsStoredAndCarried();
    void newFileKeepsItsGroupsStatement();
};

void TestLockTypes::storedColumnsComeFromTheTable()
{
    BotDatabase bot;
    QSqlQuery columns(bot->sqlDatabase());
    QVERIFY(columns.exec("PRAGMA table_info(groups)"));
    QStringList stored;
    while (columns.next()) {
        const QString name = columns.value(1).toString();
        if (name.startsWith("lock_"))
            stored.append(name.mid(5));
    }
    QCOMPARE(stored, Locks::names());
    QCOMPARE(Database::allowedLockNames(), Locks::names());
}

void TestLockTypes::everyLockOfTheTableIsStoredAndCarried()
{
    BotDatabase bot;
    for (const Locks::Type &type : Locks::kTypes) {
        const QString name = QString::fromLatin1(type.name);
        QVERIFY2(bot->setLock("g", name, true), qPrintable(name));
        QCOMPARE(bot->getAllLocks("g").value("lock_" + name), QJsonValue(true));
        QCOMPARE(bot->exportGroupSettings("g").value("locks").toObject().value("lock_" + name), QJsonValue(1));
    }
    QCOMPARE(bot->getAllLocks("g").size(), int(std::size(Locks::kTypes)));
}

// A new file's groups table is made by the statement older builds made (the columns added since
// follow it), so that a file of this build and one of an older build cannot be told apart.
void TestLockTypes::newFileKeepsItsGroupsStatement()
{
    BotDatabase bot;
    const QString made =
        bot.scalar("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'groups'").toString();
    const QString created =
        QStringLiteral("CREATE TABLE groups (chat_id TEXT PRIMARY KEY, title TEXT DEFAULT '', owner_id TEXT DEFAULT "
                       "'', warn_limit INTEGER DEFAULT 3, warn_action TEXT DEFAULT 'ban', rules TEXT DEFAULT '', "
                       "welcome_text TEXT DEFAULT '', lock_link INTEGER DEFAULT 0, lock_english INTEGER DEFAULT 0, "
                       "lock_sticker INTEGER DEFAULT 0, lock_photo INTEGER DEFAULT 0, lock_video INTEGER DEFAULT 0, "
                       "lock_music INTEGER DEFAULT 0, lock_voice INTEGER DEFAULT 0, lock_file INTEGER DEFAULT 0, "
                       "lock_gif INTEGER DEFAULT 0, lock_forward INTEGER DEFAULT 0, lock_emoji INTEGER DEFAULT 0, "
                       "lock_hashtag INTEGER DEFAULT 0, lock_phone INTEGER DEFAULT 0, lock_poll INTEGER DEFAULT 0, "
                       "lock_number INTEGER DEFAULT 0, lock_code INTEGER DEFAULT 0, lock_reply INTEGER DEFAULT 0, "
                       "lock_edit INTEGER DEFAULT 0, lock_group_link INTEGER DEFAULT 0, lock_mention INTEGER "
                       "DEFAULT 0, lock_text INTEGER DEFAULT 0, created_at INTEGER DEFAULT (strftime('%s','now'))");
    QCOMPARE(made.left(created.size()), created);
}

QTEST_GUILESS_MAIN(TestLockTypes)
#include "tst_locktypes.moc"
