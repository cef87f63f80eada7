/*
 * Answers every list, label and column text from kTypes, building it anew on each call. names()
 * and columnDefinitions() keep the table's order, while ruleNames() and switches() take theirs
 * from ranked(), which leaves out the stored-only locks.
 */
#include "locktypes.h"

#include <QVariantMap>
#include <algorithm>
#include <vector>

namespace Locks {

namespace {

// Sorted by rank, so "phone" (rank 2), thirteenth in the table, comes third. The pointers lead
// into the static table and stay valid after the return.
std::vector<const Type *> ranked()
{
    std::vector<const Type *> shown;
    for (const Type &type : kTypes) {
        if (type.rank >= 0)
            shown.push_back(&type);
    }
    std::sort(shown.begin(), shown.end(), [](const Type *a, const Type *b) { return a->rank < b->rank; });
    return shown;
}

QString sectionName(Section section)
{
    switch (section) {
    case Section::Content:
        return QStringLiteral("content");
    case Section::Media:
        return QStringLiteral("media");
    case Section::Other:
        return QStringLiteral("other");
    // Both stored-only rows have rank -1, so switches() never gets here.
    case Section::Stored:
        break;
    }
    return QString();
}

} // namespace

QStringList names()
{
    QStringList all;
    for (const Type &type : kTypes)
        all.append(QString::fromLatin1(type.name));
    return all;
}

QStringList ruleNames()
{
    QStringList all;
    for (const Type *type : ranked())
        all.append(QString::fromLatin1(type->name));
    return all;
}

QString label(const QString &name)
{
    for (const Type &type : kTypes) {
        if (name == QLatin1String(type.name))
            return QString::fromUtf8(type.label);
    }
    return QString();
}

QString columnDefinitions()
{
    QStringList columns;
    // The name goes into the SQL unquoted, so a new row's must fit an identifier.
    for (const Type &type : kTypes)
        columns.append(QStringLiteral("lock_%1 INTEGER DEFAULT 0").arg(QLatin1String(type.name)));
    return columns.join(QStringLiteral(", "));
}

QVariantList switches()
{
    QVariantList all;
    for (const Type *type : ranked()) {
        all.append(QVariantMap{{QStringLiteral("name"), QString::fromLatin1(type->name)},
                               {QStringLiteral("label"), QString::fromUtf8(type->label)},
                               {QStringLiteral("section"), sectionName(type->section)}});
    }
    return all;
}

} // namespace Locks
