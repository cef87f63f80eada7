/*
 * Keeps uploaded and prepared files in memory and serves them through handlers installed on the
 * fake service. An upload starts with requestSendFile, which creates a slot; the upload host
 * collects numbered parts in it, and the part numbered last turns them into a stored file that the
 * storage hosts serve by range. The handlers and the public methods share one State, guarded by
 * its mutex. Scripted faults are looked up at the start of a part or range request, before its
 * headers are checked.
 */
#include "fakeuseraccountfiles.h"

#include <QHash>
#include <QJsonDocument>
#include <QMap>
#include <QMutex>

using Fake = FakeUserAccountService;

// Held by a shared pointer that each handler copies, so it stays alive while a handler is
// installed, even after the FakeFileStorage is gone. The mutex is needed because handlers run on
// the fake's thread while tests script and read from their own.
struct FakeFileStorage::State
{
    QMutex mutex;
    // Counts uploads and added files together; the different bases keep their ids apart. An upload
    // followed by addFile gives 900001 and then 500002.
    int nextId = 0;
    int uploadDc = 1;
    struct Slot
    {
        QString accessHashSend;
        int dcId = 1;
        QString fileName;
        QString mime;
        // Keyed by part number, from 1; a part sent again replaces the earlier one.
        QMap<int, QByteArray> parts;
    };
    // The underscore is needed because Qt defines slots as a macro. Entries stay after their
    // upload completes, which lets slotsIssued use the size as its count.
    QHash<QString, Slot> slots_;
    QHash<QString, Stored> files;
    QList<PartFault> partFaults;
    QList<RangeFault> rangeFaults;
    QHash<qint64, RangeFault> rangeFaultsAt; // by start index
    std::optional<QJsonObject> lastPartAnswer;
    std::function<void(const Fake::Recorded &)> partObserver;
};

namespace {
QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

Fake::Canned answerJson(const QJsonObject &o, int status = 200)
{
    return Fake::Canned{status, json(o), {}, false};
}

QJsonObject statusOnly(const QString &status, const QString &det)
{
    return {{QStringLiteral("status"), status}, {QStringLiteral("status_det"), det}};
}

// A missing or empty header fails here instead of passing as 0, so callers must check the result
// before they use the number.
bool readInt(const QByteArray &text, qint64 *out)
{
    bool ok = false;
    *out = text.toLongLong(&ok);
    return ok;
}
} // namespace

FakeFileStorage::FakeFileStorage(FakeUserAccountService &service)
    : m_service(service), m_state(std::make_shared<State>())
{
    auto state = m_state;
    service.setMethodHandler(QStringLiteral("requestSendFile"), [state](const Fake::Recorded &rec, const QString &) {
        QMutexLocker lock(&state->mutex);
        const QString id = QString::number(900000 + ++state->nextId);
        State::Slot slot;
        slot.accessHashSend = QStringLiteral("send-%1").arg(id);
        slot.dcId = state->uploadDc;
        slot.fileName = rec.input.value(QStringLiteral("file_name")).toString();
        slot.mime = rec.input.value(QStringLiteral("mime")).toString();
        state->slots_.insert(id, slot);
        return Fake::answer(QStringLiteral("OK"), {{QStringLiteral("id"), id},
                                                   {QStringLiteral("dc_id"), slot.dcId},
                                                   {QStringLiteral("upload_url"), uploadUrl()},
                                                   {QStringLiteral("access_hash_send"), slot.accessHashSend}});
    });

    service.setHttpHandler(Fake::uploadHost, [state](const Fake::Recorded &rec) -> Fake::Canned {
        QMutexLocker lock(&state->mutex);
        // Runs with the State mutex held, so an observer must not call methods of this class that
        // lock it, such as file() or scriptParts(). It also sees parts that a fault is about to
        // refuse.
        if (state->partObserver)
            state->partObserver(rec);
        // The fault is taken before the headers are checked, so a malformed part uses one up too.
        // A part that meets a fault isn't stored and has to be sent again. None in the list lets
        // one part through: TryAgain, None, Http500 spares the second request.
        const PartFault fault = state->partFaults.isEmpty() ? PartFault::None : state->partFaults.takeFirst();
        switch (fault) {
        case PartFault::TryAgain:
            return answerJson({{QStringLiteral("status"), QStringLiteral("ERROR_TRY_AGAIN")}});
        case PartFault::Http500:
            return answerJson(statusOnly(QStringLiteral("ERROR"), QStringLiteral("SERVER_ERROR")), 500);
        case PartFault::ErrorStatus:
            return answerJson(statusOnly(QStringLiteral("ERROR_ACTION"), QStringLiteral("INTERNAL_ERROR")));
        case PartFault::NotJson:
            return Fake::Canned{200, "<html>busy</html>", {{"Content-Type", "text/html"}}, false};
        case PartFault::None:
            break;
        }
        const QString id = QString::fromUtf8(rec.headers.value("file-id"));
        qint64 number = 0, total = 0, chunk = 0;
        const auto slot = state->slots_.find(id);
        if (slot == state->slots_.end() || rec.headers.value("access-hash-send") != slot->accessHashSend.toUtf8())
            return answerJson(statusOnly(QStringLiteral("ERROR_ACTION"), QStringLiteral("INVALID_ACCESS")));
        // chunk-size must equal the number of bytes received, and part numbers run from 1 to
        // total-part inclusive.
        if (!readInt(rec.headers.value("part-number"), &number) || !readInt(rec.headers.value("total-part"), &total) ||
            !readInt(rec.headers.value("chunk-size"), &chunk) || chunk != rec.body.size() || number < 1 ||
            number > total)
            return answerJson(statusOnly(QStringLiteral("ERROR_ACTION"), QStringLiteral("INVALID_INPUT")));
        slot->parts.insert(int(number), rec.body);
        // Only the part whose number equals the total starts the assembly. If parts 1 and 3 of 3
        // arrive, part 3 is kept but answered with MISSING_PART; once part 2 is in, part 3 must be
        // sent again to complete the file.
        if (number < total)
            return answerJson({{QStringLiteral("status"), QStringLiteral("OK")},
                               {QStringLiteral("status_det"), QStringLiteral("OK")},
                               {QStringLiteral("data"), QJsonValue::Null}});
        Stored stored;
        // Joined by number, so the order in which the earlier parts arrived doesn't matter.
        for (int k = 1; k <= total; ++k) {
            if (!slot->parts.contains(k))
                return answerJson(statusOnly(QStringLiteral("ERROR_ACTION"), QStringLiteral("MISSING_PART")));
            stored.bytes += slot->parts.value(k);
        }
        // The file keeps the id of its slot but gets another access hash: 900001 is uploaded with
        // send-900001 and downloaded with rec-900001.
        stored.fileId = id;
        stored.dcId = slot->dcId;
        stored.accessHashRec = QStringLiteral("rec-%1").arg(id);
        stored.fileName = slot->fileName;
        stored.mime = slot->mime;
        state->files.insert(id, stored);
        // The file is stored by now, so file() finds it even when the scripted answer reports an
        // error. The answer is used once and then cleared.
        if (state->lastPartAnswer) {
            const QJsonObject once = *state->lastPartAnswer;
            state->lastPartAnswer.reset();
            return answerJson(once);
        }
        return answerJson(
            {{QStringLiteral("status"), QStringLiteral("OK")},
             {QStringLiteral("status_det"), QStringLiteral("OK")},
             {QStringLiteral("data"), QJsonObject{{QStringLiteral("access_hash_rec"), stored.accessHashRec}}}});
    });

    const auto serveRange = [state](const Fake::Recorded &rec) -> Fake::Canned {
        if (rec.path != "/GetFile.ashx")
            return Fake::Canned{404, "{}", {}, false};
        QMutexLocker lock(&state->mutex);
        // A queued fault goes to whichever range comes next and wins over one set for its start
        // index. When the queue is empty or yields None, the start index decides, and that fault
        // stays in force for repeated requests.
        RangeFault fault = state->rangeFaults.isEmpty() ? RangeFault::None : state->rangeFaults.takeFirst();
        if (fault == RangeFault::None)
            fault = state->rangeFaultsAt.value(rec.headers.value("start-index").toLongLong(), RangeFault::None);
        // Answered before the file is looked up; the other faults change a valid answer and so
        // wait until the checks have passed.
        if (fault == RangeFault::Http500)
            return Fake::Canned{500, "{\"status\":\"ERROR\"}", {}, false};
        const auto file = state->files.constFind(QString::fromUtf8(rec.headers.value("file-id")));
        if (file == state->files.constEnd() || rec.headers.value("access-hash-rec") != file->accessHashRec.toUtf8())
            return Fake::Canned{403, "{\"status\":\"ERROR_ACTION\",\"status_det\":\"ACCESS_DENIED\"}", {}, false};
        qint64 first = 0, last = 0;
        // Both ends are inclusive: for a file of 100 bytes, 0 to 99 is the whole file (99 - 0 + 1
        // = 100) and a last index of 100 gets 416. An empty file has no valid range.
        if (!readInt(rec.headers.value("start-index"), &first) || !readInt(rec.headers.value("last-index"), &last) ||
            first < 0 || last < first || last >= file->bytes.size())
            return Fake::Canned{416, "{}", {}, false};
        QByteArray body = file->bytes.mid(first, last - first + 1);
        switch (fault) {
        case RangeFault::OneByteShort:
            body.chop(1);
            break;
        case RangeFault::OneByteLong:
            body.append('x');
            break;
        case RangeFault::Partial206:
            return Fake::Canned{206, body, {{"Content-Type", "application/octet-stream"}}, false};
        default:
            break;
        }
        return Fake::Canned{200, body, {{"Content-Type", "application/octet-stream"}}, false};
    };
    // Both hosts look in the same table of files.
    service.setHttpHandler(Fake::storageHost(1), serveRange);
    service.setHttpHandler(Fake::storageHost(2), serveRange);
}

FakeFileStorage::Stored FakeFileStorage::addFile(int dcId, const QByteArray &bytes, const QString &fileId,
                                                 const QString &accessHashRec)
{
    QMutexLocker lock(&m_state->mutex);
    Stored s;
    // Adding a file under an id that is already stored replaces it.
    s.fileId = fileId.isEmpty() ? QString::number(500000 + ++m_state->nextId) : fileId;
    s.dcId = dcId;
    s.accessHashRec = accessHashRec.isEmpty() ? QStringLiteral("rec-%1").arg(s.fileId) : accessHashRec;
    s.bytes = bytes;
    m_state->files.insert(s.fileId, s);
    return s;
}

// Returns a copy, which stays valid after the lock is released and doesn't follow later changes.
std::optional<FakeFileStorage::Stored> FakeFileStorage::file(const QString &fileId) const
{
    QMutexLocker lock(&m_state->mutex);
    const auto it = m_state->files.constFind(fileId);
    if (it == m_state->files.constEnd())
        return std::nullopt;
    return *it;
}

void FakeFileStorage::scriptParts(const QList<PartFault> &faults)
{
    // Faults are added behind those still waiting, so repeated calls build up one queue.
    QMutexLocker lock(&m_state->mutex);
    m_state->partFaults.append(faults);
}

void FakeFileStorage::scriptRanges(const QList<RangeFault> &faults)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->rangeFaults.append(faults);
}

void FakeFileStorage::failRange(qint64 startIndex, RangeFault fault)
{
    QMutexLocker lock(&m_state->mutex);
    if (fault == RangeFault::None)
        m_state->rangeFaultsAt.remove(startIndex);
    else
        m_state->rangeFaultsAt.insert(startIndex, fault);
}

void FakeFileStorage::setLastPartAnswer(const QJsonObject &answer)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->lastPartAnswer = answer;
}

void FakeFileStorage::setPartObserver(std::function<void(const Fake::Recorded &)> observer)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->partObserver = std::move(observer);
}

void FakeFileStorage::setUploadDc(int dcId)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->uploadDc = dcId;
}

int FakeFileStorage::slotsIssued() const
{
    QMutexLocker lock(&m_state->mutex);
    return int(m_state->slots_.size());
}

QList<FakeUserAccountService::Recorded> FakeFileStorage::parts() const
{
    QList<Fake::Recorded> out;
    // Filters the service's own record of requests, so parts that were refused or met a fault are
    // included, and State needn't be locked.
    for (const Fake::Recorded &r : m_service.requests()) {
        if (r.host == Fake::uploadHost)
            out.append(r);
    }
    return out;
}

QList<FakeUserAccountService::Recorded> FakeFileStorage::ranges() const
{
    QList<Fake::Recorded> out;
    // Goes by host alone, so requests for another path, answered with 404, are listed too.
    for (const Fake::Recorded &r : m_service.requests()) {
        if (r.host == Fake::storageHost(1) || r.host == Fake::storageHost(2))
            out.append(r);
    }
    return out;
}
