#pragma once

#include <QAbstractListModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace Shop {

// The rows of one of the shop page's lists (orders, receipts, products) as the service answered
// them, each row under the role `row` and its key (the value of `keyField`) under `rowKey`.
// A reload that brings the same keys in the same order changes only the rows whose values
// differ, so ticking one order's step repaints that order's row alone and the list keeps its
// place; any other reload replaces the rows.
class PageRowsModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString keyField READ keyField WRITE setKeyField NOTIFY keyFieldChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { RowRole = Qt::UserRole + 1, KeyRole };
    Q_ENUM(Role)

    explicit PageRowsModel(QObject *parent = nullptr);

    QString keyField() const { return m_keyField; }
    void setKeyField(const QString &field);
    int count() const { return int(m_rows.size()); }

    // Takes the rows of a page answer; a value that is not an object is kept as an empty row.
    Q_INVOKABLE void setRows(const QJsonArray &rows);
    Q_INVOKABLE void clear();
    // The row at index, or an empty object outside the rows.
    Q_INVOKABLE QJsonObject rowAt(int index) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void keyFieldChanged();
    void countChanged();

private:
    QJsonValue keyOf(const QJsonObject &row) const;
    bool sameKeys(const QList<QJsonObject> &rows) const;

    QString m_keyField = QStringLiteral("id");
    QList<QJsonObject> m_rows;
};

} // namespace Shop
