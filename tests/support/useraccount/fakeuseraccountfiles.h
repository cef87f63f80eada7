#pragma once

#include "fakeuseraccountservice.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// The file side of the fake service: requestSendFile hands out upload slots on uploadHost,
// numbered parts are checked against their headers and assembled into stored files, and stored
// files are served in ranges from "/GetFile.ashx" of storageHost(dc). Faults are scripted per
// request: the next part or range requests get them one each, in order, before normal service.
// Installs its handlers on the service when made; one per service.
class FakeFileStorage
{
public:
    enum class PartFault {
        None,        // served normally
        TryAgain,    // {"status":"ERROR_TRY_AGAIN"}
        Http500,     // HTTP 500 with an error body
        ErrorStatus, // HTTP 200, {"status":"ERROR_ACTION","status_det":"INTERNAL_ERROR"}
        NotJson,     // HTTP 200 with an HTML body
    };
    enum class RangeFault {
        None,
        OneByteShort, // the range without its last byte
        OneByteLong,  // the range and one more byte
        Partial206,   // the right bytes, but as 206 Partial Content
        Http500,
    };

    struct Stored
    {
        QString fileId;
        int dcId = 1;
        QString accessHashRec;
        QByteArray bytes;
        QString fileName;
        QString mime;
    };

    explicit FakeFileStorage(FakeUserAccountService &service);

    // A stored file for downloads; its id and access hash are made up when empty.
    Stored addFile(int dcId, const QByteArray &bytes, const QString &fileId = QString(),
                   const QString &accessHashRec = QString());
    // A file stored by an upload (or addFile), by id.
    std::optional<Stored> file(const QString &fileId) const;

    void scriptParts(const QList<PartFault> &faults);
    void scriptRanges(const QList<RangeFault> &faults);
    // Every request for the range that starts at startIndex gets the fault, whenever it comes
    // (parallel downloads ask in no fixed order); None serves it normally again.
    void failRange(qint64 startIndex, RangeFault fault);
    // The answer to the last part of the next completed upload, instead of the usual one
    // ({"status":"OK","status_det":"OK","data":{"access_hash_rec":...}}).
    void setLastPartAnswer(const QJsonObject &answer);
    // Called on the fake's thread with every part request, before it is answered.
    void setPartObserver(std::function<void(const FakeUserAccountService::Recorded &)> observer);
    // The data centre of the slots handed out next (1 by default).
    void setUploadDc(int dcId);

    // The upload address of the slots.
    static QString uploadUrl()
    {
        return QStringLiteral("https://%1/UploadFile.ashx").arg(FakeUserAccountService::uploadHost);
    }

    int slotsIssued() const;
    // The requests that reached the upload address and the storage endpoints, in order.
    QList<FakeUserAccountService::Recorded> parts() const;
    QList<FakeUserAccountService::Recorded> ranges() const;

private:
    struct State;
    FakeUserAccountService &m_service;
    std::shared_ptr<State> m_state;
};
