#pragma once

#include "base/result.h"

#include <QString>
#include <memory>

namespace tirsana {

// One failure of the library. Errors form a chain through cause(), so a caller can look for a
// particular error or error type anywhere below the one it was handed.
class ErrorInfo
{
public:
    virtual ~ErrorInfo() = default;
    // The text form that reaches the operator's side unchanged.
    virtual QString text() const = 0;
    virtual std::shared_ptr<const ErrorInfo> cause() const { return {}; }
};

// Null means success.
using Error = std::shared_ptr<const ErrorInfo>;

// A failure with a fixed text, optionally keeping the error it was made from.
class PlainError : public ErrorInfo
{
public:
    PlainError(QString text, Error cause) : m_text(std::move(text)), m_cause(std::move(cause)) {}
    QString text() const override { return m_text; }
    Error cause() const override { return m_cause; }

private:
    QString m_text;
    Error m_cause;
};

// A plain error with the given text.
Error makeError(const QString &text);
// "%w" in the format is replaced by the cause's text; the cause is kept for unwrapping.
Error wrapError(const QString &format, const Error &cause);

// True when target is err itself or anywhere in its chain of causes (same instance).
bool isError(const Error &err, const Error &target);

// The first error of type T in the chain, or null.
template <class T> std::shared_ptr<const T> findError(const Error &err)
{
    for (Error e = err; e; e = e->cause()) {
        if (auto t = std::dynamic_pointer_cast<const T>(e))
            return t;
    }
    return {};
}

inline QString errorText(const Error &err)
{
    return err ? err->text() : QString();
}

// The value of an operation together with its failure; value() is meaningful only when ok().
template <class T> using Result = BasicResult<T, Error>;

namespace errors {

// The class of a failure. Values outside 1..12 print as "unknown".
enum class Kind : qint64 {
    Network = 1,
    Timeout = 2,
    Auth = 3,
    Validation = 4,
    Api = 5,
    Upload = 6,
    Download = 7,
    Session = 8,
    Config = 9,
    NotImplemented = 10,
    Cancelled = 11,
    StopDispatch = 12,
};

QString kindString(Kind kind);

// A failure the library classifies itself. Immutable once made; handed out shared.
class TypedError : public ErrorInfo
{
public:
    TypedError(Kind kind, QString status, QString msg, Error wrapped)
        : kind(kind), status(std::move(status)), msg(std::move(msg)), wrapped(std::move(wrapped))
    {
    }

    QString text() const override;
    Error cause() const override { return wrapped; }

    const Kind kind;
    const QString status; // the service's status detail, when the error describes one
    const QString msg;
    const Error wrapped;
};

// A new error of that kind and message, with no status and nothing wrapped.
Error newError(Kind kind, const QString &msg);
Error wrap(Kind kind, const QString &msg, const Error &wrapped);
Error withStatus(Kind kind, const QString &status, const QString &msg);

// The shared error of one of the ten service statuses, or null for any other status.
// The same status always gives the very same instance.
Error statusError(const QString &statusDet);

Error errInvalidAuth();
Error errNotRegistered();
Error errCodeIsUsed();
Error errCodeIsExpired();
Error errTooRequests();
Error errServerError();
Error errUrlNotFound();
Error errInvalidInput();
Error errNoConnection();
Error errNotSupportedApiVersion();

// The TypedError in the chain, or null.
inline std::shared_ptr<const TypedError> asTyped(const Error &err)
{
    return findError<TypedError>(err);
}
// The status text of the first TypedError in the chain that carries one.
QString statusOf(const Error &err);

// True when the failure says the service could not be reached (no connection, time-out,
// proxy or TLS failure, a gateway answer, a cancelled wait) rather than that it refused us.
bool isConnectionFailure(const Error &err);

} // namespace errors
} // namespace tirsana
