#pragma once

#include <QString>
#include <type_traits>
#include <utility>

// The answer of an operation that a decision follows: the value, or the reason the operation
// could not give one. A failure is never an empty answer: an empty value with ok() means
// "none", a failure means "not known", and no decision is taken on it.
//
// E is the failure: a text (the database's reads, Result of database/result.h) or an error
// object that is null on success (the client library's chain of errors, tirsana::Result). An
// empty text or a null object means success.
template <class T, class E = QString> class BasicResult
{
public:
    BasicResult() = default;
    BasicResult(T value) : m_value(std::move(value)) {}
    // An error object converts to a failure; a text does not, so that a text is never taken
    // for a value or for a failure by accident.
    BasicResult(E error) requires(!std::is_same_v<E, QString> && !std::is_same_v<E, T>) : m_error(std::move(error)) {}

    static BasicResult failed(E error)
    {
        BasicResult result;
        result.m_error = std::move(error);
        // An empty text would read as success.
        if constexpr (std::is_same_v<E, QString>) {
            if (result.m_error.isEmpty())
                result.m_error = QStringLiteral("unknown database error");
        }
        return result;
    }

    bool ok() const
    {
        if constexpr (std::is_same_v<E, QString>)
            return m_error.isEmpty();
        else
            return !m_error;
    }
    // The value; the type's empty value after a failure.
    const T &value() const { return m_value; }
    T &value() { return m_value; }
    // What went wrong; empty (null) on success.
    const E &error() const { return m_error; }
    E &error() { return m_error; }

private:
    T m_value{};
    E m_error{};
};
