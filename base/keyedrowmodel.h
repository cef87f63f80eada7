#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

// A list of rows (maps of fields) as a list model, each row named by one of its fields: the inbox's
// conversations and messages, the shop's orders, receipts and products. A page keeps its lists as
// arrays that it replaces with changed copies or reloaded pages; handed such a copy, `setRows`
// changes, moves, inserts and removes only the rows that differ from those listed, so that a
// changed row (a message's status, an order's ticked step) repaints its one delegate while the
// others and the view's position stay. A list that shares no row with the one listed (another
// conversation, another account, the next page) replaces it whole.
class KeyedRowModel : public QAbstractListModel
{
    Q_OBJECT
    // The field that names a row ("message_id", "chat_id", "id"). A row without it, or with the name of
    // a row before it, is never matched: it is removed and listed anew.
    Q_PROPERTY(QString keyField READ keyField WRITE setKeyField NOTIFY keyFieldChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        RowRole = Qt::UserRole + 1, // "row": the row's fields as the page gave them
        KeyRole,                    // "key": the row's name, empty for an unmatched row
    };
    Q_ENUM(Role)

    explicit KeyedRowModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString keyField() const { return m_keyField; }
    void setKeyField(const QString &field);
    int count() const { return int(m_rows.size()); }

    // Lists `rows` (maps of fields) in their order, changing only what differs from the rows
    // listed; a value that is not a map is listed as a row without fields.
    Q_INVOKABLE void setRows(const QVariantList &rows);
    // Lists no row.
    Q_INVOKABLE void clear();
    // The fields of the row at `index`; empty outside the list.
    Q_INVOKABLE QVariantMap rowAt(int index) const;
    // The position of the row named `key`; -1 when none is.
    Q_INVOKABLE int indexOfKey(const QString &key) const;

signals:
    void keyFieldChanged();
    void countChanged();

private:
    struct Row
    {
        QString key; // empty: never matched
        QVariantMap fields;
    };
    QVector<Row> rowsOf(const QVariantList &rows) const;
    void replaceAll(QVector<Row> rows);
    void removeRowsNotIn(const QHash<QString, qsizetype> &wanted);
    void emitChanged(qsizetype first, qsizetype last);

    QString m_keyField;
    QVector<Row> m_rows;
};
