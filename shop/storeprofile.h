#pragma once

#include <QJsonObject>
#include <QString>

namespace Shop {

class Context;

// Row 1 of shop_store_profile: name, texts, theme, currency, opening switch, card-to-card
// details (kept protected) and the shipping policy.
class StoreProfile
{
public:
    explicit StoreProfile(Context &context) : m_context(context) {}

    // The profile; the bank fields only while an administrator is signed in.
    QJsonObject storeProfile();
    // The profile for customers: the bank fields of an open store whether or not anyone is
    // signed in (empty while the store is closed).
    QJsonObject storefrontProfile();
    // Validates and stores every general and bank field (administrator only).
    QJsonObject save(const QJsonObject &data);
    // Flat shipping charge and free-shipping threshold (-1: none), administrator only.
    QJsonObject saveShippingPolicy(qlonglong flatAmount, qlonglong freeThreshold);

    static QString toAsciiDigits(const QString &text);

private:
    enum class BankFieldsShown { Never, ToAdministrator, ToCustomersOfOpenStore };
    QJsonObject read(BankFieldsShown shown);
    // What the administrator reads when stored bank fields cannot be opened here.
    static QString unreadableNotice();

    Context &m_context;
};

} // namespace Shop
