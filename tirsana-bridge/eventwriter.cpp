#include "eventwriter.h"

#include <QJsonDocument>

namespace bridge {

void EventWriter::emitEvent(const QString &event, qint64 accountId, QJsonObject payload)
{
    payload.insert(QStringLiteral("event"), event);
    payload.insert(QStringLiteral("accountId"), accountId);
    QByteArray line = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    line.append('\n');
    QMutexLocker lock(&m_mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), m_out);
    std::fflush(m_out);
}

void EventWriter::emitError(qint64 accountId, const QString &message)
{
    emitEvent(QStringLiteral("error"), accountId, {{QStringLiteral("message"), message}});
}

} // namespace bridge
