#pragma once

#include <QString>
#include <utility>

// The answer of a read that a decision follows: the value, or the failure that kept it from
// being read. An empty list and a failed query are different answers; callers look at ok()
// before they use value.
template<class T>
struct SqlResult
{
    T value{};
    QString error;
    bool failed = false;

    static SqlResult success(T v)
    {
        SqlResult r;
        r.value = std::move(v);
        return r;
    }
    static SqlResult failure(QString text)
    {
        SqlResult r;
        r.failed = true;
        r.error = text.isEmpty() ? QStringLiteral("unknown database error") : std::move(text);
        return r;
    }
    bool ok() const { return !failed; }
};
