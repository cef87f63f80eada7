/*
 * Exercises the member list of one group against a real test database: role values, display names,
 * staleness, search, ordering, paged loading and single-member refresh. A typical test writes rows
 * through BotDatabase, hands the database and a chat id to the model, waits until loading() turns
 * false, and then compares what the model shows with fixed ids or with the database's own answer.
 * The waiting matters because a load is finished through the event loop, so rows are not there
 * when setChatId() or reload() returns. The model reads time from the database's test clock, which
 * lets a test place a sync exactly one day back or move time by a second. Some tests also look
 * into the model's unfiltered rows, its running load and its timer, so renaming those breaks them.
 */
#include "database/statementrows.h"
#include "members/memberlistmodel.h"
#include "support/database/botdatabase.h"
#include "support/database/heldreads.h"

#include <QAbstractItemModelTester>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The group nearly all tests list. Some SQL in the data tables spells the same id out as a
// literal, so a change here has to be made there too.
const QString kChat = QStringLiteral("g0group01");

// One group member as a test wants it stored. The rows are written as positional lists, so the
// order of the fields matters: a field put in the middle would shift the values of each such list.
struct Member
{
    QString id;
    QString first;
    QString last;
    QString username;
    QString role;   // empty: no explicit role row beyond the default
    QString status; // service status
    qint64 syncedAt = 0;
};

} // namespace

class TestMemberListModel : public QObject
{
    Q_OBJECT

private:
    // The model keeps a pointer to this database and to its clock, so the database has to outlive
    // the model. Declared first, it is also destroyed last.
    std::unique_ptr<BotDatabase> m_db;
    std::unique_ptr<MemberListModel> m_model;

    // Writes one member in steps: the user row, its names, the membership row, then the fields of
    // that membership. The UPDATE statements change nothing when their row is absent, so the calls
    // that create the rows come first. A failed QVERIFY returns from this helper and marks the
    // test failed, but does not stop the calling test at that point.
    void addMember(const Member &m)
    {
        QVERIFY(m_db->db().ensureUserExists(m.id));
        QVERIFY(m_db->exec(QStringLiteral("UPDATE users SET first_name = ?, last_name = ?, "
                                          "username = ? WHERE user_id = ?"),
                           {m.first, m.last, m.username, m.id}));
        // Creates the membership row with the role "member". A member given an empty role keeps
        // this one, which is why a search for "member" finds such a row.
        QVERIFY(m_db->db().setMemberRole(kChat, m.id, QStringLiteral("member")));
        if (!m.role.isEmpty())
            QVERIFY(m_db->exec(QStringLiteral("UPDATE group_members SET role = ? "
                                              "WHERE chat_id = ? AND user_id = ?"),
                               {m.role, kChat, m.id}));
        if (!m.status.isEmpty())
            QVERIFY(m_db->db().setRubikaStatus(kChat, m.id, m.status));
        // The sync time is written directly so that a test can choose any moment, including 0 for
        // a member never synchronised and times ahead of the clock.
        QVERIFY(m_db->exec(QStringLiteral("UPDATE group_members SET last_synced_at = ? "
                                          "WHERE chat_id = ? AND user_id = ?"),
                           {m.syncedAt, kChat, m.id}));
    }

    // Reads the ids through rowCount() and data(), as a view would, so rows hidden by the search
    // text are left out. The model's m_rows, by contrast, holds the hidden ones too.
    QStringList visibleIds() const
    {
        QStringList ids;
        for (int r = 0; r < m_model->rowCount(); ++r)
            ids << m_model->data(m_model->index(r), MemberListModel::UserIdRole).toString();
        return ids;
    }

    // Every value of every row, in order.
    static QStringList snapshot(const MemberListModel &model)
    {
        // Roles 257 to 270 are the fourteen the model offers, starting one above Qt::UserRole
        // (256). A role added after 270 has to be added to this loop as well, or two lists that
        // differ in it would still compare equal.
        QStringList rows;
        for (int r = 0; r < model.rowCount(); ++r) {
            QStringList values;
            for (int role = 257; role <= 270; ++role)
                values << model.data(model.index(r), role).toString();
            rows << values.join(QLatin1Char('|'));
        }
        return rows;
    }

    // A small group: an admin, a muted member who left, a banned creator-less row, a
    // plain member and one synchronised in the future.
    void seedGroup()
    {
        // One reading of the clock serves all five rows, so their ages are exact relative to each
        // other. The first names run in alphabetical order, Ali to Elham, so the list order equals
        // the order of insertion and tests can speak of rows 0 to 4.
        const qint64 now = m_db->now();
        addMember({"u0admin1", "Ali", "", "", "admin", "admin", now});
        // Exactly 86400 seconds old, which is still fresh; one more second makes it stale. The row
        // below is already that second older. Together with the member synced at 0 this gives the
        // stale count of 2 that several tests start from.
        addMember({"u0muted1", "Bahar", "Karimi", "bk", "muted", "left", now - 86400});
        addMember({"u0banned", "Cyrus", "", "", "banned", "kicked", now - 86401});
        addMember({"u0plain1", "Dara", "", "", "", "member", 0});
        addMember({"u0future", "Elham", "", "", "exempt", "creator", now + 500});
    }

private slots:
    // Runs before each test and each data row, so no row sees what another has written. The chat
    // is created but not yet given to the model, because each test decides when loading starts.
    void init()
    {
        m_db = std::make_unique<BotDatabase>();
        QVERIFY(m_db->isOpen());
        QVERIFY(m_db->db().ensureGroupExists(kChat));
        m_model = std::make_unique<MemberListModel>();
        // With the shared clock, advancing the database's time also ages the members as the model
        // sees them.
        m_model->setClock(&m_db->clock());
    }

    // The model goes first, since it still points at the database and its clock and may have a
    // read under way.
    void cleanup()
    {
        m_model.reset();
        m_db.reset();
    }

    // Pins the numbers and names of the roles, then the value behind each. Views bind to the names
    // while other code may use the numbers, so a role inserted in the middle would shift those
    // after it and fail here.
    void rolesAndNames()
    {
        QAbstractItemModelTester tester(m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QHash<int, QByteArray> names = m_model->roleNames();
        const QList<QByteArray> expected{"user_id", "first_name",    "last_name",      "username",   "display_name",
                                         "title",   "warn_count",    "role",           "avatar_url", "xp",
                                         "level",   "rubika_status", "last_synced_at", "sync_stale"};
        // Comparing the sizes first catches an extra role, which the loop below would not notice
        // because it looks up just the expected numbers.
        QCOMPARE(names.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(names.value(257 + i), expected.at(i));

        // Each field gets a value that differs from its neighbours where possible, so two swapped
        // columns show up. Role and service status are both "admin" here; the search and reload
        // tests tell those two apart.
        addMember({"u0admin1", "Ali", "Rezaei", "ali_r", "admin", "admin", m_db->now()});
        QVERIFY(m_db->exec(QStringLiteral("UPDATE users SET title = 'Chief', xp = 40, level = 3, "
                                          "avatar_url = 'a.png' WHERE user_id = 'u0admin1'")));
        // recordWarning() returns the member's number of warnings after the call, so the first one
        // yields 1, the value the warn_count role must show below.
        QCOMPARE(m_db->db().recordWarning(kChat, "u0admin1", "spam", "u0mod"), 1);
        m_model->setDatabase(&m_db->db());
        m_model->setChatId(kChat);
        QTRY_VERIFY(!m_model->loading());
        QCOMPARE(m_model->count(), 1);
        const QModelIndex i = m_model->index(0);
        QCOMPARE(m_model->data(i, 257).toString(), QStringLiteral("u0admin1"));
        QCOMPARE(m_model->data(i, 258).toString(), QStringLiteral("Ali"));
        QCOMPARE(m_model->data(i, 259).toString(), QStringLiteral("Rezaei"));
        QCOMPARE(m_model->data(i, 260).toString(), QStringLiteral("ali_r"));
        QCOMPARE(m_model->data(i, 261).toString(), QStringLiteral("Ali Rezaei"));
        QCOMPARE(m_model->data(i, 262).toString(), QStringLiteral("Chief"));
        QCOMPARE(m_model->data(i, 263).toInt(), 1);
        QCOMPARE(m_model->data(i, 264).toString(), QStringLiteral("admin"));
        QCOMPARE(m_model->data(i, 265).toString(), QStringLiteral("a.png"));
        QCOMPARE(m_model->data(i, 266).toInt(), 40);
        QCOMPARE(m_model->data(i, 267).toInt(), 3);
        QCOMPARE(m_model->data(i, 268).toString(), QStringLiteral("admin"));
        // Holds because the test clock does not move by itself: the time stored above and the time
        // read here are the same second.
        QCOMPARE(m_model->data(i, 269).toLongLong(), m_db->now());
        QCOMPARE(m_model->data(i, 270).toBool(), false);
        // Out of range rows and roles give nothing.
        QVERIFY(!m_model->data(i, 256).isValid());
        // 256 and 271 are the numbers just outside the range on either side. Row 1 does not exist
        // in a list of one, so its index is invalid as well.
        QVERIFY(!m_model->data(i, 271).isValid());
        QVERIFY(!m_model->data(m_model->index(1), 257).isValid());
        // An item has no children: a flat list must answer 0 for a valid parent, or a view would
        // take it for a tree.
        QCOMPARE(m_model->rowCount(i), 0);
    }

    // The cases follow the order of choice: first and last name joined by a blank, then the user
    // name with an at sign, then the id, and last a fixed Persian word when there is nothing at
    // all. The "both" row also has a user name, which must lose to the real name.
    void displayName_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first only") << "u0a"
                                    << "Ali"
                                    << ""
                                    << ""
                                    << "Ali";
        QTest::newRow("last only, no blank") << "u0a"
                                             << ""
                                             << "Rezaei"
                                             << ""
                                             << "Rezaei";
        QTest::newRow("both") << "u0a"
                              << "Ali"
                              << "Rezaei"
                              << "x"
                              << "Ali Rezaei";
        // The leading blank survives, so a display name is not trimmed. The search cases rely on
        // the same exactness, where a blank typed first counts as text.
        QTest::newRow("names kept untrimmed") << "u0a"
                                              << " Ali"
                                              << ""
                                              << ""
                                              << " Ali";
        QTest::newRow("user name") << "u0a"
                                   << ""
                                   << ""
                                   << "ali_r"
                                   << "@ali_r";
        QTest::newRow("short id") << "u0abcdefgh"
                                  << ""
                                  << ""
                                  << ""
                                  << "u0abcdefgh";
        // Sixteen characters are still shown whole. The next rows have twenty and are cut to the
        // first eight, an ellipsis and the last six, so "u0TestUserAAAAAA0001" becomes
        // "u0TestUs…AA0001".
        QTest::newRow("id of sixteen") << "u0TestUser000001"
                                       << ""
                                       << ""
                                       << ""
                                       << "u0TestUser000001";
        // Two members of one group whose ids differ only at the end stay apart.
        QTest::newRow("long id keeps both ends") << "u0TestUserAAAAAA0001"
                                                 << ""
                                                 << ""
                                                 << "" << QStringLiteral("u0TestUs…AA0001");
        QTest::newRow("its neighbour reads apart") << "u0TestUserAAAAAA0002"
                                                   << ""
                                                   << ""
                                                   << "" << QStringLiteral("u0TestUs…AA0002");
        QTest::newRow("nothing") << ""
                                 << ""
                                 << ""
                                 << "" << QStringLiteral("کاربر");
    }

    // Needs neither a loaded model nor the database, since displayNameFor() works on a row alone.
    // The fields set here are the ones it has to choose from.
    void displayName()
    {
        QFETCH(QString, id);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, username);
        QFETCH(QString, expected);
        MemberListModel::MemberRow row;
        row.user_id = id;
        row.first_name = first;
        row.last_name = last;
        row.username = username;
        QCOMPARE(MemberListModel::displayNameFor(row), expected);
    }

    void staleness_data()
    {
        // The smallest qint64 serves as a marker and not as an age. It must never be subtracted
        // from the clock, as that would overflow.
        QTest::addColumn<qint64>("ageSecs"); // now - last_synced_at; LLONG_MIN: never synced
        QTest::addColumn<bool>("stale");
        QTest::newRow("exactly one day") << qint64(86400) << false;
        QTest::newRow("one second more") << qint64(86401) << true;
        QTest::newRow("just now") << qint64(0) << false;
        QTest::newRow("in the future") << qint64(-3600) << false;
        QTest::newRow("never") << std::numeric_limits<qint64>::min() << true;
    }

    // Checks one member's staleness in three places that have to agree: the row's role, the count
    // and the list of ids.
    void staleness()
    {
        QFETCH(qint64, ageSecs);
        QFETCH(bool, stale);
        const qint64 now = m_db->now();
        // Turns an age into a sync time, with the marker mapped to 0 before any arithmetic. An age
        // of -3600 gives a time one hour ahead, which counts as fresh.
        const qint64 synced = ageSecs == std::numeric_limits<qint64>::min() ? 0 : now - ageSecs;
        addMember({"u0member1", "Ali", "", "", "", "member", synced});
        m_model->setDatabase(&m_db->db());
        m_model->setChatId(kChat);
        QTRY_VERIFY(!m_model->loading());
        QCOMPARE(m_model->data(m_model->index(0), MemberListModel::SyncStaleRole).toBool(), stale);
        QCOMPARE(m_model->staleMemberCount(), stale ? 1 : 0);
        QCOMPARE(m_model->staleMemberIds(), stale ? QStringList{"u0member1"} : QStringList{});
    }

    // The staleness is read at the moment of the read; the minute tick tells views about it
    // through the one role and announces a changed count.
    void staleTickAnnouncesRoleOnly()
    {
        seedGroup();
        m_model->setDatabase(&m_db->db());
        m_model->setChatId(kChat);
        QTRY_VERIFY(!m_model->loading());
        // The banned member (86401 seconds) and the plain one (never synced) are stale. The muted
        // one sits exactly on the limit.
        QCOMPARE(m_model->staleMemberCount(), 2);
        QSignalSpy resets(m_model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy changes(m_model.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy counts(m_model.get(), &MemberListModel::countChanged);

        // The timer's slot is called directly, so the test need not wait a minute.
        m_model->onStaleCheckTimer();
        QCOMPARE(changes.size(), 1);
        // The announced range spans the whole list, rows 0 to 4, even though no row's state has
        // changed. Naming the one role spares views from reading the other values again.
        QCOMPARE(changes.at(0).at(0).value<QModelIndex>().row(), 0);
        QCOMPARE(changes.at(0).at(1).value<QModelIndex>().row(), 4);
        QCOMPARE(changes.at(0).at(2).value<QList<int>>(), QList<int>{MemberListModel::SyncStaleRole});
        QCOMPARE(counts.size(), 0); // nothing changed yet

        // The muted member's age goes from 86400 to 86401 seconds, so the count rises from 2 to 3
        // without a read of the database. The tick must then emit countChanged once, and must not
        // reset the list.
        m_db->clock().advanceSecs(1); // the member synced exactly a day ago turns stale
        m_model->onStaleCheckTimer();
        QCOMPARE(counts.size(), 1);
        QCOMPARE(m_model->staleMemberCount(), 3);
        QCOMPARE(resets.size(), 0);
        // In milliseconds, so one minute. The timer has to be running once a group is shown, or
        // ages would pass the limit without views being told.
        QCOMPARE(m_model->m_staleTimer.interval(), 60000);
        QVERIFY(m_model->m_staleTimer.isActive());
    }

    // The expected ids rest on seedGroup(). English text may be part of a stored value in either
    // case, whereas a Persian role or status word has to stand complete inside the typed text.
    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ids");
        const QStringList all{"u0admin1", "u0muted1", "u0banned", "u0plain1", "u0future"};
        QTest::newRow("empty") << "" << all;
        QTest::newRow("adm by role and status") << "adm" << QStringList{"u0admin1"};
        QTest::newRow("upper case") << "ADMIN" << QStringList{"u0admin1"};
        // The typed text is longer than the word for admin and contains it, which is a match. The
        // next row types only the beginning of that word and finds nobody.
        QTest::newRow("persian admin word in longer text") << QStringLiteral("مدیران") << QStringList{"u0admin1"};
        QTest::newRow("part of persian word") << QStringLiteral("مدی") << QStringList{};
        QTest::newRow("muted") << QStringLiteral("سکوت") << QStringList{"u0muted1"};
        QTest::newRow("banned") << QStringLiteral("مسدود") << QStringList{"u0banned"};
        QTest::newRow("exempt") << QStringLiteral("معاف") << QStringList{"u0future"};
        // The role of this member is "exempt"; it is the service status "creator" that answers to
        // the owner word. Roles and statuses are therefore both looked at.
        QTest::newRow("owner word finds creator status") << QStringLiteral("مالک") << QStringList{"u0future"};
        QTest::newRow("left") << QStringLiteral("خارج") << QStringList{"u0muted1"};
        QTest::newRow("kicked") << QStringLiteral("اخراج") << QStringList{"u0banned"};
        // Stands for the service status "member". The admin and the creator have other statuses
        // and are not found by it.
        QTest::newRow("active") << QStringLiteral("فعال") << QStringList{"u0plain1"};
        // Spans the blank between the two names, so it matches neither the first nor the last name
        // alone but the joined display name "Bahar Karimi".
        QTest::newRow("display name with last name") << "bahar kar" << QStringList{"u0muted1"};
        QTest::newRow("user name") << "bk" << QStringList{"u0muted1"};
        QTest::newRow("user id") << "U0PLAIN" << QStringList{"u0plain1"};
        QTest::newRow("leading blank is text") << " ali" << QStringList{};
        // Finds the one member whose role and status were both left at "member". The stored
        // English words are searched as they are.
        QTest::newRow("role english word") << "member" << QStringList{"u0plain1"};
    }

    // Runs the same text through two paths, the filter over the whole list and matchesSearch() for
    // a single row. If they disagreed, a refreshed member could show up in a list it does not
    // belong to, or vanish from one it does.
    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, ids);
        seedGroup();
        m_model->setDatabase(&m_db->db());
        m_model->setChatId(kChat);
        QTRY_VERIFY(!m_model->loading());
        // Created after the load, so it counts just the signal caused by the search.
        QSignalSpy counts(m_model.get(), &MemberListModel::countChanged);
        m_model->setSearchText(text);
        QCOMPARE(visibleIds(), ids);
        QCOMPARE(m_model->filteredUserIds(), ids);
        QCOMPARE(m_model->count(), ids.size());
        // The one-row rule that a refreshed member goes through agrees with the filter pass.
        QStringList byRowRule;
        // Walks the unfiltered rows, in list order, so the result can be compared with the visible
        // ids directly.
        for (const MemberListModel::MemberRow &row : m_model->m_rows) {
            if (MemberListModel::matchesSearch(row, text))
                byRowRule.append(row.user_id);
        }
        QCOMPARE(byRowRule, ids);
        // Hidden rows still count as stale.
        QCOMPARE(m_model->staleMemberCount(), 2);
        // Setting the text already in force is no change and emits nothing; a new text announces
        // the count once.
        QCOMPARE(counts.size(), text.isEmpty() ? 0 : 1);
    }

    void emptyIdRowIsListedButNeverSelected()
    {
        seedGroup();
        // A user with an empty id is possible in the tables. It must be listed like others, but
        // not handed out for actions on members, since an empty id names nobody.
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO users (user_id, first_name) VALUES ('', '')")));
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO group_members (chat_id, user_id) VALUES (?, '')"), {kChat}));
        m_model->setDatabase(&m_db->db());
        m_model->setChatId(kChat);
        QTRY_VERIFY(!m_model->loading());
        QCOMPARE(m_model->count(), 6);
        // The empty first name sorts before "Ali", so this row is number 0. With no name, user
        // name or id left, it shows the fallback word.
        QCOMPARE(m_model->data(m_model->index(0), MemberListModel::DisplayNameRole).toString(),
                 QStringLiteral("کاربر"));
        QVERIFY(!m_model->staleMemberIds().contains(QString()));
        // Six rows are visible but five ids are returned: the empty one is left out here as it is
        // from the stale ids.
        QCOMPARE(m_model->filteredUserIds().size(), 5);
        QSignalSpy resets(m_model.get(), &QAbstractItemModel::modelReset);
        // An empty id cannot be looked up as a single member, so the model reads the whole group
        // again.
        m_model->refreshUser(QString());
        QTRY_VERIFY(!m_model->loading());
        QCOMPARE(resets.size(), 1); // a full reload
    }

    // Says what starts a load and what does not: choosing a chat does, while giving a database or
    // the same chat again does not. Without a database or a chat the list is simply empty.
    void loadingRules()
    {
        seedGroup();
        QSignalSpy resets(m_model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy counts(m_model.get(), &MemberListModel::countChanged);
        m_model->setDatabase(&m_db->db()); // setting the database loads nothing
        QCOMPARE(resets.size(), 0);
        QCOMPARE(m_model->count(), 0);
        m_model->setChatId(kChat);
        QTRY_VERIFY(!m_model->loading());
        QCOMPARE(resets.size(), 1);
        QCOMPARE(m_model->count(), 5);
        m_model->setChatId(kChat); // the same chat again: no reload
        QCOMPARE(resets.size(), 1);

        // An empty chat id clears the list at once, with no read to wait for. The stale count has
        // to fall with it.
        m_model->setChatId(QString());
        QCOMPARE(m_model->count(), 0);
        QCOMPARE(m_model->staleMemberCount(), 0);

        // A model with neither database nor clock. Each call has to cope with the missing
        // pointers.
        MemberListModel unbound;
        unbound.setChatId(kChat);
        QCOMPARE(unbound.count(), 0);
        QCOMPARE(unbound.staleMemberCount(), 0);
        unbound.refreshUser(QStringLiteral("u0admin1")); // nothing happens, nothing breaks
        QCOMPARE(counts.size() > 0, true);
    }

    // A reload after the rows changed shows what a fresh load shows, though it shares the texts
    // of the rows it had where they are unchanged; the search finds the new texts.
    void reloadAfterChanges_data()
    {
        // Each row holds statements to run between two loads, a search text and the ids it must
        // find afterwards. The search shows whether texts prepared for the old rows were replaced
        // along with the rows.
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("nothing changed") << QStringList() << QStringLiteral("karimi") << QStringList{"u0muted1"};
        // The list is ordered by first name, so a new last name and user name leave the row where
        // it was. The search uses the new user name in another case.
        QTest::newRow("renamed in place")
            << QStringList{"UPDATE users SET last_name = 'Tehrani', username = 'BT_99' WHERE user_id = 'u0muted1'"}
            << QStringLiteral("bt_9") << QStringList{"u0muted1"};
        // "Zohre" sorts after "Elham", so the first row moves to the end, and rows kept by
        // position would carry the wrong texts.
        QTest::newRow("renamed to the end")
            << QStringList{"UPDATE users SET first_name = 'Zohre' WHERE user_id = 'u0admin1'"} << QStringLiteral("ZOH")
            << QStringList{"u0admin1"};
        // With both names gone the display name falls back to "@bk". The stored user name has no
        // at sign, so this text can be found in the display name alone.
        QTest::newRow("name cleared")
            << QStringList{"UPDATE users SET first_name = '', last_name = '' WHERE user_id = 'u0muted1'"}
            << QStringLiteral("@bk") << QStringList{"u0muted1"};
        QTest::newRow("member added in front")
            << QStringList{"INSERT INTO users (user_id, first_name) VALUES ('u0first1', 'Aaron')",
                           "INSERT INTO group_members (chat_id, user_id, role) VALUES ('g0group01', 'u0first1', "
                           "'member')"}
            << QStringLiteral("aaron") << QStringList{"u0first1"};
        QTest::newRow("member removed") << QStringList{"DELETE FROM group_members WHERE user_id = 'u0admin1'"}
                                        << QStringLiteral("ali") << QStringList();
        QTest::newRow("role, status and title changed")
            << QStringList{"UPDATE group_members SET role = 'admin', rubika_status = 'left' WHERE user_id = "
                           "'u0plain1'",
                           "UPDATE users SET title = 'VIP' WHERE user_id = 'u0plain1'"}
            << QStringLiteral("dara") << QStringList{"u0plain1"};
        QTest::newRow("Persian name")
            << QStringList{"UPDATE users SET first_name = 'داریوش' WHERE user_id = 'u0plain1'"}
            << QStringLiteral("داری") << QStringList{"u0plain1"};
    }

    // Compares the reloaded model with a second one that has never held other rows. Any text
    // wrongly carried over from the first load makes the two snapshots differ.
    void reloadAfterChanges()
    {
        QFETCH(QStringList, changes);
        QFETCH(QString, search);
        QFETCH(QStringList, found);
        seedGroup();
        // Gives one row a title before the first load, so the titles take part in the comparison
        // as well: this one stays while another member's may change.
        QVERIFY(m_db->exec(QStringLiteral("UPDATE users SET title = 'Chief' WHERE user_id = 'u0muted1'")));
        m_model->setDatabase(&m_db->db());
        m_model->setChatId(kChat);
        QTRY_VERIFY(!m_model->loading());
        QCOMPARE(m_model->count(), 5);
        for (const QString &change : std::as_const(changes))
            QVERIFY2(m_db->exec(change), qPrintable(change));
        m_model->reload();
        QTRY_VERIFY(!m_model->loading());

        MemberListModel fresh;
        fresh.setClock(&m_db->clock());
        fresh.setDatabase(&m_db->db());
        fresh.setChatId(kChat);
        QTRY_VERIFY(!fresh.loading());
        QCOMPARE(snapshot(*m_model), snapshot(fresh));
        m_model->setSearchText(search);
        QCOMPARE(visibleIds(), found);
    }

    // A group larger than a page is listed page by page from a reader thread: the first page
    // replaces the rows shown, later ones are inserted after them, filtered by the search
    // text, and the list ends as the database's answer, in its order.
    void largeGroupArrivesInPages()
    {
        // Watches the model's signals and checks after each that rows and indexes are consistent.
        // This is what catches rows inserted without the matching begin and end calls.
        QAbstractItemModelTester tester(m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Two full pages and a part of a third: the first arrives as a reset and the other two as
        // insertions, which gives the signal counts checked below.
        const int members = MemberListModel::kRowsPerPage * 2 + 500;
        // The recursive query counts from 0 to members - 1; the first parameter ends it and the
        // second is the modulus. Multiplying by 7919 scatters the name numbers, so name order
        // differs from insertion order. Each third user is a Sara, and since "Omid" sorts first,
        // all matches lie in the last third of the list.
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO users (user_id, first_name) WITH RECURSIVE n(i) AS (SELECT 0 "
                                          "UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) SELECT printf('u%05d', i), "
                                          "printf('%s%05d', CASE i % 3 WHEN 0 THEN 'Sara' ELSE 'Omid' END, "
                                          "(i * 7919) % ?) FROM n"),
                           {members, members}));
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO group_members (chat_id, user_id) SELECT ?, user_id FROM users"),
                           {kChat}));
        m_model->setDatabase(&m_db->db());
        // Set before the chat, so the filter is already in force when the first page comes in and
        // has to be applied to each page on arrival.
        m_model->setSearchText(QStringLiteral("sara"));
        QSignalSpy resets(m_model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
        m_model->setChatId(kChat);
        // Checked without turning the event loop: the load has to be marked as running by the time
        // setChatId() returns, or the wait below would end before it began.
        QVERIFY(m_model->loading());
        QTRY_VERIFY(!m_model->loading());
        QCOMPARE(resets.size(), 1);
        QCOMPARE(inserted.size(), 2);

        // Filters the database's answer by first name, which is enough here because no other
        // stored text of these users contains "sara".
        QStringList expected;
        const QJsonArray answer = m_db->db().getUsersWithRoles(kChat);
        QCOMPARE(answer.size(), members);
        for (const QJsonValue &value : answer) {
            if (value.toObject().value("first_name").toString().startsWith(QStringLiteral("Sara")))
                expected << value.toObject().value("user_id").toString();
        }
        QCOMPARE(visibleIds(), expected);
        // Clearing the text brings back the rows that were filtered out while the pages came in,
        // so hidden rows must have been kept too.
        m_model->setSearchText(QString());
        QCOMPARE(m_model->count(), members);
        QCOMPARE(m_model->staleMemberCount(), members);
    }

    // The list makes room for a read's rows from the group's membership rows, counted before
    // it: a group that grew or shrank since the last read, or that lists senders without a
    // membership row (more rows than counted), is listed whole, once, in the database's order,
    // and its last rows are found by search and by id.
    void reloadOfChangedLargeGroup_data()
    {
        QTest::addColumn<int>("members");
        QTest::addColumn<QStringList>("changes");
        // Builds an INSERT for users numbered from "from" up to from + count - 1. The three place
        // markers have the lowest numbers in the text, so arg() fills them in turn and leaves the
        // "%05d" of SQL's printf alone. Names repeat by number: i = 1 gives Name07919, and i = 2
        // gives 15838 - 9973, so Name05865.
        const auto users = [](const char *prefix, int from, int count) {
            return QStringLiteral("INSERT INTO users (user_id, first_name) WITH RECURSIVE n(i) AS (SELECT %2 UNION ALL "
                                  "SELECT i + 1 FROM n WHERE i + 1 < %3) SELECT printf('%1%05d', i), "
                                  "printf('Name%05d', (i * 7919) % 9973) FROM n")
                .arg(QLatin1String(prefix))
                .arg(from)
                .arg(from + count);
        };
        // OR IGNORE because the first users are already in the group when this runs again over all
        // ids that begin with "m".
        const QString join = QStringLiteral("INSERT OR IGNORE INTO group_members (chat_id, user_id) SELECT '%1', "
                                            "user_id FROM users WHERE user_id LIKE 'm%'")
                                 .arg(kChat);
        // Users 1500 to 3699 join the first 1500, making 3700 rows, well over twice the earlier
        // number.
        QTest::newRow("grown past its room") << 1500 << QStringList{users("m", 1500, 2200), join};
        // The ids are padded with zeros, so comparing them as text also compares their numbers:
        // m00000 to m01099 stay, which is 1100 of 2600.
        QTest::newRow("shrunk") << 2600
                                << QStringList{QStringLiteral("DELETE FROM group_members WHERE user_id >= 'm01100'")};
        // 1200 membership rows but 3000 listed users, as 1800 are known just from their messages.
        // Both kinds take their names from the same formula, so s00005 and m00005 share a name and
        // the order among equals is tested too.
        QTest::newRow("senders without a membership row")
            << 1200
            << QStringList{users("s", 0, 1800), QStringLiteral("INSERT INTO message_sender_counts (chat_id, user_id, "
                                                               "message_count) SELECT '%1', user_id, 2 FROM users "
                                                               "WHERE user_id LIKE 's%'")
                                                    .arg(kChat)};
    }

    // Loads the group once so the model has rows and room from before, changes the tables behind
    // its back, and reloads.
    void reloadOfChangedLargeGroup()
    {
        QFETCH(int, members);
        QFETCH(QStringList, changes);
        QAbstractItemModelTester tester(m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO users (user_id, first_name) WITH RECURSIVE n(i) AS (SELECT 0 "
                                          "UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) SELECT printf('m%05d', i), "
                                          "printf('Name%05d', (i * 7919) % 9973) FROM n"),
                           {members}));
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO group_members (chat_id, user_id) SELECT ?, user_id FROM users"),
                           {kChat}));
        m_model->setDatabase(&m_db->db());
        m_model->setChatId(kChat);
        QTRY_VERIFY(!m_model->loading());
        QCOMPARE(m_model->count(), members);
        for (const QString &change : std::as_const(changes))
            QVERIFY2(m_db->exec(change), qPrintable(change));
        m_model->reload();
        QTRY_VERIFY(!m_model->loading());

        QStringList expected;
        for (const QJsonValue &value : m_db->db().getUsersWithRoles(kChat))
            expected << value.toObject().value("user_id").toString();
        // Guards the test itself: each variant must still need more than one page after the
        // change, or it would no longer test what it is meant to.
        QVERIFY(expected.size() > MemberListModel::kRowsPerPage);
        QCOMPARE(visibleIds(), expected);
        QCOMPARE(m_model->staleMemberCount(), expected.size());
        // The last row is the one lost first if the room were too small or the index ended early.
        // Finding it by search and then by id covers both ways in.
        const QString last = expected.constLast();
        m_model->setSearchText(last);
        QCOMPARE(visibleIds(), QStringList{last});
        QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
        m_model->refreshUser(last);
        // One dataChanged and no load under way: the member was found by its id and read again on
        // the spot, not through a full reload.
        QCOMPARE(changed.size(), 1);
        QVERIFY(!m_model->loading());
    }

    // The list and getUsersWithRoles read the rows unsorted and put them in order themselves:
    // their order is the one SQLite's ORDER BY gives (first name, then the users table's
    // order) for names that are missing, empty, in another case, Persian, a prefix of
    // another, stored as bytes, or shared by several users, and for a sender without a member
    // row; also across the reader's pages and the answer's pieces.
    void listOrderIsTheDatabaseOrder_data()
    {
        // The number of additional users. With 0 the twelve hand-made rows stand alone; with the
        // larger number they are mixed into a list of several pages.
        QTest::addColumn<int>("generated");
        QTest::newRow("a few awkward names") << 0;
        QTest::newRow("across pages and pieces") << MemberListModel::kRowsPerPage * 2 + 2500;
    }

    void listOrderIsTheDatabaseOrder()
    {
        QFETCH(int, generated);
        // The three Saras are inserted as s3, s1, s2, so the order of the table differs from the
        // order of ids. X'416C69' holds the bytes of "Ali" as a blob, which SQLite sorts after all
        // text, while NULL comes before the empty string. Names are compared by bytes, so "Ali"
        // and "ali" stand apart.
        QVERIFY(m_db->exec(QStringLiteral(
            "INSERT INTO users (user_id, first_name) VALUES ('u-s3', 'Sara'), ('u-null', NULL), ('u-empty', ''), "
            "('u-s1', 'Sara'), ('u-lower', 'ali'), ('u-blob', X'416C69'), ('u-upper', 'Ali'), "
            "('u-longer', 'Ali Reza'), ('u-fa1', 'علی'), ('u-fa2', 'آرش'), ('u-s2', 'Sara'), "
            "('u-sender', 'Omid')")));
        // The ids are scattered but the rows are inserted in counting order, so sorting equal
        // names by id instead of by table position would be noticed. A quarter of the names are
        // NULL and the rest repeat heavily, which makes long runs of equal names that cross page
        // borders.
        if (generated > 0)
            QVERIFY(m_db->exec(
                QStringLiteral("INSERT INTO users (user_id, first_name) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL "
                               "SELECT i + 1 FROM n WHERE i + 1 < ?) SELECT printf('x%05d', (i * 7919) % ?), "
                               "CASE i % 4 WHEN 0 THEN 'Sara' WHEN 1 THEN 'sara' WHEN 2 THEN NULL "
                               "ELSE 'Omid' || (i % 7) END FROM n"),
                {generated, generated}));
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO group_members (chat_id, user_id) SELECT ?, user_id FROM users "
                                          "WHERE user_id <> 'u-sender'"),
                           {kChat}));
        // Puts this user into the list through a message alone; the statement above left it
        // without a membership row.
        QVERIFY(
            m_db->db().recordMessage(kChat, QStringLiteral("u-sender"), QStringLiteral("text"), QStringLiteral("m1")));

        // The reference order comes from visitUsersWithRoles(). The other two results, the JSON
        // answer and the model's rows, are measured against it.
        QStringList expected;
        QVERIFY(m_db->db().visitUsersWithRoles(
            kChat, [&expected](const StatementRow &row) { expected << row.text(Db::MemberList::column("user_id")); }));
        QCOMPARE(expected.size(), generated + 12);
        // Pins the reference itself in two places: a missing name before an empty one, and equal
        // names in table order, where s3 was inserted ahead of s1.
        QVERIFY(expected.indexOf(QStringLiteral("u-null")) < expected.indexOf(QStringLiteral("u-empty")));
        QVERIFY(expected.indexOf(QStringLiteral("u-s3")) < expected.indexOf(QStringLiteral("u-s1")));

        QStringList answered;
        for (const QJsonValue &value : m_db->db().getUsersWithRoles(kChat))
            answered << value.toObject().value(QStringLiteral("user_id")).toString();
        QCOMPARE(answered, expected);

        m_model->setDatabase(&m_db->db());
        m_model->setChatId(kChat);
        QTRY_VERIFY(!m_model->loading());
        QCOMPARE(visibleIds(), expected);
    }

    // A group of several blocks, read and indexed on the reader thread and moved into the list
    // block by block: the rows, and the search over them, are those of the database's answer
    // under the one-row rule, whichever block a row came in (roles and statuses first seen in
    // a later block, Persian names), also when a reload is asked for while one runs or the
    // search changes in the middle of a read; a member of the last block is found by id.
    void offThreadReload_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reloadTwice");
        QTest::addColumn<bool>("searchWhileReading");
        QTest::newRow("everyone") << QString() << false << false;
        // Matches a name number that ends in 0 and belongs to a Sara, so i is a multiple of 30:
        // "00030 Sara" is found, "00033 Sara" is not.
        QTest::newRow("by name") << QStringLiteral("0 sara") << false << false;
        QTest::newRow("by Persian name") << QStringLiteral("پری") << false << false;
        // Upper case on purpose. It matches ids from u0m03100 to u0m03199, as far as the group
        // reaches.
        QTest::newRow("by id") << QStringLiteral("U0M031") << false << false;
        // No stored value has an at sign. It finds members shown by their user name, which are
        // those whose names were cleared and who have one.
        QTest::newRow("by user name") << QStringLiteral("@") << false << false;
        QTest::newRow("by role") << QStringLiteral("banned") << false << false;
        QTest::newRow("by Persian role word") << QStringLiteral("مدیران") << false << false;
        QTest::newRow("by Persian status word") << QStringLiteral("خارج") << false << false;
        QTest::newRow("reload while a reload runs") << QStringLiteral("omid") << true << false;
        // Both switches together: the text is set after the second load has started, so it must
        // apply to rows already listed and to those still to come.
        QTest::newRow("search typed while reading") << QStringLiteral("kicked") << true << true;
    }

    // Builds the group, loads it in the way the data row asks for, and checks the outcome against
    // a filter written out by hand. Then it types one more character and refreshes two members, to
    // show that what was put together block by block can still be worked with.
    void offThreadReload()
    {
        QFETCH(QString, text);
        QFETCH(bool, reloadTwice);
        QFETCH(bool, searchWhileReading);
        QAbstractItemModelTester tester(m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Three full blocks and a part of a fourth.
        const int members = MemberListModel::kRowsPerPage * 3 + 700;
        // In name order the first block holds only plain members without a status; admins,
        // banned and muted members and the statuses first appear in later blocks.
        QVERIFY(m_db->exec(
            QStringLiteral(
                "INSERT INTO users (user_id, first_name, last_name, username) WITH RECURSIVE n(i) AS (SELECT 0 "
                "UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) SELECT printf('u0m%05d', i), "
                "printf('%05d %s', i, CASE i % 3 WHEN 0 THEN 'Sara' WHEN 1 THEN 'Omid' ELSE 'پریسا' END), "
                "CASE WHEN i % 7 = 0 THEN '' ELSE 'Karimi' END, CASE WHEN i % 5 = 0 THEN '' ELSE 'm' || i END "
                "FROM n"),
            {members}));
        // Each eleventh user loses both names and is shown by user name or id. Being empty, these
        // first names sort ahead of all the numbered ones.
        QVERIFY(m_db->exec(QStringLiteral("UPDATE users SET first_name = '', last_name = '' WHERE rowid % 11 = 0")));
        QVERIFY(m_db->exec(
            QStringLiteral("INSERT INTO group_members (chat_id, user_id, role, rubika_status) SELECT ?, user_id, "
                           "CASE WHEN rowid <= 1000 THEN 'member' ELSE CASE rowid % 4 WHEN 0 THEN 'banned' "
                           "WHEN 1 THEN 'admin' WHEN 2 THEN 'muted' ELSE 'member' END END, "
                           "CASE WHEN rowid <= 1000 THEN '' ELSE CASE rowid % 3 WHEN 0 THEN 'left' "
                           "WHEN 1 THEN 'kicked' ELSE 'member' END END FROM users"),
            {kChat}));
        m_model->setDatabase(&m_db->db());
        // Without the switch the text is in place before the load begins and the blocks are
        // filtered as they arrive.
        if (!searchWhileReading)
            m_model->setSearchText(text);
        m_model->setChatId(kChat);
        if (reloadTwice) {
            // Waits for the first rows or for the end of the load, whichever comes first, so that
            // the second reload meets a list already partly filled. The second condition keeps a
            // fast read from hanging the test.
            QTRY_VERIFY(m_model->count() > 0 || !m_model->loading());
            m_model->reload();
            QVERIFY(m_model->loading());
        }
        if (searchWhileReading)
            m_model->setSearchText(text);
        QTRY_VERIFY(!m_model->loading());
        // The object of the running read has to be gone once loading() is false, also when a
        // reload was asked for in between.
        QVERIFY(!m_model->m_load);

        // The oracle: the database's answer under the one-row rule.
        const QJsonArray answer = m_db->db().getUsersWithRoles(kChat);
        QCOMPARE(answer.size(), members);
        QStringList everyone;
        QStringList expected;
        for (const QJsonValue &value : answer) {
            const QJsonObject o = value.toObject();
            // Copies the fields the search looks at. The display name has to be worked out as
            // well, because matchesSearch() is given a finished row and the search covers that
            // name.
            MemberListModel::MemberRow row;
            row.user_id = o.value("user_id").toString();
            row.first_name = o.value("first_name").toString();
            row.last_name = o.value("last_name").toString();
            row.username = o.value("username").toString();
            row.role = o.value("role").toString();
            row.rubika_status = o.value("rubika_status").toString();
            row.display_name = MemberListModel::displayNameFor(row);
            everyone << row.user_id;
            if (MemberListModel::matchesSearch(row, text))
                expected << row.user_id;
        }
        // An empty expectation would let a search that finds nothing pass unnoticed.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(visibleIds(), expected);
        QCOMPARE(m_model->filteredUserIds(), expected);
        QCOMPARE(m_model->staleMemberCount(), members);
        // Typing on from here narrows the rows the blocks gave.
        m_model->setSearchText(text + QStringLiteral("9"));
        QStringList narrowed;
        for (const QString &id : std::as_const(expected)) {
            // The position in the complete answer is also the position in m_rows, since both hold
            // all members in the same order. The longer text may leave nothing, as "0 sara9" does,
            // or keep matches, as a Persian role word with a 9 after it still contains the word.
            const qint32 at = qint32(everyone.indexOf(id));
            if (MemberListModel::matchesSearch(m_model->m_rows.at(at), text + QStringLiteral("9")))
                narrowed << id;
        }
        QCOMPARE(visibleIds(), narrowed);

        // The last block's last member and the first block's first are found by id and
        // changed in place.
        m_model->setSearchText(QString());
        QSignalSpy resets(m_model.get(), &QAbstractItemModel::modelReset);
        for (const QString &id : {everyone.constLast(), everyone.constFirst()}) {
            // The last name plays no part in the order, so both members keep their rows. No wait
            // is needed after refreshUser(): the member is read before the call returns.
            QVERIFY(m_db->exec(QStringLiteral("UPDATE users SET last_name = 'Renamed' WHERE user_id = ?"), {id}));
            m_model->refreshUser(id);
            QVERIFY(!m_model->loading());
            const int at = int(everyone.indexOf(id));
            QCOMPARE(m_model->data(m_model->index(at), MemberListModel::UserIdRole).toString(), id);
            QVERIFY(m_model->data(m_model->index(at), MemberListModel::LastNameRole).toString() == "Renamed");
        }
        QCOMPARE(resets.size(), 0);
    }

    // While a read is in flight: another group's rows never show under the new one, a member
    // changed meanwhile is read again once the read ends, and a list deleted while it reads
    // is not handed a page afterwards.
    void changesWhileReading()
    {
        // One member, u0plain1, is in both groups, but as admin in the other. Five rows against
        // one make it plain whose rows are shown.
        seedGroup();
        const QString other = QStringLiteral("g0group02");
        QVERIFY(m_db->db().ensureGroupExists(other));
        QVERIFY(m_db->db().setMemberRole(other, QStringLiteral("u0plain1"), QStringLiteral("admin")));
        m_model->setDatabase(&m_db->db());
        m_model->setChatId(kChat);
        QTRY_VERIFY(!m_model->loading());
        QCOMPARE(m_model->count(), 5);

        m_model->setChatId(other);
        // The old group's rows go at once, before the new read has brought anything.
        QCOMPARE(m_model->count(), 0);
        QTRY_VERIFY(!m_model->loading());
        QCOMPARE(visibleIds(), QStringList{"u0plain1"});

        m_model->setChatId(kChat);
        QTRY_VERIFY(!m_model->loading());
        // Three steps without turning the event loop: start a read, change a member, ask for that
        // member. Whether the read saw the old or the new name is open, so the model must look
        // again when it ends. "Zed" is then last, at row 4, because the order comes from the
        // database.
        m_model->reload();
        QVERIFY(m_db->exec(QStringLiteral("UPDATE users SET first_name = 'Zed' WHERE user_id = 'u0admin1'")));
        m_model->refreshUser(QStringLiteral("u0admin1"));
        QTRY_VERIFY(!m_model->loading());
        QCOMPARE(visibleIds().constLast(), QStringLiteral("u0admin1"));
        QCOMPARE(m_model->data(m_model->index(4), MemberListModel::DisplayNameRole).toString(), QStringLiteral("Zed"));

        {
            // Leaves the scope while its read is still running. Turning the event loop afterwards
            // delivers whatever the reader may have posted, which must no longer reach the deleted
            // model.
            MemberListModel doomed;
            doomed.setDatabase(&m_db->db());
            doomed.setChatId(kChat);
            QVERIFY(doomed.loading());
        }
        QCoreApplication::processEvents();
    }

    void readOfAFileNoLongerListed_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::newRow("another database given") << false;
        QTest::newRow("the file restored from a backup") << true;
    }

    // A read on its way while the list is given another database, or while its database's file
    // is replaced by a restore, lists none of the rows it read: the load ends, the restore
    // finds no reader on the file, and the list's next reload reads the file as it is now.
    void readOfAFileNoLongerListed()
    {
        // The backup is taken when the group has the one member u0kept1, and five more are added
        // afterwards. The number of rows at the end thus tells which state of the file was read:
        // one after the restore, six without it.
        QFETCH(bool, restore);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString backup = folder.filePath(QStringLiteral("list-backup.db"));
        addMember({"u0kept1", "Kian", "", "", "", "member", 0});
        QVERIFY(m_db->db().backupDatabase(backup));
        seedGroup();
        // One database is open at a time in the program: the other one is not.
        Database other;

        m_model->setDatabase(&m_db->db());
        {
            // Stops reads of this database file, recognised by its file name, so the test can act
            // while a read is certain to be in progress and need not race against it.
            HeldReads held(QFile::encodeName(QFileInfo(m_db->path()).fileName()));
            QVERIFY(held.isActive());
            m_model->setChatId(kChat);
            QVERIFY(m_model->loading());
            // Goes on once a reader is really being held. Before that, the switch or the restore
            // might come ahead of the read.
            QTRY_VERIFY_WITH_TIMEOUT(held.waiting() > 0, 10000);
            if (restore) {
                // The reader goes on as the restore starts.
                held.release();
                QVERIFY(m_db->db().restoreDatabase(backup));
            } else {
                // Giving another database ends the load at once, even though the old reader is
                // still held and can deliver later.
                m_model->setDatabase(&other);
                QVERIFY(!m_model->loading());
            }
        }
        QTRY_VERIFY(!m_model->loading());
        QCoreApplication::processEvents();
        // Whatever the reader managed to read belongs to a file no longer listed, so nothing of it
        // may appear, not even after the pending events are handled.
        QCOMPARE(visibleIds(), QStringList());

        // Giving a database loads nothing by itself, so the reload is asked for. The chat id is
        // still set from before.
        m_model->setDatabase(&m_db->db());
        m_model->reload();
        QTRY_VERIFY(!m_model->loading());
        QCOMPARE(visibleIds().size(), restore ? 1 : 6);
        QCOMPARE(visibleIds().contains(QStringLiteral("u0kept1")), true);
    }

    // A refreshed member is re-read in place without resetting the list, so the view keeps
    // its scroll position; it enters or leaves the filtered set as a single row.
    void refreshUserUpdatesOneRow()
    {
        QAbstractItemModelTester tester(m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        seedGroup();
        m_model->setDatabase(&m_db->db());
        m_model->setChatId(kChat);
        QTRY_VERIFY(!m_model->loading());
        QSignalSpy resets(m_model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy changes(m_model.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);

        // Two warnings, and the calls return 1 and then 2. Together with the new sync time this
        // changes two shown values and the stale count, and a single refresh has to bring in all
        // of it.
        QCOMPARE(m_db->db().recordWarning(kChat, "u0plain1", "spam", "u0mod"), 1);
        QCOMPARE(m_db->db().recordWarning(kChat, "u0plain1", "spam", "u0mod"), 2);
        QVERIFY(m_db->exec(QStringLiteral("UPDATE group_members SET last_synced_at = ? "
                                          "WHERE user_id = 'u0plain1'"),
                           {m_db->now()}));
        m_model->refreshUser(QStringLiteral("u0plain1"));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 1);
        // Dara is the fourth of the five, row 3. One dataChanged for this row and no reset is what
        // lets a view stay where it is.
        QCOMPARE(changes.at(0).at(0).value<QModelIndex>().row(), 3);
        QCOMPARE(m_model->data(m_model->index(3), MemberListModel::WarnCountRole).toInt(), 2);
        QCOMPARE(m_model->data(m_model->index(3), MemberListModel::SyncStaleRole).toBool(), false);
        // Two were stale at first; the plain member has just been synced, which leaves the banned
        // one.
        QCOMPARE(m_model->staleMemberCount(), 1);

        m_model->setSearchText(QStringLiteral("ali"));
        QCOMPARE(visibleIds(), QStringList{"u0admin1"});
        resets.clear();
        // "Alireza" contains the search text, so a member that was hidden comes in by a single
        // insertion. It stands after u0admin1, as it did in the full list.
        QVERIFY(m_db->exec(QStringLiteral("UPDATE users SET first_name = 'Alireza' "
                                          "WHERE user_id = 'u0plain1'")));
        m_model->refreshUser(QStringLiteral("u0plain1"));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(visibleIds(), (QStringList{"u0admin1", "u0plain1"}));
        // The reverse: the new name no longer matches, so the row is taken out of the visible ones
        // while the member remains in the group.
        QVERIFY(m_db->exec(QStringLiteral("UPDATE users SET first_name = 'Zed' "
                                          "WHERE user_id = 'u0admin1'")));
        m_model->refreshUser(QStringLiteral("u0admin1"));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(visibleIds(), QStringList{"u0plain1"});
        QCOMPARE(resets.size(), 0);

        // An id that is not listed (also with outer blanks) reloads everything.
        m_model->refreshUser(QStringLiteral(" u0plain1"));
        QTRY_VERIFY(!m_model->loading());
        QCOMPARE(resets.size(), 1);
    }
};

// Runs the tests under a QCoreApplication, without a GUI. Its event loop is what the QTRY_ waits
// turn to let loads finish. The include after it brings in the moc output, needed because the test
// class is declared in a source file.
QTEST_GUILESS_MAIN(TestMemberListModel)
#include "tst_memberlistmodel.moc"
