#include "uncleanend.h"

#include "databasefiles.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cstring>
#include <unistd.h>

namespace Db {

namespace {

constexpr quint32 kWalMagic = 0x377f0682; // the low bit tells the byte order of the checksums
constexpr quint32 kWalVersion = 3007000;
constexpr int kWalHeaderBytes = 32;
constexpr int kFrameHeaderBytes = 24;
// The index's header: two copies of 48 bytes, then the checkpoint's record.
constexpr int kIndexHeaderBytes = 48;
constexpr int kIndexBytesRead = 2 * kIndexHeaderBytes + 4;

quint32 be32(const char *p)
{
    return qFromBigEndian<quint32>(p);
}

// SQLite's running checksum over pairs of 32-bit words, in the byte order the log's magic names.
struct Checksum
{
    bool bigEndian = true;
    quint32 s1 = 0;
    quint32 s2 = 0;

    void add(const char *data, qsizetype size)
    {
        for (qsizetype i = 0; i + 8 <= size; i += 8) {
            const quint32 x0 = bigEndian ? qFromBigEndian<quint32>(data + i) : qFromLittleEndian<quint32>(data + i);
            const quint32 x1 =
                bigEndian ? qFromBigEndian<quint32>(data + i + 4) : qFromLittleEndian<quint32>(data + i + 4);
            s1 += x0 + s2;
            s2 += x1 + s1;
        }
    }
};

// The index's header as the program that wrote it left it (in that machine's byte order, which
// is this one's: the index never leaves the machine): its last committed frame and how far the
// checkpoints had copied the log into the file, when both copies agree and the checksum holds.
struct IndexHeader
{
    bool sound = false;
    QByteArray salts;
    quint32 lastFrame = 0;
    quint32 backfilled = 0;
};

IndexHeader readIndexHeader(const QByteArray &shm)
{
    IndexHeader header;
    if (shm.size() < kIndexBytesRead)
        return header;
    const char *first = shm.constData();
    if (std::memcmp(first, first + kIndexHeaderBytes, kIndexHeaderBytes) != 0 || first[12] != 1)
        return header;
    Checksum checksum;
    checksum.bigEndian = QSysInfo::ByteOrder == QSysInfo::BigEndian;
    checksum.add(first, 40);
    quint32 stored[2];
    std::memcpy(stored, first + 40, 8);
    if (stored[0] != checksum.s1 || stored[1] != checksum.s2)
        return header;
    header.sound = true;
    std::memcpy(&header.lastFrame, first + 16, 4);
    header.salts = shm.mid(32, 8);
    std::memcpy(&header.backfilled, first + 2 * kIndexHeaderBytes, 4);
    return header;
}

// Copies from to a new file to, the owner's alone from its first byte, and makes it durable.
bool copyPrivately(const QString &from, const QString &to, QString *failure)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        *failure = source.errorString();
        return false;
    }
    QFile copy(to);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly, DatabaseFiles::ownerOnly)) {
        *failure = copy.errorString();
        return false;
    }
    QByteArray block;
    while (!(block = source.read(1 << 20)).isEmpty()) {
        if (copy.write(block) != block.size()) {
            *failure = copy.errorString();
            copy.close();
            QFile::remove(to);
            return false;
        }
    }
    if (source.error() != QFileDevice::NoError || !copy.flush() || ::fsync(copy.handle()) != 0) {
        *failure = source.error() != QFileDevice::NoError ? source.errorString() : copy.errorString();
        copy.close();
        QFile::remove(to);
        return false;
    }
    return true;
}

} // namespace

QString LogSurvey::describe() const
{
    return QStringLiteral("bytes=%1 headerSound=%2 framesReplayed=%3 framesWritten=%4 dropsCommits=%5")
        .arg(bytes)
        .arg(headerSound)
        .arg(framesReplayed)
        .arg(framesWritten)
        .arg(dropsCommits);
}

LogSurvey surveyLog(QIODevice &wal, const QByteArray &shm)
{
    LogSurvey survey;
    survey.bytes = wal.size();
    const IndexHeader index = readIndexHeader(shm);
    wal.seek(0);
    const QByteArray header = wal.read(kWalHeaderBytes);
    const char *h = header.constData();
    const quint32 pageSize = header.size() == kWalHeaderBytes ? be32(h + 8) : 0;
    Checksum chain;
    chain.bigEndian = header.size() == kWalHeaderBytes && (be32(h) & 1) != 0;
    if (header.size() == kWalHeaderBytes) {
        chain.add(h, 24);
        survey.headerSound = (be32(h) & ~1u) == kWalMagic && be32(h + 4) == kWalVersion && pageSize >= 512 &&
                             pageSize <= 65536 && (pageSize & (pageSize - 1)) == 0 && chain.s1 == be32(h + 24) &&
                             chain.s2 == be32(h + 28);
    }
    const bool indexOfThisRun = index.sound && survey.headerSound && index.salts == header.mid(16, 8);
    if (!survey.headerSound) {
        // Nothing of the log is replayed; whatever it holds beyond its header is lost, unless the
        // index of this log shows that the checkpoints had copied all of it into the file.
        survey.framesWritten = index.sound ? index.lastFrame : 0;
        survey.dropsCommits = index.sound ? index.lastFrame > index.backfilled : survey.bytes > kWalHeaderBytes;
        return survey;
    }

    const QByteArray salts = header.mid(16, 8);
    const qint64 frameBytes = kFrameHeaderBytes + qint64(pageSize);
    qint64 frames = 0;   // frames of the unbroken chain
    bool broken = false; // the chain ends before the file does, within this run of the log
    for (;;) {
        const QByteArray frame = wal.read(frameBytes);
        if (frame.isEmpty())
            break;
        const char *f = frame.constData();
        if (frame.size() < frameBytes) {
            // Cut short: a frame of this run, unless the bytes that are there say otherwise.
            broken = frame.size() < kFrameHeaderBytes || frame.mid(8, 8) == salts;
            break;
        }
        if (frame.mid(8, 8) != salts)
            break; // a frame of an earlier run of the log, which starts over at its beginning
        Checksum next = chain;
        next.add(f, 8);
        next.add(f + kFrameHeaderBytes, pageSize);
        if (be32(f) == 0 || next.s1 != be32(f + 16) || next.s2 != be32(f + 20)) {
            broken = true;
            break;
        }
        chain = next;
        ++frames;
        if (be32(f + 4) != 0)
            survey.framesReplayed = frames;
    }
    survey.framesWritten = frames;
    if (broken)
        survey.framesWritten = frames + 1;
    // Frames of this run after the break (a damaged frame's salts, or a gap) were written too.
    for (qint64 at = kWalHeaderBytes + (frames + 1) * frameBytes; at + kFrameHeaderBytes <= survey.bytes;
         at += frameBytes) {
        wal.seek(at);
        const QByteArray frameHeader = wal.read(kFrameHeaderBytes);
        if (frameHeader.size() == kFrameHeaderBytes && frameHeader.mid(8, 8) == salts) {
            survey.framesWritten = (at - kWalHeaderBytes) / frameBytes + 1;
            broken = true;
        }
    }
    if (indexOfThisRun) {
        // The index knows what was committed: frames past its last one belong to a transaction
        // that never committed, and frames the checkpoints had copied are in the file already.
        survey.framesWritten = qMax<qint64>(survey.framesWritten, index.lastFrame);
        survey.dropsCommits = index.lastFrame > survey.framesReplayed && index.lastFrame > index.backfilled;
    } else {
        survey.dropsCommits = broken;
    }
    return survey;
}

KeptLog keepLogAside(const QString &databasePath)
{
    KeptLog kept;
    const QString wal = databasePath + QStringLiteral("-wal");
    const QString shm = databasePath + QStringLiteral("-shm");
    if (QFileInfo(wal).size() <= 0)
        return kept;
    // Surveyed where they lie (nothing has the file open yet): a log the replay takes whole is
    // not copied, which after every killed run would have copied it and made the copy durable
    // before the window, only to remove it once the file was open.
    QByteArray index;
    if (QFileInfo(shm).isFile()) {
        QFile file(shm);
        if (file.open(QIODevice::ReadOnly))
            index = file.read(kIndexBytesRead);
    }
    QFile log(wal);
    if (!log.open(QIODevice::ReadOnly)) {
        kept.failure = log.errorString();
        return kept;
    }
    kept.survey = surveyLog(log, index);
    log.close();
    if (!kept.survey.dropsCommits)
        return kept;
    const QString base = DatabaseFiles::timestampedPath(databasePath, QStringLiteral(".unclean"));
    if (!copyPrivately(wal, base + QStringLiteral("-wal"), &kept.failure))
        return kept;
    kept.walCopy = base + QStringLiteral("-wal");
    if (QFileInfo(shm).isFile()) {
        if (copyPrivately(shm, base + QStringLiteral("-shm"), &kept.failure))
            kept.shmCopy = base + QStringLiteral("-shm");
    }
    return kept;
}

} // namespace Db
