// The media cache's two heavy paths, each beside a raw baseline of the same run:
//  - personalMessages(500) of a conversation whose every message has a cached preview and a
//    cached full file, beside a plain SELECT of the same rows, and beside the same page with
//    two look-ups per message (goal: under 30 ms);
//  - maintenanceTick over 20,000 cached files 1 GiB over the size limit, as the longest stall
//    of the user-interface thread's event loop while it runs, beside the raw read of the rows
//    and a stat of every file (goal: under 100 ms on the user-interface thread).

#include "accounts/accountmanager.h"
#include "accounts/personalmediacache.h"
#include "database/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>

namespace {

// The plain SELECT below has its LIMIT 500 written out, so the two must change together.
constexpr int kPage = 500;
constexpr int kRuns = 15;
constexpr int kCachedFiles = 20000;
// 2^30 bytes, or 1 GiB; the LL keeps the shift in 64 bits.
constexpr qint64 kOverLimit = 1LL << 30;
const QString kChat = QStringLiteral("u0chat");

QTextStream out(stdout);

// Takes the list by value, so sorting leaves the caller's order alone. The report relies on this
// when it prints page.first() as the first run after calling median(page). An empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

QString ms(double value)
{
    return QString::number(value, 'f', 2) + QStringLiteral(" ms");
}

bool seedAccount(Database &db)
{
    QSqlQuery insert(db.sqlDatabase());
    return insert.exec(
        QStringLiteral("INSERT INTO communication_accounts(id, name, provider_type, encrypted_credentials, "
                       "updated_at) VALUES(1, 'me', 'rubika_user_account', 'x', '')"));
}

// Extending an empty file with resize() writes no data, so on a file system with sparse files it
// takes hardly any disk space while a stat still shows the full size. That is what lets the
// maintenance run have gigabytes of cached files.
bool sparseFile(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

void messagesPage(const QString &folder)
{
    Database db;
    db.initStorage(folder + QStringLiteral("/messages.db"));
    AccountManager manager(&db, db.sqlDatabase());
    manager.ensureAccountSchema();
    seedAccount(db);
    // Account 1's folder. cacheRoot() must already lead into the temporary folder, which main()
    // sees to before calling this.
    const QString cache = PersonalMediaCache::cacheRoot() + QStringLiteral("/1");
    QDir().mkpath(cache);
    {
        QSqlDatabase connection = db.sqlDatabase();
        // One transaction for the 500 messages and their 1,000 cache rows saves a commit per
        // insert. The scope ends the setup queries before the timing starts.
        connection.transaction();
        QSqlQuery message(connection), row(connection);
        message.prepare(
            QStringLiteral("INSERT INTO personal_messages(account_id, remote_chat_id, message_id, text, "
                           "message_type, media_json, sent_at, received_at) VALUES(1,?,?,?,'Image',?,?,'')"));
        // last_access is 1, far in the past, so the entries are due for a refresh the first time
        // they are used. That makes run 0 differ from the later ones.
        row.prepare(
            QStringLiteral("INSERT INTO personal_media_cache(account_id, file_id, local_path, size, last_access) "
                           "VALUES(1,?,?,?,1)"));
        for (int i = 0; i < kPage; ++i) {
            // Links a message to its files: the media JSON of message 7 names "file-7", and its
            // cache rows are keyed "file-7|thumb" and "file-7|full".
            const QString fileId = QStringLiteral("file-%1").arg(i);
            // addBindValue() fills the question marks by position, so these calls must keep the
            // order of the columns in the INSERT.
            message.addBindValue(kChat);
            message.addBindValue(QStringLiteral("m-%1").arg(i));
            message.addBindValue(QStringLiteral("picture %1").arg(i));
            message.addBindValue(
                QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("file_id"), fileId},
                                                            {QStringLiteral("mime"), QStringLiteral("image/jpeg")},
                                                            {QStringLiteral("size"), 1000 + i}})
                                      .toJson(QJsonDocument::Compact)));
            message.addBindValue(1765000000 + i);
            message.exec();
            // Real files are written, not just rows, and each is the 4 bytes that its row states
            // as the size.
            for (const QString &quality : {QStringLiteral("thumb"), QStringLiteral("full")}) {
                const QString path = cache + QStringLiteral("/%1.%2.jpg").arg(i).arg(quality);
                QFile file(path);
                file.open(QIODevice::WriteOnly);
                file.write("jpeg");
                file.close();
                row.addBindValue(fileId + QLatin1Char('|') + quality);
                row.addBindValue(QDir::toNativeSeparators(path));
                row.addBindValue(4);
                row.exec();
            }
        }
        connection.commit();
    }

    QList<double> page, plain, perMessage, lookups;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        QSqlQuery query(db.sqlDatabase());
        // Has to be set before the query runs; it spares Qt from keeping rows already passed.
        query.setForwardOnly(true);
        query.prepare(
            QStringLiteral("SELECT id, remote_chat_id, message_id, sender_id, sender_name, text, message_type, "
                           "direction, sent_at, is_read, media_json, delivery_status, client_request_id, "
                           "raw_json, is_deleted, edited_at, is_pinned FROM personal_messages WHERE account_id=1 "
                           "AND remote_chat_id=? ORDER BY sent_at DESC, id DESC LIMIT 500"));
        query.addBindValue(kChat);
        query.exec();
        int rows = 0;
        while (query.next()) {
            // 17 is the number of selected columns. Reading each one makes the baseline pay for
            // converting the values, not only for stepping through the rows.
            for (int c = 0; c < 17; ++c)
                query.value(c);
            ++rows;
        }
        plain << timer.nsecsElapsed() / 1e6;

        timer.restart();
        const QJsonArray messages = manager.personalMessages(1, kChat, kPage);
        page << timer.nsecsElapsed() / 1e6;
        // Checked in the first run only: both sides must return 500 rows, and the first message
        // must carry a preview path, which shows that the page really used the cache.
        if (run == 0 && (messages.size() != kPage || rows != kPage ||
                         !messages.first()
                              .toObject()
                              .value(QStringLiteral("media_json"))
                              .toString()
                              .contains(QStringLiteral("preview_path"))))
            out << "  (unexpected page: " << messages.size() << " rows)\n";

        // One call for the 500 ids; building the id list is timed with it.
        timer.restart();
        QStringList ids;
        for (int i = 0; i < kPage; ++i)
            ids << QStringLiteral("file-%1").arg(i);
        manager.mediaCache().cachePaths(1, ids);
        lookups << timer.nsecsElapsed() / 1e6;

        timer.restart();
        // Two calls per message, 1,000 in a run, against the single call above.
        for (int i = 0; i < kPage; ++i) {
            manager.personalMediaCachePath(1, QStringLiteral("file-%1").arg(i), true);
            manager.personalMediaCachePath(1, QStringLiteral("file-%1").arg(i), false);
        }
        // plain.last() is this same run's SELECT, so the sum stands for a page that reads its rows
        // and then asks the cache message by message.
        perMessage << plain.last() + timer.nsecsElapsed() / 1e6;
    }
    out << "personalMessages(" << kPage << ") with a cached preview and full file per message, median of " << kRuns
        << " runs\n";
    out << "  personalMessages:              " << ms(median(page))
        << " (goal: under 30 ms); the first run, "
           "which refreshes every entry: "
        << ms(page.first()) << "\n";
    out << "  plain SELECT of the rows:      " << ms(median(plain)) << "\n";
    out << "  the page's one cache look-up:  " << ms(median(lookups)) << "\n";
    out << "  SELECT + two look-ups each:    " << ms(median(perMessage)) << " (the cache read one message at a time)\n";
}

void maintenance(const QString &folder)
{
    Database db;
    db.initStorage(folder + QStringLiteral("/maintenance.db"));
    AccountManager manager(&db, db.sqlDatabase());
    manager.ensureAccountSchema();
    seedAccount(db);
    const QString cache = PersonalMediaCache::cacheRoot() + QStringLiteral("/1");
    QDir().mkpath(cache);
    const qint64 total = PersonalMediaCache::kFullLimitBytes + kOverLimit;
    // Rounded up so that the files together can't fall short of the total. With the 2 GiB limit
    // printed below, the total is 3,221,225,472 bytes, each file gets 161,062, and 20,000 of them
    // make 3,221,240,000.
    const qint64 each = total / kCachedFiles + 1;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    {
        QSqlDatabase connection = db.sqlDatabase();
        connection.transaction();
        QSqlQuery row(connection);
        row.prepare(
            QStringLiteral("INSERT INTO personal_media_cache(account_id, file_id, local_path, size, last_access) "
                           "VALUES(1,?,?,?,?)"));
        for (int i = 0; i < kCachedFiles; ++i) {
            // Plain names such as "7.jpg" don't clash with the "7.thumb.jpg" and "7.full.jpg" that
            // messagesPage() left in this same folder.
            const QString path = cache + QStringLiteral("/%1.jpg").arg(i);
            sparseFile(path, each);
            row.addBindValue(QStringLiteral("file-%1|full").arg(i));
            row.addBindValue(QDir::toNativeSeparators(path));
            row.addBindValue(each);
            // Gives each file its own second, from now - 20,000 for file 0 to now - 1 for the
            // last, so the order from least to most recently used has no ties.
            row.addBindValue(now - kCachedFiles + i);
            row.exec();
        }
        connection.commit();
    }

    // The raw read: every row and a stat of its file.
    QElapsedTimer raw;
    // Measured before the tick, while the rows and files are still complete.
    raw.start();
    {
        QSqlQuery query(db.sqlDatabase());
        query.setForwardOnly(true);
        query.exec(QStringLiteral("SELECT account_id,file_id,local_path,size,last_access FROM personal_media_cache"));
        qint64 seen = 0;
        while (query.next())
            seen += QFileInfo(query.value(2).toString()).size();
        // A missing file counts as size 0, so the sum also shows whether every file was created at
        // full size.
        if (seen != each * kCachedFiles)
            out << "  (files not all there)\n";
    }
    const double rawMs = raw.nsecsElapsed() / 1e6;

    // The longest gap between turns of the event loop while the tick runs.
    QElapsedTimer sinceTurn, wall;
    double longest = 0;
    QTimer heartbeat;
    // A zero interval fires once per turn of the event loop, so the time between two timeouts is
    // how long the thread was kept from handling events.
    heartbeat.setInterval(0);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTurn.nsecsElapsed() / 1e6);
        sinceTurn.restart();
    });
    QEventLoop loop;
    // Connected before the tick starts. The signal has to arrive once loop.exec() is running,
    // since a quit() before that does not end the loop.
    QObject::connect(&manager.mediaCache(), &PersonalMediaCache::maintenanceFinished, &loop, &QEventLoop::quit);
    heartbeat.start();
    wall.start();
    // Started before the call, so the time spent inside maintenanceTick() itself counts as part of
    // the first gap.
    sinceTurn.start();
    QElapsedTimer call;
    call.start();
    manager.maintenanceTick();
    const double callMs = call.nsecsElapsed() / 1e6;
    loop.exec();
    const double wallMs = wall.nsecsElapsed() / 1e6;
    // The stretch from the last heartbeat to the end of the loop has no timeout to record it, so
    // it is added here.
    longest = std::max(longest, sinceTurn.nsecsElapsed() / 1e6);
    heartbeat.stop();

    QSqlQuery left(db.sqlDatabase());
    // COALESCE turns the NULL that SUM gives for an empty table into 0.
    left.exec(QStringLiteral("SELECT count(*), COALESCE(SUM(size),0) FROM personal_media_cache"));
    left.next();
    out << "maintenanceTick over " << kCachedFiles << " cached files, "
        << QString::number(double(total) / (1LL << 30), 'f', 2) << " GiB (1 GiB over the limit)\n";
    out << "  longest stall of the event loop: " << ms(longest) << " (goal: under 100 ms); the call itself "
        << ms(callMs) << "\n";
    out << "  whole tick with its worker:      " << ms(wallMs) << "\n";
    out << "  raw read of the rows + stat:     " << ms(rawMs) << "\n";
    out << "  left: " << left.value(0).toLongLong() << " files, "
        << QString::number(left.value(1).toDouble() / (1LL << 30), 'f', 3) << " GiB (limit 2 GiB)\n";
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // The cache folder of the run, not the user's.
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    // Created after the cache folder is set and after the temporary folder object, which therefore
    // outlives it and is removed last.
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    messagesPage(home.path());
    maintenance(home.path());
    return 0;
}
