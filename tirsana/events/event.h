#pragma once

#include "tirsana/events/value.h"

#include <QJsonObject>
#include <QReadWriteLock>
#include <QStringList>
#include <memory>

namespace tirsana::events {

// One answer or update of the service: a lockable wrapper around a decoded JSON object whose
// accessors look keys up anywhere in the tree. Copies share the object and the lock.
class Event
{
public:
    Event();
    explicit Event(Object raw);
    static Event fromJson(const QJsonObject &json);

    // The wrapped object itself (shared).
    Object raw() const;
    QJsonObject toJsonObject() const;

    // The member's value as stored, and whether the key is present.
    std::pair<Value, bool> get(const QString &key) const;
    void set(const QString &key, const Value &value);

    // The first member named by one of the keys, searching depth-first: an object's own keys
    // (in the order given) win over anything nested in it. Objects come back as Events over the
    // very same object, lists with their objects wrapped likewise. Absent when nothing is found.
    Value find(const QStringList &keys) const;
    QString anyStr(const QStringList &keys) const;
    qint64 toInt(const QStringList &keys) const;
    Object map(const QStringList &keys) const;
    std::shared_ptr<Event> eventOf(const QStringList &keys) const;

    QString text() const;
    QString type() const;
    QString objectGuid() const;
    QString authorGuid() const;
    QString messageId() const;

    // Indented JSON (two spaces when indent is empty); empty text when it cannot be written.
    QString json(const QString &indent) const;
    QString toString() const { return json(QStringLiteral("  ")); }

private:
    struct Shared
    {
        Object raw;
        QReadWriteLock lock;
    };
    std::shared_ptr<Shared> d;
};

// The text form of a found value ("" for anything but texts and numbers).
QString valueToString(const Value &value);
// The integer form of a found value (0 when it has none).
qint64 valueToInt(const Value &value);
// Wraps a stored value as find() gives it back.
Value wrapValue(const Value &value);

} // namespace tirsana::events
