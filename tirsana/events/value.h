#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>
#include <map>
#include <memory>
#include <variant>
#include <vector>

namespace tirsana::events {

class Event;
struct ObjectData;
struct Value;

using Object = std::shared_ptr<ObjectData>;
using List = std::vector<Value>;

// A JSON number kept as the text it was written in.
struct NumberText
{
    QString text;
};

// One value of a decoded object tree. Objects are shared, so a nested object found in a tree
// and changed through its own Event is changed in the tree too.
struct Value
{
    using Storage = std::variant<std::monostate, std::nullptr_t, bool, double, qint64, NumberText, QString, List,
                                 Object, std::shared_ptr<Event>, QVariant>;
    Storage v;

    Value() = default; // absent
    Value(std::nullptr_t) : v(nullptr) {}
    Value(bool b) : v(b) {}
    Value(double d) : v(d) {}
    Value(int i) : v(qint64(i)) {}
    Value(qint64 i) : v(i) {}
    Value(NumberText n) : v(std::move(n)) {}
    Value(const QString &s) : v(s) {}
    Value(const char *s) : v(QString::fromUtf8(s)) {}
    Value(List l) : v(std::move(l)) {}
    Value(Object o) : v(std::move(o)) {}
    Value(std::shared_ptr<Event> e) : v(std::move(e)) {}
    Value(const QVariant &other) : v(other) {}

    bool isAbsent() const { return std::holds_alternative<std::monostate>(v); }
    bool isNull() const { return std::holds_alternative<std::nullptr_t>(v); }
    const QString *string() const { return std::get_if<QString>(&v); }
    const Object *object() const { return std::get_if<Object>(&v); }
    const List *list() const { return std::get_if<List>(&v); }
    const std::shared_ptr<Event> *event() const { return std::get_if<std::shared_ptr<Event>>(&v); }

    // Conversions from and to Qt's JSON values (numbers become doubles).
    static Value fromJson(const QJsonValue &json);
    QJsonValue toJson() const;
};

// The members of one object, in key order.
struct ObjectData
{
    std::map<QString, Value> members;
};

Object newObject();
Object objectFromJson(const QJsonObject &json);
QJsonObject objectToJson(const Object &object);

// JSON text of an object; indent empty means compact.
QByteArray writeJson(const Object &object, const QString &indent);

} // namespace tirsana::events
