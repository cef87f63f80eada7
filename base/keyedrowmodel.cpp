/*
 * Keeps an ordered list of keyed rows and reports to its views how each new list differs from the
 * last. Incoming maps first pass through rowsOf, which gives them unique keys. setRows then either
 * resets the model through replaceAll, when no key is shared, or removes, inserts, moves and
 * updates single rows. Each change to the stored rows' order or number stands between its matching
 * begin and end calls, which the views rely on to keep their positions right.
 */
#include "base/keyedrowmodel.h"

#include <QSet>

KeyedRowModel::KeyedRowModel(QObject *parent) : QAbstractListModel(parent)
{
}

int KeyedRowModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a row has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant KeyedRowModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case RowRole:
        return row.fields;
    case KeyRole:
        return row.key;
    default:
        return {};
    }
}

QHash<int, QByteArray> KeyedRowModel::roleNames() const
{
    return {{RowRole, QByteArrayLiteral("row")}, {KeyRole, QByteArrayLiteral("key")}};
}

void KeyedRowModel::setKeyField(const QString &field)
{
    if (field == m_keyField)
        return;
    // Set before rowsOf is called below, since that reads the field to name the rows.
    m_keyField = field;
    // The rows listed were named by the old field: they are listed again under the new one.
    QVariantList rows;
    rows.reserve(m_rows.size());
    for (const Row &row : std::as_const(m_rows))
        rows.append(row.fields);
    replaceAll(rowsOf(rows));
    emit keyFieldChanged();
}

void KeyedRowModel::clear()
{
    replaceAll({});
}

QVariantMap KeyedRowModel::rowAt(int index) const
{
    if (index < 0 || index >= m_rows.size())
        return {};
    return m_rows.at(index).fields;
}

int KeyedRowModel::indexOfKey(const QString &key) const
{
    // Unmatched rows carry an empty key, so a search for one must not find them.
    if (key.isEmpty())
        return -1;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).key == key)
            return int(i);
    }
    return -1;
}

// Without a key field each row stays unnamed, and setRows then always takes the replaceAll path.
QVector<KeyedRowModel::Row> KeyedRowModel::rowsOf(const QVariantList &rows) const
{
    QVector<Row> result;
    result.reserve(rows.size());
    QSet<QString> seen;
    for (const QVariant &value : rows) {
        Row row;
        row.fields = value.toMap();
        if (!m_keyField.isEmpty()) {
            const QVariant key = row.fields.value(m_keyField);
            // Numbers and texts alike name a row; a missing or empty field names none.
            row.key = key.isValid() && !key.isNull() ? key.toString() : QString();
            // Only the first row with a key keeps it: ids 5, 5, 6 give the keys "5", "" and "6".
            // The search in setRows depends on this.
            if (!row.key.isEmpty() && seen.contains(row.key))
                row.key.clear();
            else if (!row.key.isEmpty())
                seen.insert(row.key);
        }
        result.append(std::move(row));
    }
    return result;
}

void KeyedRowModel::replaceAll(QVector<Row> rows)
{
    const int before = count();
    // Empty to empty resets nothing, so views are not disturbed.
    if (before == 0 && rows.isEmpty())
        return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (count() != before)
        emit countChanged();
}

// Leaves only rows whose key is in wanted; unnamed rows go too, as nothing can match them.
void KeyedRowModel::removeRowsNotIn(const QHash<QString, qsizetype> &wanted)
{
    // From the end, one contiguous run at a time, so that the positions before a run stay.
    qsizetype last = m_rows.size() - 1;
    while (last >= 0) {
        const auto gone = [&](qsizetype i) {
            const QString &key = m_rows.at(i).key;
            return key.isEmpty() || !wanted.contains(key);
        };
        if (!gone(last)) {
            --last;
            continue;
        }
        // With A, B, C, D listed and A, D wanted, the run grows from C back to B and rows 1 to 2
        // go in one removal.
        qsizetype first = last;
        while (first > 0 && gone(first - 1))
            --first;
        beginRemoveRows(QModelIndex(), int(first), int(last));
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
    }
}

// An empty range (first above last) sends nothing. Only RowRole is named, because a kept row keeps
// its key.
void KeyedRowModel::emitChanged(qsizetype first, qsizetype last)
{
    if (first <= last)
        emit dataChanged(index(int(first)), index(int(last)), {RowRole});
}

// Listed A, B, C and given C, D, A: B is removed, C moves from 1 to 0, D is inserted at 1, and A
// already stands at 2.
void KeyedRowModel::setRows(const QVariantList &rows)
{
    QVector<Row> incoming = rowsOf(rows);
    QHash<QString, qsizetype> wanted;
    for (qsizetype i = 0; i < incoming.size(); ++i) {
        if (!incoming.at(i).key.isEmpty())
            wanted.insert(incoming.at(i).key, i);
    }
    bool shared = false;
    for (const Row &row : std::as_const(m_rows)) {
        if (!row.key.isEmpty() && wanted.contains(row.key)) {
            shared = true;
            break;
        }
    }
    if (!shared) {
        replaceAll(std::move(incoming));
        return;
    }

    // Taken before the removals, so that countChanged compares the lengths before and after the
    // whole update and is sent at most once.
    const int before = count();
    removeRowsNotIn(wanted);
    // Every row still listed is among the incoming ones: walking those in order, a listed row
    // is kept (its fields changed where they differ), moved up to its place, or new rows are
    // inserted before it.
    QSet<QString> listed;
    for (const Row &row : std::as_const(m_rows))
        listed.insert(row.key);
    // Starts as an empty range, so the first markChanged sends nothing before it opens its own.
    qsizetype changedFirst = 0;
    qsizetype changedLast = -1;
    // Joins neighbouring changes into one signal: changes at 2, 3 and 5 send 2 to 3, then 5 alone.
    // A waiting range stays valid because later inserts and moves touch only positions after it.
    const auto markChanged = [&](qsizetype i) {
        if (changedFirst <= changedLast && i == changedLast + 1) {
            changedLast = i;
            return;
        }
        emitChanged(changedFirst, changedLast);
        changedFirst = changedLast = i;
    };
    qsizetype i = 0;
    // At each turn the rows before i already equal the incoming ones.
    while (i < incoming.size()) {
        Row &next = incoming[i];
        const bool isListed = !next.key.isEmpty() && listed.contains(next.key);
        if (!isListed) {
            // Neighbouring new rows are gathered so that views see one insertion.
            qsizetype end = i + 1;
            while (end < incoming.size() && (incoming.at(end).key.isEmpty() || !listed.contains(incoming.at(end).key)))
                ++end;
            beginInsertRows(QModelIndex(), int(i), int(end - 1));
            for (qsizetype j = i; j < end; ++j)
                m_rows.insert(j, std::move(incoming[j]));
            endInsertRows();
            i = end;
            continue;
        }
        if (m_rows.at(i).key != next.key) {
            // The search needs no end check: the key is listed, is unique and is not before i, so
            // it must lie further down.
            qsizetype from = i + 1;
            while (m_rows.at(from).key != next.key)
                ++from;
            // The row always moves up, from being greater than i, so the destination i means just
            // before the row now there.
            beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(i));
            m_rows.move(from, i);
            endMoveRows();
        }
        if (m_rows.at(i).fields != next.fields) {
            m_rows[i].fields = std::move(next.fields);
            markChanged(i);
        }
        ++i;
    }
    // Sends the last range, which no later change has pushed out.
    emitChanged(changedFirst, changedLast);
    if (count() != before)
        emit countChanged();
}
