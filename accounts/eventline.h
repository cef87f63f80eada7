#pragma once

#include "base/compactjson.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <charconv>
#include <optional>

// One event line of the bridge program as it came, beside its parsed object: when the line is
// what Qt's compact writer makes of the object (the bridge writes its lines so), its members
// as they stand in the text, walked once, so that a value is found by comparing bytes instead
// of searching the parsed object, and the line can be stored as the raw JSON as it is. Where
// the members are not known (another form, or no line), every answer comes from the object.
class EventLine
{
public:
    EventLine() = default;
    // The members point into the line's bytes: an event line stays where it was made.
    EventLine(const EventLine &) = delete;
    EventLine &operator=(const EventLine &) = delete;
    // walk false: the members are not looked for (the object answers everything).
    explicit EventLine(const QByteArray &line, bool walk = true) : m_text(line)
    {
        if (!walk || line.isEmpty())
            return;
        m_members = CompactJson::members(m_text);
        if (!m_members)
            return;
        for (const CompactJson::Member &member : std::as_const(*m_members)) {
            if (member.key == "payload") {
                m_payload = member.value;
                if (m_payload.startsWith('{'))
                    m_payloadMembers = CompactJson::members(m_payload);
            }
        }
    }

    // The line's text (empty without one).
    const QByteArray &text() const { return m_text; }
    bool knowsMembers() const { return m_members.has_value(); }
    const QList<CompactJson::Member> &members() const { return *m_members; }
    // The payload's text; empty without one.
    QByteArrayView payload() const { return m_payload; }
    const std::optional<QList<CompactJson::Member>> &payloadMembers() const { return m_payloadMembers; }

    // The member under key; nullptr without one, or when the line's members are not known.
    const CompactJson::Member *member(QByteArrayView key) const
    {
        if (!m_members)
            return nullptr;
        for (const CompactJson::Member &m : std::as_const(*m_members)) {
            if (m.key == key)
                return &m;
        }
        return nullptr;
    }

    // Whether the event has a member under key: from the line's members where they are known.
    bool has(const QJsonObject &event, const char *key) const
    {
        return m_members ? member(key) != nullptr : event.contains(QLatin1String(key));
    }

    // The event's own value under key when it is a JSON text, in *text; *utf8 the text's UTF-8
    // as the line holds it where it holds no escape (the text is then those bytes), a null view
    // otherwise.
    bool ownString(const QJsonObject &event, const char *key, QString *text, QByteArrayView *utf8) const
    {
        *utf8 = {};
        if (!m_members) {
            const QJsonValue value = event.value(QLatin1String(key));
            if (!value.isString())
                return false;
            *text = value.toString();
            return true;
        }
        const CompactJson::Member *found = member(key);
        if (!found || !found->value.startsWith('"'))
            return false;
        const QByteArrayView inner = found->value.sliced(1, found->value.size() - 2);
        if (inner.contains('\\')) {
            *text = event.value(QLatin1String(key)).toString();
        } else {
            *text = QString::fromUtf8(inner);
            *utf8 = inner;
        }
        return true;
    }

    // The event's value under key as a text: empty when it has none or another kind of value,
    // as QJsonValue::toString() gives it.
    QString string(const QJsonObject &event, const char *key) const
    {
        QString text;
        QByteArrayView utf8;
        ownString(event, key, &text, &utf8);
        return text;
    }

    // The event's own value under key when the line holds it as an integer that a double keeps
    // exactly (at most 15 digits); nothing otherwise (the parsed value then decides).
    std::optional<qint64> ownInteger(const char *key) const
    {
        const CompactJson::Member *found = member(key);
        if (!found || found->value.isEmpty() || found->value.size() > 16)
            return std::nullopt;
        const QByteArrayView digits = found->value;
        qint64 number = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (error != std::errc() || end != digits.data() + digits.size() ||
            digits.size() - (digits.startsWith('-') ? 1 : 0) > 15)
            return std::nullopt;
        return number;
    }

private:
    QByteArray m_text;
    std::optional<QList<CompactJson::Member>> m_members;
    QByteArrayView m_payload; // into m_text
    std::optional<QList<CompactJson::Member>> m_payloadMembers;
};
