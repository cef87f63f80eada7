#pragma once

#include <QByteArray>
#include <QIODevice>
#include <atomic>
#include <memory>

// The body of a request that must reach its peer at most once (a send, an edit, an upload).
//
// Qt's HTTP/1.1 layer posts a request again by itself when the connection closes before the
// answer starts (a reused connection the peer closed, a peer that drops it after reading the
// request): it rewinds the body and writes it on a new connection. For a send that means a
// second message, and the only answer the caller sees is that of the second post. Qt rewinds
// through reset() or seek(); this body refuses both once a byte of it has been read, so Qt
// ends the request with QNetworkReply::ContentReSendError instead of posting it again. Before
// the first byte is read nothing of the request has left, and a rewind is allowed.
//
// The device is not sequential and knows its size, so the whole body is neither buffered
// first nor sent in chunks. Qt reads it on the thread of the network access manager that
// posts it; the read mark may be asked from any thread.
class SendOnceBody : public QIODevice
{
    Q_OBJECT
public:
    using ReadMark = std::shared_ptr<std::atomic<bool>>;

    // The bytes as the body.
    explicit SendOnceBody(const QByteArray &bytes, ReadMark mark = newReadMark(), QObject *parent = nullptr);
    // The device as the body (a file of an upload); it becomes this object's child and must
    // be open for reading and not sequential.
    explicit SendOnceBody(QIODevice *source, ReadMark mark = newReadMark(), QObject *parent = nullptr);

    static ReadMark newReadMark();

    // Whether a byte of the body was handed to the network: from then on the peer may have
    // the request, and an answer that does not come leaves its outcome unknown.
    bool wasRead() const { return m_read->load(std::memory_order_acquire); }
    const ReadMark &readMark() const { return m_read; }

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;
    bool reset() override { return seek(0); }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    QIODevice *m_source;
    ReadMark m_read;
};
