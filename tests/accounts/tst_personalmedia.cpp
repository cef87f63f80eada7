/*
 * Exercises the personal media cache and the avatar requests through AccountManager, against a
 * database and files that each test creates for itself. A test opens a World, puts files on disk
 * and rows in personal_media_cache, then calls the manager and checks three places: the commands
 * taken from the bridge, the events emitted, and what is left in the tables and folders. Bridge
 * answers are fed in by hand, usually with the requestId taken from the command. Time comes from
 * the fixture's clock, so ages are set to the second, just inside or outside a limit.
 */
#include "accounts/accounttime.h"
#include "accounts/personalmediacache.h"
#include "inboxfixture.h"

#include <QtTest>

// The media cache on a real database file and a real cache folder: previews answered from
// the cache or asked of the bridge, the cached paths the message queries add, saving and
// clearing, the maintenance tick with its repair, age and size limits, and the avatars.

namespace {

const QString kPeer = QStringLiteral("u0peer");
constexpr qint64 kMiB = 1024 * 1024;

// Creates missing parent folders first. Up to 4096 bytes are really written, which keeps the int
// cast in range, and a short write counts as failure. Size 0 leaves an empty file and returns
// true.
bool writeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Large files are sparse: the size counts, not the bytes on disk.
    return size <= 4096 ? out.write(QByteArray(int(size), 'x')) == size : out.resize(size);
}

// The default mime type matters to the cache file name: image/jpeg leads to the extension .jpg.
QString descriptor(const QString &fileId, const QString &mime = QStringLiteral("image/jpeg"))
{
    return InboxFixture::json(QJsonObject{{QStringLiteral("file_id"), fileId}, {QStringLiteral("mime"), mime}});
}

} // namespace

// The tests share no state: each one that needs a database builds its own World and must call
// open() before using the rest of it.
class TestPersonalMedia : public QObject
{
    Q_OBJECT

    struct World
    {
        InboxFixture f;
        qint64 id = 0;
        QString root;
        // Until this has run, id is 0 and root is empty, so accountFolder() would give "/0", a
        // folder outside the cache.
        bool open()
        {
            id = f.openInbox();
            root = PersonalMediaCache::cacheRoot();
            return id > 0 && !root.isEmpty();
        }
        QString accountFolder() const { return root + QStringLiteral("/") + QString::number(id); }
        // An account of 0 stands for this world's own account. The key and path go into the SQL
        // between quotes without escaping, so they must not contain a single quote.
        bool addRow(const QString &key, const QString &path, qint64 size, qint64 lastAccess, qint64 account = 0) const
        {
            return f.execute({QStringLiteral("INSERT INTO personal_media_cache(account_id, file_id, local_path, size, "
                                             "last_access) VALUES(%1, '%2', '%3', %4, %5)")
                                  .arg(account ? account : id)
                                  .arg(key, path)
                                  .arg(size)
                                  .arg(lastAccess)});
        }
        // Lists the keys of the whole table, not of one account. The inner query sorts them so
        // that tests can compare exact lists. An empty table gives NULL, then an empty string, and
        // SkipEmptyParts turns that into an empty list rather than a list with one blank entry.
        QStringList keys() const
        {
            return f
                .value(QStringLiteral("SELECT group_concat(file_id, ',') FROM (SELECT file_id FROM "
                                      "personal_media_cache ORDER BY file_id)"))
                .toString()
                .split(QLatin1Char(','), Qt::SkipEmptyParts);
        }
        // The signal is expected from the event loop after maintenanceTick() has returned: wait()
        // reports emissions that arrive while it runs, so one sent inside the call would end in a
        // time-out and false.
        bool tick()
        {
            QSignalSpy done(&f.manager->mediaCache(), &PersonalMediaCache::maintenanceFinished);
            f.manager->maintenanceTick();
            return done.wait(20000);
        }
    };

private slots:
    void extensions_data()
    {
        QTest::addColumn<QString>("mediaJson");
        QTest::addColumn<QString>("extension");
        QTest::newRow("jpeg") << descriptor("f") << ".jpg";
        // The audio type is decided before the ogg container: audio/ogg gives .audio, while
        // video/ogg in the next row gives .ogg.
        QTest::newRow("audio that names ogg") << descriptor("f", "audio/ogg") << ".audio";
        QTest::newRow("ogg video") << descriptor("f", "video/ogg") << ".ogg";
        // The type is also found under the name mime_type and inside a nested "file" object.
        QTest::newRow("nested mime_type") << R"({"file":{"mime_type":"image/webp"}})"
                                          << ".webp";
        QTest::newRow("no mime") << R"({"file_id":"f"})"
                                 << ".img";
        // A descriptor that is not JSON is no error; it gets the same .img extension as one
        // without a mime type.
        QTest::newRow("not json") << "file f"
                                  << ".img";
    }
    void extensions()
    {
        QFETCH(QString, mediaJson);
        QFETCH(QString, extension);
        const QString name =
            PersonalMediaCache::cacheFileName(3, QStringLiteral("f"), QStringLiteral("thumb"), mediaJson);
        // The part before the extension has a fixed length of 64, so a .jpg name has 68 characters
        // and an .audio name has 70.
        QCOMPARE(name.size(), 64 + extension.size());
        QVERIFY(name.endsWith(extension));
    }

    // The same account and file id must still give different names when the descriptor or the
    // quality differs; otherwise one cached file would overwrite another.
    void fileNamesFollowTheDescriptor()
    {
        const QString padding(600, QLatin1Char(' '));
        auto name = [](const QString &json, const QString &quality = QStringLiteral("thumb")) {
            return PersonalMediaCache::cacheFileName(3, QStringLiteral("f"), quality, json);
        };
        QVERIFY(name(descriptor("f")) != name(descriptor("f", "image/png")));
        QVERIFY(name(descriptor("f")) != name(descriptor("f"), QStringLiteral("full")));
        // Only the first 512 code units of the descriptor count.
        const QString longer = QStringLiteral("{\"file_id\":\"f\",\"x\":\"%1\"}").arg(padding);
        // The long descriptor has 20 code units before the padding, 600 blanks and 2 closing ones,
        // 622 in all. The second text keeps the first 530 and then goes on differently, so the two
        // part beyond unit 512 and must share a name.
        QCOMPARE(name(longer), name(longer.left(530) + QStringLiteral("tail\"}")));
    }

    void previewsAskOnceAndAnswerFromTheCache()
    {
        World w;
        QVERIFY(w.open());
        const QString media = descriptor("f-1");
        // Three calls lead to two commands: the id is trimmed, so the second call finds the first
        // still in flight, while the third asks for full quality and is a request of its own.
        QVERIFY(w.f.manager->previewPersonalMedia(w.id, QStringLiteral(" f-1 "), media));
        QVERIFY(w.f.manager->previewPersonalMedia(w.id, QStringLiteral("f-1"), media));
        QVERIFY(w.f.manager->previewPersonalMedia(w.id, QStringLiteral("f-1"), media, true));
        QList<QJsonObject> commands = w.f.takeCommands();
        QCOMPARE(commands.size(), 2);
        const QJsonObject thumb = commands.first();
        QCOMPARE(thumb.value(QStringLiteral("command")).toString(), QStringLiteral("download_media"));
        QCOMPARE(thumb.value(QStringLiteral("action")).toString(), QStringLiteral("preview"));
        QCOMPARE(commands.last().value(QStringLiteral("action")).toString(), QStringLiteral("full_preview"));
        const QString path = thumb.value(QStringLiteral("path")).toString();
        // The command carries the path with the platform's own separators, so the expected folder
        // is converted before the comparison.
        QVERIFY(path.startsWith(QDir::toNativeSeparators(w.accountFolder())));
        QVERIFY(path != commands.last().value(QStringLiteral("path")).toString());

        // The bridge's answer records the file; the next request is answered inside the call.
        QVERIFY(writeFile(path, 100));
        // The file is already on disk at the path the command named, as it would be after a
        // download. The later cached answer depends on it, because a row whose file is gone does
        // not count as cached.
        w.f.feed(QStringLiteral("media_preview_success"), w.id,
                 {{QStringLiteral("requestId"), thumb.value(QStringLiteral("requestId"))},
                  {QStringLiteral("fileId"), QStringLiteral("f-1")},
                  {QStringLiteral("path"), path},
                  {QStringLiteral("quality"), QStringLiteral("thumb")}});
        // Cache keys join the file id and the quality with a bar, so the thumb and full versions
        // of one file have separate rows.
        QCOMPARE(w.keys(), QStringList{QStringLiteral("f-1|thumb")});
        // The spy is created after the bridge's answer was fed, so the single event counted below
        // belongs to the cached request.
        QSignalSpy events(w.f.manager.get(), &AccountManager::userAccountEvent);
        // Moving the clock makes the new last_access differ from the one recorded with the answer,
        // which shows that a cache hit refreshes it.
        w.f.clock.advanceSecs(30);
        QVERIFY(w.f.manager->previewPersonalMedia(w.id, QStringLiteral("f-1"), media));
        QCOMPARE(events.count(), 1);
        const QJsonObject answer = events.first().at(2).toJsonObject();
        QCOMPARE(answer.value(QStringLiteral("cached")).toBool(), true);
        QCOMPARE(answer.value(QStringLiteral("path")).toString(), path);
        QCOMPARE(answer.value(QStringLiteral("quality")).toString(), QStringLiteral("thumb"));
        QCOMPARE(w.f.value(QStringLiteral("SELECT last_access FROM personal_media_cache")).toLongLong(), w.f.nowSecs());
        QVERIFY(w.f.takeCommands().isEmpty());

        // A file whose answer was lost is found under its name.
        const QString other = descriptor("f-2");
        QVERIFY(
            writeFile(w.accountFolder() + QStringLiteral("/") +
                          PersonalMediaCache::cacheFileName(w.id, QStringLiteral("f-2"), QStringLiteral("full"), other),
                      50));
        // No row exists for f-2 yet. The manager computes the same file name, finds the file there
        // and adds the row without asking the bridge.
        QVERIFY(w.f.manager->previewPersonalMedia(w.id, QStringLiteral("f-2"), other, true));
        QVERIFY(w.f.takeCommands().isEmpty());
        // The size of 50 is read from the file. In SQL a NULL operand makes the whole
        // concatenation NULL, so "50|" also shows that media_type is an empty string and not NULL.
        QCOMPARE(w.f.value(QStringLiteral("SELECT size || '|' || media_type FROM personal_media_cache "
                                          "WHERE file_id='f-2|full'"))
                     .toString(),
                 QStringLiteral("50|"));
    }

    void previewNotWritten()
    {
        World w;
        QVERIFY(w.open());
        w.f.bridge.failWrites = true;
        QVERIFY(!w.f.manager->previewPersonalMedia(w.id, QStringLiteral("f-1"), descriptor("f-1")));
        // The failed request must be forgotten. If it stayed pending, the retry below would be
        // taken for a duplicate in flight and no command would go out.
        QCOMPARE(w.f.bridgeSide().pendingRequests().size(), 0);
        w.f.bridge.failWrites = false;
        QVERIFY(w.f.manager->previewPersonalMedia(w.id, QStringLiteral("f-1"), descriptor("f-1")));
        QCOMPARE(w.f.takeCommands().size(), 1);
        // A blank descriptor refuses a preview, and an empty target path refuses a download,
        // though the bridge accepts writes again.
        QVERIFY(!w.f.manager->previewPersonalMedia(w.id, QStringLiteral("f-1"), QStringLiteral("  ")));
        QVERIFY(!w.f.manager->downloadPersonalMedia(w.id, QStringLiteral("f-1"), QString(), descriptor("f-1")));
    }

    // The message page adds the cached paths of all its media at once and keeps them fresh.
    void messagesCarryCachedPaths()
    {
        World w;
        QVERIFY(w.open());
        QStringList inserts;
        // The loop number is also used as sent_at, which fixes the order of the messages for the
        // comparison below.
        for (int i : {1, 2, 3})
            inserts << QStringLiteral("INSERT INTO personal_messages(account_id, remote_chat_id, message_id, text, "
                                      "media_json, sent_at, received_at) VALUES(%1, '%2', 'm-%3', 'x', '%4', %3, '')")
                           .arg(w.id)
                           .arg(kPeer)
                           .arg(i)
                           .arg(descriptor(QStringLiteral("f-%1").arg(i)));
        QVERIFY(w.f.execute(inserts));
        const QString full = w.accountFolder() + QStringLiteral("/full-1.jpg");
        const QString thumb = w.accountFolder() + QStringLiteral("/thumb-2.jpg");
        QVERIFY(writeFile(full, 10));
        QVERIFY(writeFile(thumb, 10));
        QVERIFY(w.addRow(QStringLiteral("f-1|full"), full, 10, 5));
        QVERIFY(w.addRow(QStringLiteral("f-2|thumb"), thumb, 10, 5));
        // This row points to a file that was not created, so the third message must come back
        // without a path.
        QVERIFY(w.addRow(QStringLiteral("f-3|thumb"), w.accountFolder() + QStringLiteral("/gone.jpg"), 10, 5));
        const QJsonArray rows = w.f.manager->personalMessages(w.id, kPeer, 30);
        QCOMPARE(rows.size(), 3);
        QStringList seen;
        for (const QJsonValue &row : rows) {
            const QJsonObject media =
                QJsonDocument::fromJson(row.toObject().value(QStringLiteral("media_json")).toString().toUtf8())
                    .object();
            seen << media.value(QStringLiteral("full_path")).toString() + QLatin1Char('|') +
                        media.value(QStringLiteral("preview_path")).toString();
        }
        // The full file fills full_path and the thumbnail fills preview_path; neither stands in
        // for the other. The extra parentheses keep the commas of the list from splitting the
        // macro's arguments.
        QCOMPARE(seen, (QStringList{QDir::toNativeSeparators(full) + "|", "|" + QDir::toNativeSeparators(thumb), "|"}));
        // The rows started with last_access 5. Two now carry the current time; the row of the
        // missing file is not refreshed.
        QCOMPARE(w.f.count(QStringLiteral("personal_media_cache"), QStringLiteral("last_access=%1").arg(w.f.nowSecs())),
                 2);
        QCOMPARE(w.f.manager->personalMediaCachePath(w.id, QStringLiteral("f-3")), QString());
    }

    void savingACachedFile()
    {
        World w;
        QVERIFY(w.open());
        const QString full = w.accountFolder() + QStringLiteral("/full.jpg");
        const QString bare = w.accountFolder() + QStringLiteral("/bare.jpg");
        QVERIFY(writeFile(full, 40));
        QVERIFY(writeFile(bare, 20));
        QVERIFY(w.addRow(QStringLiteral("f-1|full"), full, 40, 5));
        // A key without a quality is also present for f-1. The two files differ in size, 40 and 20
        // bytes, so the size of the saved copy tells which row was chosen.
        QVERIFY(w.addRow(QStringLiteral("f-1"), bare, 20, 5));
        QVERIFY(w.addRow(QStringLiteral("f-2|thumb"), bare, 20, 5));
        const QString target = w.f.env.root() + QStringLiteral("/saved.jpg");
        // The target already exists with 3 bytes, so saving has to replace a file and not just
        // create one.
        QVERIFY(writeFile(target, 3));
        QVERIFY(w.f.manager->saveCachedPersonalMedia(w.id, QStringLiteral("f-1"), target));
        // 40 bytes means that the |full row won over the bare key.
        QCOMPARE(QFileInfo(target).size(), 40);
        // Saving onto the cached file itself keeps it.
        QVERIFY(w.f.manager->saveCachedPersonalMedia(w.id, QStringLiteral("f-1"), full));
        // The source and the target are the same file here; removing the target before copying
        // would destroy the data.
        QCOMPARE(QFileInfo(full).size(), 40);
        // Previews are never saved.
        QVERIFY(!w.f.manager->saveCachedPersonalMedia(w.id, QStringLiteral("f-2"), target));
    }

    void clearingKeepsFilesOutsideTheCache()
    {
        World w;
        QVERIFY(w.open());
        const QString inside = w.accountFolder() + QStringLiteral("/a.jpg");
        const QString outside = w.f.env.root() + QStringLiteral("/Downloads/b.jpg");
        QVERIFY(writeFile(inside, 10));
        QVERIFY(writeFile(outside, 10));
        QVERIFY(w.addRow(QStringLiteral("a|thumb"), inside, 10, 5));
        QVERIFY(w.addRow(QStringLiteral("b|full"), outside, 10, 5));
        // This request is left unanswered while the cache is cleared, which sets up the late
        // answer at the end.
        QVERIFY(w.f.manager->previewPersonalMedia(w.id, QStringLiteral("c"), descriptor("c")));
        const QJsonObject command = w.f.takeCommands().first();
        QVERIFY(w.f.manager->clearPersonalMediaCache(w.id));
        QCOMPARE(w.f.count(QStringLiteral("personal_media_cache")), 0);
        QVERIFY(!QFileInfo::exists(w.accountFolder()));
        // The row of the outside file is gone, but the file itself stays: clearing deletes from
        // disk only within the cache.
        QVERIFY(QFileInfo::exists(outside));
        // An answer in flight records its row again.
        QVERIFY(writeFile(command.value(QStringLiteral("path")).toString(), 10));
        // writeFile() has just recreated the account folder that clearing removed, so the late
        // answer refers to a file that exists.
        w.f.feed(QStringLiteral("media_preview_success"), w.id,
                 {{QStringLiteral("requestId"), command.value(QStringLiteral("requestId"))},
                  {QStringLiteral("fileId"), QStringLiteral("c")},
                  {QStringLiteral("path"), command.value(QStringLiteral("path"))},
                  {QStringLiteral("quality"), QStringLiteral("thumb")}});
        QCOMPARE(w.keys(), QStringList{QStringLiteral("c|thumb")});
    }

    // One tick over a cache with every kind of entry.
    void maintenanceRepairsAgesAndPurges()
    {
        World w;
        QVERIFY(w.open());
        const qint64 now = w.f.nowSecs();
        const QString dir = w.accountFolder() + QStringLiteral("/");
        // Describes one cached file and its row: size is what is on disk, stored is what the row
        // claims, with 0 for a size not recorded, and idle is the seconds since the last access,
        // with a negative value for none recorded.
        struct File
        {
            const char *key;
            const char *name;
            qint64 size;
            qint64 stored;
            qint64 idle;
        };
        // Previews may stay idle for 14 days, 1209600 s, and full files for 30 days, 2592000 s.
        // Ages one second to either side of the preview limit, and one second past the full limit,
        // pin these down. An unrecorded size is repaired, while a wrong one costs the entry.
        const File files[] = {
            {"fresh|thumb", "fresh", 10, 10, 60},
            {"unsized|full", "unsized", 30, 0, 60},
            {"resized|full", "resized", 30, 31, 60}, // recorded size differs: broken
            {"empty|thumb", "empty", 0, 0, 60},      // an empty file: broken
            {"old|thumb", "old", 10, 10, 1209601},   // preview idle 14 days and 1 s
            {"kept|thumb", "kept", 10, 10, 1209599},
            {"never|thumb", "never", 10, 10, -1}, // last_access 0 never ages out
            {"oldfull|full", "oldfull", 10, 10, 2592001},
        };
        for (const File &file : files) {
            QVERIFY(writeFile(dir + QLatin1String(file.name), file.size));
            QVERIFY(w.addRow(QLatin1String(file.key), dir + QLatin1String(file.name), file.stored,
                             file.idle < 0 ? 0 : now - file.idle));
        }
        // The opposite mismatch: a recently used row without a file. It must be removed although
        // it is far from any age limit.
        QVERIFY(w.addRow(QStringLiteral("missing|thumb"), dir + QStringLiteral("missing"), 10, now));
        // A download the operator saved elsewhere loses only its row.
        const QString saved = w.f.env.root() + QStringLiteral("/Downloads/report.pdf");
        QVERIFY(writeFile(saved, 10));
        QVERIFY(w.addRow(QStringLiteral("saved|full"), saved, 10, now - 2592001));
        // Unfinished .part files are removed after two hours, 7200 s: the one aged 7199 s stays
        // and the one aged 7201 s goes. The second lies in a subfolder, so the search has to
        // descend below the root.
        for (const auto &[name, age] : {std::pair<const char *, qint64>{"a.part", 7199}, {"sub/b.part", 7201}}) {
            const QString path = w.root + QStringLiteral("/") + QLatin1String(name);
            QVERIFY(writeFile(path, 5));
            QFile part(path);
            QVERIFY(part.open(QIODevice::ReadWrite));
            // The file time is set after the content was written, since writing would move it
            // again, and QFile needs the file open to set it.
            QVERIFY(part.setFileTime(QDateTime::fromSecsSinceEpoch(now - age), QFileDevice::FileModificationTime));
        }
        const QString old = AccountTime::isoFromMs((now - 91 * 86400) * 1000);
        // Events created while the world was opened are deleted first, so just the two inserted
        // ones can remain. Sent outbox rows expire after 90 days, 7776000 s: r1 is one second past
        // that and r2 one second short. r3 is far older, but it is still pending and must be kept.
        QVERIFY(
            w.f.execute({QStringLiteral("DELETE FROM account_events"),
                         QStringLiteral("INSERT INTO account_events(account_id, event_type, detail, created_at) "
                                        "VALUES(%1, 'old', '', '%2'), (%1, 'new', '', '%3')")
                             .arg(w.id)
                             .arg(old, AccountTime::isoFromMs(now * 1000)),
                         QStringLiteral("INSERT INTO personal_outbox(account_id, chat_id, request_id, kind, status, "
                                        "created_at, updated_at) VALUES(%1,'c','r1','text','sent',1,%2), "
                                        "(%1,'c','r2','text','sent',1,%3), (%1,'c','r3','text','pending',1,1)")
                             .arg(w.id)
                             .arg(now - 7776001)
                             .arg(now - 7775999)}));

        QVERIFY(w.tick());
        // Of the nine cached files and rows without special handling, four survive; the row of the
        // saved report is gone too, though its file is checked below as still present.
        QCOMPARE(w.keys(), (QStringList{"fresh|thumb", "kept|thumb", "never|thumb", "unsized|full"}));
        QCOMPARE(
            w.f.value(QStringLiteral("SELECT size FROM personal_media_cache WHERE file_id='unsized|full'")).toInt(),
            30);
        for (const char *gone : {"resized", "empty", "old", "oldfull"})
            QVERIFY2(!QFileInfo::exists(dir + QLatin1String(gone)), gone);
        QVERIFY(QFileInfo::exists(saved));
        QVERIFY(QFileInfo::exists(w.root + QStringLiteral("/a.part")));
        QVERIFY(!QFileInfo::exists(w.root + QStringLiteral("/sub/b.part")));
        QCOMPARE(w.f.value(QStringLiteral("SELECT group_concat(event_type) FROM account_events")).toString(),
                 QStringLiteral("new"));
        QCOMPARE(w.f.value(QStringLiteral("SELECT group_concat(request_id) FROM personal_outbox")).toString(),
                 QStringLiteral("r2,r3"));
    }

    // Upkeep on the window's thread does not wait while another connection holds the write
    // lock for a long write (an approval, an import): the tick ends at once and removes the
    // rows at a later tick, and the connection keeps its own busy time-out.
    void upkeepDoesNotWaitForAnotherWriter()
    {
        World w;
        QVERIFY(w.open());
        const qint64 now = w.f.nowSecs();
        QVERIFY(w.addRow(QStringLiteral("missing|thumb"), w.accountFolder() + QStringLiteral("/missing"), 10, now));
        const QSqlDatabase main = w.f.database->sqlDatabase();
        const auto timeoutOf = [&main] {
            QSqlQuery query(main);
            return query.exec(QStringLiteral("PRAGMA busy_timeout")) && query.next() ? query.value(0).toInt() : -1;
        };
        const int timeout = timeoutOf();
        QVERIFY(timeout > 0);
        {
            // The inner block destroys the connection handle and its query before
            // removeDatabase(), which requires that nothing still uses the connection.
            QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
            writer.setDatabaseName(w.f.databasePath());
            QVERIFY(writer.open());
            QSqlQuery lock(writer);
            // BEGIN IMMEDIATE takes SQLite's write lock at once, without any change having to be
            // written.
            QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
            // The tick must still report that it finished while the lock is held, and the row of
            // the missing file is still there afterwards.
            QVERIFY(w.tick());
            QCOMPARE(w.keys(), QStringList{QStringLiteral("missing|thumb")});
            QCOMPARE(timeoutOf(), timeout);
            QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
            // Assigning an empty query releases the old one's hold on the connection before it is
            // closed.
            lock = QSqlQuery();
            writer.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("writer"));
        QVERIFY(w.tick());
        QCOMPARE(w.keys(), QStringList());
    }

    // The size limits per account, least recently used first.
    void sizeLimits_data()
    {
        QTest::addColumn<QList<qint64>>("sizesMiB"); // previews, oldest first; the first is never accessed
        QTest::addColumn<QStringList>("kept");
        // The preview limit is 512 MiB per account and makes no exception for a single file: one
        // of 600 MiB is removed even though nothing else is left.
        QTest::newRow("600 MiB alone") << QList<qint64>{600} << QStringList{};
        QTest::newRow("exactly 512 MiB") << QList<qint64>{512} << QStringList{"p0|thumb"};
        // The total is 700 MiB. Removing p0 leaves 600, still too much; removing p1 leaves 300,
        // which fits, so p2 and p3 stay.
        QTest::newRow("oldest go first") << QList<qint64>{100, 300, 200, 100} << QStringList{"p2|thumb", "p3|thumb"};
    }
    void sizeLimits()
    {
        QFETCH(QList<qint64>, sizesMiB);
        QFETCH(QStringList, kept);
        World w;
        QVERIFY(w.open());
        for (int i = 0; i < sizesMiB.size(); ++i) {
            const QString path = w.accountFolder() + QStringLiteral("/p%1").arg(i);
            QVERIFY(writeFile(path, sizesMiB.at(i) * kMiB));
            // p0 gets last_access 0 and sorts as the oldest. The others are one second apart and
            // about 1000 s old, far from the age limit, so size alone decides.
            QVERIFY(w.addRow(QStringLiteral("p%1|thumb").arg(i), path, sizesMiB.at(i) * kMiB,
                             i == 0 ? 0 : w.f.nowSecs() - 1000 + i));
        }
        // Full files have their own, larger limit.
        const QString full = w.accountFolder() + QStringLiteral("/full");
        QVERIFY(writeFile(full, 900 * kMiB));
        // This entry was used longer ago than p1 and the later previews and is larger than 512
        // MiB, so it would not survive if it counted towards the preview limit. Its recorded size
        // matches the file, or it would be dropped as broken.
        QVERIFY(w.addRow(QStringLiteral("f|full"), full, 900 * kMiB, w.f.nowSecs() - 5000));
        QVERIFY(w.tick());
        QCOMPARE(w.keys(), QStringList{"f|full"} + kept);
    }

    // ---- avatars ----

    void avatarsFromTheCacheOrTheBridge_data()
    {
        QTest::addColumn<QString>("stored"); // the conversation's avatar_thumbnail; %1 the folder
        // A value of -1 means that no file is created; 0 creates an empty one, which must not
        // count as a usable picture.
        QTest::addColumn<int>("bytes");      // of the file at the stored path
        QTest::addColumn<bool>("cached");
        // The .avatar.png ending is recognised regardless of case.
        QTest::newRow("display copy in capitals") << "%1/ABC.AVATAR.PNG" << 10 << true;
        QTest::newRow("as a file URL") << "FILE://%1/abc.avatar.png" << 10 << true;
        QTest::newRow("empty display copy") << "%1/abc.avatar.png" << 0 << false;
        QTest::newRow("missing display copy") << "%1/none.avatar.png" << -1 << false;
        // An existing picture is not enough: without the .avatar.png ending it is not answered
        // from the cache, and the bridge is asked.
        QTest::newRow("downloaded picture, no copy") << "%1/abc.jpg" << 10 << false;
        QTest::newRow("thumbnail data") << "/9j/4AAQSkZJRgABAQ" << -1 << false;
    }
    void avatarsFromTheCacheOrTheBridge()
    {
        QFETCH(QString, stored);
        QFETCH(int, bytes);
        QFETCH(bool, cached);
        World w;
        QVERIFY(w.open());
        const QString folder = w.f.env.root() + QStringLiteral("/avatars");
        // Thumbnail data has no folder marker and is stored as it stands; QString::arg() would
        // print a warning for it.
        const QString text = stored.contains(QLatin1String("%1")) ? stored.arg(folder) : stored;
        if (bytes >= 0)
            QVERIFY(writeFile(QString(text).replace(QStringLiteral("FILE://"), QString()), bytes));
        QVERIFY(w.f.execute({QStringLiteral("INSERT INTO personal_conversations(account_id, chat_id, avatar_thumbnail) "
                                            "VALUES(%1, '%2', '%3')")
                                 .arg(w.id)
                                 .arg(kPeer, text)}));
        QSignalSpy events(w.f.manager.get(), &AccountManager::userAccountEvent);
        // The padded chat id and the plain one in the second call must count as the same
        // conversation, or two commands would go out.
        QVERIFY(w.f.manager->requestPersonalAvatar(w.id, QStringLiteral(" u0peer ")));
        QCOMPARE(events.count(), 0); // never inside the call
        QVERIFY(w.f.manager->requestPersonalAvatar(w.id, kPeer));
        if (cached) {
            // A cached avatar is answered later through the event loop, so the test has to wait; a
            // cached preview, by contrast, is answered inside the call.
            QVERIFY(events.wait(5000));
            QCOMPARE(events.first().at(1).toString(), QStringLiteral("avatar_result"));
            const QJsonObject answer = events.first().at(2).toJsonObject();
            QCOMPARE(answer.value(QStringLiteral("cached")).toBool(), true);
            QCOMPARE(answer.value(QStringLiteral("chatId")).toString(), kPeer);
            QVERIFY(answer.value(QStringLiteral("avatarPath"))
                        .toString()
                        .endsWith(QLatin1String(".png"), Qt::CaseInsensitive));
            QVERIFY(w.f.takeCommands().isEmpty());
        } else {
            const QList<QJsonObject> commands = w.f.takeCommands();
            QCOMPARE(commands.size(), 1); // the second request found the first in flight
            QCOMPARE(commands.first().value(QStringLiteral("command")).toString(), QStringLiteral("get_avatar"));
            QCOMPARE(commands.first().value(QStringLiteral("chatId")).toString(), kPeer);
        }
    }

    void avatarAnswersAreStored()
    {
        World w;
        QVERIFY(w.open());
        QVERIFY(w.f.execute({QStringLiteral("INSERT INTO personal_conversations(account_id, chat_id) VALUES(%1, '%2')")
                                 .arg(w.id)
                                 .arg(kPeer)}));
        // u0nobody has no conversation row, so the answer fed below has nowhere to be stored.
        QVERIFY(w.f.manager->requestPersonalAvatar(w.id, QStringLiteral("u0nobody")));
        const QString request = w.f.takeCommands().first().value(QStringLiteral("requestId")).toString();
        QSignalSpy events(w.f.manager.get(), &AccountManager::userAccountEvent);
        w.f.feed(QStringLiteral("avatar_result"), w.id,
                 {{QStringLiteral("requestId"), request},
                  {QStringLiteral("chatId"), QStringLiteral("u0nobody")},
                  {QStringLiteral("avatarPath"), QStringLiteral("/c/x.avatar.png")}});
        // The event is still passed on to listeners although no conversation matches.
        QCOMPARE(events.count(), 1);
        // The one existing conversation, u0peer, must not receive the picture of another chat.
        QCOMPARE(w.f.count(QStringLiteral("personal_conversations"), QStringLiteral("avatar_thumbnail<>''")), 0);
        // No longer in flight: the next request asks again.
        QVERIFY(w.f.manager->requestPersonalAvatar(w.id, QStringLiteral("u0nobody")));
        QCOMPARE(w.f.takeCommands().size(), 1);

        // An answer marked isSelf goes to the account's own profile_avatar. It names u0peer, whose
        // row does exist, to show that the flag decides and not the chat id. It also carries no
        // requestId and is stored all the same.
        w.f.feed(QStringLiteral("avatar_result"), w.id,
                 {{QStringLiteral("chatId"), kPeer},
                  {QStringLiteral("isSelf"), true},
                  {QStringLiteral("avatarPath"), QStringLiteral("/c/me.avatar.png")}});
        QCOMPARE(w.f.column(w.id, QStringLiteral("profile_avatar")).toString(), QStringLiteral("/c/me.avatar.png"));
        QCOMPARE(w.f.count(QStringLiteral("personal_conversations"), QStringLiteral("avatar_thumbnail<>''")), 0);
    }
};

QTEST_GUILESS_MAIN(TestPersonalMedia)
#include "tst_personalmedia.moc"
