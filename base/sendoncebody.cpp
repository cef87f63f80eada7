#include "sendoncebody.h"

#include <QBuffer>

SendOnceBody::SendOnceBody(const QByteArray &bytes, ReadMark mark, QObject *parent)
    : SendOnceBody(new QBuffer, std::move(mark), parent)
{
    auto *buffer = static_cast<QBuffer *>(m_source);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
}

SendOnceBody::SendOnceBody(QIODevice *source, ReadMark mark, QObject *parent)
    : QIODevice(parent), m_source(source), m_read(mark ? std::move(mark) : newReadMark())
{
    // Qt hands a QBuffer's bytes to the network directly, past readData and seek; wrapped,
    // the buffer is read like any device.
    m_source->setParent(this);
    // Unbuffered: every byte Qt takes goes through readData, so the mark is set exactly when
    // the first byte leaves this device.
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

SendOnceBody::ReadMark SendOnceBody::newReadMark()
{
    return std::make_shared<std::atomic<bool>>(false);
}

qint64 SendOnceBody::size() const
{
    return m_source->size();
}

bool SendOnceBody::seek(qint64 pos)
{
    if (pos != m_source->pos() && wasRead())
        return false;
    if (!m_source->seek(pos))
        return false;
    return QIODevice::seek(pos);
}

qint64 SendOnceBody::readData(char *data, qint64 maxSize)
{
    const qint64 n = m_source->read(data, maxSize);
    if (n > 0)
        m_read->store(true, std::memory_order_release);
    return n;
}

qint64 SendOnceBody::writeData(const char *, qint64)
{
    return -1;
}
