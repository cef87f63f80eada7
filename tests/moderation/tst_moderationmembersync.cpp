/*
 * Drives the handler's manual member sync from the start to the stored picture. A start reads the
 * group's known members on a worker, queues one getChatMember per member, and stores an answer
 * before the next request leaves; private profiles and avatar downloads follow from those answers
 * and may finish after the sync itself. Fixture wires this up: tests fill its tables of answers,
 * call one of its start methods, which returns once the known members were read, then
 * waitForSyncEnd(), and check progress, logs, rows and requests. What comes after the sync's end
 * has to be waited for separately.
 */
#include "moderationharness.h"
#include "support/botapi/logcapture.h"
#include "support/database/heldreads.h"
#include "support/database/locktakenmidway.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

// Member synchronisation end to end: the real client and database against the fake Bot API
// server, which answers getChatMember per member, getChat for private profiles, getFile and
// the file downloads themselves.

namespace {

// Both ids have the form that a start accepts. refusedStarts shows forms that are turned away
// without a word, so a new test group needs an id like these or its sync does not begin.
const QString kGroup = QStringLiteral("g0syncgroup1");
const QString kOtherGroup = QStringLiteral("g0syncgroup2");
// The refusals of a start while a manual sync runs: of another group, of the same group.
const QString kOtherGroupRunning = QStringLiteral(
    "همگام‌سازی دستی گروه دیگری در حال اجراست؛ ابتدا باید همان عملیات تمام شود.");
const QString kSameGroupRunning = QStringLiteral(
    "همگام‌سازی دستی این گروه هنوز در حال اجراست؛ درخواست تکراری نادیده گرفته شد.");

// The handler with the parts the tests look into.
class SyncHandler : public CommandHandler
{
public:
    using CommandHandler::enqueueMemberSync;
    // The queue's timer interval as it is in use, after the tests' time scale was applied.
    int pumpIntervalMs() { return memberSyncQueue().pumpIntervalMs(); }
    // True from the request for a private profile until its answer came or its life ran out;
    // privateProfileLookup looks at both ends.
    bool awaitsProfileOf(const QString &userId) { return memberProfiles().awaitsProfileOf(userId); }
    // True between a start and the end of the worker's read. A further start in that time is
    // refused as if the sync were running already.
    bool readingKnownMembers() { return memberSync().readingKnownMembers(); }
};

// Builds the "member" object of a getChatMember answer. The status argument replaces a "status"
// among the fields, and an empty one adds no such key.
QJsonObject member(const QString &status, const QJsonObject &fields = {})
{
    QJsonObject answer = fields;
    if (!status.isEmpty())
        answer.insert(QStringLiteral("status"), status);
    return answer;
}

// An empty username leaves the key out instead of sending an empty text; it is the missing name
// that makes the handler ask for the private profile.
QJsonObject user(const QString &firstName, const QString &username, const QJsonObject &extra = {})
{
    QJsonObject object = extra;
    object.insert(QStringLiteral("first_name"), firstName);
    if (!username.isEmpty())
        object.insert(QStringLiteral("username"), username);
    return object;
}

// Other sizes give other bytes, and so another avatar file name, while the same arguments give the
// same bytes again. The tests of replaced pictures rely on both.
QByteArray imageBytes(const char *format, int width = 8, int height = 8)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage holds undefined pixels; without the fill, two pictures of one size could
    // differ.
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A BMP header that announces the size; the pixels are never read, padding fills up to size.
QByteArray bmpHeader(qint32 width, qint32 height, qsizetype size = 54)
{
    QByteArray bytes(54, '\0');
    // Writes a number byte by byte with the lowest first, as BMP wants it: 6000 is 0x1770 and
    // becomes 70 17 00 00 in four bytes.
    auto put = [&bytes](int at, quint32 value, int count) {
        for (int i = 0; i < count; ++i)
            bytes[at + i] = char((value >> (8 * i)) & 0xff);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, quint32(size), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, quint32(width), 4);
    // Width and height are just claims of the header. A picture of 6000 x 2666 can therefore be
    // tested with 54 bytes, as the limits are checked before any pixel is read.
    put(22, quint32(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    // Pads with zeros up to the wanted size, which is how the 8 MiB limit is met to the byte. A
    // size below 54 would cut the header itself.
    bytes.resize(size, '\0');
    return bytes;
}

// The smallest GIF picture: one transparent pixel.
QByteArray gifBytes()
{
    return QByteArray::fromHex("47494638396101000100800000000000ffffff21f90401000000002c00000000"
                               "010001000002024401003b");
}

// The folder that the handler stores pictures in. unawaitedFileAnswerIsIgnored wants it not to
// exist at all, so pictures of an earlier test must not be left at this place.
QString avatarsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/avatars");
}

// Repeats the naming rule of stored pictures: the first 24 hex digits of the SHA-256 over the user
// id followed by the picture's bytes. The same picture of the same member keeps its name, while
// the same picture of another member gets its own file, so deleting one does not take the other's.
QString expectedAvatarPath(const QString &userId, const QByteArray &bytes, const QString &extension)
{
    const QByteArray digest = QCryptographicHash::hash(userId.toUtf8() + bytes, QCryptographicHash::Sha256).toHex();
    return avatarsFolder() + QLatin1Char('/') + QString::fromLatin1(digest.left(24)) + QLatin1Char('.') + extension;
}

// The order of the fields matters: the harness comes first and is destroyed last, so the handler
// still has its client, clock and database while it goes, and the spies are made after the handler
// they listen to.
struct Fixture
{
    ModerationHarness h;
    SyncHandler handler;
    // The arguments, in the order the tests compare them: group, running, total, checked,
    // succeeded, failed, remaining, retryable. A finished sync of four with one success and two
    // failures worth retrying reads false, 4, 4, 1, 3, 0, 2.
    QSignalSpy progress{&handler, &CommandHandler::memberSyncProgress};
    // Carries the group and the user. It is sent for the member's answer and again when a private
    // profile was stored.
    QSignalSpy status{&handler, &CommandHandler::memberStatusUpdated};
    // Pairs of level and text in the order they were logged, since some tests compare the order of
    // warnings.
    QList<QPair<QString, QString>> logs;
    // getChatMember answers by user id; a member without one is an ordinary "Member".
    QHash<QString, FakeBotApiReply> answers;
    // getChat answers by chat id; the built-in group answer for any other.
    QHash<QString, QJsonObject> profiles;

    Fixture()
    {
        // The harness's own handler stays out of the way: only ours listens to the client.
        h.handler->setApi(nullptr);
        // The handler shares the clock of the harness, so advanceSecs() also moves the times it
        // writes into the rows.
        handler.setClock(&h.base.clock());
        handler.setApi(h.api);
        handler.setDb(&h.base.db());
        QObject::connect(&handler, &CommandHandler::logMessage, &handler,
                         [this](const QString &level, const QString &text) {
                             logs.append({level, text});
                         });
        // Looks the answer up at the time of the request, so a test can change the answers between
        // two syncs, or even while one runs.
        h.server.setHandler(QStringLiteral("getChatMember"), [this](const FakeBotApiRequest &request) {
            const QString userId = request.json.value("user_id").toString();
            return answers.value(userId, FakeBotApiReply::ok({{"member", member("Member")}}));
        });
        h.server.setHandler(QStringLiteral("getChat"), [this](const FakeBotApiRequest &request) {
            const QString chatId = request.json.value("chat_id").toString();
            if (profiles.contains(chatId))
                return FakeBotApiReply::ok({{"chat", profiles.value(chatId)}});
            return FakeBotApiReply::ok({{"chat", QJsonObject{{"chat_id", chatId}, {"chat_type", "Group"}}}});
        });
        // Both groups exist before any test adds members; the second serves as the place of
        // members that do not belong to the first.
        QVERIFY(h.base->ensureGroupExists(kGroup));
        QVERIFY(h.base->ensureGroupExists(kOtherGroup));
    }

    // Makes a member as the program knows it before any sync: a user row without names and a
    // "member" role in the group, with no status from the service and no sync time yet.
    void addMember(const QString &userId, const QString &chatId = kGroup)
    {
        QVERIFY(h.base->ensureUserExists(userId));
        QVERIFY(h.base->setMemberRole(chatId, userId, QStringLiteral("member")));
    }

    // Replaces what was set before and holds for all later lookups of this user, unlike
    // queueReply() of the server, whose reply is used up by one request.
    void answer(const QString &userId, const QJsonObject &memberData)
    {
        answers.insert(userId, FakeBotApiReply::ok({{"member", memberData}}));
    }

    // A start as the members page makes it, waited for until its known members were read and
    // the sync started (or was refused).
    void syncMembers(const QString &chatId)
    {
        // Remembers where the progress of this start begins, so that startProgress() finds its
        // first row even when quick answers have added more behind it.
        startedAt = progress.size();
        handler.syncMembers(chatId);
        waitForKnownMembers();
    }
    // Same course as syncMembers(), for a list of ids; the handler itself drops the ids that are
    // unknown, empty or repeated.
    void syncSelectedMembers(const QString &chatId, const QStringList &userIds)
    {
        startedAt = progress.size();
        handler.syncSelectedMembers(chatId, userIds);
        waitForKnownMembers();
    }
    // The worker's result comes back through the event loop, which QTRY keeps turning. A plain
    // check right after the start would still find the read under way.
    void waitForKnownMembers() { QTRY_VERIFY_WITH_TIMEOUT(!handler.readingKnownMembers(), 10000); }
    // The progress the last start sent (answers may have followed it while it was waited for).
    QList<QVariant> startProgress() const { return progress.value(startedAt); }
    // An index into progress, not a copy. Tests that call the handler directly, past the two
    // methods above, have to set it themselves.
    qsizetype startedAt = 0;

    // Gives an empty list while nothing was sent, because last() must not be called on an empty
    // spy. A comparison then fails with a readable message.
    QList<QVariant> lastProgress() const { return progress.isEmpty() ? QList<QVariant>{} : progress.last(); }
    // The second argument of the latest progress is the running flag.
    bool syncRunning() const { return !progress.isEmpty() && progress.last().at(1).toBool(); }

    // Waits until the running manual sync has had its last answer. The lookups go one after
    // another, each after the answer before it is stored: the bound grows with their number
    // (hundreds of them take seconds of a loaded two-core machine).
    void waitForSyncEnd(int lookups = 0)
    {
        // The first condition keeps a sync that never reported anything from passing as a finished
        // one. For 300 lookups the bound is 10000 + 100 * 300 ms, that is 40 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && !syncRunning(), 10000 + 100 * lookups);
    }

    // Matches the level exactly and keeps the order of logging, so first() and last() mean the
    // earliest and latest line of that level.
    QStringList logTexts(const QString &level) const
    {
        QStringList texts;
        for (const auto &[lineLevel, text] : logs)
            if (lineLevel == level)
                texts.append(text);
        return texts;
    }

    // A column name cannot be bound as a value, so it is put into the text, which is fine for the
    // fixed names the tests pass; the ids are bound. A column that is null reads as an empty text,
    // and as 0 after toLongLong().
    QString column(const QString &userId, const QString &name, const QString &chatId = kGroup)
    {
        return h.base
            .scalar(QStringLiteral("SELECT %1 FROM group_members WHERE chat_id = ? AND user_id = ?").arg(name),
                    {chatId, userId})
            .toString();
    }

    // "previous>current" of every history row of the member, oldest first.
    QStringList history(const QString &userId, const QString &chatId = kGroup)
    {
        // The rows come back as a single value, since scalar() returns just one:
        // ">Member|Member>Kicked" stands for two rows. The first row of a member has no previous
        // status, hence nothing before its arrow.
        const QString rows =
            h.base
                .scalar(QStringLiteral("SELECT group_concat(row, '|') FROM (SELECT COALESCE(previous_status, '') "
                                       "|| '>' || current_status AS row FROM membership_status_history "
                                       "WHERE chat_id = ? AND user_id = ? ORDER BY id)"),
                        {chatId, userId})
                .toString();
        // Splitting an empty text would give a list with one empty entry, which would look like a
        // history row.
        return rows.isEmpty() ? QStringList() : rows.split(QLatin1Char('|'));
    }

    // Lists the requests as the server got them, in order and with repeats. It therefore also
    // counts the client's own second tries after a broken connection.
    QStringList lookedUp() const
    {
        QStringList ids;
        for (const FakeBotApiRequest &request : h.server.requests(QStringLiteral("getChatMember")))
            ids.append(request.json.value("user_id").toString());
        return ids;
    }

    // Shows which pictures were asked for by id, whether or not the server has such a file.
    QStringList requestedFiles() const
    {
        QStringList ids;
        for (const FakeBotApiRequest &request : h.server.requests(QStringLiteral("getFile")))
            ids.append(request.json.value("file_id").toString());
        return ids;
    }

    // File downloads are not Bot API methods, so they are told apart by their path.
    int downloads() const
    {
        int count = 0;
        for (const FakeBotApiRequest &request : h.server.requests())
            count += request.path.startsWith("/files/") ? 1 : 0;
        return count;
    }

    // The database keeps the picture as a file URL; this turns it into a local path that can be
    // compared with expectedAvatarPath(). Without a stored picture the path is empty.
    QString avatarPath(const QString &userId)
    {
        return QUrl(h.base->getUser(userId).value("avatar_url").toString()).toLocalFile();
    }
};

} // namespace

// Lets a reply be a column of a data table, which stores its values in QVariant. It has to stand
// outside the anonymous namespace and before the first use in failedLookups_data().
Q_DECLARE_METATYPE(FakeBotApiReply)

class TestModerationMemberSync : public QObject
{
    Q_OBJECT

private slots:
    void syncStoresRolesStatusesAndHistory();
    void banAndUnbanBetweenSyncs();
    void failedLookups_data();
    void failedLookups();
    void retryQueuesOnlyRetryableFailures();
    void refusedStarts();
    void selectionKeepsKnownMembersOnce();
    void memberQueuedElsewhereIsNotCounted();
    void knownMembersAreReadOffTheCallersThread_data();
    void knownMembersAreReadOffTheCallersThread();
    void failedKnownMembersReadStartsNothing();
    void restoreStopsTheKnownMembersRead();
    void otherDatabaseDropsTheKnownMembersRead();
    void memberAnswerShapes_data();
    void memberAnswerShapes();
    void creatorBecomesOwner_data();
    void creatorBecomesOwner();
    void failedWritesAreReported_data();
    void failedWritesAreReported();
    void answersWaitForAWorkersWriteLock();
    void answersWaitingAtTheEndAreStored();
    void privateProfileLookup();
    void privateProfileHoldsTheLockFromItsLookToItsWrites_data();
    void privateProfileHoldsTheLockFromItsLookToItsWrites();
    void profileImages_data();
    void profileImages();
    void replacedProfileImages();
    void unrecordedProfileImage_data();
    void unrecordedProfileImage();
    void unawaitedFileAnswerIsIgnored();
};

// One sync over the five statuses used here, with the profile in a different place from answer to
// answer: under "user", "user_info" or "chat", or directly beside the status. After the progress
// it checks the rows, the logs, and then the picture and private profile that arrive later.
void TestModerationMemberSync::syncStoresRolesStatusesAndHistory()
{
    Fixture f;
    const QStringList ids{"u0creator1", "u0admin1", "u0admin2", "u0member1", "u0left1", "u0kicked1"};
    for (const QString &id : ids)
        f.addMember(id);
    f.answer("u0creator1",
             member("Creator",
                    {{"user", user("Nima", "nima",
                                   {{"last_name", "Rad"}, {"avatar", QJsonObject{{"file_id", "avatar-creator"}}}})}}));
    f.answer("u0admin1", member("Admin", {{"user_info", user("Sara", "sara")}}));
    f.answer("u0admin2", member("Admin", {{"chat", user("Reza", "reza")}}));
    f.answer("u0member1", member("Member", {{"first_name", "Mina"}}));
    f.answer("u0left1", member("Left", {{"user", user("Leila", "leila")}}));
    f.answer("u0kicked1", member("Kicked", {{"user", user("Kian", "kian")}}));
    f.h.server.setFile("avatar-creator", imageBytes("PNG"));
    f.profiles.insert("u0member1",
                      QJsonObject{{"chat_type", "User"}, {"user_id", "u0member1"}, {"username", "mina_m"}});

    // Each lookup leaves only after the previous answer has been stored.
    QList<int> syncedBeforeRequest;
    // Notes, as a getChatMember request arrives, how many members already have a sync time. One
    // lookup at a time gives 0, 1, 2, 3, 4, 5; two requests under way together would repeat a
    // number, such as 0, 0, 1.
    QObject::connect(
        &f.h.server, &FakeBotApiServer::requestReceived, &f.handler, [&](const FakeBotApiRequest &request) {
            if (request.method == QLatin1String("getChatMember"))
                syncedBeforeRequest.append(f.h.base
                                               .scalar("SELECT COUNT(*) FROM group_members WHERE chat_id = ? "
                                                       "AND last_synced_at > 0",
                                                       {kGroup})
                                               .toInt());
        });

    QCOMPARE(f.handler.pumpIntervalMs(), TimeScale::scaled(CommandHandler::kMemberSyncPumpMs));
    // The padded id also checks that the start trims it: the progress names the group without the
    // spaces.
    f.syncMembers("  " + kGroup + " ");
    QCOMPARE(f.startProgress(), (QList<QVariant>{kGroup, true, 6, 0, 0, 0, 6, 0}));
    f.waitForSyncEnd();
    QCOMPARE(f.lastProgress(), (QList<QVariant>{kGroup, false, 6, 6, 6, 0, 0, 0}));
    QCOMPARE(syncedBeforeRequest, (QList<int>{0, 1, 2, 3, 4, 5}));
    const QStringList asked = f.lookedUp();
    // Compared as sets, as this test asks just that the six members were looked up, not in which
    // order.
    QCOMPARE(QSet<QString>(asked.cbegin(), asked.cend()), QSet<QString>(ids.cbegin(), ids.cend()));

    // The creator owns the group; its status comes with the ownership, not as a history row.
    QCOMPARE(f.h.base->getGroup(kGroup).value("owner_id").toString(), QStringLiteral("u0creator1"));
    QCOMPARE(f.h.base->getMemberRole(kGroup, "u0creator1"), QStringLiteral("owner"));
    QCOMPARE(f.h.base->getRubikaStatus(kGroup, "u0creator1"), QStringLiteral("Creator"));
    QCOMPARE(f.history("u0creator1"), QStringList());
    // The status told by the service and the role in the program are separate. Even an "Admin",
    // "Left" or "Kicked" member keeps the role "member"; of the six, the creator alone gets a new
    // one.
    const QList<QPair<QString, QString>> statuses{{"u0admin1", "Admin"},
                                                  {"u0admin2", "Admin"},
                                                  {"u0member1", "Member"},
                                                  {"u0left1", "Left"},
                                                  {"u0kicked1", "Kicked"}};
    for (const auto &[id, expected] : statuses) {
        QCOMPARE(f.h.base->getRubikaStatus(kGroup, id), expected);
        QCOMPARE(f.h.base->getMemberRole(kGroup, id), QStringLiteral("member"));
        QCOMPARE(f.history(id), QStringList{">" + expected});
    }
    for (const QString &id : ids)
        QVERIFY2(f.column(id, "last_synced_at").toLongLong() > 0, qPrintable(id));
    const QJsonObject creator = f.h.base->getUser("u0creator1");
    QCOMPARE(creator.value("first_name").toString() + " " + creator.value("last_name").toString() + " " +
                 creator.value("username").toString(),
             QStringLiteral("Nima Rad nima"));
    QCOMPARE(f.h.base->getUser("u0admin1").value("first_name").toString(), QStringLiteral("Sara"));
    QCOMPARE(f.h.base->getUser("u0admin2").value("username").toString(), QStringLiteral("reza"));

    QCOMPARE(
        f.logTexts("SYNC").value(0),
        QStringLiteral(
            "همگام‌سازی دستی آغاز شد؛ 6 درخواست جدید در صف مشترک قرار گرفت."));
    QVERIFY(f.logTexts("SYNC").contains(QStringLiteral(
        "همگام‌سازی اعضا پایان یافت؛ کل: 6، بررسی‌شده: 6، موفق: 6، ناموفق: 0، قابلتلاشمجدد: 0")));
    QCOMPARE(
        f.logTexts("OWNER_AUTO"),
        QStringList{QStringLiteral(
            "مالک گروه و نقش‌های مرتبط به‌صورت خودکار همگام‌سازی شدند.")});
    QCOMPARE(f.logTexts("WARN"), QStringList());

    // The creator's picture lands in the avatars folder; the member without a username gets
    // it from the private profile, which tells the group's listeners.
    QTRY_COMPARE_WITH_TIMEOUT(f.avatarPath("u0creator1"), expectedAvatarPath("u0creator1", imageBytes("PNG"), "png"),
                              10000);
    QTRY_COMPARE_WITH_TIMEOUT(f.h.base->getUser("u0member1").value("username").toString(), QStringLiteral("mina_m"),
                              10000);
    QTRY_VERIFY(f.status.contains(QList<QVariant>{kGroup, QStringLiteral("u0member1")}));
    // The private profile held no first name, and a missing field must not wipe the name that the
    // member answer brought.
    QCOMPARE(f.h.base->getUser("u0member1").value("first_name").toString(), QStringLiteral("Mina"));
}

// Follows the role and the service's status through a ban, a sync, an unban and two more syncs.
// Ban and unban change the role, the syncs change the status, the history and joined_at, and
// neither side may overwrite the other.
void TestModerationMemberSync::banAndUnbanBetweenSyncs()
{
    Fixture f;
    f.addMember("u0member1");
    f.syncMembers(kGroup);
    f.waitForSyncEnd();
    QCOMPARE(f.history("u0member1"), QStringList{">Member"});

    QSignalSpy updated(&f.handler, &CommandHandler::memberModerationUpdated);
    QSignalSpy tracked(f.h.api, &RiriroVez::apiResponseTracked);
    // The held answer opens the time between request and answer, in which the role must still be
    // the old one.
    f.h.server.queueReply("banChatMember", FakeBotApiReply::ok().hold());
    f.handler.banUserById(kGroup, "u0member1", "Mina");
    QTRY_COMPARE_WITH_TIMEOUT(f.h.server.heldCount(), 1, 10000);
    QCOMPARE(f.h.server.lastRequest("banChatMember").json,
             (QJsonObject{{"chat_id", kGroup}, {"user_id", "u0member1"}}));
    // The role changes on the answer, not on the request.
    QCOMPARE(f.h.base->getMemberRole(kGroup, "u0member1"), QStringLiteral("member"));
    f.h.server.releaseHeld();
    QTRY_COMPARE_WITH_TIMEOUT(updated.size(), 1, 10000);
    QCOMPARE(updated.first(), (QList<QVariant>{kGroup, QStringLiteral("u0member1"), true, QStringLiteral("ban")}));
    QCOMPARE(f.h.base->getMemberRole(kGroup, "u0member1"), QStringLiteral("banned"));
    // The ids of ban and unban requests are a prefix with the action and a UUID without braces.
    // The prefix is checked on its own as well, since the pattern accepts both actions.
    static const QRegularExpression requestId(
        QStringLiteral("^moderation-(un)?ban-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    QCOMPARE(tracked.size(), 1);
    QVERIFY2(requestId.match(tracked.first().at(0).toString()).hasMatch(),
             qPrintable(tracked.first().at(0).toString()));
    QVERIFY(tracked.first().at(0).toString().startsWith("moderation-ban-"));

    // The service now reports the member as kicked: the status and its history follow, the
    // role stays banned.
    f.answer("u0member1", member("Kicked"));
    f.syncSelectedMembers(kGroup, {"u0member1"});
    f.waitForSyncEnd();
    QCOMPARE(f.h.base->getRubikaStatus(kGroup, "u0member1"), QStringLiteral("Kicked"));
    QCOMPARE(f.history("u0member1"), (QStringList{">Member", "Member>Kicked"}));
    QCOMPARE(f.h.base->getMemberRole(kGroup, "u0member1"), QStringLiteral("banned"));

    // The unban goes out while the service's last known status is still "Kicked"; it brings back
    // the role alone, and the status waits for the next sync.
    f.handler.unbanUserById(kGroup, "u0member1", "Mina");
    QTRY_COMPARE_WITH_TIMEOUT(updated.size(), 2, 10000);
    QCOMPARE(updated.last(), (QList<QVariant>{kGroup, QStringLiteral("u0member1"), true, QStringLiteral("unban")}));
    QCOMPARE(f.h.server.lastRequest("unbanChatMember").json,
             (QJsonObject{{"chat_id", kGroup}, {"user_id", "u0member1"}}));
    QVERIFY(tracked.last().at(0).toString().startsWith("moderation-unban-"));
    QVERIFY(requestId.match(tracked.last().at(0).toString()).hasMatch());
    QCOMPARE(f.h.base->getMemberRole(kGroup, "u0member1"), QStringLiteral("member"));

    // Back in the group: a new joined_at and one more history row; an unchanged status adds none.
    const qint64 joinedBefore = f.column("u0member1", "joined_at").toLongLong();
    f.h.base.clock().advanceSecs(120);
    f.answer("u0member1", member("Member"));
    // The first round sees the change from "Kicked" to "Member" and writes the row and the new
    // joined_at. The second sees the same status again, so the list must not grow a fourth row.
    for (int round = 0; round < 2; ++round) {
        f.syncSelectedMembers(kGroup, {"u0member1"});
        f.waitForSyncEnd();
    }
    QCOMPARE(f.history("u0member1"), (QStringList{">Member", "Member>Kicked", "Kicked>Member"}));
    QCOMPARE(f.column("u0member1", "joined_at").toLongLong(), joinedBefore + 120);
}

// The line runs between an answer of the service and a broken exchange. A status that refuses the
// request is final, REQUEST_QUEUE_FULL included, while a lost connection, an HTTP error or an
// answer that cannot be used is worth asking again.
void TestModerationMemberSync::failedLookups_data()
{
    QTest::addColumn<FakeBotApiReply>("reply");
    QTest::addColumn<bool>("retryable");
    QTest::newRow("service refusal") << FakeBotApiReply::serviceError("INVALID_ACCESS") << false;
    QTest::newRow("queue-full status") << FakeBotApiReply::serviceError("REQUEST_QUEUE_FULL") << false;
    QTest::newRow("dropped connection") << FakeBotApiReply::dropConnection() << true;
    QTest::newRow("server error") << FakeBotApiReply::httpError(502) << true;
    // The request succeeded, but without a "member" object there is nothing to store, so it counts
    // as a failure.
    QTest::newRow("answer without member") << FakeBotApiReply::ok() << true;
    QTest::newRow("answer that is not JSON") << FakeBotApiReply::raw("<html>") << true;
}

// One good and one failing member: the sync goes on past the failure and ends with both checked.
// The row's flag then decides whether retryFailedMemberSync() starts a new sync or does nothing.
void TestModerationMemberSync::failedLookups()
{
    QFETCH(FakeBotApiReply, reply);
    QFETCH(bool, retryable);
    Fixture f;
    f.addMember("u0good1");
    f.addMember("u0bad1");
    f.answers.insert("u0bad1", reply);
    f.syncMembers(kGroup);
    f.waitForSyncEnd();
    QCOMPARE(f.lastProgress(), (QList<QVariant>{kGroup, false, 2, 2, 1, 1, 0, retryable ? 1 : 0}));
    QVERIFY(f.logTexts("SYNC").contains(
        QStringLiteral("همگام‌سازی اعضا پایان یافت؛ کل: %1، بررسی‌شده: "
                       "%2، موفق: %3، ناموفق: %4، قابلتلاشمجدد: %5")
            .arg(2)
            .arg(2)
            .arg(1)
            .arg(1)
            .arg(retryable ? 1 : 0)));
    // A failed lookup stores nothing.
    QCOMPARE(f.column("u0bad1", "last_synced_at").toLongLong(), 0);
    QCOMPARE(f.h.base->getRubikaStatus(kGroup, "u0bad1"), QString());

    // Without an entry the server falls back to an ordinary "Member", so a retry would now
    // succeed.
    f.answers.remove("u0bad1");
    const qsizetype logsBefore = f.logs.size();
    f.handler.retryFailedMemberSync();
    if (!retryable) {
        // With nothing to retry, the call leaves no log line and no running sync behind.
        QCOMPARE(f.logs.size(), logsBefore);
        QVERIFY(!f.syncRunning());
        return;
    }
    // Compared at once, with no wait for known members: the retry already has its list from the
    // failures and does not read the group again. It is a sync of its own, with a total of 1.
    QCOMPARE(f.lastProgress(), (QList<QVariant>{kGroup, true, 1, 0, 0, 0, 1, 0}));
    f.waitForSyncEnd();
    QCOMPARE(f.lastProgress(), (QList<QVariant>{kGroup, false, 1, 1, 1, 0, 0, 0}));
    QCOMPARE(f.h.base->getRubikaStatus(kGroup, "u0bad1"), QStringLiteral("Member"));
    // The member that succeeded was not asked again.
    QCOMPARE(f.lookedUp().count("u0good1"), 1);
}

// Of four members one succeeds, two fail in ways worth retrying and one is refused: 4 checked, 1
// good, 3 failed, 2 retryable. The retry has to take exactly those two.
void TestModerationMemberSync::retryQueuesOnlyRetryableFailures()
{
    Fixture f;
    for (const char *id : {"u0good1", "u0lost1", "u0lost2", "u0refused1"})
        f.addMember(QString::fromLatin1(id));
    f.answers.insert("u0lost1", FakeBotApiReply::dropConnection());
    f.answers.insert("u0lost2", FakeBotApiReply::ok());
    f.answers.insert("u0refused1", FakeBotApiReply::serviceError("INVALID_ACCESS"));
    f.syncMembers(kGroup);
    f.waitForSyncEnd();
    QCOMPARE(f.lastProgress(), (QList<QVariant>{kGroup, false, 4, 4, 1, 3, 0, 2}));

    f.answers.clear();
    // Held, so that the retry is surely still running when the second retry is tried below.
    f.answers.insert("u0lost1", FakeBotApiReply::ok({{"member", member("Member")}}).hold());
    // The client itself tries a dropped connection again; count from here.
    const int lost1Asked = int(f.lookedUp().count("u0lost1"));
    f.handler.retryFailedMemberSync();
    QCOMPARE(f.lastProgress(), (QList<QVariant>{kGroup, true, 2, 0, 0, 0, 2, 0}));
    QCOMPARE(
        f.logTexts("SYNC").last(),
        QStringLiteral(
            "تلاش مجدد برای 2 درخواست ناموفقِ قابل‌بازیابی آغاز شد؛ اعضای موفق "
            "دوباره درخواست نمی‌شوند."));
    // While the retry runs a second retry does nothing.
    const qsizetype progressBefore = f.progress.size();
    const qsizetype logsBefore = f.logs.size();
    f.handler.retryFailedMemberSync();
    QCOMPARE(f.progress.size(), progressBefore);
    QCOMPARE(f.logs.size(), logsBefore);

    QTRY_COMPARE_WITH_TIMEOUT(f.h.server.heldCount(), 1, 10000);
    f.h.server.releaseAllHeld();
    f.waitForSyncEnd();
    QCOMPARE(f.lastProgress(), (QList<QVariant>{kGroup, false, 2, 2, 2, 0, 0, 0}));
    QCOMPARE(f.lookedUp().count("u0good1"), 1);
    QCOMPARE(f.lookedUp().count("u0refused1"), 1);
    // Compared with the count taken before the retry, because the first sync may have asked
    // several times for this member. The answer for u0lost2 did arrive, only without a member, so
    // it was asked once in each sync.
    QCOMPARE(f.lookedUp().count("u0lost1"), lost1Asked + 1);
    QCOMPARE(f.lookedUp().count("u0lost2"), 2);
}

// A manual sync is one at a time for the whole program, not per group. The refusals differ in
// their text, and neither of them touches the progress of the running sync.
void TestModerationMemberSync::refusedStarts()
{
    Fixture f;
    f.addMember("u0member1");
    f.addMember("u0member2", kOtherGroup);
    // The held answer keeps the first sync running for as long as the refused starts are tried.
    f.answers.insert("u0member1", FakeBotApiReply::ok({{"member", member("Member")}}).hold());
    f.syncMembers(kGroup);
    QVERIFY(f.syncRunning());
    const qsizetype progressBefore = f.progress.size();

    f.syncMembers(kOtherGroup);
    f.syncSelectedMembers(kGroup, {"u0member1"});
    QCOMPARE(f.logTexts("WARN"), (QStringList{kOtherGroupRunning, kSameGroupRunning}));
    QCOMPARE(f.progress.size(), progressBefore);

    // Ids that are not groups start nothing at all.
    for (const QString &chatId :
         {QStringLiteral("g0abc"), QStringLiteral("G0syncgroup1"), QStringLiteral("b0private1")})
        f.syncMembers(chatId);
    QCOMPARE(f.progress.size(), progressBefore);

    QTRY_COMPARE_WITH_TIMEOUT(f.h.server.heldCount(), 1, 10000);
    f.h.server.releaseAllHeld();
    f.waitForSyncEnd();
    // Neither the other group's member nor a second lookup of the same one slipped into the queue.
    QCOMPARE(f.lookedUp(), QStringList{"u0member1"});
}

// A selection is cut down to known members of the group: the six entries hold a stranger, two
// empty texts, a member of another group and u0member1 twice, once padded. One lookup is left.
void TestModerationMemberSync::selectionKeepsKnownMembersOnce()
{
    Fixture f;
    f.addMember("u0member1");
    f.addMember("u0member2");
    f.addMember("u0elsewhere1", kOtherGroup);
    f.syncSelectedMembers(kGroup, {"u0stranger1", "", "  ", " u0member1 ", "u0member1", "u0elsewhere1"});
    QCOMPARE(f.startProgress(), (QList<QVariant>{kGroup, true, 1, 0, 0, 0, 1, 0}));
    f.waitForSyncEnd();
    QCOMPARE(f.lookedUp(), QStringList{"u0member1"});

    f.syncSelectedMembers(kGroup, {"u0stranger1", "", "u0elsewhere1"});
    // When nothing remains, the start still reports once, with an empty group, not running and all
    // counts zero, so a listener is not left waiting for a sync.
    QCOMPARE(f.startProgress(), (QList<QVariant>{QString(), false, 0, 0, 0, 0, 0, 0}));
    QCOMPARE(
        f.logTexts("SYNC").last(),
        QStringLiteral(
            "درخواست تازه‌ای ثبت نشد؛ اعضا ممکن است از قبل در صف/حال اجرا باشند یا "
            "فهرست انتخابی خالی باشد."));
}

// The queue is shared between the handler's own lookups and the manual sync. A member already in
// it is not queued twice, and its answer does not count towards a sync that did not ask for it.
void TestModerationMemberSync::memberQueuedElsewhereIsNotCounted()
{
    Fixture f;
    f.addMember("u0member1");
    f.addMember("u0member2");
    f.answers.insert("u0member1", FakeBotApiReply::ok({{"member", member("Admin")}}).hold());
    // The pipeline's own lookup of a sender is out when the operator starts the sync.
    QVERIFY(f.handler.enqueueMemberSync(kGroup, "u0member1"));
    // Refused although the spaces make the text differ: ids are trimmed before they are compared.
    QVERIFY(!f.handler.enqueueMemberSync(kGroup, " u0member1 "));
    QTRY_COMPARE_WITH_TIMEOUT(f.h.server.heldCount(), 1, 10000);
    f.syncMembers(kGroup);
    // The group has two members, but one is on its way already, so the total is 1.
    QCOMPARE(f.startProgress(), (QList<QVariant>{kGroup, true, 1, 0, 0, 0, 1, 0}));

    f.h.server.releaseAllHeld();
    f.waitForSyncEnd();
    QCOMPARE(f.lastProgress(), (QList<QVariant>{kGroup, false, 1, 1, 1, 0, 0, 0}));
    // Its answer is still stored, and the queue went on to the sync's member after it.
    QCOMPARE(f.h.base->getRubikaStatus(kGroup, "u0member1"), QStringLiteral("Admin"));
    QCOMPARE(f.lookedUp(), (QStringList{"u0member1", "u0member2"}));
}

void TestModerationMemberSync::knownMembersAreReadOffTheCallersThread_data()
{
    QTest::addColumn<bool>("wholeGroup");
    QTest::newRow("selection") << false;
    QTest::newRow("whole group") << true;
}

// The known members of a large group are read on a worker: the caller's thread goes on while
// that read waits for the disk, a second start meanwhile is refused as during a running sync,
// and the sync that follows the read queues what it queued when the read was the caller's.
void TestModerationMemberSync::knownMembersAreReadOffTheCallersThread()
{
    QFETCH(bool, wholeGroup);
    Fixture f;
    QStringList selection{QStringLiteral("u0stranger1"), QString(), QStringLiteral("u0elsewhere1")};
    QStringList expected;
    // The numbers are padded to three digits, so the ids sort as text in the order of their
    // numbers.
    for (int i = 0; i < 300; ++i) {
        const QString id = QStringLiteral("u0member%1").arg(i, 3, 10, QLatin1Char('0'));
        f.addMember(id);
        // Every third member chosen, from the end, some twice and padded.
        if (i % 3 == 0) {
            // Prepending turns the order round: the selection runs from 297 down to 0 in steps of
            // 3, which makes 100 members. Odd numbers carry spaces, and multiples of 15 are added
            // a second time at the end; neither may change the count or the order.
            selection.prepend(i % 2 ? QStringLiteral(" %1 ").arg(id) : id);
            if (i % 5 == 0)
                selection.append(id);
        }
    }
    f.addMember("u0elsewhere1", kOtherGroup);
    // The whole group is expected in the order of getUsersWithRoles(), the same read made on the
    // test's own connection, before the reads are held.
    if (wholeGroup) {
        for (const QJsonValue &row : f.h.base->getUsersWithRoles(kGroup))
            expected.append(row.toObject().value("user_id").toString());
    } else {
        for (int i = 297; i >= 0; i -= 3)
            expected.append(QStringLiteral("u0member%1").arg(i, 3, 10, QLatin1Char('0')));
    }

    // The helper is told which file to watch by its bare name, in the byte form that file
    // functions use.
    HeldReads held(QFile::encodeName(QFileInfo(f.h.base.path()).fileName()));
    QVERIFY(held.isActive());
    // The handler is called directly here, as the start methods of Fixture would wait for a read
    // that is held on purpose.
    f.startedAt = f.progress.size();
    if (wholeGroup)
        f.handler.syncMembers(kGroup);
    else
        f.handler.syncSelectedMembers(kGroup, selection);
    // The start has returned and this thread runs on while the worker stands in its read; no
    // progress has been sent, since the total is not known yet.
    QTRY_COMPARE_WITH_TIMEOUT(held.waiting(), 1, 10000);
    QVERIFY(f.handler.readingKnownMembers());
    QCOMPARE(f.progress.size(), f.startedAt);

    f.handler.syncMembers(kOtherGroup);
    f.handler.syncSelectedMembers(kGroup, {"u0member000"});
    QCOMPARE(f.logTexts("WARN"), (QStringList{kOtherGroupRunning, kSameGroupRunning}));
    QCOMPARE(f.progress.size(), f.startedAt);

    held.release();
    f.waitForKnownMembers();
    const int count = int(expected.size());
    // 100 for the selection and 300 for the whole group: the stranger, the empty text, the member
    // of the other group and the repeats have gone.
    QCOMPARE(f.startProgress(), (QList<QVariant>{kGroup, true, count, 0, 0, 0, count, 0}));
    QCOMPARE(
        f.logTexts("SYNC").first(),
        QStringLiteral(
            "همگام‌سازی دستی آغاز شد؛ %1 درخواست جدید در صف مشترک قرار گرفت.")
            .arg(count));
    f.waitForSyncEnd(count);
    QCOMPARE(f.lastProgress(), (QList<QVariant>{kGroup, false, count, count, count, 0, 0, 0}));
    // The lookups keep the order of the list, so a selection is worked through as it was given.
    QCOMPARE(f.lookedUp(), expected);
    QCOMPARE(f.logTexts("ERROR"), QStringList());
}

// A read of the known members that fails is no empty group: it is logged and starts nothing,
// and the next start reads again.
void TestModerationMemberSync::failedKnownMembersReadStartsNothing()
{
    Fixture f;
    f.addMember("u0member1");
    f.addMember("u0member2");
    // The file moved away under the running program: its own connection goes on, a new one
    // cannot open it.
    const QString path = f.h.base.path();
    const QString away = path + QStringLiteral(".away");
    const qsizetype progressBefore = f.progress.size();
    // Both starts below wait for the end of their reads, so the file comes back to its name only
    // after the second read has failed.
    QVERIFY(QFile::rename(path, away));
    f.syncMembers(kGroup);
    f.syncSelectedMembers(kGroup, {"u0member1"});
    QVERIFY(QFile::rename(away, path));

    const QStringList errors = f.logTexts("ERROR");
    QCOMPARE(errors.size(), 2);
    // The message names the read that failed and ends with SQLite's own text, which proves that it
    // failed at opening the file.
    for (const QString &error : errors) {
        QVERIFY2(error.startsWith(
                     QStringLiteral("خواندن پایگاه‌داده ناموفق بود (known members)؛ "
                                    "همگام‌سازی دستی آغاز نشد: ")),
                 qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("unable to open database file")), qPrintable(error));
    }
    // No progress at all, unlike the empty selection, which reports zeros: a failed read must be
    // told apart from a group without members.
    QCOMPARE(f.progress.size(), progressBefore);
    QCOMPARE(f.logTexts("SYNC"), QStringList());
    QCOMPARE(f.logTexts("WARN"), QStringList());
    QVERIFY(f.lookedUp().isEmpty());

    f.syncMembers(kGroup);
    QCOMPARE(f.startProgress(), (QList<QVariant>{kGroup, true, 2, 0, 0, 0, 2, 0}));
    f.waitForSyncEnd();
    QCOMPARE(f.lookedUp(), (QStringList{"u0member1", "u0member2"}));
}

// A restore while the known members of a requested sync are read on a worker: the read is
// stopped before the file is replaced (the log's checkpoint then finds no reader in its way),
// and what it may have read of the previous file is no answer: the sync looks up none of the
// members that the restored file does not hold and reports the read as interrupted.
void TestModerationMemberSync::restoreStopsTheKnownMembersRead()
{
    Fixture f;
    f.addMember("u0restored1");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString backup = folder.filePath(QStringLiteral("members-backup.db"));
    QVERIFY(f.h.base->backupDatabase(backup));
    for (int i = 0; i < 200; ++i)
        f.addMember(QStringLiteral("u0replaced%1").arg(i));

    // Holding the read makes sure that it is under way when the restore comes; otherwise it might
    // be over before that.
    HeldReads held(QFile::encodeName(QFileInfo(f.h.base.path()).fileName()));
    QVERIFY(held.isActive());
    f.handler.syncMembers(kGroup);
    QTRY_COMPARE_WITH_TIMEOUT(held.waiting(), 1, 10000);
    // The worker is on the file, its statement begun; it goes on as the restore starts.
    held.release();
    QVERIFY(f.h.base->restoreDatabase(backup));
    f.waitForKnownMembers();

    // The restored file took the place of the old one, with its single member.
    QCOMPARE(f.h.base->getUsersWithRoles(kGroup).size(), 1);
    QCOMPARE(f.logTexts("SYNC"), QStringList());
    QCOMPARE(f.logTexts("ERROR"),
             QStringList{QStringLiteral("خواندن پایگاه‌داده ناموفق بود (known members)؛ "
                                        "همگام‌سازی دستی آغاز نشد: interrupted")});
    QVERIFY(f.lookedUp().isEmpty());

    // The next start reads the restored file.
    f.syncMembers(kGroup);
    // The interrupted read leaves no block behind: this start is accepted and counts one member.
    QCOMPARE(f.startProgress(), (QList<QVariant>{kGroup, true, 1, 0, 0, 0, 1, 0}));
    f.waitForSyncEnd();
    QCOMPARE(f.lookedUp(), QStringList{"u0restored1"});
}

// The handler given another database while the known members of a requested sync are read:
// the read of the previous one is dropped, and no sync of its members starts. Given its first
// database back, a start reads it anew and runs at once.
void TestModerationMemberSync::otherDatabaseDropsTheKnownMembersRead()
{
    Fixture f;
    f.addMember("u0member1");
    // One database is open at a time in the program: the other one is not.
    Database other;

    HeldReads held(QFile::encodeName(QFileInfo(f.h.base.path()).fileName()));
    QVERIFY(held.isActive());
    f.handler.syncMembers(kGroup);
    QTRY_COMPARE_WITH_TIMEOUT(held.waiting(), 1, 10000);
    // The change of database ends the read at once from the handler's point of view, although the
    // worker itself is still held and is let go only afterwards.
    f.handler.setDb(&other);
    QVERIFY(!f.handler.readingKnownMembers());
    held.release();

    f.handler.setDb(&f.h.base.db());
    f.syncMembers(kGroup);
    // A warning here would mean that the dropped read still counted as a running sync.
    QCOMPARE(f.logTexts("WARN"), QStringList());
    QCOMPARE(f.startProgress(), (QList<QVariant>{kGroup, true, 1, 0, 0, 0, 1, 0}));
    f.waitForSyncEnd();
    QCOMPARE(f.lookedUp(), QStringList{"u0member1"});
    QCOMPARE(f.logTexts("ERROR"), QStringList());
}

// The rows name where a profile and its picture may stand in an answer. Names are trimmed, a
// missing last name leaves the stored "Old" in place, and a missing username or picture sends the
// handler to the private profile.
void TestModerationMemberSync::memberAnswerShapes_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QString>("names");  // first|last|username as stored
    QTest::addColumn<QString>("fileId"); // the profile image asked for, empty for none
    QTest::addColumn<bool>("profileAsked");

    const QJsonObject full = user("Sara", "sara", {{"last_name", "Karimi"}});
    QTest::newRow("user object with an avatar text")
        << member("Member", {{"user", user("Sara", "sara", {{"avatar", " file-a "}})}}) << "Sara|Old|sara"
        << "file-a" << false;
    // An empty object under "user" does not end the search; the profile is taken from "user_info"
    // instead.
    QTest::newRow("empty user, then user_info with a profile_photo object")
        << member("Member",
                  {{"user", QJsonObject{}},
                   {"user_info", user("Sara", "sara", {{"profile_photo", QJsonObject{{"file_id", "file-b"}}}})}})
        << "Sara|Old|sara"
        << "file-b" << false;
    QTest::newRow("chat object with a photo")
        << member("Member", {{"chat", user("Sara", "sara", {{"photo", "file-c"}})}}) << "Sara|Old|sara"
        << "file-c" << false;
    QTest::newRow("flat answer, trimmed, with avatar_file_id")
        << member(
               "Member",
               {{"first_name", " Sara "}, {"last_name", "Karimi"}, {"username", "sara "}, {"avatar_file_id", "file-d"}})
        << "Sara|Karimi|sara"
        << "file-d" << false;
    QTest::newRow("names in the profile, the picture beside it")
        << member("Member", {{"user", full}, {"profile_photo", QJsonObject{{"file_id", "file-e"}}}})
        << "Sara|Karimi|sara"
        << "file-e" << false;
    QTest::newRow("photo_file_id comes last")
        << member("Member", {{"user", full}, {"photo_file_id", "file-f"}}) << "Sara|Karimi|sara"
        << "file-f" << false;
    // The kind of field comes before its place: "avatar" beside the profile is taken although the
    // profile has a "photo" of its own.
    QTest::newRow("an avatar of the answer wins over a photo of the profile")
        << member("Member", {{"user", user("Sara", "sara", {{"photo", "file-p"}})}, {"avatar", "file-m"}})
        << "Sara|Old|sara"
        << "file-m" << false;
    QTest::newRow("no username: the private profile is asked for")
        << member("Member", {{"user", user("Sara", "", {{"avatar", "file-g"}})}}) << "Sara|Old|"
        << "file-g" << true;
    QTest::newRow("no picture: the private profile is asked for")
        << member("Member", {{"user", full}}) << "Sara|Karimi|sara"
        << "" << true;
}

// The last name "Old" is stored beforehand to show whether an answer without one leaves it alone.
// The server has no file for the ids, as the test asks just which picture was requested.
void TestModerationMemberSync::memberAnswerShapes()
{
    QFETCH(QJsonObject, answer);
    QFETCH(QString, names);
    QFETCH(QString, fileId);
    QFETCH(bool, profileAsked);
    Fixture f;
    f.addMember("u0member1");
    QVERIFY(f.h.base->updateUserSetting("u0member1", "last_name", "Old"));
    f.answer("u0member1", answer);
    f.syncMembers(kGroup);
    f.waitForSyncEnd();
    const QJsonObject stored = f.h.base->getUser("u0member1");
    // Joined into one text so that a failure shows all three names; a missing one leaves its place
    // empty, as in "Sara|Old|".
    QCOMPARE(QStringList({stored.value("first_name").toString(), stored.value("last_name").toString(),
                          stored.value("username").toString()})
                 .join('|'),
             names);
    QTRY_COMPARE_WITH_TIMEOUT(f.requestedFiles(), fileId.isEmpty() ? QStringList() : QStringList{fileId}, 10000);
    // Every answer's private lookup is the member's own chat.
    QTRY_COMPARE_WITH_TIMEOUT(f.h.server.requests("getChat").size(), profileAsked ? 1 : 0, 10000);
    if (profileAsked)
        QCOMPARE(f.h.server.lastRequest("getChat").json, (QJsonObject{{"chat_id", "u0member1"}}));
}

// Owner and role are stored in two places and can disagree. The rows cover a real change of owner,
// an owner whose member row lost the role, and an owner where both agree; the log line is expected
// for the change alone.
void TestModerationMemberSync::creatorBecomesOwner_data()
{
    QTest::addColumn<QString>("ownerBefore");
    QTest::addColumn<QString>("roleBefore");
    QTest::addColumn<QStringList>("ownerLogs");
    QTest::newRow("lower-case creator takes over from another owner")
        << "u0oldowner1"
        << "member"
        << QStringList{QStringLiteral(
               "مالک گروه و نقش‌های مرتبط به‌صورت خودکار همگام‌سازی شدند.")};
    QTest::newRow("the owner whose role was lost is repaired") << "u0creator1"
                                                               << "member" << QStringList();
    QTest::newRow("the owner in place stays") << "u0creator1"
                                              << "owner" << QStringList();
}

void TestModerationMemberSync::creatorBecomesOwner()
{
    QFETCH(QString, ownerBefore);
    QFETCH(QString, roleBefore);
    QFETCH(QStringList, ownerLogs);
    Fixture f;
    f.addMember("u0creator1");
    f.addMember("u0oldowner1");
    QVERIFY(f.h.base->transferGroupOwnership(kGroup, ownerBefore));
    // Written straight into the table and after the transfer, because the transfer sets roles
    // itself. This is how the second row gets an owner whose role says "member".
    QVERIFY(f.h.base.exec("UPDATE group_members SET role = ? WHERE chat_id = ? AND user_id = 'u0creator1'",
                          {roleBefore, kGroup}));
    // Lower case on purpose: the status is recognised in this spelling, too.
    f.answer("u0creator1", member("creator", {{"user", user("Nima", "nima")}}));
    f.syncSelectedMembers(kGroup, {"u0creator1"});
    f.waitForSyncEnd();
    QCOMPARE(f.h.base->getGroup(kGroup).value("owner_id").toString(), QStringLiteral("u0creator1"));
    QCOMPARE(f.h.base->getMemberRole(kGroup, "u0creator1"), QStringLiteral("owner"));
    // Written by the ownership, with its own spelling, never as a history row.
    QCOMPARE(f.h.base->getRubikaStatus(kGroup, "u0creator1"), QStringLiteral("Creator"));
    QCOMPARE(f.history("u0creator1"), QStringList());
    // The former owner falls back to "member" in the first row; in the other two it was never more
    // than that.
    QCOMPARE(f.h.base->getMemberRole(kGroup, "u0oldowner1"), QStringLiteral("member"));
    QCOMPARE(f.logTexts("OWNER_AUTO"), ownerLogs);
    QCOMPARE(f.logTexts("WARN"), QStringList());
}

// The service's answers that arrive while a worker holds the write lock (a select-all of a
// large book, an approval) wait for it, in order, instead of holding the window's thread in
// SQLite's busy handler for the worker's whole transaction; once it is free they are stored.
void TestModerationMemberSync::answersWaitForAWorkersWriteLock()
{
    Fixture f;
    f.addMember("u0member1");
    f.addMember("u0member2");
    f.answer("u0member1", member("Admin", {{"user", user("Mina", "")}}));
    f.answer("u0member2", member("Admin", {{"user", user("Sara", "")}}));
    // Taken before the sync starts, so even the first answer meets it.
    QVERIFY(f.h.base.lockFromAnotherProcess());
    f.syncMembers(kGroup);
    QTRY_VERIFY(f.handler.answersWaiting() > 0);
    QCOMPARE(f.h.base->getRubikaStatus(kGroup, "u0member1"), QString());
    QVERIFY(f.status.isEmpty());
    f.h.base.releaseLock();
    // The next lookup leaves after the waiting answer was stored, so the sync ends only if the
    // release really set the queue going again.
    f.waitForSyncEnd();
    QCOMPARE(f.h.base->getRubikaStatus(kGroup, "u0member1"), QStringLiteral("Admin"));
    QCOMPARE(f.h.base->getRubikaStatus(kGroup, "u0member2"), QStringLiteral("Admin"));
    QCOMPARE(f.logTexts("WARN"), QStringList());
    QCOMPARE(f.handler.answersWaiting(), 0);
}

// The program ends right after the worker stopped, with answers still waiting for their turn:
// they are stored before the handler goes.
void TestModerationMemberSync::answersWaitingAtTheEndAreStored()
{
    Fixture f;
    // Takes the fixture's handler off the client, so that the one made below is alone in receiving
    // the answers and storing them.
    f.handler.setApi(nullptr);
    // Held by pointer so that its end can be put at a chosen moment while the database and the
    // client live on.
    auto ending = std::make_unique<SyncHandler>();
    ending->setClock(&f.h.base.clock());
    ending->setApi(f.h.api);
    ending->setDb(&f.h.base.db());
    f.addMember("u0member1");
    f.answer("u0member1", member("Admin", {{"user", user("Mina", "")}}));
    QVERIFY(f.h.base.lockFromAnotherProcess());
    ending->syncMembers(kGroup);
    QTRY_VERIFY(ending->answersWaiting() > 0);
    // Freed without turning the event loop, so the answer is still waiting when the handler is
    // destroyed.
    f.h.base.releaseLock();
    ending.reset();
    // No wait here: the destructor has returned, so the answer has to be stored by now.
    QCOMPARE(f.h.base->getRubikaStatus(kGroup, "u0member1"), QStringLiteral("Admin"));
}

// Each failed write has its own warning, and the one for the sync time follows in both rows: the
// second write is still tried after the first has failed. A creator fails at the ownership instead
// of the status.
void TestModerationMemberSync::failedWritesAreReported_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("warnings");
    QTest::newRow("status and synced stamp")
        << "Admin"
        << QStringList{
               QStringLiteral(
                   "به‌روزرسانی وضعیت عضویت در پایگاه‌داده ناموفق بود."),
               QStringLiteral(
                   "ثبت زمان آخرین همگام‌سازی عضو در پایگاه‌داده ناموفق بود.")};
    QTest::newRow("new owner and synced stamp")
        << "Creator"
        << QStringList{
               QStringLiteral(
                   "شناسایی مالک جدید انجام شد اما همگام‌سازی مالکیت در پایگاه‌داده ناموفق بود."),
               QStringLiteral(
                   "ثبت زمان آخرین همگام‌سازی عضو در پایگاه‌داده ناموفق بود.")};
}

void TestModerationMemberSync::failedWritesAreReported()
{
    QFETCH(QString, status);
    QFETCH(QStringList, warnings);
    Fixture f;
    f.addMember("u0member1");
    // The answer has neither username nor picture, so the private profile has to be asked for,
    // which is checked after the failed writes.
    f.answer("u0member1", member(status, {{"user", user("Mina", "")}}));
    // The member's and the group's rows refuse every change (an answer that meets a worker's
    // write lock waits for it instead).
    for (const char *table : {"group_members", "groups"})
        QVERIFY(f.h.base.exec(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE UPDATE ON %1 BEGIN "
                                             "SELECT RAISE(ABORT, 'refused'); END")
                                  .arg(QLatin1String(table))));
    f.syncMembers(kGroup);
    f.waitForSyncEnd();
    QCOMPARE(f.logTexts("WARN"), warnings);
    // The steps after a failed write still run: the listeners hear of the member and its
    // private profile is asked for.
    QVERIFY(f.status.contains(QList<QVariant>{kGroup, QStringLiteral("u0member1")}));
    QTRY_COMPARE_WITH_TIMEOUT(f.h.server.requests("getChat").size(), 1, 10000);
    for (const char *table : {"group_members", "groups"})
        QVERIFY(f.h.base.exec(QStringLiteral("DROP TRIGGER refuse_%1").arg(QLatin1String(table))));
    // With the triggers gone the rows are as before the sync: no status and no owner were half
    // written.
    QCOMPARE(f.h.base->getRubikaStatus(kGroup, "u0member1"), QString());
    QCOMPARE(f.h.base->getGroup(kGroup).value("owner_id").toString(), QString());
}

// Goes through the life of a private profile lookup: answered and stored, left without an answer
// until it is given up, and answers that belong to no user.
void TestModerationMemberSync::privateProfileLookup()
{
    Fixture f;
    f.addMember("u0member1");
    // The missing username causes the lookup although there is a picture. That picture, file-1, is
    // asked for first, and the one from the private profile, file-2, after it.
    f.answer("u0member1", member("Member", {{"user", user("Mina", "", {{"avatar", "file-1"}})}}));
    f.profiles.insert("u0member1", QJsonObject{{"chat_type", "User"},
                                               {"chat_id", "u0member1"},
                                               {"first_name", "Ignored"},
                                               {"username", " mina_m "},
                                               {"avatar", QJsonObject{{"file_id", "file-2"}}}});
    f.h.server.setFile("file-2", imageBytes("PNG"));
    f.syncMembers(kGroup);
    f.waitForSyncEnd();
    QTRY_COMPARE_WITH_TIMEOUT(f.h.base->getUser("u0member1").value("username").toString(), QStringLiteral("mina_m"),
                              10000);
    // The private answer fills what the member answer lacked and may correct the rest.
    QCOMPARE(f.h.base->getUser("u0member1").value("first_name").toString(), QStringLiteral("Ignored"));
    QVERIFY(!f.handler.awaitsProfileOf("u0member1"));
    QVERIFY(f.logTexts("SYNC").contains(QStringLiteral("اطلاعات پروفایل کاربر ذخیره شد.")));
    // One signal came with the member answer and at least one more with the private profile.
    QCOMPARE(f.status.count(QList<QVariant>{kGroup, QStringLiteral("u0member1")}) >= 2, true);
    QTRY_COMPARE_WITH_TIMEOUT(f.avatarPath("u0member1"), expectedAvatarPath("u0member1", imageBytes("PNG"), "png"),
                              10000);
    QCOMPARE(f.requestedFiles(), (QStringList{"file-1", "file-2"}));

    // A lookup whose answer never comes is forgotten after its life (long enough here to be
    // seen before it ends, even on a busy machine).
    TimeScale::setFactor(0.1);
    // Back to the built-in answer; the one queued next is held, so this lookup hears nothing.
    f.profiles.clear();
    f.h.server.queueReply("getChat", FakeBotApiReply::ok().hold());
    f.answer("u0member1", member("Member", {{"user", user("Mina", "")}}));
    f.syncMembers(kGroup);
    f.waitForSyncEnd();
    QVERIFY(f.handler.awaitsProfileOf("u0member1"));
    QTRY_VERIFY_WITH_TIMEOUT(!f.handler.awaitsProfileOf("u0member1"),
                             TimeScale::scaled(CommandHandler::kProfileLookupLifeMs) + 5000);
    // The factor is shared by the whole program, so it has to be set back, or the tests after this
    // one would run with the other timing.
    TimeScale::setFactor(ModerationHarness::kTimeScale);
    f.h.server.releaseAllHeld();

    // A private profile of a group, or without any id, stores nothing.
    const int users = f.h.base.scalar("SELECT COUNT(*) FROM users").toInt();
    // Handed to the handler directly, as the service would not send such answers by itself here.
    // The count of users shows that no row was made for either.
    f.handler.onChatInfoReceived(true, QJsonObject{{"chat_type", "Group"}, {"chat_id", "u0stranger1"}}, QString());
    f.handler.onChatInfoReceived(true, QJsonObject{{"chat_type", "User"}, {"first_name", "Nobody"}}, QString());
    QCOMPARE(f.h.base.scalar("SELECT COUNT(*) FROM users").toInt(), users);
}

// Two points at which the lock could be lost: for a new user at the query whether the row exists,
// for a known one at the first of the name updates.
void TestModerationMemberSync::privateProfileHoldsTheLockFromItsLookToItsWrites_data()
{
    QTest::addColumn<bool>("known");
    QTest::addColumn<QByteArray>("statement");
    QTest::newRow("a new user, taken at the look for the row") << false << QByteArray("SELECT 1 FROM users");
    QTest::newRow("a known user, taken at the first name") << true << QByteArray("UPDATE users SET first_name");
}

// A worker that takes the file's write lock after the answers' turn found it free, before the
// profile's names are written: the answer holds the lock itself by then, so every name is stored.
void TestModerationMemberSync::privateProfileHoldsTheLockFromItsLookToItsWrites()
{
    QFETCH(bool, known);
    QFETCH(QByteArray, statement);
    Fixture f;
    if (known)
        f.addMember("u0member1");
    LockTakenMidway midway(f.h.base.path(), statement);
    QVERIFY(midway.watch(f.h.base->sqlDatabase()));
    // Called directly instead of through a sync, so the watched statement belongs to the storing
    // of this profile and to nothing else.
    f.handler.onChatInfoReceived(true,
                                 QJsonObject{{"chat_type", "User"},
                                             {"chat_id", "u0member1"},
                                             {"first_name", "Mina"},
                                             {"last_name", "Karimi"},
                                             {"username", "mina_k"}},
                                 QString());
    QTRY_VERIFY(f.logTexts("SYNC").contains(QStringLiteral("اطلاعات پروفایل کاربر ذخیره شد.")));
    // The other connection did try, and it did not get the lock. Without the first check the test
    // would also pass if the watched statement had never run.
    QVERIFY(midway.tried());
    QVERIFY(!midway.held());
    QVERIFY(midway.commit());
    const QJsonObject row = f.h.base->getUser("u0member1");
    QCOMPARE(row.value("first_name").toString(), QStringLiteral("Mina"));
    QCOMPARE(row.value("last_name").toString(), QStringLiteral("Karimi"));
    QCOMPARE(row.value("username").toString(), QStringLiteral("mina_k"));
}

// The rows stand on both sides of each limit. A side may have 6000 pixels but not 6001; 6000 x
// 2666 makes 15996000 pixels and passes, while 5000 x 4000 makes 20000000 and is refused though
// both sides are short enough. 8388608 bytes are exactly 8 MiB, and one more is too many.
void TestModerationMemberSync::profileImages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("extension"); // empty when refused
    QTest::addColumn<QString>("warning");

    QTest::newRow("png") << imageBytes("PNG") << "png"
                         << "";
    QTest::newRow("jpeg is stored as jpg") << imageBytes("JPEG") << "jpg"
                                           << "";
    QTest::newRow("6000 x 2666 passes") << bmpHeader(6000, 2666) << "bmp"
                                        << "";
    QTest::newRow("exactly 8 MiB passes") << bmpHeader(1, 1, 8388608) << "bmp"
                                          << "";
    QTest::newRow("one byte over 8 MiB") << bmpHeader(1, 1, 8388609) << ""
                                         << "[Avatar] Image download failed or exceeded size limit";
    QTest::newRow("6001 wide") << bmpHeader(6001, 10) << ""
                               << "[Avatar] Profile image dimensions are too large";
    QTest::newRow("5000 x 4000 pixels") << bmpHeader(5000, 4000) << ""
                                        << "[Avatar] Profile image dimensions are too large";
    // A valid picture that can be recognised, yet of a format that is not accepted; the last row
    // in contrast is no picture at all and gets another warning.
    QTest::newRow("gif") << gifBytes() << ""
                         << "[Avatar] Unsupported profile image format: gif";
    QTest::newRow("not a picture") << QByteArray("plain text, no picture") << ""
                                   << "[Avatar] Downloaded profile image is invalid";
}

void TestModerationMemberSync::profileImages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, extension);
    QFETCH(QString, warning);
    // Made before the fixture, so no line of the sync can be missed. These warnings go to the
    // program's log and not through logMessage.
    LogCapture capture;
    Fixture f;
    f.addMember("u0member1");
    f.answer("u0member1", member("Member", {{"user", user("Mina", "mina", {{"avatar", "file-1"}})}}));
    f.h.server.setFile("file-1", bytes);
    f.syncMembers(kGroup);
    f.waitForSyncEnd();
    if (extension.isEmpty()) {
        // The refusal comes after the download, later than the end of the sync, so it is waited
        // for. Then neither the user's row nor the folder may hold anything of the picture.
        QTRY_VERIFY_WITH_TIMEOUT(!capture.linesContaining(warning).isEmpty(), 10000);
        QCOMPARE(f.h.base->getUser("u0member1").value("avatar_url").toString(), QString());
        QCOMPARE(QDir(avatarsFolder()).entryList(QDir::Files), QStringList());
        return;
    }
    const QString path = expectedAvatarPath("u0member1", bytes, extension);
    QTRY_COMPARE_WITH_TIMEOUT(f.avatarPath("u0member1"), path, 10000);
    QCOMPARE(f.h.base->getUser("u0member1").value("avatar_url").toString(), QUrl::fromLocalFile(path).toString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file holds the bytes as they came, not a picture that was encoded anew.
    QVERIFY(file.readAll() == bytes);
    QCOMPARE(f.logTexts("SYNC").last(), QStringLiteral("تصویر پروفایل عضو در حافظه محلی ذخیره شد."));
}

void TestModerationMemberSync::replacedProfileImages()
{
    Fixture f;
    f.addMember("u0member1");
    // Counts the log line before the sync and waits for one more, because the path alone cannot
    // show that a picture was stored again when it stays the same.
    const auto syncWithPicture = [&f](const QString &fileId, const QByteArray &bytes) {
        f.h.server.setFile(fileId, bytes);
        f.answer("u0member1", member("Member", {{"user", user("Mina", "mina", {{"avatar", fileId}})}}));
        const int stored = f.logTexts("SYNC").count(QStringLiteral("تصویر پروفایل عضو در حافظه محلی ذخیره شد."));
        f.syncMembers(kGroup);
        f.waitForSyncEnd();
        QTRY_COMPARE_WITH_TIMEOUT(f.logTexts("SYNC").count(QStringLiteral("تصویر پروفایل عضو در حافظه محلی ذخیره شد.")),
                                  stored + 1, 10000);
    };
    // One pixel more on each side makes other bytes, hence another file name.
    const QByteArray first = imageBytes("PNG", 8, 8);
    const QByteArray second = imageBytes("PNG", 9, 9);
    const QString firstPath = expectedAvatarPath("u0member1", first, "png");

    syncWithPicture("file-1", first);
    // Another file id with the same bytes: the name depends on the picture, not on the id it was
    // asked with.
    syncWithPicture("file-1b", first);
    // The same picture again is the same file, and it is not deleted as the previous one.
    QCOMPARE(f.avatarPath("u0member1"), firstPath);
    QVERIFY(QFile::exists(firstPath));

    syncWithPicture("file-2", second);
    QCOMPARE(f.avatarPath("u0member1"), expectedAvatarPath("u0member1", second, "png"));
    // The old file goes once the new one has taken its place in the database, so that a member
    // leaves one picture in the folder.
    QVERIFY(!QFile::exists(firstPath));

    // A stored path outside the avatars folder, even one that climbs out of it, is never deleted.
    const QString outside = QFileInfo(avatarsFolder()).absolutePath() + QStringLiteral("/keep.png");
    for (const QString &stored : {outside, avatarsFolder() + QStringLiteral("/../keep.png")}) {
        QFile keep(outside);
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("keep");
        keep.close();
        // Recorded as the member's present picture, which the next sync replaces and would delete
        // if it lay in the folder.
        QVERIFY(f.h.base->updateUserSetting("u0member1", "avatar_url", QUrl::fromLocalFile(stored).toString()));
        // File id and width come from the length of the path. The second form is 11 characters
        // longer ("/avatars/.."), so the two rounds get different ids and different pictures.
        syncWithPicture(QStringLiteral("file-%1").arg(stored.size()), imageBytes("PNG", stored.size() % 50 + 1, 3));
        QVERIFY2(QFile::exists(outside), qPrintable(stored));
    }
}

// The second row is the delicate one: the new download has the same name as the recorded file, so
// cleaning up after the failed write could remove the picture still in use.
void TestModerationMemberSync::unrecordedProfileImage_data()
{
    QTest::addColumn<bool>("samePicture");
    QTest::newRow("a new picture") << false;
    QTest::newRow("the recorded picture again") << true;
}

void TestModerationMemberSync::unrecordedProfileImage()
{
    QFETCH(bool, samePicture);
    LogCapture capture;
    Fixture f;
    f.addMember("u0member1");
    const QByteArray recorded = imageBytes("PNG", 8, 8);
    const QByteArray next = samePicture ? recorded : imageBytes("PNG", 9, 9);
    f.h.server.setFile("file-1", recorded);
    f.h.server.setFile("file-2", next);
    f.answer("u0member1", member("Member", {{"user", user("Mina", "mina", {{"avatar", "file-1"}})}}));
    f.syncMembers(kGroup);
    f.waitForSyncEnd();
    const QString recordedPath = expectedAvatarPath("u0member1", recorded, "png");
    QTRY_COMPARE_WITH_TIMEOUT(f.avatarPath("u0member1"), recordedPath, 10000);

    // The path cannot be written: the downloaded file goes again, but never the one recorded.
    f.answer("u0member1", member("Member", {{"user", user("Mina", "mina", {{"avatar", "file-2"}})}}));
    // Refuses changes of avatar_url alone, so the names of the same answer can still be stored and
    // the failure falls on the picture's path.
    QVERIFY(f.h.base.exec("CREATE TRIGGER refuse_avatar BEFORE UPDATE OF avatar_url ON users BEGIN "
                          "SELECT RAISE(ABORT, 'refused'); END"));
    f.syncMembers(kGroup);
    QTRY_VERIFY_WITH_TIMEOUT(
        !capture.linesContaining("[Avatar] Cannot update profile image path in database").isEmpty(), 10000);
    QVERIFY(f.h.base.exec("DROP TRIGGER refuse_avatar"));
    QCOMPARE(f.avatarPath("u0member1"), recordedPath);
    QVERIFY(QFile::exists(recordedPath));
    // Exactly one file is left in both rows: the new picture is gone again, and the recorded one
    // stays even when it is the file that was downloaded.
    QCOMPARE(QDir(avatarsFolder()).entryList(QDir::Files), QStringList{QFileInfo(recordedPath).fileName()});
}

// The file is asked for through the client, not by the handler, so no member is waiting for it.
// The handler hears the answer as well and must not download anything.
void TestModerationMemberSync::unawaitedFileAnswerIsIgnored()
{
    Fixture f;
    f.h.server.setFile("file-stray", imageBytes("PNG"));
    QSignalSpy files(f.h.api, &RiriroVez::fileReceived);
    f.h.api->getFile("file-stray");
    // The answer is waited for first; the checks for no download and no folder would mean little
    // before it.
    QTRY_COMPARE_WITH_TIMEOUT(files.size(), 1, 10000);
    QCOMPARE(f.downloads(), 0);
    QVERIFY(!QDir(avatarsFolder()).exists());
}

// A test program of its own, with an event loop but no windows; pictures are made with QImage,
// which works without a QGuiApplication.
QTEST_GUILESS_MAIN(TestModerationMemberSync)
#include "tst_moderationmembersync.moc"
