/*
 * Stores messages in a fresh inbox, searches them through the account manager, and checks the rows
 * that come back. The search hands over its rows in a userAccountEvent signal, so chatSearch and
 * globalSearch spy on that signal around one call and pack the return value, the number of events
 * and the first payload into a Searched. Tests that drop the full-text table before storing run
 * the same calls against the plain match instead. Each test or data row opens its own
 * InboxFixture, so no stored message or dropped table carries over to the next.
 */
#include "accounts/personalmaintenance.h"
#include "base/persiantext.h"
#include "inboxfixture.h"
#include "support/database/databasefixtures.h"

#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

// The local message search on a real database file: the full-text index kept in step with the
// stored messages, the safe match expression (also for fuzzed queries), Persian text folded
// alike when indexed and searched, and the plain match when the index table is missing.
class TestInboxSearch : public QObject
{
    Q_OBJECT

    struct Searched
    {
        // The return value of the call. It can be false although an event was raised, as when the
        // write to the service fails after the local rows went out.
        bool answer = false;
        int events = 0;
        // Taken from the first event only and left empty when there was none. texts() is then
        // empty too, so a test that expects no rows checks events or answer as well if it must
        // tell "nothing found" from "not searched".
        QJsonObject payload;
        QStringList texts() const
        {
            QStringList out;
            for (const QJsonValue &row : payload.value(QStringLiteral("messages")).toArray())
                out << row.toObject().value(QStringLiteral("text")).toString();
            return out;
        }
    };
    // The spy is connected before the call and read straight after it, with no event loop in
    // between, so only events raised during the call itself count.
    static Searched chatSearch(InboxFixture &f, qint64 id, const QString &chat, const QString &query)
    {
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);
        Searched out;
        out.answer = f.manager->searchPersonalChatMessages(id, chat, query);
        out.events = int(events.count());
        if (!events.isEmpty())
            out.payload = events.first().at(2).toJsonObject();
        return out;
    }
    static Searched globalSearch(InboxFixture &f, qint64 id, const QString &query, int limit = -1)
    {
        QSignalSpy events(f.manager.get(), &AccountManager::userAccountEvent);
        Searched out;
        // A negative limit selects the overload without one, so the manager's own default is
        // tested; 0 and above are passed on as they are.
        out.answer = limit < 0 ? f.manager->searchPersonalMessagesGlobal(id, query)
                               : f.manager->searchPersonalMessagesGlobal(id, query, limit);
        out.events = int(events.count());
        if (!events.isEmpty())
            out.payload = events.first().at(2).toJsonObject();
        return out;
    }
    static void store(InboxFixture &f, qint64 id, const QString &chat, const QString &messageId, const QString &text,
                      qint64 time, const QString &sender = QString())
    {
        QJsonObject event = InboxFixture::messageEvent(id, chat, messageId, text, time);
        // Without a sender the event keeps whatever messageEvent put in it; the field is not
        // overwritten with an empty name.
        if (!sender.isEmpty())
            event.insert(QStringLiteral("senderName"), sender);
        QVERIFY(f.manager->storeMessageEvent(id, event));
    }

private slots:
    // Each word becomes a quoted FTS5 string and the strings are joined by AND. Inside quotes FTS5
    // reads operators, column filters and the prefix star as plain text, so the only syntax in the
    // expression is what the code itself writes.
    void matchExpression_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expression");
        QTest::newRow("two words") << "  red   apple "
                                   << "\"red\" AND \"apple\"";
        // A quote inside a word turns into a blank within the same string: the result is the one
        // phrase "say hi", not two words joined by AND.
        QTest::newRow("quote inside") << "say\"hi"
                                      << "\"say hi\"";
        QTest::newRow("operators are words") << "a OR b NOT c NEAR"
                                             << "\"a\" AND \"OR\" AND \"b\" AND \"NOT\" AND \"c\" AND \"NEAR\"";
        QTest::newRow("prefix and column") << "text:ab* (x)"
                                           << "\"text:ab*\" AND \"(x)\"";
        // A piece without a letter or digit is dropped, while "(x)" in the row above keeps its
        // brackets. When every piece is dropped the expression is empty, and callers must handle
        // that case.
        QTest::newRow("punctuation alone") << "( ) * \" :"
                                           << "";
        QTest::newRow("Arabic letters folded") << "كيك"
                                               << "\"کیک\"";
        // Persian and Arabic-Indic digits both become ASCII digits, and the vowel mark inside the
        // third word is removed.
        QTest::newRow("digits and marks") << "۱۲ ٣ كَتاب"
                                          << "\"12\" AND \"3\" AND \"کتاب\"";
        // The non-joiner is removed without splitting the word, unlike a blank or a NUL.
        QTest::newRow("non-joiner") << "می\u200cخواهم"
                                    << "\"میخواهم\"";
        // QStringLiteral takes its length from the literal, so the text after the NUL survives; a
        // plain char literal would end at "a".
        QTest::newRow("NUL between words") << QStringLiteral("a\0b") << "\"a\" AND \"b\"";
        QTest::newRow("NUL alone") << QString(QChar(u'\0')) << "";
    }
    void matchExpression()
    {
        QFETCH(QString, query);
        QFETCH(QString, expression);
        QCOMPARE(PersonalInbox::matchExpression(query), expression);
    }

    // Whatever the operator types, the expression is valid FTS5 and the search answers.
    void fuzzedQueriesNeverFail()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        // The stored text holds operator words, brackets, quotes, a colon and a star, so the
        // search for "AND (x)" at the end has a row to find.
        store(f, id, QStringLiteral("g0a"), QStringLiteral("m1"), QStringLiteral("AND OR (x) \"quoted\" col:value ab*"),
              5);
        // The capital letters can form AND, OR, NOT and NEAR by chance. The last escape is a real
        // character of the string, so NUL is drawn like the others.
        const QString alphabet = QStringLiteral("ab\"'()*:^+-{}[],.;\\/ \t\nANDORNOTNEARكيک۱2\u200cَ_%\0");
        // The fixed seed gives the same queries on every run, so a failure can be repeated.
        QRandomGenerator random(20261217);
        // A second, named connection to the same file runs the expression directly against FTS5,
        // where a syntax error shows up as a failed exec with its message.
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz"));
        raw.setDatabaseName(f.databasePath());
        QVERIFY(raw.open());
        {
            // The query lives in its own block so that it is destroyed before the connection is
            // closed and removed below.
            QSqlQuery match(raw);
            QVERIFY(match.prepare(
                QStringLiteral("SELECT count(*) FROM personal_message_fts WHERE personal_message_fts MATCH ?")));
            for (int i = 0; i < 3000; ++i) {
                QString query;
                // bounded(24) gives 0 to 23, so a query has 1 to 24 characters.
                const int length = 1 + int(random.bounded(24));
                for (int c = 0; c < length; ++c)
                    query.append(alphabet.at(int(random.bounded(alphabet.size()))));
                const QString expression = PersonalInbox::matchExpression(query);
                if (!expression.isEmpty()) {
                    match.addBindValue(expression);
                    QVERIFY2(match.exec(), qPrintable(query + QStringLiteral(" -> ") + expression + QLatin1Char(' ') +
                                                      match.lastError().text()));
                    // Ends the read, so the prepared statement does not keep the database locked
                    // while the manager searches.
                    match.finish();
                }
                // A NUL counts as a blank: a query of blanks and NULs alone searches nothing.
                if (!QString(query).replace(QChar(u'\0'), QLatin1Char(' ')).trimmed().isEmpty()) {
                    // Punctuation alone gets here too: its expression is empty, yet the manager
                    // must still answer.
                    QVERIFY2(globalSearch(f, id, query).answer, qPrintable(query));
                    // Only the event is checked here, because this search's return value also
                    // depends on the write to the service.
                    QVERIFY2(chatSearch(f, id, QStringLiteral("g0a"), query).events == 1, qPrintable(query));
                }
            }
        }
        raw.close();
        // The handle must let go of the connection first; removeDatabase warns about a connection
        // that is still in use.
        raw = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("fuzz"));
        // Typed syntax is searched as words.
        QCOMPARE(globalSearch(f, id, QStringLiteral("AND (x)")).texts().size(), 1);
    }

    void wordsAndSenders()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        // The times rise from m1 to m3 and m3 lies in another conversation, so both the
        // newest-first order and the limit to one conversation show in the results.
        store(f, id, QStringLiteral("g0a"), QStringLiteral("m1"), QStringLiteral("apple and red pears"), 10);
        store(f, id, QStringLiteral("g0a"), QStringLiteral("m2"), QStringLiteral("red cars"), 20,
              QStringLiteral("Bahram"));
        store(f, id, QStringLiteral("g0b"), QStringLiteral("m3"), QStringLiteral("red apple"), 30);
        QVERIFY(f.execute({QStringLiteral("UPDATE personal_conversations SET title='' WHERE chat_id='g0b'")}));

        // Both words must occur, in any order and not side by side: m1 matches, m2 lacks "apple",
        // and m3 belongs to g0b.
        const Searched both = chatSearch(f, id, QStringLiteral("g0a"), QStringLiteral("red apple"));
        QVERIFY(both.answer);
        QCOMPARE(both.texts(), QStringList{QStringLiteral("apple and red pears")});
        QCOMPARE(both.payload.value(QStringLiteral("source")).toString(), QStringLiteral("local"));
        // The sender's name is indexed along with the text, and case does not matter: no text
        // contains "bahram".
        QCOMPARE(chatSearch(f, id, QStringLiteral("g0a"), QStringLiteral("bahram")).texts(),
                 QStringList{QStringLiteral("red cars")});

        const Searched global = globalSearch(f, id, QStringLiteral("red"));
        QCOMPARE(global.payload.value(QStringLiteral("source")).toString(), QStringLiteral("local_global"));
        QCOMPARE(global.texts(), (QStringList{QStringLiteral("red apple"), QStringLiteral("red cars"),
                                              QStringLiteral("apple and red pears")}));
        const QJsonObject first = global.payload.value(QStringLiteral("messages")).toArray().first().toObject();
        QCOMPARE(first.value(QStringLiteral("chat_id")).toString(), QStringLiteral("g0b"));
        QCOMPARE(first.value(QStringLiteral("chat_title")).toString(), QString()); // the row's own empty title
        QCOMPARE(first.value(QStringLiteral("sent_at")).toInteger(), 30);

        // A NUL pasted into the query separates words like a blank, in both searches.
        const QString withNul = QStringLiteral("red") + QChar(u'\0') + QStringLiteral("apple");
        QCOMPARE(chatSearch(f, id, QStringLiteral("g0a"), withNul).texts(),
                 QStringList{QStringLiteral("apple and red pears")});
        QCOMPARE(globalSearch(f, id, withNul).texts(),
                 (QStringList{QStringLiteral("red apple"), QStringLiteral("apple and red pears")}));

        // Nothing found still answers, with no rows.
        const Searched none = chatSearch(f, id, QStringLiteral("g0a"), QStringLiteral("zebra"));
        QCOMPARE(none.events, 1);
        QVERIFY(none.texts().isEmpty());

        // Deleted messages never come back from the search over all conversations.
        QVERIFY(f.execute({QStringLiteral("UPDATE personal_messages SET is_deleted=1 WHERE message_id='m3'")}));
        // Three rows matched "red" before; with m3 flagged, m1 and m2 remain.
        QCOMPARE(globalSearch(f, id, QStringLiteral("red")).texts().size(), 2);
    }

    void persianSpellingsFindEachOther_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::newRow("Arabic yeh and kaf stored") << "كيك تازه"
                                                   << "کیک";
        QTest::newRow("Arabic yeh and kaf typed") << "کیک تازه"
                                                  << "كيك";
        QTest::newRow("harakat stored") << "كِتَابْ"
                                        << "کتاب";
        QTest::newRow("Persian digits stored") << "سفارش ۱۲۳۴"
                                               << "1234";
        QTest::newRow("Arabic-Indic digits typed") << "order 1234"
                                                   << "١٢٣٤";
        QTest::newRow("non-joiner typed") << "میخواهم بروم"
                                          << "می\u200cخواهم";
        QTest::newRow("non-joiner stored") << "می\u200cخواهم بروم"
                                           << "میخواهم";
    }
    void persianSpellingsFindEachOther()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        // Each pair runs with the index and without it. The result is always compared with the
        // stored spelling, since folding serves only the comparison. Without the index the check
        // over all conversations applies only where the folded text begins with the folded query:
        // "کیک" begins its text, but "1234" comes second in its text and is skipped.
        for (const bool dropIndex : {false, true}) {
            InboxFixture f;
            const qint64 id = f.openInbox();
            QVERIFY(id);
            // Dropped before the message is stored, so storing must also succeed without the
            // table.
            if (dropIndex)
                QVERIFY(f.execute({QStringLiteral("DROP TABLE personal_message_fts")}));
            store(f, id, QStringLiteral("g0a"), QStringLiteral("m1"), stored, 5);
            QCOMPARE(chatSearch(f, id, QStringLiteral("g0a"), typed).texts(), QStringList{stored});
            // The plain match of all conversations looks for texts that begin with the query.
            if (!dropIndex || stored.startsWith(typed) ||
                PersianText::searchForm(stored).startsWith(PersianText::searchForm(typed)))
                QCOMPARE(globalSearch(f, id, typed).texts(), QStringList{stored});
        }
    }

    void plainMatchWithoutIndex()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        QVERIFY(f.execute({QStringLiteral("DROP TABLE personal_message_fts")}));
        store(f, id, QStringLiteral("g0a"), QStringLiteral("m1"), QStringLiteral("watermelon season"), 5,
              QStringLiteral("Nima"));
        // The plain match in one conversation looks anywhere in the text, even inside a word; the
        // index would match whole words.
        QCOMPARE(chatSearch(f, id, QStringLiteral("g0a"), QStringLiteral("melon")).texts(),
                 QStringList{QStringLiteral("watermelon season")});
        // The plain match compares the text alone, so a sender's name that the index would find
        // gives no rows.
        QVERIFY(chatSearch(f, id, QStringLiteral("g0a"), QStringLiteral("nima")).texts().isEmpty());
        // Over all conversations the plain match starts at the beginning of the text: "melon"
        // finds nothing and "water" finds the row. Finding nothing is still an answer.
        const Searched middle = globalSearch(f, id, QStringLiteral("melon"));
        QVERIFY(middle.answer);
        QVERIFY(middle.texts().isEmpty());
        QCOMPARE(globalSearch(f, id, QStringLiteral("water")).texts(),
                 QStringList{QStringLiteral("watermelon season")});
        QCOMPARE(globalSearch(f, id, QStringLiteral("\"(*")).events, 1);
    }

    void globalLimits_data()
    {
        QTest::addColumn<int>("limit"); // -1: the overload without one
        QTest::addColumn<int>("rows");
        // A limit of 0 is raised to 1, not taken as "no rows" or "no limit".
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("default") << -1 << 100;
        QTest::newRow("above the cap") << 500 << 200;
    }
    void globalLimits()
    {
        QFETCH(int, limit);
        QFETCH(int, rows);
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        const QJsonArray page = [] {
            // 230 messages exceed the highest cap of 200, so each expected count comes from the
            // limit and not from a lack of rows.
            QJsonArray out;
            for (int i = 0; i < 230; ++i)
                out.append(QJsonObject{{QStringLiteral("message_id"), QString::number(i)},
                                       {QStringLiteral("text"), QStringLiteral("common word %1").arg(i)},
                                       {QStringLiteral("time"), 1000 + i}});
            return out;
        }();
        QCOMPARE(f.manager->storeHistoryPage(id, QStringLiteral("g0a"), page), 230);
        QCOMPARE(globalSearch(f, id, QStringLiteral("common"), limit).texts().size(), rows);
        // The search in one conversation stops at 100 rows, whatever limit the data row gives the
        // other search.
        QCOMPARE(chatSearch(f, id, QStringLiteral("g0a"), QStringLiteral("common")).texts().size(), 100);
    }

    void arguments()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        // A missing account, a blank conversation and a blank query are each refused before any
        // event is raised or any command is sent.
        QCOMPARE(chatSearch(f, 0, QStringLiteral("g0a"), QStringLiteral("x")).events, 0);
        QCOMPARE(chatSearch(f, id, QStringLiteral(" "), QStringLiteral("x")).answer, false);
        QCOMPARE(chatSearch(f, id, QStringLiteral("g0a"), QStringLiteral("  ")).events, 0);
        QCOMPARE(globalSearch(f, id, QStringLiteral(" ")).answer, false);
        QVERIFY(f.takeCommands().isEmpty());
    }

    void conversationSearchAsksTheService()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        // With the service stopped the local rows are the whole answer: the call succeeds and
        // sends no command.
        f.bridge.running = false;
        QVERIFY(chatSearch(f, id, QStringLiteral("g0a"), QStringLiteral("x")).answer);
        QVERIFY(f.takeCommands().isEmpty());
        f.bridge.running = true;
        // The blanks around both arguments must be gone from the command, which is compared as a
        // whole, so an extra field would fail as well.
        QVERIFY(chatSearch(f, id, QStringLiteral(" g0a "), QStringLiteral(" hello world ")).answer);
        const QList<QJsonObject> commands = f.takeCommands();
        QCOMPARE(commands.size(), 1);
        QCOMPARE(commands.first(), (QJsonObject{{QStringLiteral("command"), QStringLiteral("search_messages")},
                                                {QStringLiteral("accountId"), id},
                                                {QStringLiteral("chatId"), QStringLiteral("g0a")},
                                                {QStringLiteral("searchText"), QStringLiteral("hello world")}}));
        f.bridge.failWrites = true;
        const Searched failed = chatSearch(f, id, QStringLiteral("g0a"), QStringLiteral("x"));
        QVERIFY(!failed.answer);
        QCOMPARE(failed.events, 1); // the local rows were raised first
    }

    // A new message's search row is written without first deleting one; a search row that
    // outlived its message and holds the id the new message gets is replaced, not kept.
    void newMessageReplacesASearchRowLeftWithItsId()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        store(f, id, QStringLiteral("g0a"), QStringLiteral("m1"), QStringLiteral("first text"), 5);
        const qint64 row = f.message(id, QStringLiteral("m1"), QStringLiteral("id")).toLongLong();
        // Plants a search row under the id that SQLite will give the next message, one above the
        // highest so far.
        QVERIFY(f.execute({QStringLiteral("INSERT INTO personal_message_fts(rowid, message_db_id, account_id, "
                                          "remote_chat_id, text, sender_name) VALUES(%1, '%1', '%2', 'g0a', "
                                          "'stale words', '')")
                               .arg(row + 1)
                               .arg(id)}));
        store(f, id, QStringLiteral("g0a"), QStringLiteral("m2"), QStringLiteral("fresh words"), 6);
        // Confirms that m2 really received the planted id; otherwise the checks below would prove
        // nothing about replacement.
        QCOMPARE(f.message(id, QStringLiteral("m2"), QStringLiteral("id")).toLongLong(), row + 1);
        // One row each for m1 and m2. A planted row that was kept would also show up in the search
        // for "stale".
        QCOMPARE(f.count(QStringLiteral("personal_message_fts")), 2);
        QCOMPARE(chatSearch(f, id, QStringLiteral("g0a"), QStringLiteral("words")).texts(),
                 QStringList{QStringLiteral("fresh words")});
        QVERIFY(chatSearch(f, id, QStringLiteral("g0a"), QStringLiteral("stale")).texts().isEmpty());
    }

    void indexMaintenance()
    {
        InboxFixture f;
        const qint64 id = f.openInbox();
        QVERIFY(id);
        store(f, id, QStringLiteral("g0a"), QStringLiteral("m1"), QStringLiteral("first text"), 5);
        const qint64 row = f.message(id, QStringLiteral("m1"), QStringLiteral("id")).toLongLong();
        // Indexing an id that is already there replaces its row, so the count stays at 1.
        f.manager->indexPersonalMessage(row, id, QStringLiteral("g0a"), QStringLiteral("second text"), QString());
        QCOMPARE(f.count(QStringLiteral("personal_message_fts")), 1);
        QCOMPARE(f.value(QStringLiteral(
                             "SELECT message_db_id || '|' || account_id || '|' || text FROM personal_message_fts"))
                     .toString(),
                 QStringLiteral("%1|%2|second text").arg(row).arg(id));
        // A zero message id, a zero account and a blank conversation are each ignored. The last
        // two use row + 1, because an accepted call would then add a second row instead of quietly
        // replacing the first.
        f.manager->indexPersonalMessage(0, id, QStringLiteral("g0a"), QStringLiteral("x"), QString());
        f.manager->indexPersonalMessage(row + 1, 0, QStringLiteral("g0a"), QStringLiteral("x"), QString());
        f.manager->indexPersonalMessage(row + 1, id, QStringLiteral(" "), QStringLiteral("x"), QString());
        QCOMPARE(f.count(QStringLiteral("personal_message_fts")), 1);
        f.manager->unindexPersonalMessage(row);
        QCOMPARE(f.count(QStringLiteral("personal_message_fts")), 0);

        // The start-up rebuild fills an empty index in the same form: found again.
        QVERIFY(f.execute({QStringLiteral("UPDATE personal_messages SET text='كتاب قديمي'")}));
        // The rebuild must fold the text as storing does: the row now has Arabic kaf and yeh, and
        // the query below is typed with the Persian kaf.
        QVERIFY(PersonalMaintenance::rebuildMessageSearchIndex(f.manager->connection()));
        QCOMPARE(chatSearch(f, id, QStringLiteral("g0a"), QStringLiteral("کتاب")).texts(),
                 QStringList{QStringLiteral("كتاب قديمي")});
    }
};

// Runs the tests with a core application and no display. The include after it brings in the moc
// output, needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestInboxSearch)
#include "tst_inboxsearch.moc"
