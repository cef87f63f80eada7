/*
 * Exports and imports a short history of undo records, each with entries that carry JSON snapshots
 * as text. Both directions run the whole array through normalizeHistory, which checks each record
 * and hands its entries to normalizeEntry, which in turn has compactSnapshot parse and rewrite the
 * snapshots. The first error stops the walk and comes back as a HistoryError; the import turns it
 * into a message, the export into an empty path. Nothing is written or returned as history unless
 * every record passed.
 */
#include "undohistoryfile.h"

#include "jsonenvelope.h"
#include "jsontext.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <cmath>

namespace {

constexpr qsizetype kMaxRecords = 10;
constexpr qsizetype kMaxHistoryIdLength = 160;
constexpr qsizetype kMaxTimestampLength = 100;
constexpr qsizetype kMaxEntriesPerRecord = 5000;
constexpr qsizetype kMaxEntriesTotal = 20000;
constexpr qsizetype kMaxHistoryNameLength = 100;
constexpr qsizetype kMaxSnapshotLength = 2'097'152;
const JsonEnvelope::Kind kHistoryFile{QStringLiteral("Korvane.PresetUndoHistory"), QStringLiteral("history"),
                                      33'554'432};

// The values follow the levels of the walk: record, total, entry, snapshot. The import gives each
// its own message, so a new value needs a case in that switch too.
enum class HistoryError {
    None,
    RecordNotObject,
    RecordFields,
    TooManyEntries,
    EntryNotObject,
    EntryFields,
    BadAfter,
    BadBefore,
};

QJsonObject historyFailure(const QString &error)
{
    return QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("error"), error}};
}

QString trimmedText(const QJsonObject &object, const char *key)
{
    // Missing, non-string and blank values all come back empty, so callers need a single isEmpty
    // test to refuse them.
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString().trimmed() : QString();
}

// A whole number in 0..2^31-1 as stored; -1 for anything else (missing, fraction, text).
qint64 counterOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return -1;
    const double number = value.toDouble();
    // 3.0 passes, while 2.5 differs from its floor and is refused. The range test must come before
    // the cast, since converting a double that does not fit the integer type is undefined. A
    // negative whole number such as -5 is returned unchanged; the caller's test for below zero
    // refuses it along with -1.
    if (number != std::floor(number) || number < -2147483648.0 || number > 2147483647.0)
        return -1;
    return qint64(number);
}

// The compact key-ordered form of a snapshot that must be the JSON text of an object.
bool compactSnapshot(const QJsonValue &value, QString *compact)
{
    if (!value.isString())
        return false;
    QJsonParseError error;
    // The snapshot is a string inside the JSON, so it needs a parse of its own. An array such as
    // [1] parses without error but is refused, because only an object is accepted.
    const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *compact = QString::fromUtf8(JsonText::canonicalJson(document.object()));
    return true;
}

HistoryError normalizeEntry(const QJsonValue &value, QJsonObject *out)
{
    if (!value.isObject())
        return HistoryError::EntryNotObject;
    const QJsonObject entry = value.toObject();
    const QJsonValue actionValue = entry.value(QLatin1String("action"));
    const QString action = actionValue.isString() ? actionValue.toString() : QString();
    const QString name = trimmedText(entry, "name");
    const QJsonValue after = entry.value(QLatin1String("afterJson"));
    const QString afterText = after.isString() ? after.toString() : QString();
    // The action is compared exactly as stored, without the trimming the name gets, so "
    // remove_added" is refused. This flag also decides below whether an earlier snapshot is
    // required.
    const bool restore = action == QLatin1String("restore_replaced");
    if ((!restore && action != QLatin1String("remove_added")) || name.isEmpty() ||
        name.size() > kMaxHistoryNameLength || afterText.isEmpty() || afterText.size() > kMaxSnapshotLength)
        return HistoryError::EntryFields;
    QString afterCompact;
    // The length limit was tested on the text as given, before this parse, so an oversized
    // afterJson is turned away without the cost of parsing it.
    if (!compactSnapshot(after, &afterCompact))
        return HistoryError::BadAfter;
    QJsonObject written{{QStringLiteral("action"), action},
                        {QStringLiteral("name"), name},
                        {QStringLiteral("afterJson"), afterCompact}};
    // Only restore_replaced must bring a beforeJson. For remove_added the field is neither checked
    // nor copied, so one present in the input is left out of the result.
    if (restore) {
        QString beforeCompact;
        if (!compactSnapshot(entry.value(QLatin1String("beforeJson")), &beforeCompact))
            return HistoryError::BadBefore;
        written.insert(QStringLiteral("beforeJson"), beforeCompact);
    }
    *out = written;
    return HistoryError::None;
}

// Validates and normalises the whole history; the shared rule of the export and the import.
HistoryError normalizeHistory(const QJsonArray &history, QJsonArray *out, qsizetype *entryCount)
{
    QSet<QString> ids;
    qsizetype total = 0;
    for (const QJsonValue &value : history) {
        if (!value.isObject())
            return HistoryError::RecordNotObject;
        const QJsonObject record = value.toObject();
        const QString id = trimmedText(record, "id");
        const QString timestamp = trimmedText(record, "timestamp");
        const QJsonArray entries = record.value(QLatin1String("entries")).toArray();
        const qint64 added = counterOf(record, "addedCount");
        const qint64 replaced = counterOf(record, "replacedCount");
        // Ids are compared trimmed and with their case, so "A1" and "a1" may stand side by side
        // but "a1" and " a1 " may not. An entries value that is not an array has become an empty
        // one and is refused here as well.
        if (id.isEmpty() || id.size() > kMaxHistoryIdLength || timestamp.isEmpty() ||
            timestamp.size() > kMaxTimestampLength || ids.contains(id) || entries.isEmpty() ||
            entries.size() > kMaxEntriesPerRecord || added < 0 || replaced < 0)
            return HistoryError::RecordFields;
        ids.insert(id);
        // The total is tested before the record's entries are parsed. Four records of 5000 entries
        // reach 20000 and pass; a fifth with a single entry makes 20001 and fails the whole
        // history.
        total += entries.size();
        if (total > kMaxEntriesTotal)
            return HistoryError::TooManyEntries;
        QJsonArray writtenEntries;
        for (const QJsonValue &entryValue : entries) {
            QJsonObject entry;
            const HistoryError error = normalizeEntry(entryValue, &entry);
            if (error != HistoryError::None)
                return error;
            writtenEntries.append(entry);
        }
        // Records are appended as the walk goes, so after an error the output holds the earlier
        // ones and the entry count is not set. Callers must use both only when None is returned.
        out->append(QJsonObject{{QStringLiteral("id"), id},
                                {QStringLiteral("timestamp"), timestamp},
                                {QStringLiteral("addedCount"), added},
                                {QStringLiteral("replacedCount"), replaced},
                                {QStringLiteral("entries"), writtenEntries}});
    }
    *entryCount = total;
    return HistoryError::None;
}

} // namespace

QString UndoHistoryFile::exportPresetUndoHistoryToJsonAtPath(const QJsonArray &history, const QString &path)
{
    if (history.isEmpty() || history.size() > kMaxRecords)
        return QString();
    QJsonArray written;
    qsizetype entries = 0;
    // The particular error is dropped here: the caller sees the same empty string for a refused
    // history as for one with too many records.
    if (normalizeHistory(history, &written, &entries) != HistoryError::None)
        return QString();
    return JsonEnvelope::write(
        path, kHistoryFile, written,
        {"[FileExporter] Cannot export undo history:", nullptr, "[FileExporter] Cannot commit undo history export:"});
}

QJsonObject UndoHistoryFile::importPresetUndoHistoryFromJsonAtPath(const QString &path)
{
    QJsonArray history;
    switch (JsonEnvelope::read(path, kHistoryFile, &history)) {
    case JsonEnvelope::ReadResult::CannotOpen:
        return historyFailure(QStringLiteral("امکان خواندن فایل تاریخچه وجود ندارد"));
    // A file that is too large and one that is empty share a message that names both cases.
    case JsonEnvelope::ReadResult::TooLarge:
    case JsonEnvelope::ReadResult::Empty:
        return historyFailure(QStringLiteral("حجم فایل تاریخچه خالی یا بیش از حد مجاز است"));
    case JsonEnvelope::ReadResult::NotJson:
        return historyFailure(QStringLiteral("ساختار JSON تاریخچه معتبر نیست"));
    case JsonEnvelope::ReadResult::Unsupported:
        return historyFailure(
            QStringLiteral("فرمت یا نسخه فایل تاریخچه پشتیبانی نمی‌شود"));
    case JsonEnvelope::ReadResult::Ok:
        break;
    }
    // Tested before the records are walked, so an empty history is reported as a wrong count; the
    // walk itself would accept it with zero entries.
    if (history.isEmpty() || history.size() > kMaxRecords)
        return historyFailure(QStringLiteral("تعداد رکوردهای تاریخچه خارج از محدوده مجاز است"));

    QJsonArray normalized;
    qsizetype entries = 0;
    switch (normalizeHistory(history, &normalized, &entries)) {
    case HistoryError::RecordNotObject:
        return historyFailure(QStringLiteral("یکی از رکوردهای تاریخچه ساختار نامعتبر دارد"));
    case HistoryError::RecordFields:
        return historyFailure(
            QStringLiteral("شناسه، زمان یا شمارنده‌های یک رکورد نامعتبر است"));
    case HistoryError::TooManyEntries:
        return historyFailure(QStringLiteral("تعداد کل موارد تاریخچه بیش از حد مجاز است"));
    case HistoryError::EntryNotObject:
        return historyFailure(QStringLiteral("یکی از موارد بازگردانی ساختار نامعتبر دارد"));
    case HistoryError::EntryFields:
        return historyFailure(
            QStringLiteral("یکی از ورودی‌های بازگردانی ناقص یا نامعتبر است"));
    case HistoryError::BadAfter:
        return historyFailure(
            QStringLiteral("تصویر ذخیره‌شده پس از واردسازی معتبر نیست"));
    case HistoryError::BadBefore:
        return historyFailure(QStringLiteral("تصویر نسخه قبلی الگو معتبر نیست"));
    case HistoryError::None:
        break;
    }
    // The history returned is the normalised copy, with trimmed texts and rewritten snapshots, so
    // it can differ from the file's text. The record count taken from the source still matches it,
    // because records are refused, not skipped.
    return QJsonObject{{QStringLiteral("success"), true},
                       {QStringLiteral("history"), normalized},
                       {QStringLiteral("record_count"), history.size()},
                       {QStringLiteral("entry_count"), entries}};
}
