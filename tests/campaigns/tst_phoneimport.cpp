/*
 * Runs phone number imports and previews through CampaignManager and checks what they leave
 * behind: signal arguments, the import job's row, contacts, endpoints and group members. A test
 * fills the account's address book through ImportRig, writes a phone file, starts the work and
 * waits for its finished signal, because the start call only says whether work began. The expected
 * numbers depend on chunks of 100 rows: 250 numbers give steps of 100, 200 and 250. Cancelling,
 * leaving and failing are checked against those boundaries, so another chunk size would change
 * many of the expected values.
 */
#include "campaignfixture.h"
#include "phones/phonenumber.h"

#include <QMutex>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

// The phone imports and previews on a real database file: the account's synced address book
// is the registry's cache as it stores it, the phone files are real files, the parse runs on
// its own thread and the rows are written in chunks between turns of the event loop.
namespace {

using Args = QList<QVariant>;

// The provider that open uses unless a test names another; the bot account test does, because its
// endpoints follow a different rule.
const QString kAccount = QStringLiteral("rubika_user_account");

// One address book entry, which addToBook writes to the contact cache or to the profiles.
struct Book
{
    // Ends up as the contact's chat_id and the endpoint's remote_chat_id; an entry with a blank
    // one can't be matched.
    QString guid;
    // May be blank, and then the name in the phone file can be used.
    QString name;
    // Stored as given. The tests mix spellings such as 989121111111, 09122222222 and +98 912 333
    // 3333 to show that matching does not depend on the spelling.
    QString phone;
};

// Holds the fixture with its database and manager, plus one account. Call open first: the other
// helpers need the open database, and addToBook and importContacts use the account id it sets.
class ImportRig
{
public:
    // False when the fixture does not open or when the account gets no positive id, so a test can
    // stop on one QVERIFY.
    bool open(const QString &provider = kAccount)
    {
        if (!f.open())
            return false;
        account = f.addAccount(provider, QStringLiteral("me"));
        return account > 0;
    }
    // Stops at the first insert that fails; the entries before it are not taken back here.
    bool addToBook(const QList<Book> &entries, bool profiles = false)
    {
        for (const Book &b : entries) {
            // The two tables call the name column differently, display_name and name, so each
            // needs its own statement.
            const bool ok =
                profiles
                    ? f.exec(
                          QStringLiteral("INSERT INTO personal_profiles(account_id,guid,display_name,phone,updated_at) "
                                         "VALUES(?,?,?,?,0)"),
                          {account, b.guid, b.name, b.phone})
                    : f.exec(QStringLiteral("INSERT INTO personal_contact_cache(account_id,guid,name,phone,updated_at) "
                                            "VALUES(?,?,?,?,0)"),
                             {account, b.guid, b.name, b.phone});
            if (!ok)
                return false;
        }
        return true;
    }
    // Writes a contact as it might stand before an import. The segment is fixed to 'old', so a
    // later read shows whether the import replaced it. Returns the new row's id, read as the
    // highest id in the table, or 0 when the insert failed.
    qint64 addContact(const QString &name, const QString &phone, const QString &chatId,
                      const QString &source = QString(), const QString &tags = QString(), int suppressed = 0)
    {
        if (!f.exec(
                QStringLiteral("INSERT INTO campaign_contacts(name,phone,chat_id,segment,source_key,tags,suppressed,"
                               "created_at,updated_at) VALUES(?,?,?,'old',?,?,?,'t0','t0')"),
                {name, phone, chatId, source, tags, suppressed}))
            return 0;
        return f.scalar(QStringLiteral("SELECT MAX(id) FROM campaign_contacts")).toLongLong();
    }
    QString file(const QString &name, const QString &text) { return f.env.writeFile(name, text.toUtf8()); }
    // One string per contact in order of id, with the columns joined by '|', for example
    // "Ali|+989121111111|u0aaa|spring|...|0". Changing the column list changes every expectation
    // built on it.
    QStringList contacts()
    {
        return f.rows(
            QStringLiteral("SELECT name,phone,chat_id,segment,source_key,tags,suppressed FROM campaign_contacts "
                           "ORDER BY id"));
    }
    // Same form as contacts: "2|1|u0aaa|active" is contact 2 on account 1 with that remote id.
    QStringList endpoints()
    {
        return f.rows(
            QStringLiteral("SELECT contact_id,account_id,remote_chat_id,status FROM contact_endpoints ORDER BY id"));
    }
    // Runs a contacts import to its finished signal; its arguments.
    Args importContacts(const QString &path, const QString &segment = QStringLiteral("spring"))
    {
        // The spy is connected before the start, so a signal sent early is still recorded.
        QSignalSpy finished(f.manager.get(), &CampaignManager::phoneContactsImportFinished);
        const QJsonObject answer = f.manager->importPhoneContactsFromFile(path, account, segment);
        // A refused start returns an empty list. Callers that read it with value(i) then get
        // invalid variants instead of going out of range.
        if (!answer.value(QStringLiteral("started")).toBool()) {
            qWarning() << "not started" << answer;
            return {};
        }
        // wait only notices a signal that arrives after it is called, so the isEmpty check picks
        // up one that came earlier.
        if (!finished.wait(10000) && finished.isEmpty())
            return {};
        // The arguments in order: account, success, message, imported, skipped.
        return finished.takeFirst();
    }

    CampaignFixture f;
    // Stays 0 until open has added the account.
    qint64 account = 0;
};

// Pads i to seven digits, so numbered(1) is +989120000001 and numbered(250) is +989120000250.
// Every number has the same length and differs from the others as long as i stays below ten
// million.
QString numbered(int i)
{
    return QStringLiteral("+98912%1").arg(i, 7, 10, QLatin1Char('0'));
}

// An address book of count numbered entries with service ids and no names; the text of a file
// that lists their numbers, one a line (empty when the book could not be written).
QString addNumberedBook(ImportRig &rig, int count)
{
    QList<Book> book;
    QString text;
    for (int i = 1; i <= count; ++i) {
        // The ids begin with u0 (u01, u02 and so on) and the names are blank, so the number is
        // what ties a file line to its entry.
        book.append({QStringLiteral("u0%1").arg(i), QString(), numbered(i)});
        text += numbered(i) + QLatin1Char('\n');
    }
    // Failure is told by an empty text because QVERIFY returns without a value and so can't be
    // used in a function that returns a QString. A count of 0 gives an empty text too.
    return rig.addToBook(book) ? text : QString();
}

} // namespace

// QtTest runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot it is named after. Each test opens its own ImportRig, so ids such as 1, 2 and 3 can
// be written straight into the expectations. Q_OBJECT in a source file is why the moc output is
// included at the end.
class TestPhoneImport : public QObject
{
    Q_OBJECT

private slots:
    void importsMatchedNumbersIntoContacts();
    void importsInChunksWithJobRecord();
    void writesOffTheWindowsThread();
    void readsTheBookOffTheWindowsThread_data();
    void readsTheBookOffTheWindowsThread();
    void neverGivesTwoContactsOneChatId();
    void rowThatMatchedButFailedStaysFailed();
    void cancelsBeforeAndBetweenChunks();
    void fileFailuresEndThroughTheSignal();
    void refusals();
    void previews();
    void importsIntoGroup();
    void groupImportKeepsCommittedChunksOnFailure();
    void leavingStopsImportsBetweenChunks_data();
    void leavingStopsImportsBetweenChunks();
    void botAccountGetsEndpointsOnlyForServiceIds();
};

// Follows six file numbers through one import. 09121111111 adds a contact, 0912 222 2222 updates
// an existing one, and 09123333333 is matched through a profile. +98 912 111 1111 repeats the
// first, while 09124444444 and 09125555555 find no usable entry. That is 3 matched, 1 duplicate
// and 2 unmatched.
void TestPhoneImport::importsMatchedNumbersIntoContacts()
{
    ImportRig rig;
    QVERIFY(rig.open());
    QVERIFY(rig.addToBook({{QStringLiteral("u0aaa"), QStringLiteral("Book A"), QStringLiteral("989121111111")},
                           {QStringLiteral("u0bbb"), QStringLiteral("Book B"), QStringLiteral("09122222222")},
                           {QStringLiteral(""), QStringLiteral("No guid"), QStringLiteral("09124444444")}}));
    // A profile with a cached number loses to the cache; one without becomes matchable.
    QVERIFY(rig.addToBook({{QStringLiteral("u0zzz"), QStringLiteral("Profile"), QStringLiteral("09121111111")},
                           {QStringLiteral("u0ccc"), QStringLiteral("Profile C"), QStringLiteral("+98 912 333 3333")}},
                          true));
    // This contact has the phone but no chat id. The import should fill in the chat id and replace
    // the name and segment, but keep the source, the tags and the suppressed mark: someone
    // suppressed must not become reachable by being imported again.
    const qint64 suppressed = rig.addContact(QStringLiteral("Old B"), QStringLiteral("+989122222222"), QString(),
                                             QStringLiteral("manual"), QStringLiteral("vip"), 1);
    // An endpoint for the same person exists but is inactive. The import has to turn this row
    // active and not add a second one beside it.
    QVERIFY(rig.f.exec(QStringLiteral("INSERT INTO contact_endpoints(contact_id,account_id,remote_chat_id,status) "
                                      "VALUES(?,?,'u0bbb','inactive')"),
                       {suppressed, rig.account}));
    const QString path = rig.file(QStringLiteral("book.csv"),
                                  QStringLiteral("name,phone\nAli,09121111111\n,0912 222 2222\nCee,09123333333\n"
                                                 "Again,+98 912 111 1111\n,09124444444\nNobody,09125555555\n"));
    QSignalSpy progress(rig.f.manager.get(), &CampaignManager::phoneContactsImportProgress);
    QSignalSpy changed(rig.f.manager.get(), &CampaignManager::dataChanged);
    const Args finished = rig.importContacts(path);
    QCOMPARE(finished.size(), 5);
    QCOMPARE(finished.at(1).toBool(), true);
    QCOMPARE(finished.at(3).toInt(), 3); // imported: 2 added + 1 updated
    QCOMPARE(finished.at(4).toInt(), 3); // skipped: 1 duplicate + 2 unmatched
    QVERIFY(finished.at(2).toString().contains(QStringLiteral("۶ شماره")));
    // One dataChanged for the whole import, not one for each row.
    QCOMPARE(changed.count(), 1);
    QVERIFY(!rig.f.manager->contactBook().bulkImportActive());

    // The file's name wins here: Ali replaces "Book A" and Cee replaces "Profile C". The second
    // row has no name in the file, so "Book B" from the address book replaces "Old B". The group
    // import does it the other way round.
    QCOMPARE(rig.contacts(),
             (QStringList{
                 QStringLiteral("Book B|+989122222222|u0bbb|spring|manual|vip|1"),
                 QStringLiteral(
                     "Ali|+989121111111|u0aaa|spring|phone_contacts_rubika_match|phone-import,rubika-registered|0"),
                 QStringLiteral(
                     "Cee|+989123333333|u0ccc|spring|phone_contacts_rubika_match|phone-import,rubika-registered|0")}));
    // Three endpoints for three matched contacts; the one that was inactive is the first row.
    QCOMPARE(rig.endpoints(), (QStringList{QStringLiteral("1|1|u0bbb|active"), QStringLiteral("2|1|u0aaa|active"),
                                           QStringLiteral("3|1|u0ccc|active")}));
    // The counts add up to the total: 3 matched, 1 duplicate, 2 unmatched and 0 failed make 6, and
    // matched is itself 2 added plus 1 updated. The last two fields show a finish time that is set
    // and a cancel time that is blank.
    QCOMPARE(
        rig.f.rows(QStringLiteral("SELECT status,total,processed,matched,added,updated,duplicates,unmatched,failed,"
                                  "finished_at<>'',cancelled_at FROM campaign_import_jobs")),
        QStringList{QStringLiteral("completed|6|6|3|2|1|1|2|0|1|")});
    // Start, job begin, the one chunk, completion.
    QCOMPARE(progress.count(), 4);
    // The arguments are account, total, processed, matched, added, updated, duplicates, unmatched
    // and failed. The total is still 0 in the first signal and becomes 6 with the second, when the
    // file has been parsed.
    QCOMPARE(progress.at(0), (Args{rig.account, 0, 0, 0, 0, 0, 0, 0, 0}));
    QCOMPARE(progress.at(1), (Args{rig.account, 6, 0, 0, 0, 0, 0, 0, 0}));
    QCOMPARE(progress.at(3), (Args{rig.account, 6, 6, 3, 2, 1, 1, 2, 0}));
}

// 250 rows make three chunks, of 100, 100 and 50. The test checks that the signals and the job's
// row tell the same story at each step.
void TestPhoneImport::importsInChunksWithJobRecord()
{
    ImportRig rig;
    QVERIFY(rig.open());
    QList<Book> book;
    QString text = QStringLiteral("phone\n");
    for (int i = 1; i <= 250; ++i) {
        book.append({QStringLiteral("u0%1").arg(i), QStringLiteral("N%1").arg(i), numbered(i)});
        text += numbered(i) + QLatin1Char('\n');
    }
    QVERIFY(rig.addToBook(book));
    QSignalSpy progress(rig.f.manager.get(), &CampaignManager::phoneContactsImportProgress);
    QStringList jobRows;
    // The job row carries the counters of every chunk as it goes.
    connect(rig.f.manager.get(), &CampaignManager::phoneContactsImportProgress, this, [&] {
        // The query runs inside the handler, so each entry is the row as it stood when that signal
        // came. It reads through the fixture while the import writes on its own connection, so
        // what it sees has been committed.
        jobRows.append(rig.f.rows(QStringLiteral("SELECT status,processed,added FROM campaign_import_jobs")).join(','));
    });
    const Args finished = rig.importContacts(rig.file(QStringLiteral("many.csv"), text));
    QCOMPARE(finished.value(1).toBool(), true);
    QCOMPARE(finished.value(3).toInt(), 250);
    QStringList processed;
    for (const Args &args : std::as_const(progress))
        processed.append(args.at(2).toString());
    // The two zeros are the start and the job's beginning, then come the three chunks, and the
    // second 250 is the completion.
    QCOMPARE(processed, (QStringList{"0", "0", "100", "200", "250", "250"}));
    // The first entry is skipped because the start signal comes before the job has a row. The
    // final status is read separately below.
    QCOMPARE(jobRows.mid(1, 4), (QStringList{"running|0|0", "running|100|100", "running|200|200", "running|250|250"}));
    QCOMPARE(
        rig.f.scalar(QStringLiteral("SELECT status||'|'||processed||'|'||added FROM campaign_import_jobs")).toString(),
        QStringLiteral("completed|250|250"));
    QCOMPARE(rig.f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts")).toInt(), 250);
}

// The rows are written on a connection of the import's own: while another writer holds the
// file, the window's thread goes on turning its event loop, and once the file is free the
// import goes on and writes every row.
void TestPhoneImport::writesOffTheWindowsThread()
{
    ImportRig rig;
    QVERIFY(rig.open());
    // 150 numbers need two chunks, so the import has more to write after the first wait for the
    // file.
    const QString text = addNumberedBook(rig, 150);
    QVERIFY(!text.isEmpty());
    const QString path = rig.file(QStringLiteral("held.txt"), text);
    {
        // The second connection and its query live in a block of their own, so that both are gone
        // when removeDatabase is called; Qt warns about a connection that is still in use.
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(rig.f.manager->context().db.databaseName());
        QVERIFY(holder.open());
        QSqlQuery lock(holder);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, not at the first write. Others can
        // still read, so the address book can be loaded while the import's first write has to
        // wait.
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        // Counts timer ticks on this thread. It can only grow while the event loop runs, so a
        // write that blocked this thread would keep it from reaching 20.
        int turns = 0;
        QTimer ticker;
        ticker.setInterval(5);
        connect(&ticker, &QTimer::timeout, this, [&turns] { ++turns; });
        ticker.start();
        QSignalSpy progress(rig.f.manager.get(), &CampaignManager::phoneContactsImportProgress);
        QSignalSpy finished(rig.f.manager.get(), &CampaignManager::phoneContactsImportFinished);
        QVERIFY(rig.f.manager->importPhoneContactsFromFile(path, rig.account, QString())[QStringLiteral("started")]
                    .toBool());
        // The job's row waits for the file; the window's loop turns meanwhile.
        QTRY_VERIFY(turns >= 20);
        // Only the start signal has come. The next one belongs to the job's beginning, which can't
        // be written while the lock is held.
        QCOMPARE(progress.size(), 1);
        QVERIFY(rig.f.manager->phoneImports().phoneImportRunning());
        QVERIFY(lock.exec(QStringLiteral("COMMIT")));
        QVERIFY(finished.wait());
        QCOMPARE(finished.first().at(1).toBool(), true);
        QCOMPARE(finished.first().at(3).toInt(), 150);
        QCOMPARE(finished.first().at(4).toInt(), 0);
        // A failed count of 0 shows that waiting for the file cost no row.
        QCOMPARE(rig.f
                     .scalar(QStringLiteral("SELECT status||'|'||processed||'|'||added||'|'||failed FROM "
                                            "campaign_import_jobs"))
                     .toString(),
                 QStringLiteral("completed|150|150|0"));
    }
    // Comes after the block on purpose: holder and lock must be destroyed before the connection
    // name is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
}
namespace {

// Collects the threads on which the address book was read, from the import's own log line.
class BookReads
{
public:
    // s_self is set before the handler is installed, because a message from another thread may
    // reach handle straight away and handle uses the pointer without checking it.
    BookReads()
    {
        s_self = this;
        m_previous = qInstallMessageHandler(&BookReads::handle);
    }
    // Undone in the reverse order: the earlier handler goes back first, and only then is the
    // pointer that handle relies on cleared.
    ~BookReads()
    {
        qInstallMessageHandler(m_previous);
        s_self = nullptr;
    }
    // Returns a copy made under the lock, since handle may be appending from another thread.
    QList<QThread *> threads()
    {
        QMutexLocker locker(&m_lock);
        return m_threads;
    }

private:
    // Qt calls the handler on the thread that logs, so currentThread here is the thread that read
    // the book. Every message is passed on to the earlier handler, with the lock already released,
    // so the normal test output is kept.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // Tied to the wording of the log line. If that text changes, nothing is collected, and the
        // test fails on its empty list check instead of passing without having looked.
        if (message.contains(QLatin1String("[PhoneImport] address book read"))) {
            QMutexLocker locker(&s_self->m_lock);
            s_self->m_threads.append(QThread::currentThread());
        }
        s_self->m_previous(type, context, message);
    }
    // A Qt message handler is a plain function with no context argument, so the object is found
    // through this pointer. Only one BookReads may exist at a time.
    static inline BookReads *s_self = nullptr;
    QtMessageHandler m_previous = nullptr;
    // Guards m_threads, which is written on the logging thread and read on the test's.
    QMutex m_lock;
    // The pointers are only compared, never followed, as a thread may have ended by the time the
    // list is read.
    QList<QThread *> m_threads;
};

} // namespace

void TestPhoneImport::readsTheBookOffTheWindowsThread_data()
{
    // The value picks the branch in the test; whatever is neither "contacts" nor "group" runs the
    // preview.
    QTest::addColumn<QString>("start");
    QTest::newRow("contacts import") << QStringLiteral("contacts");
    QTest::newRow("group import") << QStringLiteral("group");
    QTest::newRow("preview") << QStringLiteral("preview");
}

// Each start reads the account's address book on a thread of its own, not the window's, and
// answers as before once it has.
void TestPhoneImport::readsTheBookOffTheWindowsThread()
{
    QFETCH(QString, start);
    ImportRig rig;
    QVERIFY(rig.open());
    const QString text = addNumberedBook(rig, 300);
    QVERIFY(!text.isEmpty());
    const QString path = rig.file(QStringLiteral("book.txt"), text);
    // The first group in a fresh table, so the tests address it as group 1.
    QVERIFY(rig.f.exec(QStringLiteral("INSERT INTO campaign_contact_groups(name) VALUES('G')")));
    CampaignManager &m = *rig.f.manager;
    // Created after the rig is set up and before any work starts. Being declared later, it is also
    // destroyed before the rig, which puts the earlier handler back first.
    BookReads reads;
    QSignalSpy finished(&m, &CampaignManager::phoneContactsImportFinished);
    QSignalSpy groupFinished(&m, &CampaignManager::phoneContactsGroupImportFinished);
    QSignalSpy previewed(&m, &CampaignManager::phoneContactsPreviewReady);
    if (start == QLatin1String("contacts")) {
        QVERIFY(m.importPhoneContactsFromFile(path, rig.account)[QStringLiteral("started")].toBool());
        QVERIFY(finished.wait());
        QCOMPARE(finished.first().at(1).toBool(), true);
        QCOMPARE(finished.first().at(3).toInt(), 300);
    } else if (start == QLatin1String("group")) {
        QVERIFY(m.importPhoneNumbersToGroup(path, 1, rig.account)[QStringLiteral("started")].toBool());
        QVERIFY(groupFinished.wait());
        QCOMPARE(groupFinished.first().at(2).toBool(), true);
        // The group signal carries the group id as its second argument, so success is at 2 and the
        // matched count at 4, against 1 and 3 for the contacts import.
        QCOMPARE(groupFinished.first().at(4).toInt(), 300);
    } else {
        QVERIFY(m.previewPhoneContactsFileAsync(path, rig.account));
        QVERIFY(previewed.wait());
        // The direct call must give the same object as the signal. Its own reads are in the list
        // checked below as well, so a logged read on this thread would fail the test even when the
        // asynchronous preview behaved.
        QCOMPARE(previewed.first().at(2).toJsonObject(), m.previewPhoneContactsFile(path, rig.account));
        QCOMPARE(previewed.first().at(2).toJsonObject().value(QStringLiteral("matched")).toInt(), 300);
    }
    const QList<QThread *> threads = reads.threads();
    // Without this check the loop below would pass on an empty list.
    QVERIFY(!threads.isEmpty());
    for (QThread *thread : threads)
        QVERIFY(thread != QCoreApplication::instance()->thread());
}

// Two file numbers against three contacts. For the first, the contact that already holds u0aaa
// takes the new phone. For the second, the phone and the service id belong to two different
// contacts, so the row is counted as failed and neither is changed into the other. The table must
// still hold three contacts at the end.
void TestPhoneImport::neverGivesTwoContactsOneChatId()
{
    ImportRig rig;
    QVERIFY(rig.open());
    QVERIFY(rig.addToBook({{QStringLiteral("u0aaa"), QStringLiteral("A"), QStringLiteral("09121111111")},
                           {QStringLiteral("u0bbb"), QStringLiteral("B"), QStringLiteral("09122222222")}}));
    // The service id is already a contact's, under another phone: that contact is the person.
    const qint64 known =
        rig.addContact(QStringLiteral("Known"), QStringLiteral("+989129999999"), QStringLiteral("u0aaa"));
    // The phone is one contact's and the service id another's: refused, as the contact book does.
    rig.addContact(QStringLiteral("By phone"), QStringLiteral("+989122222222"), QString());
    // Has the service id but no phone, so the conflict can only be seen by looking up the chat id
    // as well as the number.
    rig.addContact(QStringLiteral("By chat"), QString(), QStringLiteral("u0bbb"));
    const Args finished =
        rig.importContacts(rig.file(QStringLiteral("two.txt"), QStringLiteral("09121111111\n09122222222\n")));
    QCOMPARE(finished.value(1).toBool(), true);
    QCOMPARE(finished.value(3).toInt(), 1);
    QCOMPARE(finished.value(4).toInt(), 1);
    QCOMPARE(rig.f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts")).toInt(), 3);
    // The contact was found by its service id, and its phone moved from +989129999999 to the
    // number in the file.
    QCOMPARE(rig.f.scalar(QStringLiteral("SELECT phone FROM campaign_contacts WHERE id=?"), {known}).toString(),
             QStringLiteral("+989121111111"));
    // Blank chat ids are left out, because any number of contacts may have none.
    QCOMPARE(rig.f.rows(QStringLiteral("SELECT chat_id FROM campaign_contacts GROUP BY chat_id HAVING COUNT(*)>1 "
                                       "AND chat_id<>''")),
             QStringList());
    QCOMPARE(rig.f.scalar(QStringLiteral("SELECT failed||'|'||matched FROM campaign_import_jobs")).toString(),
             QStringLiteral("1|1"));

    // The group import follows the same rule: the contact with the service id joins the group.
    QVERIFY(rig.f.exec(QStringLiteral("INSERT INTO campaign_contact_groups(name) VALUES('G')")));
    QSignalSpy groupDone(rig.f.manager.get(), &CampaignManager::phoneContactsGroupImportFinished);
    // Gives the contact a phone that is not in the file, so that the group import too has to find
    // it by its service id.
    QVERIFY(rig.f.exec(QStringLiteral("UPDATE campaign_contacts SET phone='+989128888888' WHERE id=?"), {known}));
    QVERIFY(
        rig.f.manager
            ->importPhoneNumbersToGroup(rig.file(QStringLiteral("g.txt"), QStringLiteral("09121111111\n09122222222\n")),
                                        1, rig.account)[QStringLiteral("started")]
            .toBool());
    QVERIFY(groupDone.wait());
    QCOMPARE(groupDone.first().at(2).toBool(), true);
    QCOMPARE(groupDone.first().mid(4), (Args{1, 0, 1, 0, 0, 1})); // matched, added, updated, dup, unmatched, rejected
    QCOMPARE(rig.f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts")).toInt(), 3);
    // Only the contact found by service id joined; the refused number left no member behind.
    QCOMPARE(rig.f.rows(QStringLiteral("SELECT contact_id FROM campaign_contact_group_members")),
             QStringList{QString::number(known)});
}

// Four numbers: two are written, one is refused by the database and one is not in the address
// book. A refused row must leave the matched count and show up as failed, so that no row is
// counted twice.
void TestPhoneImport::rowThatMatchedButFailedStaysFailed()
{
    ImportRig rig;
    QVERIFY(rig.open());
    QVERIFY(rig.addToBook({{QStringLiteral("u0aaa"), QStringLiteral("A"), QStringLiteral("09121111111")},
                           {QStringLiteral("u0bbb"), QStringLiteral("B"), QStringLiteral("09122222222")},
                           {QStringLiteral("u0ccc"), QStringLiteral("C"), QStringLiteral("09123333333")}}));
    // The file refuses one contact; the rows before and after it in the chunk still commit.
    QVERIFY(rig.f.exec(QStringLiteral("CREATE TRIGGER refuse_b BEFORE INSERT ON campaign_contacts "
                                      "WHEN NEW.phone='+989122222222' BEGIN SELECT RAISE(ABORT,'disk says no'); END")));
    QSignalSpy progress(rig.f.manager.get(), &CampaignManager::phoneContactsImportProgress);
    const Args finished = rig.importContacts(
        rig.file(QStringLiteral("three.txt"), QStringLiteral("09121111111\n09122222222\n09123333333\n09129999999\n")));
    QCOMPARE(finished.value(1).toBool(), true);
    QCOMPARE(finished.value(3).toInt(), 2);
    QCOMPARE(finished.value(4).toInt(), 2); // the failed row and the unmatched one
    // 2 matched, 1 unmatched and 1 failed make the total of 4. Without the refusal, matched would
    // have been 3.
    QCOMPARE(progress.last(), (Args{rig.account, 4, 4, 2, 2, 0, 0, 1, 1}));
    QCOMPARE(rig.f.scalar(QStringLiteral("SELECT matched||'|'||failed||'|'||unmatched FROM campaign_import_jobs"))
                 .toString(),
             QStringLiteral("2|1|1"));
    QCOMPARE(rig.f.rows(QStringLiteral("SELECT phone FROM campaign_contacts ORDER BY id")),
             (QStringList{QStringLiteral("+989121111111"), QStringLiteral("+989123333333")}));
    // The refused row left no endpoint either.
    QCOMPARE(rig.endpoints().size(), 2);
}

// Cancels the same file twice, first before any matching and then after 100 of 250 rows. The first
// import leaves nothing behind, so the second starts from empty tables.
void TestPhoneImport::cancelsBeforeAndBetweenChunks()
{
    ImportRig rig;
    QVERIFY(rig.open());
    const QString text = addNumberedBook(rig, 250);
    QVERIFY(!text.isEmpty());
    const QString path = rig.file(QStringLiteral("cancel.txt"), text);

    // While the file is being parsed: nothing is written, not even the job row.
    QSignalSpy finished(rig.f.manager.get(), &CampaignManager::phoneContactsImportFinished);
    QVERIFY(
        rig.f.manager->importPhoneContactsFromFile(path, rig.account, QString())[QStringLiteral("started")].toBool());
    // Called with no turn of the event loop since the start. The answer only confirms the request;
    // the import still ends through its finished signal, and that is waited for next.
    QCOMPARE(rig.f.manager->cancelPhoneContactsImport(),
             (QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("cancel_requested"), true}}));
    QVERIFY(finished.wait());
    QCOMPARE(finished.first(), (Args{rig.account, false, QStringLiteral("عملیات پیش از شروع تطبیق لغو شد."), 0, 0}));
    QCOMPARE(rig.f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_import_jobs")).toInt(), 0);
    // A cancelled import has to clear the bulk import state just as a completed one does.
    QVERIFY(!rig.f.manager->contactBook().bulkImportActive());

    // After the first chunk: what it wrote stays, the job row says cancelled.
    finished.clear();
    // Cancels from inside the progress signal that reports the first chunk. The handler takes just
    // the first three arguments, which Qt allows for a signal that has more.
    auto cancelAfterFirst = connect(rig.f.manager.get(), &CampaignManager::phoneContactsImportProgress, this,
                                    [&](qlonglong, int, int processed) {
                                        if (processed == 100)
                                            rig.f.manager->cancelPhoneContactsImport();
                                    });
    QSignalSpy changed(rig.f.manager.get(), &CampaignManager::dataChanged);
    QVERIFY(
        rig.f.manager->importPhoneContactsFromFile(path, rig.account, QString())[QStringLiteral("started")].toBool());
    QVERIFY(finished.wait());
    disconnect(cancelAfterFirst);
    QCOMPARE(finished.first().at(1).toBool(), false);
    QCOMPARE(finished.first().at(2).toString(),
             QStringLiteral(
                 "وارد کردن مخاطبین توسط اپراتور لغو شد؛ ۱۰۰ از ۲۵۰ رکورد بررسی شد. داده\u200cهای ثبت\u200cشده تا "
                 "این مرحله حفظ شده\u200cاند."));
    QCOMPARE(finished.first().at(3).toInt(), 100);
    // Cancelling after a chunk still announces the change once, because 100 contacts were written.
    QCOMPARE(changed.count(), 1);
    // The import was started without a segment, and its rows then carry 'phone-rubika'.
    QCOMPARE(
        rig.f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts WHERE segment='phone-rubika'")).toInt(),
        100);
    // A cancelled job gets both times, and they are equal.
    QCOMPARE(rig.f.rows(QStringLiteral("SELECT status,processed,added,cancelled_at<>'',finished_at=cancelled_at "
                                       "FROM campaign_import_jobs")),
             QStringList{QStringLiteral("cancelled|100|100|1|1")});
    // With nothing running, the call answers with an error and not with a confirmed request.
    QCOMPARE(rig.f.manager->cancelPhoneContactsImport().value(QStringLiteral("error")).toString(),
             QStringLiteral("عملیات وارد کردن فعالی وجود ندارد."));
}

// Each bad file is accepted at the start and fails later through the signal, with its own message.
// None of them gets as far as a job row.
void TestPhoneImport::fileFailuresEndThroughTheSignal()
{
    ImportRig rig;
    QVERIFY(rig.open());
    // The address book needs an entry, or the import could report an empty book and not the fault
    // in the file.
    QVERIFY(rig.addToBook({{QStringLiteral("u0aaa"), QStringLiteral("A"), QStringLiteral("09121111111")}}));
    const Args missing = rig.importContacts(rig.f.env.root() + QStringLiteral("/missing.vcf"));
    QCOMPARE(missing.value(1).toBool(), false);
    // The message must not be empty, which also rules out the empty list that importContacts
    // returns for a refused start.
    QVERIFY(!missing.value(2).toString().isEmpty());
    const Args none = rig.importContacts(rig.file(QStringLiteral("junk.txt"), QStringLiteral("abc\n")));
    QCOMPARE(none, (Args{rig.account, false, QStringLiteral("هیچ شماره تلفنی در فایل مخاطبین پیدا نشد."), 0, 0}));
    const Args vcard =
        rig.importContacts(rig.file(QStringLiteral("x.vcf"), QStringLiteral("BEGIN:VCARD\nEND:VCARD\n")));
    QCOMPARE(vcard.value(2).toString(), QStringLiteral("1 کارت vCard پیدا شد، اما هیچ فیلد TEL وجود ندارد."));
    QCOMPARE(rig.f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_import_jobs")).toInt(), 0);
    QVERIFY(!rig.f.manager->phoneImports().phoneImportRunning());
}

// Separates what is refused in the start call's answer from what is only known later and told by
// the signal. The steps depend on each other: the book starts empty, then gets an entry, and
// finally becomes unreadable.
void TestPhoneImport::refusals()
{
    ImportRig rig;
    QVERIFY(rig.open());
    CampaignManager &m = *rig.f.manager;
    const QString path = rig.file(QStringLiteral("one.txt"), QStringLiteral("09121111111\n"));
    // Gives an empty text when the answer holds no error.
    auto error = [](const QJsonObject &answer) { return answer.value(QStringLiteral("error")).toString(); };

    QCOMPARE(error(m.importPhoneContactsFromFile(path, 0)), QStringLiteral("حساب روبیکا انتخاب نشده است."));
    // What the address book holds is read off the window's thread: an empty book is said by the
    // finished signal.
    QCOMPARE(rig.importContacts(path),
             (Args{rig.account, false,
                   QStringLiteral("برای این حساب هنوز هیچ مخاطب روبیکایی با شماره قابل تطبیق در حافظه محلی پیدا نشد. "
                                  "ابتدا همگام\u200cسازی مخاطبین روبیکا را کامل کنید."),
                   0, 0}));
    QVERIFY(!m.phoneImports().phoneImportRunning());
    QCOMPARE(error(m.importPhoneNumbersToGroup(path, 1)), QStringLiteral("گروه یا حساب شخصی روبیکا نامعتبر است."));
    // No group exists yet, so any id would do; the account is valid here, which leaves the group
    // as the only reason.
    QCOMPARE(error(m.importPhoneNumbersToGroup(path, 7, rig.account)), QStringLiteral("گروه پیدا نشد."));
    QVERIFY(rig.f.exec(QStringLiteral("INSERT INTO campaign_contact_groups(name) VALUES('G')")));
    // Connected after the first import has finished, so these spies count only the later ones.
    QSignalSpy finished(&m, &CampaignManager::phoneContactsImportFinished);
    QSignalSpy groupFinished(&m, &CampaignManager::phoneContactsGroupImportFinished);
    QVERIFY(m.importPhoneNumbersToGroup(path, 1, rig.account)[QStringLiteral("started")].toBool());
    QVERIFY(groupFinished.wait());
    // takeFirst empties the spy again, so the count of 1 further down belongs to the second group
    // import.
    QCOMPARE(groupFinished.takeFirst().mid(2, 2),
             (Args{false, QStringLiteral("دفترچه مخاطبین روبیکا برای این حساب خالی است یا هنوز همگام\u200cسازی نشده "
                                         "است.")}));
    QVERIFY(!m.phoneImports().groupPhoneImportRunning());
    QCOMPARE(error(m.previewPhoneContactsFile(path, 0)), QStringLiteral("حساب روبیکا نامعتبر است."));
    // A path of spaces only is refused by the return value.
    QVERIFY(!m.previewPhoneContactsFileAsync(QStringLiteral("  "), rig.account));

    // One contacts import at a time; a group import may run beside it.
    QVERIFY(rig.addToBook({{QStringLiteral("u0aaa"), QStringLiteral("A"), QStringLiteral("09121111111")}}));
    // Left running on purpose. The event loop does not turn before the next calls, so they meet an
    // import that is still active.
    QVERIFY(m.importPhoneContactsFromFile(path, rig.account)[QStringLiteral("started")].toBool());
    QCOMPARE(error(m.importPhoneContactsFromFile(path, rig.account)),
             QStringLiteral("یک عملیات وارد کردن مخاطبین در حال اجراست."));
    QVERIFY(m.importPhoneNumbersToGroup(path, 1, rig.account)[QStringLiteral("started")].toBool());
    QCOMPARE(error(m.importPhoneNumbersToGroup(path, 1, rig.account)),
             QStringLiteral("یک عملیات تطبیق مخاطبین دیگر در حال اجراست."));
    // Both imports must be over before the table is renamed below, or one of them could still be
    // reading it.
    QTRY_COMPARE(finished.count(), 1);
    QTRY_COMPARE(groupFinished.count(), 1);

    // A book that cannot be read is a failure, not an empty book.
    QVERIFY(rig.f.exec(QStringLiteral("ALTER TABLE personal_profiles RENAME TO gone")));
    // The cache still holds a matching entry, yet the import fails: a missing profile table must
    // not be taken for a book without profiles.
    const Args unreadable = rig.importContacts(path);
    QCOMPARE(unreadable.value(1).toBool(), false);
    // Only the beginning is compared, because the rest is the cause of the failure.
    QVERIFY(unreadable.value(2).toString().startsWith(QStringLiteral("ساخت فهرست تطبیق مخاطبین روبیکا ناموفق بود: ")));
    QVERIFY(!error(m.previewPhoneContactsFile(path, rig.account)).isEmpty());
    QSignalSpy previewed(&m, &CampaignManager::phoneContactsPreviewReady);
    // The start still succeeds; the failure arrives inside the preview object, with ok set to
    // false.
    QVERIFY(m.previewPhoneContactsFileAsync(path, rig.account));
    QVERIFY(previewed.wait());
    const QJsonObject preview = previewed.first().at(2).toJsonObject();
    QCOMPARE(preview.value(QStringLiteral("ok")).toBool(), false);
    QVERIFY(!preview.value(QStringLiteral("error")).toString().isEmpty());
}

void TestPhoneImport::previews()
{
    ImportRig rig;
    QVERIFY(rig.open());
    QVERIFY(rig.addToBook({{QStringLiteral("u0aaa"), QStringLiteral("A"), QStringLiteral("09121111111")}}));
    // This entry exists only as a profile, and the preview has to match it like a cached contact.
    QVERIFY(rig.addToBook({{QStringLiteral("u0bbb"), QStringLiteral("B"), QStringLiteral("+98 912 222 2222")}}, true));
    // Three times one number, one number with and without its prefix, one unmatched, and a
    // table cell that the reader normalises to a number without a match key.
    const QString path =
        rig.file(QStringLiteral("p.csv"), QStringLiteral("phone\n09121111111\n+989121111111\n9121111111\n09122222222\n"
                                                         "00989122222222\n09125555555\n+0000\n"));
    // Taken from the phone number code, so the test follows its wording.
    const QString noCountry = Phones::refusalText(Phones::Refusal::UnknownCountry);
    const QJsonObject expected{
        {QStringLiteral("ok"), true},
        {QStringLiteral("total"), 7},
        {QStringLiteral("unique"), 3},
        {QStringLiteral("matched"), 2},
        {QStringLiteral("duplicates"), 3},
        {QStringLiteral("unmatched"), 1},
        {QStringLiteral("invalid"), 1},
        {QStringLiteral("account_id"), rig.account},
        // The invalid one is named by its line of the file, with why.
        {QStringLiteral("rejected_lines"),
         QJsonArray{QJsonObject{{QStringLiteral("line"), 8}, {QStringLiteral("reason"), noCountry}}}},
        {QStringLiteral("rejected_summary"), QStringLiteral("سطر ۸: ") + noCountry}};
    QCOMPARE(rig.f.manager->previewPhoneContactsFile(path, rig.account), expected);
    QSignalSpy ready(rig.f.manager.get(), &CampaignManager::phoneContactsPreviewReady);
    QVERIFY(rig.f.manager->previewPhoneContactsFileAsync(path, rig.account));
    QVERIFY(ready.wait());
    QCOMPARE(ready.first(), (Args{rig.account, path, expected}));

    const QString junk = rig.file(QStringLiteral("junk.txt"), QStringLiteral("abc\n"));
    // The direct preview and the asynchronous one word this error differently; the second text
    // names a contacts file.
    QCOMPARE(rig.f.manager->previewPhoneContactsFile(junk, rig.account).value(QStringLiteral("error")).toString(),
             QStringLiteral("هیچ شماره تلفنی در فایل پیدا نشد."));
    QVERIFY(rig.f.manager->previewPhoneContactsFileAsync(junk, rig.account));
    QVERIFY(ready.wait());
    // Reads the last entry, since the spy still holds the earlier preview.
    QCOMPARE(ready.last().at(2).value<QJsonObject>().value(QStringLiteral("error")).toString(),
             QStringLiteral("هیچ شماره تلفنی در فایل مخاطبین پیدا نشد."));
    // Previews must not write any contact.
    QCOMPARE(rig.f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts")).toInt(), 0);
}

// Six rows into one group: three matched, one repeat, one known only as a profile and one too
// short to be a number. The spaces around the names of the group and of Book A are there to be
// trimmed, as the segment "Friends" and the name "Book A" show.
void TestPhoneImport::importsIntoGroup()
{
    ImportRig rig;
    QVERIFY(rig.open());
    QVERIFY(rig.f.exec(QStringLiteral("INSERT INTO campaign_contact_groups(name) VALUES(' Friends ')")));
    // u0bbb has no name here, so its contact takes "File B" from the file.
    QVERIFY(rig.addToBook({{QStringLiteral("u0aaa"), QStringLiteral(" Book A "), QStringLiteral("09121111111")},
                           {QStringLiteral("u0bbb"), QString(), QStringLiteral("09122222222")},
                           {QStringLiteral("u0ccc"), QStringLiteral("C"), QStringLiteral("09123333333")}}));
    // A profile does not count for the group import.
    QVERIFY(rig.addToBook({{QStringLiteral("u0ddd"), QStringLiteral("D"), QStringLiteral("09124444444")}}, true));
    // Its phone matches u0ccc in the book, but it already has a chat id, which the import must not
    // replace.
    const qint64 kept =
        rig.addContact(QStringLiteral("Has chat"), QStringLiteral("+989123333333"), QStringLiteral("u0old"));
    QSignalSpy progress(rig.f.manager.get(), &CampaignManager::phoneContactsGroupImportProgress);
    QSignalSpy finished(rig.f.manager.get(), &CampaignManager::phoneContactsGroupImportFinished);
    const QString path = rig.file(QStringLiteral("g.csv"),
                                  QStringLiteral("name,phone\nFile A,09121111111\nFile B,09122222222\n,09123333333\n"
                                                 ",09121111111\n,09124444444\n,0\n"));
    QVERIFY(rig.f.manager->importPhoneNumbersToGroup(path, 1, rig.account)[QStringLiteral("started")].toBool());
    QVERIFY(finished.wait());
    const Args done = finished.first();
    QCOMPARE(done.at(2).toBool(), true);
    QCOMPARE(done.at(3).toString(),
             QStringLiteral("تطبیق کامل شد؛ از ۶ شماره فایل، ۳ شماره با مخاطبین روبیکا تطبیق یافت و ۳ مورد "
                            "وارد/به\u200cروزرسانی شد؛ بدون تطبیق: ۱، تکراری: ۱، نامعتبر: ۱. سطر ۷: ") +
                 Phones::refusalText(Phones::Refusal::TooShort));
    // Matched, added, updated, duplicates, unmatched, invalid. The three matched are the 2 added
    // and the 1 updated, and 3 + 1 + 1 + 1 makes the 6 rows of the file.
    QCOMPARE(done.mid(4), (Args{3, 2, 1, 1, 1, 1}));
    // The matched, duplicate, unmatched and invalid counts are already final while processed is
    // still 0: here the whole file is matched before the first write. In the contacts import these
    // counts start at 0.
    QCOMPARE(progress.at(1), (Args{rig.account, 1LL, 6, 0, 3, 0, 0, 1, 1, 1}));
    QCOMPARE(progress.last(), (Args{rig.account, 1LL, 6, 6, 3, 2, 1, 1, 1, 1}));
    // The book's name wins over the file's; the contact with a chat id keeps it.
    QCOMPARE(
        rig.contacts(),
        (QStringList{
            QStringLiteral("Has chat|+989123333333|u0old|old|||0"),
            QStringLiteral(
                "Book A|+989121111111|u0aaa|Friends|phone_contacts_file_import|contact-group,phone-import,rubika-contact-match|0"),
            QStringLiteral(
                "File B|+989122222222|u0bbb|Friends|phone_contacts_file_import|contact-group,phone-import,rubika-contact-match|0")}));
    // The contact that was there before joins the group too, although its own fields stay as they
    // were.
    QCOMPARE(rig.f.rows(QStringLiteral("SELECT contact_id FROM campaign_contact_group_members ORDER BY contact_id")),
             (QStringList{QString::number(kept), QStringLiteral("2"), QStringLiteral("3")}));
    QCOMPARE(rig.endpoints().size(), 3);
}

// Unlike the contacts import, which counts a refused row and goes on, the group import ends at the
// first refusal and loses the chunk it was writing.
void TestPhoneImport::groupImportKeepsCommittedChunksOnFailure()
{
    ImportRig rig;
    QVERIFY(rig.open());
    QVERIFY(rig.f.exec(QStringLiteral("INSERT INTO campaign_contact_groups(name) VALUES('G')")));
    const QString text = addNumberedBook(rig, 150);
    QVERIFY(!text.isEmpty());
    // SQLite does not accept bound values in a trigger, so the number is put into the text. Entry
    // 120 lies in the second chunk, rows 101 to 150, so the 19 good rows before it have to go back
    // as well.
    QVERIFY(rig.f.exec(QStringLiteral("CREATE TRIGGER refuse_120 BEFORE INSERT ON campaign_contacts WHEN NEW.phone=? "
                                      "BEGIN SELECT RAISE(ABORT,'disk says no'); END")
                           .replace(QLatin1Char('?'), QStringLiteral("'%1'").arg(numbered(120)))));
    QSignalSpy finished(rig.f.manager.get(), &CampaignManager::phoneContactsGroupImportFinished);
    QVERIFY(rig.f.manager
                ->importPhoneNumbersToGroup(rig.file(QStringLiteral("g.txt"), text), 1,
                                            rig.account)[QStringLiteral("started")]
                .toBool());
    QVERIFY(finished.wait());
    QCOMPARE(finished.first().at(2).toBool(), false);
    QVERIFY(finished.first().at(3).toString().contains(QStringLiteral("disk says no")));
    // The first chunk stays; the second went back whole and is not reported as written.
    QCOMPARE(finished.first().at(5).toInt(), 100);
    QCOMPARE(rig.f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contact_group_members")).toInt(), 100);
    // A failed import must also free its place, or the next group import would be refused as
    // already running.
    QVERIFY(!rig.f.manager->phoneImports().groupPhoneImportRunning());
}

// Both imports stop at the same point, 100 of 250, but each has its own message.
void TestPhoneImport::leavingStopsImportsBetweenChunks_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<QString>("message");
    QTest::newRow("contacts import") << false
                                     << QStringLiteral("وارد کردن مخاطبین توسط اپراتور لغو شد؛ ۱۰۰ از ۲۵۰ رکورد بررسی "
                                                       "شد. داده\u200cهای ثبت\u200cشده تا این مرحله حفظ شده\u200cاند.");
    QTest::newRow("group import") << true
                                  << QStringLiteral("تطبیق مخاطبین گروه متوقف شد؛ ۱۰۰ از ۲۵۰ شماره بررسی شد. "
                                                    "داده\u200cهای ثبت\u200cشده تا این مرحله حفظ شده\u200cاند.");
}

// The program leaving during a phone import (cancelLongWork, as the exit confirmation asks it)
// stops the import after the chunk it is writing: that chunk is whole, nothing after it is
// written, the finished signal says so and no long work is left running.
void TestPhoneImport::leavingStopsImportsBetweenChunks()
{
    QFETCH(bool, group);
    QFETCH(QString, message);
    ImportRig rig;
    QVERIFY(rig.open());
    QVERIFY(rig.f.exec(QStringLiteral("INSERT INTO campaign_contact_groups(name) VALUES('G')")));
    const QString text = addNumberedBook(rig, 250);
    QVERIFY(!text.isEmpty());
    const QString path = rig.file(QStringLiteral("leave.txt"), text);
    CampaignManager &m = *rig.f.manager;
    // Expected to fire twice, once when the work starts and once when it ends.
    QSignalSpy changed(&m, &CampaignManager::longWorkChanged);
    QSignalSpy finished(&m, &CampaignManager::phoneContactsImportFinished);
    QSignalSpy groupFinished(&m, &CampaignManager::phoneContactsGroupImportFinished);
    // After the first chunk of 100 rows.
    const auto leave = [&m](int processed) {
        if (processed == 100)
            m.cancelLongWork();
    };
    if (group) {
        // The group signal has the group id as its second argument, so processed comes fourth here
        // and third in the contacts signal below.
        connect(&m, &CampaignManager::phoneContactsGroupImportProgress, this,
                [leave](qlonglong, qlonglong, int, int processed) { leave(processed); });
        QVERIFY(m.importPhoneNumbersToGroup(path, 1, rig.account)[QStringLiteral("started")].toBool());
    } else {
        connect(&m, &CampaignManager::phoneContactsImportProgress, this,
                [leave](qlonglong, int, int processed) { leave(processed); });
        QVERIFY(m.importPhoneContactsFromFile(path, rig.account)[QStringLiteral("started")].toBool());
    }
    // The kind is set as soon as the start call returns, before the event loop turns.
    QCOMPARE(m.longWorkKind(), group ? QStringLiteral("group_phone_import") : QStringLiteral("phone_import"));
    // Waits for the work to be over. The finished signal must have been sent by then, as the
    // checks below don't wait for it.
    QTRY_VERIFY(!m.longWorkRunning());
    QCOMPARE(changed.count(), 2);
    if (group) {
        QCOMPARE(groupFinished.size(), 1);
        QCOMPARE(groupFinished.first().mid(2, 2), (Args{false, message}));
        QCOMPARE(rig.f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contact_group_members")).toInt(), 100);
    } else {
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().mid(1, 2), (Args{false, message}));
    }
    // Holds for both kinds: the first chunk was written whole and the second never began.
    QCOMPARE(rig.f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_contacts")).toInt(), 100);
}

// Both numbers become contacts, but for this provider only the id u0aaa gets an endpoint; x123
// stays without one.
void TestPhoneImport::botAccountGetsEndpointsOnlyForServiceIds()
{
    ImportRig rig;
    QVERIFY(rig.open(QStringLiteral("rubika_bot_api")));
    QVERIFY(rig.addToBook({{QStringLiteral("u0aaa"), QStringLiteral("A"), QStringLiteral("09121111111")},
                           {QStringLiteral("x123"), QStringLiteral("B"), QStringLiteral("09122222222")}}));
    const Args finished =
        rig.importContacts(rig.file(QStringLiteral("b.txt"), QStringLiteral("09121111111\n09122222222\n")));
    QCOMPARE(finished.value(3).toInt(), 2);
    QCOMPARE(rig.endpoints(), QStringList{QStringLiteral("1|1|u0aaa|active")});
}

// Runs the tests under a QCoreApplication, which gives them the event loop that the signals and
// timers need without any display.
QTEST_GUILESS_MAIN(TestPhoneImport)
#include "tst_phoneimport.moc"
