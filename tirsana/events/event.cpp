/*
 * Looks up values by key at any depth of a decoded JSON tree and turns them into text or integers.
 * find() does the search under the read lock and hands nested objects back as Events; the typed
 * accessors are built on it and differ in how strictly they treat the value found. The tree is
 * shared rather than copied, so a set() on a nested Event shows up in the tree it came from.
 */
#include "tirsana/events/event.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tirsana::events {

Event::Event() : Event(newObject())
{
}

Event::Event(Object raw) : d(std::make_shared<Shared>())
{
    // A null argument becomes an empty object, so d->raw is never null and get() and set() can
    // dereference it unchecked.
    d->raw = raw ? std::move(raw) : newObject();
}

Event Event::fromJson(const QJsonObject &json)
{
    return Event(objectFromJson(json));
}

Object Event::raw() const
{
    // The pointer is set only in the constructor, so no lock is needed to copy it.
    return d->raw;
}

QJsonObject Event::toJsonObject() const
{
    QReadLocker lock(&d->lock);
    return objectToJson(d->raw);
}

std::pair<Value, bool> Event::get(const QString &key) const
{
    QReadLocker lock(&d->lock);
    auto it = d->raw->members.find(key);
    if (it == d->raw->members.end())
        return {Value(), false};
    return {it->second, true};
}

void Event::set(const QString &key, const Value &value)
{
    QWriteLocker lock(&d->lock);
    d->raw->members[key] = value;
}

Value wrapValue(const Value &value)
{
    if (const Object *o = value.object())
        return Value(std::make_shared<Event>(*o));
    // The list itself is rebuilt, so adding to the returned list leaves the stored one alone, but
    // the objects in it are still the stored ones.
    if (const List *l = value.list()) {
        List wrapped;
        wrapped.reserve(l->size());
        for (const Value &item : *l)
            wrapped.push_back(wrapValue(item));
        return Value(std::move(wrapped));
    }
    return value;
}

namespace {
// Absent when nothing was found; a found null ends the search of its object with nothing.
struct Hit
{
    bool found = false;
    Value value;
};

Hit search(const Value &node, const QStringList &keys);

Hit searchObject(const Object &object, const QStringList &keys)
{
    if (!object)
        return {};
    for (const QString &key : keys) {
        auto it = object->members.find(key);
        if (it != object->members.end()) {
            // A null under a wanted key stops the search of this object, its nested values
            // included, but the caller sees an absent value and moves on to the siblings. Looking
            // for "id" in {"a":{"id":null,"b":{"id":5}},"c":{"id":7}} gives 7, and the 5 is never
            // reached.
            if (it->second.isNull())
                return {true, Value()};
            return {true, wrapValue(it->second)};
        }
    }
    for (const auto &member : object->members) {
        Hit hit = search(member.second, keys);
        if (hit.found && !hit.value.isAbsent())
            return hit;
    }
    return {};
}

Hit search(const Value &node, const QStringList &keys)
{
    if (const Object *o = node.object())
        return searchObject(*o, keys);
    if (const List *l = node.list()) {
        for (const Value &item : *l) {
            Hit hit = search(item, keys);
            if (hit.found && !hit.value.isAbsent())
                return hit;
        }
    }
    return {};
}
} // namespace

Value Event::find(const QStringList &keys) const
{
    // Held for the whole recursive search. The recursion works on raw nodes and calls no locking
    // method of Event, so the lock is not taken twice.
    QReadLocker lock(&d->lock);
    return searchObject(d->raw, keys).value;
}

QString valueToString(const Value &value)
{
    if (const QString *s = value.string())
        return *s;
    if (const auto *n = std::get_if<NumberText>(&value.v))
        return n->text;
    if (const auto *i = std::get_if<qint64>(&value.v))
        return QString::number(*i);
    if (const auto *dbl = std::get_if<double>(&value.v)) {
        if (!std::isfinite(*dbl))
            return QString::number(*dbl);
        // Fixed notation keeps exponents out of identifiers and counts: 1500000.0 gives "1500000",
        // not "1.5e+06". The longest finite double in this form needs fewer than 400 characters.
        char buf[400];
        auto res = std::to_chars(buf, buf + sizeof buf, *dbl, std::chars_format::fixed);
        return QString::fromLatin1(buf, res.ptr - buf);
    }
    return QString();
}

namespace {
bool parseDecimal(const QString &text, qint64 *out)
{
    const QByteArray bytes = text.toLatin1();
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    // std::from_chars does not accept a leading plus sign, so it is skipped by hand.
    if (begin != end && *begin == '+')
        ++begin;
    if (begin == end)
        return false;
    auto res = std::from_chars(begin, end, *out);
    // The whole text must be consumed: "12a" and "12 " both fail, as does a number outside the
    // qint64 range.
    return res.ec == std::errc() && res.ptr == end;
}
} // namespace

qint64 valueToInt(const Value &value)
{
    // A string that is too large gives 0, unlike the number forms below, which are clamped to the
    // range.
    if (const QString *s = value.string()) {
        qint64 n = 0;
        return parseDecimal(*s, &n) ? n : 0;
    }
    if (const auto *num = std::get_if<NumberText>(&value.v)) {
        qint64 n = 0;
        if (parseDecimal(num->text, &n))
            return n;
        // Parsing failed, so the text is either out of range or not a plain integer. Digits alone
        // mean out of range: "99999999999999999999" gives the qint64 maximum and its negative the
        // minimum, while "12.5" gives 0. The size check below rules out a lone sign.
        const QByteArray b = num->text.toLatin1();
        bool digits = !b.isEmpty();
        for (int k = 0; k < b.size(); ++k)
            digits = digits && (std::isdigit(uchar(b[k])) || (k == 0 && (b[k] == '-' || b[k] == '+')));
        if (digits && b.size() > 1)
            return b.startsWith('-') ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        return 0;
    }
    if (const auto *i = std::get_if<qint64>(&value.v))
        return *i;
    if (const auto *dbl = std::get_if<double>(&value.v)) {
        if (!std::isfinite(*dbl))
            return 0;
        // The literal rounds to 2^63, one past the qint64 maximum. Casting it would be undefined
        // behaviour, hence the clamp with >= before the cast.
        if (*dbl >= 9.2233720368547758e18)
            return std::numeric_limits<qint64>::max();
        if (*dbl <= -9.2233720368547758e18)
            return std::numeric_limits<qint64>::min();
        return qint64(std::trunc(*dbl));
    }
    return 0;
}

QString Event::anyStr(const QStringList &keys) const
{
    return valueToString(find(keys));
}

qint64 Event::toInt(const QStringList &keys) const
{
    return valueToInt(find(keys));
}

std::shared_ptr<Event> Event::eventOf(const QStringList &keys) const
{
    const Value v = find(keys);
    if (const auto *e = v.event())
        return *e;
    return {};
}

Object Event::map(const QStringList &keys) const
{
    auto e = eventOf(keys);
    // Returns the stored object itself, or null when the value found is missing or is not an
    // object.
    return e ? e->raw() : Object();
}

namespace {
QString textOf(const Value &v)
{
    // Only real strings count here: a numeric message_id gives empty text, whereas anyStr() would
    // convert it.
    const QString *s = v.string();
    return s ? *s : QString();
}
} // namespace

QString Event::text() const
{
    // The search for "text" starts inside the message object, so a "text" elsewhere in the update
    // is not picked up.
    auto message = eventOf({QStringLiteral("message")});
    return message ? textOf(message->find({QStringLiteral("text")})) : QString();
}

QString Event::type() const
{
    return textOf(find({QStringLiteral("type"), QStringLiteral("author_type")}));
}

QString Event::objectGuid() const
{
    return textOf(find({QStringLiteral("group_guid"), QStringLiteral("object_guid"), QStringLiteral("channel_guid")}));
}

QString Event::authorGuid() const
{
    auto message = eventOf({QStringLiteral("message")});
    return message ? textOf(message->find({QStringLiteral("author_object_guid")})) : QString();
}

QString Event::messageId() const
{
    return textOf(find({QStringLiteral("message_id"), QStringLiteral("pinned_message_id")}));
}

QString Event::json(const QString &indent) const
{
    QReadLocker lock(&d->lock);
    return QString::fromUtf8(writeJson(d->raw, indent.isEmpty() ? QStringLiteral("  ") : indent));
}

} // namespace tirsana::events
