/*
 * Turns one settings row into JSON for its readers and JSON back into that row. Both public
 * readers go through read() and differ only in the rule that reveals the bank columns, which are
 * stored protected and opened on the way out. save() runs the other way: it normalises the input,
 * checks it, seals the bank fields and only then issues a single UPDATE, so a refusal before that
 * point leaves the row as it was. Both writers require an administrator session, and a failed
 * audit entry only logs a warning because the change is already stored.
 */
#include "storeprofile.h"

#include "bankfields.h"
#include "database/protectedtoken.h"
#include "shopcontext.h"

#include <QDebug>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlQuery>

namespace Shop {

namespace {

// Inclusive limit for both the flat charge and the free-shipping threshold; one unit more is
// refused.
constexpr qint64 kMaxShippingAmount = 1'000'000'000'000;

// The bank fields' keys in the profile answer, in the order of their columns in read().
constexpr int kFirstBankColumn = 9;
// Indexed by column minus kFirstBankColumn: column 11 gives index 2, cardHolder. Reordering the
// SELECT in read() means changing this list too.
const char *const kBankKeys[] = {"bankName", "cardNumber", "cardHolder", "shebaNumber"};

// The themes save() accepts. The comparison is exact, so "Ocean" is refused while "ocean" passes.
const QStringList &themeKeys()
{
    static const QStringList keys = {QStringLiteral("midnight"), QStringLiteral("ocean"), QStringLiteral("violet"),
                                     QStringLiteral("emerald")};
    return keys;
}

// Drops white space inside the text as well as at its ends, so a number typed in groups, such as
// "1234 5678", becomes "12345678" before its digits are counted.
QString withoutWhiteSpace(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            out.append(c);
    }
    return out;
}

} // namespace

// Maps the Persian digits U+06F0 to U+06F9 and the Arabic-Indic digits U+0660 to U+0669 to '0' to
// '9' by their offset in the block: U+06F5 is offset 5 and becomes '5'. Other characters pass
// unchanged. save() needs this because its number patterns accept ASCII digits only.
QString StoreProfile::toAsciiDigits(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u >= 0x06F0 && u <= 0x06F9)
            c = QChar(u'0' + (u - 0x06F0));
        else if (u >= 0x0660 && u <= 0x0669)
            c = QChar(u'0' + (u - 0x0660));
    }
    return out;
}

// The session is looked at on every call, so the same call can return bank fields before a
// sign-out and empty ones after it.
QJsonObject StoreProfile::storeProfile()
{
    return read(m_context.adminSessionActive() ? BankFieldsShown::ToAdministrator : BankFieldsShown::Never);
}

// The session plays no part here, so an administrator also sees what customers see, including
// empty bank fields while the store is closed.
QJsonObject StoreProfile::storefrontProfile()
{
    return read(BankFieldsShown::ToCustomersOfOpenStore);
}

QJsonObject StoreProfile::read(BankFieldsShown shown)
{
    if (!m_context.isOpen())
        return errorResult(QStringLiteral("پایگاه داده محلی فروشگاه در دسترس نیست."));
    QSqlQuery query(m_context.connection);
    // Values are fetched by position below, so a new column belongs at the end of this list unless
    // the numbers are changed as well. The error branch covers two cases: a statement that failed,
    // whose SQL error is appended, and one that ran but found no row, where there is no SQL error
    // to add.
    if (!query.exec(
            QStringLiteral("SELECT store_name,welcome_text,about_text,support_text,theme_key,header_image_path,"
                           "currency_code,is_enabled,updated_at,bank_name,card_number,card_holder,sheba_number,"
                           "shipping_flat_amount,shipping_free_threshold FROM shop_store_profile WHERE id=1")) ||
        !query.next())
        return errorResult(QStringLiteral("تنظیمات فروشگاه محلی پیدا نشد: ") +
                           (query.isActive() ? QString() : sqlErrorText(query)));
    const bool enabled = query.value(7).toInt() == 1;
    const bool showBank =
        shown == BankFieldsShown::ToAdministrator || (shown == BankFieldsShown::ToCustomersOfOpenStore && enabled);
    // A field sealed with a key that is not here is told apart from an empty one: its value is
    // kept as stored (a save leaves it alone unless a new value is typed in its place).
    QJsonArray unreadable;
    // Hidden fields return before the stored text is read, so they stay in the answer as empty
    // strings and are not reported as unreadable. For shown fields, a stored text that opens to
    // nothing adds its key to the list.
    const auto bank = [&](int column) {
        if (!showBank)
            return QString();
        const QString stored = query.value(column).toString();
        const QString plain = BankFields::unprotect(stored);
        if (plain.isEmpty() && !stored.isEmpty())
            unreadable.append(QString::fromLatin1(kBankKeys[column - kFirstBankColumn]));
        return plain;
    };
    // Building this object calls bank() for each bank column and so fills the unreadable list; the
    // check on that list has to come afterwards. A null threshold becomes -1, which keeps "no free
    // shipping" apart from a real threshold of 0.
    QJsonObject profile{
        {QStringLiteral("ok"), true},
        {QStringLiteral("storeName"), query.value(0).toString()},
        {QStringLiteral("welcomeText"), query.value(1).toString()},
        {QStringLiteral("aboutText"), query.value(2).toString()},
        {QStringLiteral("supportText"), query.value(3).toString()},
        {QStringLiteral("themeKey"), query.value(4).toString()},
        {QStringLiteral("headerImagePath"), query.value(5).toString()},
        {QStringLiteral("currencyCode"), query.value(6).toString()},
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("updatedAt"), query.value(8).toLongLong()},
        {QStringLiteral("bankName"), bank(9)},
        {QStringLiteral("cardNumber"), bank(10)},
        {QStringLiteral("cardHolder"), bank(11)},
        {QStringLiteral("shebaNumber"), bank(12)},
        {QStringLiteral("shippingFlatAmount"), query.value(13).toLongLong()},
        {QStringLiteral("shippingFreeThreshold"), query.value(14).isNull() ? qint64(-1) : query.value(14).toLongLong()},
    };
    if (!unreadable.isEmpty()) {
        profile.insert(QStringLiteral("unreadableBankFields"), unreadable);
        profile.insert(QStringLiteral("bankNotice"), unreadableNotice());
    }
    return profile;
}

// Put together anew on each call, since the cause at its end is what ProtectedToken reports at
// that moment.
QString StoreProfile::unreadableNotice()
{
    return QStringLiteral(
               "اطلاعات حساب بانکی ذخیره‌شده در این سیستم خوانده نمی‌شود و خالی نشان داده شده است؛ "
               "مقدار ذخیره‌شده دست‌نخورده می‌ماند تا خودتان مقدار تازه‌ای وارد کنید. علت: ") +
           ProtectedToken::failureText();
}

QJsonObject StoreProfile::save(const QJsonObject &data)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminLoginError());
    if (!m_context.isOpen())
        return errorResult(QStringLiteral("پایگاه داده فروشگاه باز نیست؛ تنظیمات ذخیره نشد."));

    const auto text = [&](const char *key) { return textOf(data.value(QLatin1String(key))); };
    const QString storeName = text("storeName").trimmed();
    const QString welcomeText = text("welcomeText").trimmed();
    const QString aboutText = text("aboutText").trimmed();
    const QString supportText = text("supportText").trimmed();
    const QString themeKey = text("themeKey").trimmed();
    const QString headerImagePath = text("headerImagePath").trimmed();
    const QString currencyCode = text("currencyCode").trimmed().toUpper();
    // Only a JSON true opens the store; a missing key, the number 1 or the text "true" all save it
    // as closed.
    const bool enabled = data.value(QStringLiteral("enabled")) == QJsonValue(true);
    const QString bankName = text("bankName").trimmed();
    const QString cardHolder = text("cardHolder").trimmed();
    const QString cardNumber = withoutWhiteSpace(toAsciiDigits(text("cardNumber")));
    // Upper-casing lets a typed "ir" satisfy the pattern, which wants a capital IR.
    const QString shebaNumber = withoutWhiteSpace(toAsciiDigits(text("shebaNumber").trimmed()).toUpper());

    static const QRegularExpression currencyPattern(QStringLiteral("^[A-Z]{3}$"));
    static const QRegularExpression cardPattern(QStringLiteral("^[0-9]{16}$"));
    static const QRegularExpression shebaPattern(QStringLiteral("^IR[0-9]{24}$"));

    // All texts were trimmed above, so a name made of spaces alone counts as empty. The limits
    // count UTF-16 units, the measure of QString::size().
    if (storeName.isEmpty() || storeName.size() > 100 || welcomeText.size() > 500 || aboutText.size() > 1200 ||
        supportText.size() > 500 || !themeKeys().contains(themeKey) ||
        !currencyPattern.match(currencyCode).hasMatch() || headerImagePath.size() > 1024)
        return errorResult(QStringLiteral("اطلاعات عمومی فروشگاه معتبر نیست؛ نام، پوسته یا واحد پول را بررسی کنید."));
    // A valid shebaNumber has 26 characters, IR and 24 digits. One of 27 or 28 passes this limit
    // and gets the more exact message of the pattern check; from 29 on the length message is
    // given.
    if (bankName.size() > 100 || cardHolder.size() > 120 || shebaNumber.size() > 28)
        return errorResult(QStringLiteral("طول اطلاعات حساب بانکی بیش از حد مجاز است."));
    if (!cardNumber.isEmpty() && !cardPattern.match(cardNumber).hasMatch())
        return errorResult(QStringLiteral("شماره کارت باید دقیقاً ۱۶ رقم باشد."));
    if (!shebaNumber.isEmpty() && !shebaPattern.match(shebaNumber).hasMatch())
        return errorResult(QStringLiteral("شماره شبا باید با IR شروع شود و پس از آن ۲۴ رقم داشته باشد."));
    // Together with the next check this makes bank name, card holder and card number all present
    // or all empty. A shebaNumber may stand alone, and with all four empty both checks pass.
    if ((!bankName.isEmpty() || !cardHolder.isEmpty()) && cardNumber.isEmpty())
        return errorResult(QStringLiteral("برای ذخیره اطلاعات حساب، شماره کارت ۱۶ رقمی الزامی است."));
    if (!cardNumber.isEmpty() && (bankName.isEmpty() || cardHolder.isEmpty()))
        return errorResult(QStringLiteral("برای ثبت شماره کارت، نام بانک و نام صاحب کارت را نیز وارد کنید."));

    // A stored field that cannot be opened here was shown empty; left empty, it is kept as it is
    // rather than wiped by a save that never touched it.
    QStringList stored;
    {
        QSqlQuery read(m_context.connection);
        if (!read.exec(QStringLiteral("SELECT bank_name,card_number,card_holder,sheba_number FROM shop_store_profile "
                                      "WHERE id=1")) ||
            !read.next())
            return errorResult(QStringLiteral("خواندن تنظیمات فعلی فروشگاه ناموفق بود؛ تنظیمات ذخیره نشد: ") +
                               sqlErrorText(read));
        // The order here is that of the SELECT above, of the fields list and of the values bound
        // in the UPDATE. The loop below pairs them by index, so a change to one order would store
        // a value in the wrong column.
        for (int i = 0; i < 4; ++i)
            stored.append(read.value(i).toString());
    }
    QStringList sealed;
    const QStringList fields{bankName, cardNumber, cardHolder, shebaNumber};
    for (int i = 0; i < fields.size(); ++i) {
        const QString &field = fields.at(i);
        // Three conditions must meet to keep the old value: nothing was typed, something is
        // stored, and it cannot be opened. If the stored value can be opened, an empty field means
        // the administrator cleared it, so it is not carried over.
        if (field.isEmpty() && !stored.at(i).isEmpty() && BankFields::unprotect(stored.at(i)).isEmpty()) {
            sealed.append(stored.at(i));
            continue;
        }
        const QString value = BankFields::protect(field);
        // An empty result for a typed value means sealing failed. Stopping here, before the
        // UPDATE, keeps a bank detail from being replaced by an empty text.
        if (!field.isEmpty() && value.isEmpty())
            return errorResult(QStringLiteral("رمزنگاری اطلاعات بانکی ناموفق بود؛ تنظیمات ذخیره نشد. علت: ") +
                               ProtectedToken::failureText());
        sealed.append(value);
    }

    QSqlQuery update(m_context.connection);
    if (!runQuery(update,
                  QStringLiteral("UPDATE shop_store_profile SET store_name=?,welcome_text=?,"
                                 "about_text=?,support_text=?,theme_key=?,header_image_path=?,"
                                 "currency_code=?,is_enabled=?,bank_name=?,card_number=?,"
                                 "card_holder=?,sheba_number=?,updated_at=strftime('%s','now') "
                                 "WHERE id=1"),
                  {storeName, welcomeText, aboutText, supportText, themeKey, headerImagePath, currencyCode,
                   enabled ? 1 : 0, sealed.at(0), sealed.at(1), sealed.at(2), sealed.at(3)})) {
        const QString error = sqlErrorText(update);
        qWarning().noquote() << "[ShopService] saveStoreProfile SQL failed:" << error;
        return errorResult(QStringLiteral("ذخیره تنظیمات فروشگاه ناموفق بود: ") + error);
    }
    // An UPDATE whose WHERE matches nothing is no SQL error, so a lacking row 1 shows only in the
    // count.
    if (update.numRowsAffected() < 1) {
        qWarning().noquote() << "[ShopService] saveStoreProfile updated no profile row";
        return errorResult(QStringLiteral("رکورد تنظیمات فروشگاه پیدا نشد؛ ابتدا ساختار پایگاه داده را بررسی کنید."));
    }
    // The bank details never reach the audit trail.
    if (!m_context.writeAudit(QStringLiteral("store_profile_saved"), QStringLiteral("store_profile"),
                              QStringLiteral("1"), QLatin1String(kLocalAdmin)))
        qWarning().noquote() << "[ShopService] store profile audit write failed";
    // The log tells whether a card number was given, not the number itself.
    qInfo().noquote() << "[ShopService] Store profile saved; bank details present:"
                      << (cardNumber.isEmpty() ? "false" : "true");
    return okResult(1);
}

QJsonObject StoreProfile::saveShippingPolicy(qlonglong flatAmount, qlonglong freeThreshold)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminLoginError());
    // -1 is the only negative threshold allowed, standing for no free shipping; the flat charge
    // may be 0 but not below.
    if (flatAmount < 0 || flatAmount > kMaxShippingAmount || freeThreshold < -1 || freeThreshold > kMaxShippingAmount)
        return errorResult(QStringLiteral("مقادیر سیاست ارسال معتبر نیستند."));
    QSqlQuery update(m_context.connection);
    // -1 is stored as null, which read() turns back into -1, while a threshold of 0 is stored as
    // 0.
    const bool ran = runQuery(update,
                              QStringLiteral("UPDATE shop_store_profile SET shipping_flat_amount=?,"
                                             "shipping_free_threshold=?,"
                                             "updated_at=strftime('%s','now') WHERE id=1"),
                              {flatAmount, freeThreshold == -1 ? QVariant() : QVariant(freeThreshold)});
    if (!ran || update.numRowsAffected() < 1)
        return errorResult(QStringLiteral("ذخیره سیاست ارسال ناموفق بود: ") + sqlErrorText(update));
    // The audit entry carries the threshold as it was passed in, so "none" appears there as -1
    // rather than null.
    if (!m_context.writeAudit(
            QStringLiteral("shipping_policy_updated"), QStringLiteral("store_profile"), QStringLiteral("1"),
            QLatin1String(kLocalAdmin),
            {{QStringLiteral("flatAmount"), flatAmount}, {QStringLiteral("freeThreshold"), freeThreshold}}))
        qWarning().noquote() << "[ShopService] shipping policy audit write failed";
    return okResult(1);
}

} // namespace Shop
