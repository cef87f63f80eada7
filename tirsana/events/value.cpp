/*
 * Converts between Qt's JSON types and the Value tree, and writes a tree out as JSON text. Both
 * directions recurse through lists and objects. An absent value is kept apart from null
 * throughout: as an object member it is left out, while null is written. The text writer does not
 * go through QJsonValue for numbers, so 64-bit integers and number texts keep all their digits.
 */
#include "tirsana/events/value.h"

#include "tirsana/events/event.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <charconv>
#include <cmath>

namespace tirsana::events {

Object newObject()
{
    return std::make_shared<ObjectData>();
}

Value Value::fromJson(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::Null:
        return Value(nullptr);
    case QJsonValue::Bool:
        return Value(json.toBool());
    case QJsonValue::Double:
        // Numbers become doubles here, so integers are exact only up to 2^53: 9007199254740993 is
        // stored as 9007199254740992.
        return Value(json.toDouble());
    case QJsonValue::String:
        return Value(json.toString());
    case QJsonValue::Array: {
        List list;
        const QJsonArray array = json.toArray();
        list.reserve(size_t(array.size()));
        for (const QJsonValue &item : array)
            list.push_back(fromJson(item));
        return Value(std::move(list));
    }
    case QJsonValue::Object:
        return Value(objectFromJson(json.toObject()));
    case QJsonValue::Undefined:
        // Leaves the switch to return an absent Value, not a null one.
        break;
    }
    return Value();
}

QJsonValue Value::toJson() const
{
    struct Visitor
    {
        // Undefined marks the absent value, and objectToJson() relies on it to drop the member.
        QJsonValue operator()(std::monostate) const { return QJsonValue(QJsonValue::Undefined); }
        QJsonValue operator()(std::nullptr_t) const { return QJsonValue(QJsonValue::Null); }
        QJsonValue operator()(bool b) const { return b; }
        QJsonValue operator()(double d) const { return d; }
        QJsonValue operator()(qint64 i) const { return i; }
        // Goes through a double, so long digit strings are rounded here, and text that is not a
        // number gives 0. writeValue() copies the text instead.
        QJsonValue operator()(const NumberText &n) const { return n.text.toDouble(); }
        QJsonValue operator()(const QString &s) const { return s; }
        QJsonValue operator()(const List &l) const
        {
            QJsonArray array;
            for (const Value &item : l)
                array.append(item.toJson());
            return array;
        }
        QJsonValue operator()(const Object &o) const { return objectToJson(o); }
        QJsonValue operator()(const std::shared_ptr<Event> &e) const
        {
            return e ? QJsonValue(e->toJsonObject()) : QJsonValue(QJsonValue::Null);
        }
        QJsonValue operator()(const QVariant &var) const { return QJsonValue::fromVariant(var); }
    };
    return std::visit(Visitor{}, v);
}

Object objectFromJson(const QJsonObject &json)
{
    Object object = newObject();
    for (auto it = json.begin(); it != json.end(); ++it)
        object->members.emplace(it.key(), Value::fromJson(it.value()));
    return object;
}

QJsonObject objectToJson(const Object &object)
{
    QJsonObject json;
    // A null object converts to an empty one, the same as writeObject() printing "{}" for it.
    if (!object)
        return json;
    for (const auto &[key, value] : object->members) {
        const QJsonValue j = value.toJson();
        if (!j.isUndefined())
            json.insert(key, j);
    }
    return json;
}

namespace {
void writeString(QByteArray &out, const QString &s)
{
    // Let Qt escape the text: encode a one-element array and cut the brackets off.
    QByteArray enc = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    out.append(enc.constData() + 1, enc.size() - 2);
}

QByteArray numberText(double d)
{
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(d))
        return "null";
    char buf[400];
    // Gives the shortest text that reads back as the same double, in whichever notation is
    // shorter: 5.0 becomes "5" and 100000.0 becomes "1e+05". valueToString() asks for fixed
    // notation instead and gives "100000".
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    return QByteArray(buf, res.ptr - buf);
}

void writeValue(QByteArray &out, const Value &value, const QString &indent, int depth);

void newline(QByteArray &out, const QString &indent, int depth)
{
    // An empty indent selects compact output, with no line breaks at all.
    if (indent.isEmpty())
        return;
    out.append('\n');
    const QByteArray unit = indent.toUtf8();
    for (int i = 0; i < depth; ++i)
        out.append(unit);
}

void writeObject(QByteArray &out, const Object &object, const QString &indent, int depth)
{
    if (!object || object->members.empty()) {
        out.append("{}");
        return;
    }
    out.append('{');
    // A flag is needed because absent members are skipped: the comma must depend on what has been
    // written, not on the position in the map.
    bool first = true;
    for (const auto &[key, value] : object->members) {
        if (value.isAbsent())
            continue;
        if (!first)
            out.append(',');
        first = false;
        newline(out, indent, depth + 1);
        writeString(out, key);
        out.append(indent.isEmpty() ? ":" : ": ");
        writeValue(out, value, indent, depth + 1);
    }
    // The closing brace sits one level above the members. An object holding nothing but absent
    // members also gets here, and prints its braces with a line break between them when indented.
    newline(out, indent, depth);
    out.append('}');
}

void writeValue(QByteArray &out, const Value &value, const QString &indent, int depth)
{
    if (const auto *s = value.string())
        return writeString(out, *s);
    if (const auto *o = value.object())
        return writeObject(out, *o, indent, depth);
    // An Event prints as the object it wraps, at the current depth, so nesting Events does not
    // change the layout.
    if (const auto *e = value.event()) {
        if (*e)
            return writeObject(out, (*e)->raw(), indent, depth);
        out.append("null");
        return;
    }
    if (const auto *l = value.list()) {
        if (l->empty()) {
            out.append("[]");
            return;
        }
        out.append('[');
        for (size_t i = 0; i < l->size(); ++i) {
            if (i)
                out.append(',');
            newline(out, indent, depth + 1);
            writeValue(out, (*l)[i], indent, depth + 1);
        }
        newline(out, indent, depth);
        out.append(']');
        return;
    }
    if (const auto *b = std::get_if<bool>(&value.v))
        return void(out.append(*b ? "true" : "false"));
    if (const auto *d = std::get_if<double>(&value.v))
        return void(out.append(numberText(*d)));
    // Written directly, since a double could not hold every qint64. The number text below is
    // likewise copied digit for digit, so "12345678901234567890" comes out unchanged.
    if (const auto *i = std::get_if<qint64>(&value.v))
        return void(out.append(QByteArray::number(*i)));
    if (const auto *n = std::get_if<NumberText>(&value.v))
        return void(out.append(n->text.toUtf8()));
    const QJsonValue j = value.toJson();
    // Null and absent values both end up here. Inside a list an absent item has to be written as
    // null, or the items after it would move up one position.
    if (j.isUndefined() || j.isNull()) {
        out.append("null");
        return;
    }
    // Remaining variants use the same bracket-cutting as writeString(), because QJsonDocument
    // takes only an array or object at its root. They come out compact whatever the indent.
    QByteArray enc = QJsonDocument(QJsonArray{j}).toJson(QJsonDocument::Compact);
    out.append(enc.constData() + 1, enc.size() - 2);
}
} // namespace

QByteArray writeJson(const Object &object, const QString &indent)
{
    QByteArray out;
    // Starts at depth 0, so the closing brace is not indented, and no line break follows it.
    writeObject(out, object, indent, 0);
    return out;
}

} // namespace tirsana::events
