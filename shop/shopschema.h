#pragma once

#include <QSqlDatabase>
#include <QString>

namespace Shop {

// The highest shop schema version this program knows.
inline constexpr int kSchemaVersion = 13;

// Creates and upgrades the shop's tables (names beginning with "shop_") on the given open
// connection: every missing step up to kSchemaVersion, in order, in one transaction. True when
// the stored version is now kSchemaVersion and everything was committed; otherwise nothing of
// this run stays and *error (when given) holds the Persian reason. Keeps no state, logs
// nothing; the database's table creation runs it at every opening and after a restore.
bool ensureShopSchema(QSqlDatabase connection, QString *error = nullptr);

} // namespace Shop
