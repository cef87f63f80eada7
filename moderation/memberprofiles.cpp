// What the service answers about members: getChatMember answers (names, Rubika status, the
// group's creator as its owner, the synced stamp, then the profile image and, when the answer
// lacks something, the member's private profile) and the getChat answers of private profiles.

#include "moderation/memberprofiles.h"

#include "base/clock.h"
#include "botapi/ririrovez.h"
#include "database/database.h"
#include "moderation/avatardownloads.h"

#include <QDebug>
#include <QJsonValue>
#include <QTimer>

namespace {

const QString kCreator = QStringLiteral("Creator");

// The names a member answer may carry; an empty value never overwrites a stored one.
void storeNames(Database *db, const QString &userId, const QString &firstName, const QString &lastName,
                const QString &username)
{
    // The user is ensured before any field is written, even when firstName is empty, so the
    // updates below follow a call that has already named this user.
    db->ensureUserExists(userId, firstName);
    const QPair<QString, QString> fields[] = {{QStringLiteral("first_name"), firstName},
                                              {QStringLiteral("last_name"), lastName},
                                              {QStringLiteral("username"), username}};
    // Each field is written on its own. With first name "Sara", an empty last name and username
    // "sara1", two updates run and the stored last name stays, so a name removed at the service is
    // not cleared here.
    for (const auto &[field, value] : fields)
        if (!value.isEmpty())
            db->updateUserSetting(userId, field, value);
}

// A file id given as a text, or as an object with a file_id member.
QString fileIdOf(const QJsonValue &value)
{
    // A missing value, a null or a number is neither text nor an object: toObject() then gives an
    // empty object and the result is empty. Going through toVariant() lets a numeric file_id come
    // out as text, which QJsonValue::toString() alone would turn into an empty string.
    if (value.isString())
        return value.toString().trimmed();
    return value.toObject().value(QStringLiteral("file_id")).toVariant().toString().trimmed();
}

} // namespace

QJsonObject MemberProfiles::memberProfile(const QJsonObject &memberData)
{
    // The order decides when several objects are present. A value that is not an object reads as
    // an empty one and is passed over; when none is left the empty result makes profileText fall
    // back to memberData, so an answer with its fields at the top level works too.
    for (const char *key : {"user", "user_info", "chat"}) {
        const QJsonObject profile = memberData.value(QLatin1String(key)).toObject();
        if (!profile.isEmpty())
            return profile;
    }
    return {};
}

QString MemberProfiles::profileText(const QJsonObject &memberData, const QJsonObject &profile, const QString &key)
{
    // Text of blanks only counts as absent after trimming, and so does a value that is not a JSON
    // string.
    const QString own = profile.value(key).toString().trimmed();
    if (!own.isEmpty())
        return own;
    return memberData.value(key).toString().trimmed();
}

QString MemberProfiles::avatarFileId(const QJsonObject &memberData, const QJsonObject &profile)
{
    // The key outranks the source: an "avatar" in the member answer wins over a "photo" in the
    // profile. Within one key the profile is asked first.
    for (const char *key : {"avatar", "profile_photo", "photo"}) {
        for (const QJsonObject *source : {&profile, &memberData}) {
            const QString id = fileIdOf(source->value(QLatin1String(key)));
            if (!id.isEmpty())
                return id;
        }
    }
    // The flat id fields count only when none of the image fields above gave an id.
    const QString direct = profileText(memberData, profile, QStringLiteral("avatar_file_id"));
    if (!direct.isEmpty())
        return direct;
    return profileText(memberData, profile, QStringLiteral("photo_file_id"));
}

MemberProfiles::MemberProfiles(ModerationContext &context, AvatarDownloads &avatars)
    : ModerationPart(context), m_avatars(avatars)
{
}

void MemberProfiles::storeMemberAnswer(const QString &chatId, const QString &userId, const QJsonObject &memberData)
{
    Database *db = m_context.db;
    RiriroVez *api = m_context.api;
    // The client is checked here although it is used last: requestPrivateProfile calls it without
    // a check of its own.
    if (!db || !api || chatId.isEmpty() || userId.isEmpty())
        return;

    const QJsonObject profile = memberProfile(memberData);
    const QString firstName = profileText(memberData, profile, QStringLiteral("first_name"));
    const QString username = profileText(memberData, profile, QStringLiteral("username"));
    storeNames(db, userId, firstName, profileText(memberData, profile, QStringLiteral("last_name")), username);

    const QString status = memberData.value(QStringLiteral("status")).toString().trimmed();
    const bool isCreator = status.compare(kCreator, Qt::CaseInsensitive) == 0;
    // An answer without a status leaves the stored one as it is. A failed write is logged and the
    // rest of the answer is still handled.
    if (!status.isEmpty() && !isCreator) {
        if (db->setRubikaStatus(chatId, userId, status))
            qDebug() << "[Admin] Member status updated";
        else
            emit m_context.logMessage(
                QStringLiteral("WARN"),
                QStringLiteral(
                    "به‌روزرسانی وضعیت عضویت در پایگاه‌داده ناموفق بود."));
    }
    // The id is trimmed because adoptCreatorAsOwner compares it exactly with the stored owner_id.
    if (isCreator)
        adoptCreatorAsOwner(chatId, userId.trimmed());

    // The stamp does not depend on what the answer contained: a member whose names or status were
    // missing counts as synced as well.
    if (!db->markMemberSynced(chatId, userId))
        emit m_context.logMessage(
            QStringLiteral("WARN"),
            QStringLiteral(
                "ثبت زمان آخرین همگام‌سازی عضو در پایگاه‌داده ناموفق بود."));
    // Sent after the writes above, so a receiver that reads the database sees them. The image and
    // the private profile are still to come; the latter's answer sends the signal again from
    // onChatInfoReceived.
    emit m_context.memberStatusUpdated(chatId, userId);

    const QString fileId = avatarFileId(memberData, profile);
    if (!fileId.isEmpty())
        m_avatars.fetch(fileId, chatId, userId);
    // The answer's own values are tested, not the stored ones, so a member without a username is
    // asked for after each sync. A missing last name alone asks for nothing.
    if (firstName.isEmpty() || username.isEmpty() || fileId.isEmpty())
        requestPrivateProfile(chatId, userId);
}

// The creator's status is written by the ownership transfer itself.
void MemberProfiles::adoptCreatorAsOwner(const QString &chatId, const QString &userId)
{
    Database *db = m_context.db;
    const QString owner = db->getGroup(chatId).value(QStringLiteral("owner_id")).toString();
    // With the owner unchanged, a transfer to the same user runs only when the role is no longer
    // "owner"; an ordinary repeat sync writes and logs nothing here.
    if (owner == userId) {
        if (db->getMemberRole(chatId, owner) != QLatin1String("owner") && !db->transferGroupOwnership(chatId, owner))
            emit m_context.logMessage(
                QStringLiteral("WARN"),
                QStringLiteral("ترمیم نقش مالک در پایگاه‌داده ناموفق بود."));
        return;
    }
    // Reached when another owner is stored or none is: the creator the service reports takes
    // precedence over the stored owner_id.
    if (db->transferGroupOwnership(chatId, userId)) {
        emit m_context.logMessage(
            QStringLiteral("OWNER_AUTO"),
            QStringLiteral(
                "مالک گروه و نقش‌های مرتبط به‌صورت خودکار همگام‌سازی شدند."));
        qDebug() << "[Owner] Group owner and member roles synchronized";
    } else {
        emit m_context.logMessage(
            QStringLiteral("WARN"),
            QStringLiteral(
                "شناسایی مالک جدید انجام شد اما همگام‌سازی مالکیت در پایگاه‌داده ناموفق بود."));
    }
}

void MemberProfiles::requestPrivateProfile(const QString &chatId, const QString &userId)
{
    RiriroVez *api = m_context.api;
    // Noted before the call goes out, so the answer finds its entry. There is one entry per user:
    // if group B asks while group A's lookup is open, B replaces A and only B is notified.
    m_profileLookups.insert(userId, chatId);
    // Passing this as the timer's context keeps the lambda from running after the object is
    // destroyed.
    QTimer::singleShot(TimeScale::scaled(kProfileLookupLifeMs), this,
                       [this, chatId, userId] { expireProfileLookup(userId, chatId); });
    api->callApi(QStringLiteral("getChat"), QJsonObject{{QStringLiteral("chat_id"), userId}});
}

void MemberProfiles::expireProfileLookup(const QString &userId, const QString &chatId)
{
    // The chat id must still match: the timer started for group A must not remove an entry that
    // group B has since taken over. An entry already taken by an answer is simply not found.
    const auto entry = m_profileLookups.constFind(userId);
    if (entry != m_profileLookups.cend() && entry.value() == chatId)
        m_profileLookups.erase(entry);
}

void MemberProfiles::onChatInfoReceived(bool success, const QJsonObject &chatData)
{
    Database *db = m_context.db;
    RiriroVez *api = m_context.api;
    // A failed answer leaves its entry in m_profileLookups, where the timer removes it.
    if (!success || chatData.isEmpty() || !db || !api)
        return;
    if (chatData.value(QStringLiteral("chat_type")).toString() != QLatin1String("User"))
        return;
    QString userId;
    // The first non-empty text wins; an id sent as a JSON number reads as empty and the next key
    // is tried.
    for (const char *key : {"user_id", "chat_id", "id"}) {
        userId = chatData.value(QLatin1String(key)).toString().trimmed();
        if (!userId.isEmpty())
            break;
    }
    if (userId.isEmpty())
        return;
    const auto field = [&chatData](const char *key) { return chatData.value(QLatin1String(key)).toString().trimmed(); };
    // A private profile has no nested user object, so the same object serves as both sources.
    const QString fileId = avatarFileId(chatData, chatData);
    // Answers of the pages' own getChat calls land here too and are stored the same way.
    const QString chatId = m_profileLookups.take(userId);

    storeNames(db, userId, field("first_name"), field("last_name"), field("username"));
    qDebug() << "[Sync] User profile information saved";
    if (!fileId.isEmpty())
        m_avatars.fetch(fileId, chatId, userId);
    // take() gives an empty chat id when no lookup was waiting, because it expired or was never
    // made here; the profile is stored all the same, but there is no group to notify for.
    if (!chatId.isEmpty())
        emit m_context.memberStatusUpdated(chatId, userId);
    emit m_context.logMessage(QStringLiteral("SYNC"), QStringLiteral("اطلاعات پروفایل کاربر ذخیره شد."));
}
