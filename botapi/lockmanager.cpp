#include "lockmanager.h"

#include "base/persiantext.h"
#include "database/locktypes.h"

#include <QHash>
#include <QJsonValue>
#include <QRegularExpression>
#include <optional>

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

QString lockStringOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

QJsonObject objectOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isObject() ? value.toObject() : QJsonObject();
}

// What the rules read of one message. The text rules read the text as it shows
// (PersianText::shownForm), so that Persian or full-width digits, full-width letters and
// invisible characters inside a link or a number do not hide them; made once, on the first
// text rule that runs.
struct Content
{
    QString written;
    mutable std::optional<QString> shown;
    const QString &text() const
    {
        if (!shown)
            shown = PersianText::shownForm(written);
        return *shown;
    }
    QString mediaLock; // the media lock of the message's file type; empty without one
    bool sticker = false;
    bool poll = false;
    bool forwarded = false;
    bool edited = false;
    bool reply = false;
};

// The rule of the lock of that name; false for a name without one. Every lock of the table
// that has a switch has a rule here.
bool violates(const QString &lock, const Content &content)
{
    const bool written = !content.written.isEmpty();
    if (lock == QLatin1String("link"))
        return written && patterns().link.match(content.text()).hasMatch();
    if (lock == QLatin1String("english"))
        return written && patterns().english.match(content.text()).hasMatch();
    if (lock == QLatin1String("phone"))
        return written && patterns().phone.match(content.text()).hasMatch();
    if (lock == QLatin1String("hashtag"))
        return written && content.text().contains(QLatin1Char('#'));
    if (lock == QLatin1String("emoji"))
        return written && hasEmoji(content.text());
    if (lock == QLatin1String("mention"))
        return written && content.text().contains(QLatin1Char('@'));
    if (lock == QLatin1String("number"))
        return written && patterns().number.match(content.text()).hasMatch();
    if (lock == QLatin1String("code"))
        return written && content.text().contains(QLatin1Char('`'));
    if (lock == QLatin1String("sticker"))
        return content.sticker;
    if (lock == QLatin1String("poll"))
        return content.poll;
    if (lock == QLatin1String("forward"))
        return content.forwarded;
    if (lock == QLatin1String("edit"))
        return content.edited;
    if (lock == QLatin1String("reply"))
        return content.reply;
    return !content.mediaLock.isEmpty() && lock == content.mediaLock;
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
    const QJsonObject file = objectOf(message, QStringLiteral("file"));
    const QJsonValue edited = message.value(QStringLiteral("is_edited"));
    static const QHash<QString, QString> mediaLocks{
        {QStringLiteral("Image"), QStringLiteral("photo")}, {QStringLiteral("Video"), QStringLiteral("video")},
        {QStringLiteral("Music"), QStringLiteral("music")}, {QStringLiteral("Voice"), QStringLiteral("voice")},
        {QStringLiteral("Gif"), QStringLiteral("gif")},     {QStringLiteral("File"), QStringLiteral("file")},
    };
    const Content content{
        lockStringOf(message, QStringLiteral("text")),
        std::nullopt,
        file.isEmpty() ? QString() : mediaLocks.value(lockStringOf(file, QStringLiteral("type"))),
        !objectOf(message, QStringLiteral("sticker")).isEmpty(),
        !objectOf(message, QStringLiteral("poll")).isEmpty(),
        !objectOf(message, QStringLiteral("forwarded_from")).isEmpty(),
        edited.isBool() && edited.toBool(),
        !lockStringOf(message, QStringLiteral("reply_to_message_id")).isEmpty(),
    };

    // The locks with a rule in the lock table's order; a rule runs only for an enabled lock:
    // most groups enable few locks.
    static const QStringList ruled = Locks::ruleNames();
    QStringList violated;
    for (const QString &name : ruled) {
        if (isLockEnabled(lockSettings, name) && violates(name, content))
            violated.append(name);
    }
    return violated;
}

QString LockManager::violationLabel(const QString &lockName)
{
    const QString label = Locks::label(lockName);
    return label.isEmpty() ? lockName : label;
}
