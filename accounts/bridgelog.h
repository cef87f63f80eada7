#pragma once

#include <QString>
#include <QtGlobal>

// The log of the bridge traffic: "tirsana-bridge.log" in the "logs" folder of the data folder,
// one line "<local time> [TAG] accountId=<id> <detail>" per call, phone-like digit runs
// replaced by "[REDACTED_PHONE]", rotated to one ".1" file when it grows past its bound.
// The file is opened, written and closed on every call; nothing is mirrored to the debug log.
class BridgeLog
{
public:
    // A file of this size is kept; one byte more and the next line starts a new file.
    static constexpr qint64 kRotateAbove = 1048575;
    static constexpr int kMaxDetail = 2000;

    // The "logs" folder below the local application-data folder (below the program's own
    // folder when the platform gives none).
    static QString defaultFolder();

    explicit BridgeLog(const QString &folder = defaultFolder()) : m_folder(folder) {}
    void setFolder(const QString &folder) { m_folder = folder; }
    QString folder() const { return m_folder; }
    QString filePath() const;

    // Appends one line; failures end in a debug-log warning, never at the caller.
    void append(const QString &tag, qint64 accountId, const QString &detail) const;

    // The detail as it is written: phone-like runs redacted, line breaks made spaces, cut to
    // kMaxDetail characters.
    static QString clean(const QString &detail);
    // The text with every phone-like digit run replaced by "[REDACTED_PHONE]".
    static QString redactPhones(const QString &text);

private:
    QString m_folder;
};
