#include "sqlstatement.h"

#include <QSqlError>

namespace SqlStatement {

void bind(QSqlQuery &query, const QVariantList &values)
{
    for (const QVariant &value : values) {
        if (value.typeId() == QMetaType::QString && value.toString().isNull())
            query.addBindValue(QString(QLatin1String("")));
        else
            query.addBindValue(value);
    }
}

int run(const QSqlDatabase &db, const QString &sql, const QVariantList &values, QString *error)
{
    if (!db.isValid() || !db.isOpen()) {
        if (error)
            *error = QStringLiteral("database_not_open");
        return -1;
    }
    QSqlQuery query(db);
    if (!query.prepare(sql)) {
        if (error)
            *error = query.lastError().text();
        return -1;
    }
    bind(query, values);
    if (!query.exec()) {
        if (error)
            *error = query.lastError().text();
        return -1;
    }
    return query.numRowsAffected();
}

} // namespace SqlStatement
