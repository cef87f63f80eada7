/*
 * Describes the device for registration, mostly by reading the user agent: a browser model, a
 * system name and a number string derived from its digits. deviceRegistration joins these into the
 * input that Account::registerDevice sends.
 */
#include "tirsana/account/account.h"

#include <QRegularExpression>

namespace tirsana::account {

QString parseBrowserModel(const QString &userAgent)
{
    static const QRegularExpression re(QStringLiteral("(opera|chrome|safari|firefox|msie|trident)/(\\d+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(userAgent);
    if (!m.hasMatch())
        return QStringLiteral("Unknown");
    return m.captured(1) + QLatin1Char(' ') + m.captured(2);
}

QString parseSystemVersion(const QString &userAgent)
{
    // The first key of the table that the user agent holds decides.
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("Windows NT 10.0"), QStringLiteral("Windows 10")},
        {QStringLiteral("Windows NT 6.2"), QStringLiteral("Windows 8")},
        {QStringLiteral("Windows NT 6.1"), QStringLiteral("Windows 7")},
        {QStringLiteral("Windows NT 6.0"), QStringLiteral("Windows Vista")},
        {QStringLiteral("Windows NT 5.1"), QStringLiteral("Windows XP")},
        {QStringLiteral("Windows NT 5.0"), QStringLiteral("Windows 2000")},
        {QStringLiteral("Mac"), QStringLiteral("Mac/iOS")},
        {QStringLiteral("X11"), QStringLiteral("UNIX")},
        {QStringLiteral("Linux"), QStringLiteral("Linux")},
    };
    // Row order matters: a desktop agent with "X11; Linux x86_64" gives UNIX, and Linux is reached
    // only without X11. The match is case-sensitive.
    for (const auto &row : table) {
        if (userAgent.contains(row.first))
            return row.second;
    }
    return QStringLiteral("Unknown");
}

QJsonObject deviceRegistration(const QString &platform, const Identity &identity, const QString &userAgent,
                               const QString &deviceModel)
{
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    QString hash = QStringLiteral("2");
    auto it = digits.globalMatch(userAgent);
    // Every run of digits is appended to the leading "2": "Mozilla/5.0 (Windows NT 10.0)" yields
    // 5, 0, 10, 0 and so "250100". The same agent always gives the same hash, and one without
    // digits gives "2".
    while (it.hasNext())
        hash += it.next().captured(0);
    // Any platform other than Android takes the web branch, for example "PW_2.4.6" as the app
    // version.
    const bool android = platform == enums::PlatformAndroid;
    QJsonObject o;
    o.insert(QStringLiteral("token"), QString());
    o.insert(QStringLiteral("lang_code"), identity.langCode);
    o.insert(QStringLiteral("token_type"), QStringLiteral("Firebase"));
    o.insert(QStringLiteral("app_version"),
             (android ? QStringLiteral("MA_") : QStringLiteral("PW_")) + identity.appVersion);
    o.insert(QStringLiteral("system_version"), android ? QStringLiteral("SDK 22") : parseSystemVersion(userAgent));
    // Android ignores the caller's deviceModel; on the web a given model wins over the one parsed
    // from the agent.
    o.insert(QStringLiteral("device_model"),
             android ? QStringLiteral("samsungSM-G925F")
                     : (deviceModel.isEmpty() ? parseBrowserModel(userAgent) : deviceModel));
    o.insert(QStringLiteral("device_hash"), hash);
    return o;
}

} // namespace tirsana::account
