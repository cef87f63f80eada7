/*
 * Builds the failures that travel through the library as chains of causes, and answers questions
 * about a chain by walking cause() from the outermost error inward. Plain errors carry text only,
 * while typed ones add a kind and sometimes a service status. The errors for known service
 * statuses are made once in a shared table, so isError() can recognise them by pointer, even when
 * they have been wrapped on the way up.
 */
#include "tirsana/core/errors/errors.h"

#include "tirsana/core/context.h"
#include "tirsana/transport/transporterror.h"

#include <QHash>

namespace tirsana {

Error makeError(const QString &text)
{
    return std::make_shared<PlainError>(text, Error());
}

Error wrapError(const QString &format, const Error &cause)
{
    // The text is fixed here and does not call the cause again later. With "send: %w" and a cause
    // reading "timeout" it becomes "send: timeout"; a null cause puts nothing in place of "%w".
    QString text = format;
    text.replace(QLatin1String("%w"), errorText(cause));
    return std::make_shared<PlainError>(text, cause);
}

bool isError(const Error &err, const Error &target)
{
    // Without this check the question would be meaningless for null, since null stands for success
    // and is not a link of any chain.
    if (!target)
        return false;
    for (Error e = err; e; e = e->cause()) {
        // Pointers are compared, not texts, so two errors made separately with the same message do
        // not match.
        if (e == target)
            return true;
    }
    return false;
}

namespace errors {

QString kindString(Kind kind)
{
    switch (kind) {
    case Kind::Network:
        return QStringLiteral("network");
    case Kind::Timeout:
        return QStringLiteral("timeout");
    case Kind::Auth:
        return QStringLiteral("auth");
    case Kind::Validation:
        return QStringLiteral("validation");
    case Kind::Api:
        return QStringLiteral("api");
    case Kind::Upload:
        return QStringLiteral("upload");
    case Kind::Download:
        return QStringLiteral("download");
    case Kind::Session:
        return QStringLiteral("session");
    case Kind::Config:
        return QStringLiteral("config");
    case Kind::NotImplemented:
        return QStringLiteral("not-implemented");
    case Kind::Cancelled:
        return QStringLiteral("cancelled");
    case Kind::StopDispatch:
        return QStringLiteral("stop-dispatch");
    }
    // Reached only by a number cast to Kind that has no enumerator, such as 0. With no default
    // label above, a compiler can warn when a new enumerator lacks its case.
    return QStringLiteral("unknown");
}

QString TypedError::text() const
{
    // The wrapped error is tested first, so an error having both a cause and a status prints
    // without the status. An Upload error "part 3" around "no connection" reads "tirsana[upload]:
    // part 3: no connection". The multi-argument arg() fills all places in one pass, so a "%1"
    // inside a message stays as it is.
    if (wrapped)
        return QStringLiteral("tirsana[%1]: %2: %3").arg(kindString(kind), msg, wrapped->text());
    if (!status.isEmpty())
        return QStringLiteral("tirsana[%1]: %2: %3").arg(kindString(kind), status, msg);
    return QStringLiteral("tirsana[%1]: %2").arg(kindString(kind), msg);
}

Error newError(Kind kind, const QString &msg)
{
    return std::make_shared<TypedError>(kind, QString(), msg, Error());
}

Error wrap(Kind kind, const QString &msg, const Error &wrapped)
{
    return std::make_shared<TypedError>(kind, QString(), msg, wrapped);
}

Error withStatus(Kind kind, const QString &status, const QString &msg)
{
    // Each call makes a new instance. Use statusError() when the result has to match a known
    // status through isError().
    return std::make_shared<TypedError>(kind, status, msg, Error());
}

namespace {
struct StatusTable
{
    QHash<QString, Error> byStatus;
    StatusTable()
    {
        const struct
        {
            const char *status;
            Kind kind;
            const char *msg;
        } rows[] = {
            {"InvalidAuth", Kind::Auth, "invalid auth key"},
            {"NotRegistered", Kind::Auth, "user not registered"},
            {"CodeIsUsed", Kind::Auth, "verification code already used"},
            {"CodeIsExpired", Kind::Auth, "verification code expired"},
            {"TooRequests", Kind::Api, "too many requests"},
            {"ServerError", Kind::Api, "server error"},
            {"UrlNotFound", Kind::Api, "url not found"},
            {"InvalidInput", Kind::Validation, "invalid input"},
            {"NoConnection", Kind::Network, "no connection"},
            {"NotSupportedApiVersion", Kind::Api, "unsupported API version"},
        };
        for (const auto &row : rows)
            byStatus.insert(QString::fromLatin1(row.status),
                            withStatus(row.kind, QString::fromLatin1(row.status), QString::fromLatin1(row.msg)));
    }
};

const StatusTable &statusTable()
{
    // Built on first use, with initialisation that C++ guarantees to run once even if threads
    // race. The table is const afterwards, so lookups need no lock.
    static const StatusTable table;
    return table;
}
} // namespace

Error statusError(const QString &statusDet)
{
    // An unknown status yields a null Error, which elsewhere means success, so the caller must
    // test for it before passing it on as a failure.
    return statusTable().byStatus.value(statusDet);
}

Error errInvalidAuth()
{
    return statusError(QStringLiteral("InvalidAuth"));
}
Error errNotRegistered()
{
    return statusError(QStringLiteral("NotRegistered"));
}
Error errCodeIsUsed()
{
    return statusError(QStringLiteral("CodeIsUsed"));
}
Error errCodeIsExpired()
{
    return statusError(QStringLiteral("CodeIsExpired"));
}
Error errTooRequests()
{
    return statusError(QStringLiteral("TooRequests"));
}
Error errServerError()
{
    return statusError(QStringLiteral("ServerError"));
}
Error errUrlNotFound()
{
    return statusError(QStringLiteral("UrlNotFound"));
}
Error errInvalidInput()
{
    return statusError(QStringLiteral("InvalidInput"));
}
Error errNoConnection()
{
    return statusError(QStringLiteral("NoConnection"));
}
Error errNotSupportedApiVersion()
{
    return statusError(QStringLiteral("NotSupportedApiVersion"));
}

QString statusOf(const Error &err)
{
    for (Error e = err; e; e = e->cause()) {
        // Typed errors without a status are passed over: wrap() around the "InvalidAuth" error
        // still yields "InvalidAuth".
        if (auto t = std::dynamic_pointer_cast<const TypedError>(e); t && !t->status.isEmpty())
            return t->status;
    }
    return QString();
}

bool isConnectionFailure(const Error &err)
{
    for (Error e = err; e; e = e->cause()) {
        if (auto t = std::dynamic_pointer_cast<const TypedError>(e); t && t->kind == Kind::Network)
            return true;
        // The first transport error met settles the answer either way, and causes below it are not
        // examined. A typed error of a kind other than Network settles nothing, so the walk goes
        // on to its cause.
        if (auto t = std::dynamic_pointer_cast<const transport::TransportError>(e))
            return t->unreachable();
        if (isContextError(e))
            return true;
    }
    return false;
}

} // namespace errors
} // namespace tirsana
