/*
 * Keeps a list of JSON rows and chooses between two ways of announcing new ones to views.
 * setRows() first converts the array, then asks sameKeys(), which reads both sides through
 * keyOf(), whether the rows still line up. If they do, rows are replaced in place, otherwise the
 * model is reset. clear() takes the same path with an empty array, so it resets only when there
 * was something to remove.
 */
#include "pagerowsmodel.h"

namespace Shop {

PageRowsModel::PageRowsModel(QObject *parent) : QAbstractListModel(parent)
{
}

void PageRowsModel::setKeyField(const QString &field)
{
    if (field == m_keyField)
        return;
    m_keyField = field;
    emit keyFieldChanged();
}

QJsonValue PageRowsModel::keyOf(const QJsonObject &row) const
{
    // A row without the field gives an undefined value, which sameKeys() treats as no match, so
    // such rows lead to a reset.
    return row.value(m_keyField);
}

// Keys that are missing on either side never match: such rows cannot be told apart.
bool PageRowsModel::sameKeys(const QList<QJsonObject> &rows) const
{
    if (rows.size() != m_rows.size())
        return false;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QJsonValue key = keyOf(rows[i]);
        if (key.isUndefined() || key.isNull() || key != keyOf(m_rows[i]))
            return false;
    }
    return true;
}

void PageRowsModel::setRows(const QJsonArray &rows)
{
    QList<QJsonObject> incoming;
    incoming.reserve(rows.size());
    for (const QJsonValue &value : rows)
        incoming.append(value.toObject());

    if (!m_rows.isEmpty() && sameKeys(incoming)) {
        for (qsizetype i = 0; i < incoming.size(); ++i) {
            if (incoming[i] == m_rows[i])
                continue;
            m_rows[i] = incoming[i];
            const QModelIndex changed = index(int(i));
            // Only RowRole is named because sameKeys() has just shown that the key of this row is
            // unchanged.
            emit dataChanged(changed, changed, {RowRole});
        }
        return;
    }
    // Compared before the move below, which replaces the old rows and with them the old count.
    const bool countChanges = incoming.size() != m_rows.size();
    if (m_rows.isEmpty() && incoming.isEmpty())
        return;
    beginResetModel();
    m_rows = std::move(incoming);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

void PageRowsModel::clear()
{
    setRows(QJsonArray());
}

QJsonObject PageRowsModel::rowAt(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows[index] : QJsonObject();
}

int PageRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PageRowsModel::data(const QModelIndex &index, int role) const
{
    // Checked before m_rows is indexed, so a stale or foreign index yields an empty value instead
    // of reading outside the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QJsonObject &row = m_rows[index.row()];
    switch (role) {
    case RowRole:
        return QVariant::fromValue(row);
    case KeyRole:
        return keyOf(row).toVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> PageRowsModel::roleNames() const
{
    return {{RowRole, "row"}, {KeyRole, "rowKey"}};
}

} // namespace Shop
