#pragma once

#include <QString>
#include <utility>

// The answer of a read that a decision follows: the value, or the reason the read could not
// give one. A failed read is never an empty answer: an empty list or row with ok() means
// "none", a failure means "not known", and no decision is taken on it.
template <class T> class Result
{
public:
    Result(T value) : m_value(std::move(value)) {}

    static Result failed(const QString &error)
    {
        Result result{T{}};
        // An empty text would read as success.
        result.m_error = error.isEmpty() ? QStringLiteral("unknown database error") : error;
        return result;
    }

    bool ok() const { return m_error.isEmpty(); }
    // The value read; the type's empty value after a failure.
    const T &value() const { return m_value; }
    // What the database said; empty on success.
    const QString &error() const { return m_error; }

private:
    T m_value;
    QString m_error;
};
