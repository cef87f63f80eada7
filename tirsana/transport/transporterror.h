#pragma once

#include "tirsana/core/errors/errors.h"

namespace tirsana::transport {

// A failure of one HTTP exchange: status 0 when no answer came (connection, TLS, proxy or time
// limit), else the HTTP status of the answer.
class TransportError : public ErrorInfo
{
public:
    TransportError(QString text, int status, bool unreachable, Error cause = {})
        : m_text(std::move(text)), m_status(status), m_unreachable(unreachable), m_cause(std::move(cause))
    {
    }
    QString text() const override { return m_text; }
    Error cause() const override { return m_cause; }
    int status() const { return m_status; }
    // True when the service was not reached or answered as an overloaded or failing gateway.
    bool unreachable() const { return m_unreachable; }

private:
    QString m_text;
    int m_status;
    bool m_unreachable;
    Error m_cause;
};

} // namespace tirsana::transport
