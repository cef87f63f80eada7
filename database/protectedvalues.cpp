/*
 * Passes secrets through ProtectedToken and scans the open database for protected values that
 * cannot be opened here. The scan only reads, gathers what it finds into one notice, keeps that in
 * the object and signals when its text differs from the last one. Nothing else here updates the
 * notice, so checkProtectedValues has to run again after another file is opened or a value is
 * replaced.
 */
#include "protectedvalues.h"

#include "protectedtoken.h"

#include <QDebug>
#include <QSqlQuery>

namespace Db {

namespace {

// Names shown in one notice; the rest are counted.
constexpr int kNamedValues = 8;

// Also false when the query itself fails, so the scan then skips that table.
bool hasTable(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
    query.addBindValue(table);
    return query.exec() && query.next();
}

} // namespace

QString ProtectedValues::encryptToken(const QString &plain) const
{
    return ProtectedToken::protect(plain);
}

QString ProtectedValues::decryptToken(const QString &encrypted) const
{
    return ProtectedToken::unprotect(encrypted);
}

QString ProtectedValues::checkProtectedValues()
{
    QStringList unreadable;
    if (m_db.isValid() && m_db.isOpen()) {
        if (hasTable(m_db, QStringLiteral("communication_accounts"))) {
            QSqlQuery query(m_db);
            if (query.exec(QStringLiteral("SELECT name, provider_type, encrypted_credentials FROM "
                                          "communication_accounts ORDER BY id"))) {
                while (query.next()) {
                    // Empty and legacy texts lack the prefix and pass as readable here, even when
                    // a legacy text would not open.
                    if (!ProtectedToken::isUnreadable(query.value(2).toString()))
                        continue;
                    const QString name = query.value(0).toString().trimmed();
                    unreadable << (query.value(1).toString() == QLatin1String("rubika_user_account")
                                       ? QStringLiteral("اطلاعات ورود حساب شخصی «%1»").arg(name)
                                       : QStringLiteral("توکن ربات «%1»").arg(name));
                }
            }
        }
        if (hasTable(m_db, QStringLiteral("shop_store_profile"))) {
            QSqlQuery query(m_db);
            if (query.exec(QStringLiteral("SELECT bank_name, card_number, card_holder, sheba_number FROM "
                                          "shop_store_profile WHERE id=1")) &&
                query.next()) {
                // The four bank fields share one entry, so the first unreadable one ends the loop.
                for (int i = 0; i < 4; ++i) {
                    if (ProtectedToken::isUnreadable(query.value(i).toString())) {
                        unreadable << QStringLiteral("اطلاعات حساب بانکی فروشگاه");
                        break;
                    }
                }
            }
        }
    }
    QString notice;
    if (!unreadable.isEmpty()) {
        // With 10 unreadable values the notice names 8 and counts the other 2.
        QStringList named = unreadable.mid(0, kNamedValues);
        if (unreadable.size() > kNamedValues)
            named << QStringLiteral("و %1 مورد دیگر").arg(unreadable.size() - kNamedValues);
        // Both texts go into one arg call, so a "%2" inside an account name is not taken for a
        // place marker.
        notice =
            QStringLiteral(
                "این داده‌های رمزشده در این سیستم خوانده نمی‌شوند: %1. علت: %2 این مقدارها همان‌طور "
                "که هستند نگه داشته می‌شوند و تا وقتی مقدار تازه‌ای برایشان وارد نکنید، بازنویسی "
                "نمی‌شوند.")
                .arg(named.join(QStringLiteral("، ")), ProtectedToken::failureText());
        qWarning().noquote() << "[Database] Protected values that cannot be read here:" << unreadable.size();
    }
    // An empty notice is stored too, which clears an older one once all values can be read.
    if (notice != m_protectedValuesNotice) {
        m_protectedValuesNotice = notice;
        emit protectedValuesNoticeChanged();
    }
    return notice;
}

} // namespace Db
