#pragma once

// After an unclean end (the program killed, a crash, a power cut) the write-ahead log beside the
// file holds commits the file does not have yet. SQLite replays the log at the first opening and
// silently drops everything from the first frame it cannot read: a log cut short or damaged
// loses committed rows without a word. So before that opening `keepLogAside` has `surveyLog` read
// the log and its index (`-wal`, `-shm`) as SQLite will: the frames up to the last whole
// transaction with sound checksums are replayed; the frames the log still holds beyond them (a
// damaged frame, a frame cut short, frames of the same run after a gap) or that the index
// counted as committed (its header's last frame, when the index belongs to this run of the log)
// are dropped. Only when something is dropped are both copied (mode 0600 from the first byte) to
// `<file>.unclean-<time>-wal` / `-shm`, and the window names the copy.

#include <QByteArray>
#include <QString>

class QIODevice;

namespace Db {

// What a write-ahead log holds, read as SQLite's recovery reads it.
struct LogSurvey
{
    qint64 bytes = 0;
    // The log's header is whole (magic, version, page size, checksum): without it SQLite
    // replays nothing of the log.
    bool headerSound = false;
    // Frames up to the last commit frame of the unbroken chain: what SQLite replays.
    qint64 framesReplayed = 0;
    // Frames the log or its index show to have been written in this run of the log: at least
    // framesReplayed, more when frames are dropped.
    qint64 framesWritten = 0;
    // Committed frames that the replay leaves out.
    bool dropsCommits = false;

    // One line for the log.
    QString describe() const;
};

// wal: the log, positioned anywhere (it is read from its start); shm: the first bytes of the
// index beside it, empty when there is none.
LogSurvey surveyLog(QIODevice &wal, const QByteArray &shm);

// The copies of the log and its index kept before the first opening after an unclean end.
struct KeptLog
{
    QString walCopy; // empty when there was no log with frames, or it could not be copied
    QString shmCopy; // empty when there was no index
    LogSurvey survey;
    QString failure; // why the copy could not be made
};

// Surveys databasePath + "-wal" (with "-shm") and copies both aside when the replay would drop
// commits; nothing happens when the log is missing or empty.
KeptLog keepLogAside(const QString &databasePath);

} // namespace Db
