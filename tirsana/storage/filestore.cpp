/*
 * Keeps one session in a file as Base64 over a JSON array of five strings. Saving seals auth and
 * the private key, builds the array and replaces the file through writeFileAtomic; loading undoes
 * these steps in reverse and checks size, Base64, JSON and seals in turn. Position alone tells the
 * fields apart, so save and load must agree on the order. A mutex in each store keeps its own
 * loads and saves from overlapping.
 */
#include "base/atomicfile.h"
#include "tirsana/security/security.h"
#include "tirsana/storage/store.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace tirsana::storage {

// With no passphrase, load can still read fields that are not sealed, but fails on sealed ones,
// and save fails because sealSecret needs a passphrase.
Result<std::shared_ptr<FileStore>> newFileStore(const QString &name)
{
    return newFileStoreWithPassphrase(name, QString());
}

// Works out the path without touching the disk, so a missing or unreadable file shows up only in
// load or save.
Result<std::shared_ptr<FileStore>> newFileStoreWithPassphrase(const QString &name, const QString &passphrase)
{
    if (name.isEmpty())
        return makeError(QStringLiteral("storage: empty session name"));
    QString path = name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString extension;
    if (dot >= 0) {
        const QString rest = name.mid(dot);
        // A dot in a folder name is not an extension: "my.dir/session" becomes
        // "my.dir/session.bin". The comparison is exact, so "a.txt" becomes "a.txt.bin" and
        // "a.BIN" becomes "a.BIN.bin".
        if (!rest.contains(QLatin1Char('/')) && !rest.contains(QLatin1Char('\\')))
            extension = rest;
    }
    if (extension != QLatin1String(".bin"))
        path += QStringLiteral(".bin");
    // The constructor is private and open to this friend function, which std::make_shared could
    // not use.
    return std::shared_ptr<FileStore>(new FileStore(path, passphrase));
}

Result<std::optional<Record>> FileStore::load()
{
    QMutexLocker lock(&m_mutex);
    QFile file(m_path);
    if (!file.exists())
        return std::optional<Record>();
    if (!file.open(QIODevice::ReadOnly))
        return wrapError(QStringLiteral("storage: read file: %w"), makeError(file.errorString()));
    // Never read more than one byte past the limit, whatever the file claims.
    const QByteArray content = file.read(maxSessionFileBytes + 1);
    // A failed read can look like a short or empty file, so the error state is checked before the
    // content is used.
    if (file.error() != QFileDevice::NoError)
        return wrapError(QStringLiteral("storage: read file: %w"), makeError(file.errorString()));
    if (content.size() > maxSessionFileBytes) {
        // The read stops one byte past the limit, so the message takes the file's own size when
        // that is larger.
        const qint64 size = qMax<qint64>(file.size(), content.size());
        return makeError(QStringLiteral("storage: file store too large (%1 > %2)").arg(size).arg(maxSessionFileBytes));
    }
    auto raw = security::decodeBase64Strict(content.trimmed(), security::Base64Alphabet::Standard, true);
    if (!raw.ok())
        return wrapError(QStringLiteral("storage: base64 decode: %w"), raw.error());
    QStringList items;
    // A JSON null in place of the whole array counts as an empty one.
    if (raw.value().trimmed() != "null") {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(raw.value(), &parseError);
        if (parseError.error != QJsonParseError::NoError)
            return wrapError(QStringLiteral("storage: json decode: %w"), makeError(parseError.errorString()));
        if (!doc.isArray())
            return wrapError(QStringLiteral("storage: json decode: %w"),
                             makeError(QStringLiteral("cannot unmarshal into a list of strings")));
        for (const QJsonValue &v : doc.array()) {
            // A null element is let through, and toString() makes it an empty string.
            if (!v.isString() && !v.isNull())
                return wrapError(QStringLiteral("storage: json decode: %w"),
                                 makeError(QStringLiteral("cannot unmarshal a non-string element into a string")));
            items.append(v.toString());
        }
    }
    Record record;
    // Missing trailing elements read as empty strings and elements after the fifth are ignored. An
    // empty array thus gives a record with empty fields, which differs from the empty optional
    // returned when there is no file.
    auto field = [&items](int i) { return i < items.size() ? items.at(i) : QString(); };
    record.phone = field(0);
    if (items.size() > 1) {
        // A field without the seal prefix comes back as it is, so files with plain fields load
        // too.
        auto opened = openSecret(m_passphrase, items.at(1));
        if (!opened.ok())
            return wrapError(QStringLiteral("storage: auth field: %w"), opened.error());
        record.auth = opened.value().plaintext;
    }
    record.guid = field(2);
    record.userAgent = field(3);
    if (items.size() > 4) {
        auto opened = openSecret(m_passphrase, items.at(4));
        if (!opened.ok())
            return wrapError(QStringLiteral("storage: private_key field: %w"), opened.error());
        record.privateKey = opened.value().plaintext;
    }
    return std::optional<Record>(record);
}

Error FileStore::save(const Record &record)
{
    QMutexLocker lock(&m_mutex);
    // Both secrets are sealed before anything is written, so a sealing failure leaves the stored
    // file as it was. Each call derives its own key, so a save pays for the derivation twice, with
    // the mutex held.
    auto auth = sealSecret(m_passphrase, record.auth);
    if (!auth.ok())
        return wrapError(QStringLiteral("storage: seal auth: %w"), auth.error());
    auto key = sealSecret(m_passphrase, record.privateKey);
    if (!key.ok())
        return wrapError(QStringLiteral("storage: seal private_key: %w"), key.error());
    // load reads these by index: 0 phone, 1 auth, 2 guid, 3 user agent, 4 private key.
    const QJsonArray array{record.phone, auth.value(), record.guid, record.userAgent, key.value()};
    const QByteArray json = QJsonDocument(array).toJson(QJsonDocument::Compact);
    return writeFileAtomic(m_path, json.toBase64());
}

Error writeFileAtomic(const QString &path, const QByteArray &bytes)
{
    AtomicFile::Options options;
    // A session file must never be readable by others, not even while it is being written.
    options.ownerOnly = true;
    options.syncFolder = true;
    const AtomicFile::Outcome outcome = AtomicFile::write(path, bytes, options);
    // Each failure is reported under the step that broke; Commit leaves the switch for the rename
    // message below.
    switch (outcome.failure) {
    case AtomicFile::Failure::None:
        return {};
    case AtomicFile::Failure::Open:
        return wrapError(QStringLiteral("storage: create temp file: %w"), makeError(outcome.error));
    case AtomicFile::Failure::Permissions:
        return wrapError(QStringLiteral("storage: chmod temp file: %w"), makeError(outcome.error));
    case AtomicFile::Failure::Write:
        return wrapError(QStringLiteral("storage: write temp file: %w"), makeError(outcome.error));
    case AtomicFile::Failure::Commit:
        break;
    }
    return wrapError(QStringLiteral("storage: rename temp file: %w"), makeError(outcome.error));
}

} // namespace tirsana::storage
