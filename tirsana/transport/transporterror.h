#pragma once

#include "tirsana/core/errors/errors.h"

namespace tirsana::transport {

// A failure of one HTTP exchange: status 0 when no answer came (connection, TLS, proxy or time
// limit), else the HTTP status of the answer.
class TransportError : public ErrorInfo
{
public:
    TransportError(QString text, int status, bool unreachable, Error cause = {}, bool deliveryUnknown = false)
        : m_text(std::move(text)), m_status(status), m_unreachable(unreachable), m_cause(std::move(cause)),
          m_deliveryUnknown(deliveryUnknown)
    {
    }
    QString text() const override { return m_text; }
    Error cause() const override { return m_cause; }
    int status() const { return m_status; }
    // True when the service was not reached or answered as an overloaded or failing gateway.
    bool unreachable() const { return m_unreachable; }
    // True when a request posted once went out and no answer of the service came back (the
    // connection broke, a time limit or the caller's context ended, a gateway had no answer):
    // the service may have carried it out. Its text ends in deliveryUnknownNote.
    bool deliveryUnknown() const { return m_deliveryUnknown; }

private:
    QString m_text;
    int m_status;
    bool m_unreachable;
    Error m_cause;
    bool m_deliveryUnknown;
};

// What the text of a failure says when the request may have been carried out; the outbox
// reads it to keep such a send from being repeated.
inline const QString deliveryUnknownNote = QStringLiteral(" (no answer after the request went out; delivery unknown)");

// True when the error, or an error it wraps, is a transport failure of unknown delivery.
inline bool isDeliveryUnknown(const Error &err)
{
    const auto transport = findError<TransportError>(err);
    return transport && transport->deliveryUnknown();
}

} // namespace tirsana::transport
