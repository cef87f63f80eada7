/*
 * Turns JSON arrays of members, warnings and membership events into rows of cell text and passes
 * them with a header to CsvFormat::writeCsvAtomically. An empty array ends an export early with
 * the empty text, so a file with nothing but a header is not made. The two default-name exports
 * take their target from ExportPaths, while the AtPath ones run the caller's path through
 * normalizeExportPath. A target refused there comes back empty, which the atomic writer rejects,
 * so the caller again gets the empty text. Cells leave here raw; guarding against formulas and
 * quoting happen in CsvFormat.
 */
#include "csvexports.h"

#include "csvformat.h"
#include "database/members.h"
#include "exportpaths.h"
#include "memberscsv.h"

#include <QDateTime>
#include <QJsonValue>

namespace {

// Accepts JSON strings and nothing else: a number, a null or a missing key becomes an empty cell,
// so an id held as the number 42 would come out blank.
QString csvTextOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// A number, or a text holding a whole number; anything else is 0.
qint64 wholeOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A JSON number loses its fraction toward zero: 12.9 gives 12.
    if (value.isDouble())
        return qint64(value.toDouble());
    if (value.isString()) {
        bool ok = false;
        // Spaces around the digits are allowed, so " 42 " gives 42; "4.5", an empty text or a
        // number too large for 64 bits leaves ok false and gives 0.
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        return ok ? parsed : 0;
    }
    return 0;
}

// Unlike wholeOf, this does not read digits held in a text: "7" gives "0", as do a missing key and
// a number with a fraction, because toInt then falls back to its default.
QString intText(const QJsonObject &object, const char *key)
{
    return QString::number(object.value(QLatin1String(key)).toInt(0));
}

// Local ISO time without fraction and zone; empty for a time before the epoch's first second.
QString observedText(qint64 secs)
{
    // wholeOf answers 0 for a missing or unreadable time, so such an event gets an empty cell here
    // instead of a date at the epoch.
    if (secs < 1)
        return QString();
    // The 19 characters kept are exactly yyyy-MM-ddTHH:mm:ss.
    return QDateTime::fromSecsSinceEpoch(secs).toString(Qt::ISODate).left(19);
}

} // namespace

namespace {

// The entries of MembersCsv::kColumns are indexes into Db::MemberList::kColumns and set the order
// of the cells. The header comes separately from MembersCsv::header(), so the two must stay in
// step. An array element that is not an object still yields a row, made of blanks and zeros.
QList<QStringList> memberRows(const QJsonArray &members)
{
    QList<QStringList> rows;
    rows.reserve(members.size());
    for (const QJsonValue &value : members) {
        const QJsonObject m = value.toObject();
        QStringList row;
        for (const int place : MembersCsv::kColumns) {
            const Db::MemberList::Column &listed = Db::MemberList::kColumns[place];
            // A missing value shows as 0 in a whole-number column but stays blank in a text
            // column.
            row.append(listed.whole ? intText(m, listed.name) : csvTextOf(m, listed.name));
        }
        rows.append(row);
    }
    return rows;
}

// The cells stand in the order of kWarningHeader, and nothing checks that they match. The date is
// local time with a space between day and hour, whereas observedText puts a T there.
QList<QStringList> warningRows(const QJsonArray &warnings)
{
    QList<QStringList> rows;
    rows.reserve(warnings.size());
    for (const QJsonValue &value : warnings) {
        const QJsonObject w = value.toObject();
        rows.append(
            {csvTextOf(w, "user_id"), csvTextOf(w, "reason"), csvTextOf(w, "moderator_id"),
             QDateTime::fromSecsSinceEpoch(wholeOf(w, "created_at")).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
    }
    return rows;
}

// Shared by both warning exports; a column added or moved here needs the same change in
// warningRows.
const QStringList kWarningHeader{"user_id", "reason", "moderator_id", "date"};

} // namespace

QString CsvExports::exportMembersToCsv(const QString &chatId, const QJsonArray &members)
{
    if (members.isEmpty())
        return QString();
    return CsvFormat::writeCsvAtomically(ExportPaths::defaultMembersPath(chatId), MembersCsv::header(),
                                         memberRows(members));
}

// The group id is ignored: it would serve just for the default file name, and the member rows do
// not carry it.
QString CsvExports::exportMembersToCsvAtPath(const QString &, const QJsonArray &members, const QString &path)
{
    if (members.isEmpty())
        return QString();
    return CsvFormat::writeCsvAtomically(ExportPaths::normalizeExportPath(path, QStringLiteral(".csv")),
                                         MembersCsv::header(), memberRows(members));
}

QString CsvExports::exportWarningsToCsv(const QString &chatId, const QJsonArray &warnings)
{
    if (warnings.isEmpty())
        return QString();
    return CsvFormat::writeCsvAtomically(ExportPaths::defaultWarningsPath(chatId), kWarningHeader,
                                         warningRows(warnings));
}

QString CsvExports::exportWarningsToCsvAtPath(const QString &, const QJsonArray &warnings, const QString &path)
{
    if (warnings.isEmpty())
        return QString();
    return CsvFormat::writeCsvAtomically(ExportPaths::normalizeExportPath(path, QStringLiteral(".csv")), kWarningHeader,
                                         warningRows(warnings));
}

QString CsvExports::exportMembershipReportToCsvAtPath(const QString &, const QJsonArray &events, const QString &path)
{
    if (events.isEmpty())
        return QString();
    QList<QStringList> rows;
    rows.reserve(events.size());
    for (const QJsonValue &value : events) {
        const QJsonObject e = value.toObject();
        // The order must follow the header given below, where the key current_status appears under
        // the name new_status. latest_status is read from a key of its own.
        rows.append({csvTextOf(e, "user_id"), csvTextOf(e, "first_name"), csvTextOf(e, "last_name"),
                     csvTextOf(e, "previous_status"), csvTextOf(e, "current_status"), csvTextOf(e, "latest_status"),
                     intText(e, "transition_count"), observedText(wholeOf(e, "observed_at"))});
    }
    return CsvFormat::writeCsvAtomically(ExportPaths::normalizeExportPath(path, QStringLiteral(".csv")),
                                         {"user_id", "first_name", "last_name", "previous_status", "new_status",
                                          "latest_status", "transition_count", "observed_at"},
                                         rows);
}

QString CsvExports::exportMemberHistoryToCsvAtPath(const QString &, const QString &userId, const QJsonArray &events,
                                                   const QString &path)
{
    // A blank path is turned away here already, so this case returns without the warning that
    // normalizeExportPath would log.
    if (userId.trimmed().isEmpty() || events.isEmpty() || path.trimmed().isEmpty())
        return QString();
    QList<QStringList> rows;
    rows.reserve(events.size());
    for (const QJsonValue &value : events) {
        const QJsonObject e = value.toObject();
        // The user id comes from the argument and is repeated on each row; a user_id inside the
        // events is not looked at, so the caller must pass the events of one member.
        rows.append({userId, csvTextOf(e, "previous_status"), csvTextOf(e, "current_status"),
                     observedText(wholeOf(e, "observed_at"))});
    }
    return CsvFormat::writeCsvAtomically(ExportPaths::normalizeExportPath(path, QStringLiteral(".csv")),
                                         {"user_id", "previous_status", "current_status", "observed_at"}, rows);
}

namespace {

// Names a status change, comparing without regard to case or outer spaces. The new status decides
// first: "left" is a leave and "kicked" a kick, whatever came before. From "kicked" to "member" is
// a rejoin, while "member" to "admin" is a status_change, as is "left" to "restricted", because
// "restricted" is not among the active statuses.
QString groupedEventType(const QString &previous, const QString &current)
{
    const QString before = previous.trimmed().toLower();
    const QString now = current.trimmed().toLower();
    if (now == QLatin1String("left"))
        return QStringLiteral("leave");
    if (now == QLatin1String("kicked"))
        return QStringLiteral("kick");
    const bool wasGone = before == QLatin1String("left") || before == QLatin1String("kicked");
    const bool isActive =
        now == QLatin1String("member") || now == QLatin1String("admin") || now == QLatin1String("creator");
    return wasGone && isActive ? QStringLiteral("rejoin") : QStringLiteral("status_change");
}

} // namespace

QString CsvExports::exportGroupedMemberHistoryToCsvAtPath(const QString &chatId, const QJsonArray &events,
                                                          const QString &path)
{
    const QString chat = chatId.trimmed();
    if (chat.isEmpty() || events.isEmpty() || path.trimmed().isEmpty())
        return QString();
    QList<QStringList> rows;
    for (const QJsonValue &value : events) {
        const QJsonObject e = value.toObject();
        const QString userId = csvTextOf(e, "user_id").trimmed();
        // Events without a textual user id are dropped, since a row in this mixed list could not
        // be told apart without one.
        if (userId.isEmpty())
            continue;
        const QString previous = csvTextOf(e, "previous_status");
        const QString current = csvTextOf(e, "current_status");
        // The event type is worked out from trimmed, lower-case copies, but the two status cells
        // keep the text as it was received.
        rows.append({chat, userId, csvTextOf(e, "display_name"), groupedEventType(previous, current), previous, current,
                     observedText(wholeOf(e, "observed_at"))});
    }
    // The events may all have been skipped above; this keeps a file with just a header from being
    // written.
    if (rows.isEmpty())
        return QString();
    return CsvFormat::writeCsvAtomically(
        ExportPaths::normalizeExportPath(path, QStringLiteral(".csv")),
        {"chat_id", "user_id", "display_name", "event_type", "previous_status", "current_status", "observed_at"}, rows);
}
