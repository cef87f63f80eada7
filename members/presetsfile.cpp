/*
 * Writes and reads back a list of member selection presets, holding both directions to one rule.
 * Each preset goes through normalizePreset, which trims, checks and rebuilds it from known fields,
 * while the caller keeps the set of names seen so far and the running count of dropped duplicate
 * ids. The export normalises the whole list before JsonEnvelope::write is called, and the import
 * first reads the envelope, then normalises what came out. Both stop at the first bad preset, so a
 * list is accepted whole or not at all.
 */
#include "presetsfile.h"

#include "jsonenvelope.h"

#include <QSet>

namespace {

constexpr qsizetype kMaxPresets = 5000;
constexpr qsizetype kMaxNameLength = 100;
constexpr qsizetype kMaxIdsPerPreset = 10000;
constexpr qsizetype kMaxIdLength = 256;
const JsonEnvelope::Kind kFile{QStringLiteral("Korvane.MemberSelectionPresets"), QStringLiteral("presets"), 5'242'880};

QJsonObject failure(const QString &error)
{
    return QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("error"), error}};
}

QJsonObject normalizedFilters(const QJsonObject &filters)
{
    QJsonObject out;
    // Builds a fixed set of four flags whatever the input held: a missing key becomes false, other
    // keys are dropped, and only a JSON true counts, so 1 or "true" gives false.
    for (const char *key : {"kick", "leave", "other", "rejoin"})
        out.insert(QLatin1String(key), filters.value(QLatin1String(key)) == QJsonValue(true));
    return out;
}

enum class PresetError { None, NotObject, NameOrIds, DuplicateName, BadId };

// Validates and normalises one preset; the shared rule of the export and the import.
PresetError normalizePreset(const QJsonValue &value, QSet<QString> &foldedNames, bool idMustBeString, QJsonObject *out,
                            int *duplicatesRemoved)
{
    if (!value.isObject())
        return PresetError::NotObject;
    const QJsonObject object = value.toObject();
    const QJsonValue nameValue = object.value(QLatin1String("name"));
    // A name that is not a string becomes empty, and a user_ids that is not an array becomes an
    // empty array, so wrong types fall into the same refusal as missing values.
    const QString name = nameValue.isString() ? nameValue.toString().trimmed() : QString();
    const QJsonArray ids = object.value(QLatin1String("user_ids")).toArray();
    const QJsonObject filters = object.value(QLatin1String("filters")).toObject();
    if (name.isEmpty() || name.size() > kMaxNameLength || ids.isEmpty() || ids.size() > kMaxIdsPerPreset)
        return PresetError::NameOrIds;
    // Names are compared after trimming and case folding, so "Team" and " team " clash, though the
    // kept name retains its own case. The set must live across the caller's whole loop for this to
    // work.
    const QString folded = name.toCaseFolded();
    if (foldedNames.contains(folded))
        return PresetError::DuplicateName;
    foldedNames.insert(folded);

    QSet<QString> seen;
    seen.reserve(ids.size());
    QJsonArray kept;
    for (const QJsonValue &idValue : ids) {
        if (idMustBeString && !idValue.isString())
            return PresetError::BadId;
        const QString id = idValue.isString() ? idValue.toString().trimmed() : QString();
        if (id.isEmpty() || id.size() > kMaxIdLength)
            return PresetError::BadId;
        // A repeated id is dropped and counted, not refused. Ids are compared trimmed but with
        // their case: "a", " a ", "b" keeps a and b and adds one to the count. The limit on ids
        // was tested before this, on the list as given.
        if (seen.contains(id)) {
            ++*duplicatesRemoved;
            continue;
        }
        seen.insert(id);
        kept.append(id);
    }
    *out = QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("user_ids"), kept},
                       {QStringLiteral("filters"), normalizedFilters(filters)}};
    return PresetError::None;
}

} // namespace

QString PresetsFile::exportMemberSelectionPresetsToJsonAtPath(const QJsonArray &presets, const QString &path)
{
    if (presets.isEmpty() || presets.size() > kMaxPresets)
        return QString();
    QSet<QString> names;
    names.reserve(presets.size());
    QJsonArray written;
    int duplicates = 0;
    for (const QJsonValue &value : presets) {
        QJsonObject preset;
        // Returning here, before the write is reached, means one bad preset leaves the target path
        // untouched by this call.
        if (normalizePreset(value, names, true, &preset, &duplicates) != PresetError::None)
            return QString();
        written.append(preset);
    }
    return JsonEnvelope::write(
        path, kFile, written,
        {"[FileExporter] Cannot export selection presets:", "[FileExporter] Incomplete selection preset export:",
         "[FileExporter] Cannot commit selection preset export:"});
}

QJsonObject PresetsFile::importMemberSelectionPresetsFromJsonAtPath(const QString &path)
{
    QJsonArray presets;
    switch (JsonEnvelope::read(path, kFile, &presets)) {
    case JsonEnvelope::ReadResult::CannotOpen:
        return failure(QStringLiteral("امکان خواندن فایل وجود ندارد"));
    case JsonEnvelope::ReadResult::TooLarge:
        return failure(QStringLiteral("حجم فایل بیش از حد مجاز است"));
    case JsonEnvelope::ReadResult::Empty:
    case JsonEnvelope::ReadResult::NotJson:
        return failure(QStringLiteral("ساختار JSON معتبر نیست"));
    case JsonEnvelope::ReadResult::Unsupported:
        return failure(
            QStringLiteral("فرمت یا نسخه فایل پشتیبان پشتیبانی نمی‌شود"));
    case JsonEnvelope::ReadResult::Ok:
        break;
    }
    // An envelope that reads well can still hold no presets or too many, so the count is tested
    // separately, with the same limits as the export.
    if (presets.isEmpty() || presets.size() > kMaxPresets)
        return failure(QStringLiteral("تعداد الگوها خارج از محدوده مجاز است"));

    QSet<QString> names;
    names.reserve(presets.size());
    QJsonArray normalized;
    int duplicates = 0;
    for (const QJsonValue &value : presets) {
        QJsonObject preset;
        switch (normalizePreset(value, names, false, &preset, &duplicates)) {
        case PresetError::NotObject:
            return failure(QStringLiteral("یکی از الگوها ساختار نامعتبر دارد"));
        case PresetError::NameOrIds:
            return failure(QStringLiteral(
                "نام یا فهرست شناسه‌های یکی از الگوها نامعتبر است"));
        case PresetError::DuplicateName:
            return failure(QStringLiteral("نام الگوها در فایل تکراری است"));
        case PresetError::BadId:
            return failure(QStringLiteral("شناسه نامعتبر در یکی از الگوها وجود دارد"));
        case PresetError::None:
            break;
        }
        normalized.append(preset);
    }
    // The count of ids removed is the sum over all presets. It lets the caller report that the
    // result differs from the file although the import succeeded.
    return QJsonObject{{QStringLiteral("success"), true},
                       {QStringLiteral("presets"), normalized},
                       {QStringLiteral("source_count"), presets.size()},
                       {QStringLiteral("duplicate_ids_removed"), duplicates}};
}
