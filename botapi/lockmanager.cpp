#include "lockmanager.h"

#include <QHash>
#include <QJsonValue>
#include <QRegularExpression>

namespace {

// The service's own web domain and the short-link domain of the other widely used messenger;
// a text that names either followed by a path counts as a link.
constexpr const char *kLinkDomains[] = {"rubika.ir", "t.me"};

// Every pattern fails within a bounded number of characters from its start, so a search over
// the whole text stays linear in its length, even for texts built to be slow.
struct Patterns
{
    QRegularExpression link;
    QRegularExpression english{QStringLiteral("[a-zA-Z]{3,}")};
    QRegularExpression phone{QStringLiteral("(09\\d{9}|\\+98\\d{10})")};
    QRegularExpression number{QStringLiteral("\\d{4,}")};

    Patterns()
    {
        QStringList alternatives{QStringLiteral("https?://"), QStringLiteral("www\\.")};
        for (const char *domain : kLinkDomains)
            alternatives << QRegularExpression::escape(QString::fromLatin1(domain)) + QStringLiteral("/");
        link.setPattern(QLatin1Char('(') + alternatives.join(QLatin1Char('|')) + QLatin1Char(')'));
        // Scheme and host name are the same in any case, so "HTTPS://" and "WWW." are links too.
        link.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
        for (QRegularExpression *re : {&link, &english, &phone, &number})
            re->optimize();
    }
};

const Patterns &patterns()
{
    static const Patterns compiled;
    return compiled;
}

const QHash<QString, QString> &labels()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("link"), QStringLiteral("لینک")},
        {QStringLiteral("english"), QStringLiteral("کلمات انگلیسی")},
        {QStringLiteral("phone"), QStringLiteral("شماره موبایل")},
        {QStringLiteral("hashtag"), QStringLiteral("هشتگ")},
        {QStringLiteral("emoji"), QStringLiteral("ایموجی")},
        {QStringLiteral("mention"), QStringLiteral("منشن")},
        {QStringLiteral("number"), QStringLiteral("عدد")},
        {QStringLiteral("code"), QStringLiteral("کد")},
        {QStringLiteral("photo"), QStringLiteral("عکس")},
        {QStringLiteral("video"), QStringLiteral("ویدیو")},
        {QStringLiteral("music"), QStringLiteral("آهنگ")},
        {QStringLiteral("voice"), QStringLiteral("ویس")},
        {QStringLiteral("gif"), QStringLiteral("گیف")},
        {QStringLiteral("file"), QStringLiteral("فایل")},
        {QStringLiteral("sticker"), QStringLiteral("استیکر")},
        {QStringLiteral("poll"), QStringLiteral("نظرسنجی")},
        {QStringLiteral("forward"), QStringLiteral("فوروارد")},
        {QStringLiteral("edit"), QStringLiteral("ویرایش")},
        {QStringLiteral("reply"), QStringLiteral("ریپلای")},
    };
    return table;
}

bool hasEmoji(const QString &text)
{
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        // A high surrogate starts any character above U+FFFF; the second range holds the
        // miscellaneous symbols and dingbats.
        if ((unit >= 0xD800 && unit <= 0xDBFF) || (unit >= 0x2600 && unit <= 0x27BF))
            return true;
    }
    return false;
}

QString stringOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

QJsonObject objectOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isObject() ? value.toObject() : QJsonObject();
}

} // namespace

LockManager::LockManager(QObject *parent) : QObject(parent)
{
}

bool LockManager::isLockEnabled(const QJsonObject &lockSettings, const QString &lockName)
{
    const QJsonValue value = lockSettings.value(QStringLiteral("lock_") + lockName);
    return value.isBool() && value.toBool();
}

QStringList LockManager::matchLockViolation(const QJsonObject &message, const QJsonObject &lockSettings)
{
    const QString text = stringOf(message, QStringLiteral("text"));
    const QJsonObject file = objectOf(message, QStringLiteral("file"));
    const bool hasSticker = !objectOf(message, QStringLiteral("sticker")).isEmpty();
    const bool hasPoll = !objectOf(message, QStringLiteral("poll")).isEmpty();
    const bool forwarded = !objectOf(message, QStringLiteral("forwarded_from")).isEmpty();
    const QJsonValue edited = message.value(QStringLiteral("is_edited"));
    const bool isEdited = edited.isBool() && edited.toBool();
    const bool isReply = !stringOf(message, QStringLiteral("reply_to_message_id")).isEmpty();

    QStringList violated;
    auto check = [&](const char *lock, auto &&rule) {
        const QString name = QString::fromLatin1(lock);
        // The rule runs only for an enabled lock: most groups enable few locks.
        if (isLockEnabled(lockSettings, name) && rule())
            violated.append(name);
    };

    if (!text.isEmpty()) {
        const Patterns &re = patterns();
        check("link", [&] { return re.link.match(text).hasMatch(); });
        check("english", [&] { return re.english.match(text).hasMatch(); });
        check("phone", [&] { return re.phone.match(text).hasMatch(); });
        check("hashtag", [&] { return text.contains(QLatin1Char('#')); });
        check("emoji", [&] { return hasEmoji(text); });
        check("mention", [&] { return text.contains(QLatin1Char('@')); });
        check("number", [&] { return re.number.match(text).hasMatch(); });
        check("code", [&] { return text.contains(QLatin1Char('`')); });
    }

    if (!file.isEmpty()) {
        static const QHash<QString, QString> mediaLocks{
            {QStringLiteral("Image"), QStringLiteral("photo")}, {QStringLiteral("Video"), QStringLiteral("video")},
            {QStringLiteral("Music"), QStringLiteral("music")}, {QStringLiteral("Voice"), QStringLiteral("voice")},
            {QStringLiteral("Gif"), QStringLiteral("gif")},     {QStringLiteral("File"), QStringLiteral("file")},
        };
        const QString lock = mediaLocks.value(stringOf(file, QStringLiteral("type")));
        if (!lock.isEmpty() && isLockEnabled(lockSettings, lock))
            violated.append(lock);
    }

    check("sticker", [&] { return hasSticker; });
    check("poll", [&] { return hasPoll; });
    check("forward", [&] { return forwarded; });
    check("edit", [&] { return isEdited; });
    check("reply", [&] { return isReply; });
    return violated;
}

QString LockManager::violationLabel(const QString &lockName)
{
    return labels().value(lockName, lockName);
}
