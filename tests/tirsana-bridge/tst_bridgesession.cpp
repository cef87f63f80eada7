// A whole session of the bridge program against the fake user-account service: sign-in, the
// request commands of a signed-in account with their answers, stop and shutdown.
#include "bridgeprocess.h"
#include "bridgeservice.h"
#include "fakeuseraccountfiles.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using Fake = FakeUserAccountService;

namespace {
// These constants are built from one another and so depend on their order: within one source file
// globals are initialised from top to bottom, and `phone` must exist before `myGuid` is made from
// it.
const QString phone = QStringLiteral("989121234567");
const QString myGuid = QStringLiteral("u0") + phone;
const QString groupGuid = QStringLiteral("g0") + QString(32, 'a');
const QString otherGroupGuid = QStringLiteral("g0") + QString(32, 'b');
const QString notConnected = QStringLiteral("حساب متصل نیست.");

// Builds a command line object for account 1 unless the caller names another account. `keys` is
// taken by value, so the caller's object stays as it was.
QJsonObject command(const QString &name, QJsonObject keys = {})
{
    keys.insert("command", name);
    if (!keys.contains("accountId"))
        keys.insert("accountId", 1);
    return keys;
}

// Many answers carry the service's result as a text of JSON and not as a nested object. Text that
// does not parse gives an empty object, so the checks for a non-empty result fail on it.
QJsonObject parseText(const QJsonValue &text)
{
    return QJsonDocument::fromJson(text.toString().toUtf8()).object();
}

// Bytes that differ from range to range, so that a misplaced range shows.
QByteArray pattern(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    // With i * 7 alone the bytes would repeat every 256, and ranges of 1 MiB would all begin
    // alike. The i / 1000 term breaks that: byte 0 is 0, byte 1048576 is 24 and byte 2097152 is
    // 49, so swapped ranges are noticed.
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char((i * 7 + i / 1000) & 0xff);
    return out;
}

// A file that cannot be opened reads as empty. Comparing it with expected content then simply
// fails, so the cases need no separate check that the file exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Each case works with two partners: the fake service inside this process, whose handlers decide
// what the service answers and whose records show what was asked, and a bridge child started with
// environment(). Most cases set their handlers, start the child, call signIn() and then pair each
// command with the events it brings.
class TestBridgeSession : public QObject
{
    Q_OBJECT
private:
    BridgeService m_service;
    // Borrowed from m_service, which owns the fake. init() fetches the pointer again after each
    // setUp(), so it must not be kept from one case to the next.
    FakeUserAccountService *m_fake = nullptr;
    // Files the cases send, kept for the whole run (the service's folder is laid anew per case).
    QTemporaryDir m_files;

    // Has to be read after init(), since the folders and the service that the child is pointed to
    // are set up there.
    QProcessEnvironment environment() const { return m_service.environment(); }

    // Checks the two keys that the events have in common. A failing check returns from this helper
    // and not from the calling case, so further failures may follow the first; the first one is
    // the one to read.
    static void expect(const QJsonObject &e, const QString &event, qint64 accountId = 1)
    {
        // The whole event goes into the failure text: when an error event comes in place of the
        // expected one, its message is seen at once.
        QVERIFY2(
            e.value("event").toString() == event,
            qPrintable(QStringLiteral("expected %1, got %2").arg(event, QString::fromUtf8(QJsonDocument(e).toJson()))));
        QCOMPARE(e.value("accountId").toInteger(), accountId);
    }

    // Starts the account and signs it in with the fake's code, up to its stable connection.
    void signIn(BridgeProcess &b, qint64 accountId = 1, const QString &accountPhone = phone)
    {
        // The same rule as for myGuid: the account's guid is "u0" followed by its phone number.
        // Both events at the end of the sign-in must name it.
        const QString guid = QStringLiteral("u0") + accountPhone;
        // The session path contains the account id, so two accounts in one bridge process keep
        // separate session files.
        b.send(command("start",
                       {{"accountId", accountId},
                        {"phone", accountPhone},
                        {"sessionPath", m_service.path(QStringLiteral("sessions/rubika_user_%1.json").arg(accountId))},
                        {"sessionPassphrase", QString(64, 'p')}}));
        // The events of a sign-in come in a fixed order and all of them are read here:
        // login_started, code_required, code_submitted, login_success, connection_stable. One left
        // in the queue would be taken for the answer to the case's first command.
        expect(b.next(), "login_started", accountId);
        expect(b.next(), "code_required", accountId);
        // The code may be sent only after code_required; before that no sign-in waits for it.
        b.send(command("submit_code", {{"accountId", accountId}, {"code", "12345"}}));
        expect(b.next(), "code_submitted", accountId);
        const QJsonObject success = b.next();
        expect(success, "login_success", accountId);
        QCOMPARE(success.value("guid").toString(), guid);
        const QJsonObject stable = b.next();
        expect(stable, "connection_stable", accountId);
        QCOMPARE(stable.value("guid").toString(), guid);
    }

    // A stored avatar of groupGuid, listed by getAvatars; other chats have none.
    static QByteArray avatarPicture(FakeUserAccountService *fake, FakeFileStorage &storage)
    {
        // The picture is deliberately not square, so making a 512 by 512 copy of it needs more
        // than plain scaling. The single colour lets one pixel show whether the picture was really
        // drawn.
        QImage source(300, 200, QImage::Format_ARGB32);
        source.fill(QColor(200, 30, 30));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        source.save(&buffer, "PNG");
        const FakeFileStorage::Stored stored = storage.addFile(1, png);
        // `stored` is captured by value because the handler runs long after this function has
        // returned. The storage itself belongs to the caller and must live as long as the bridge
        // may still download from it.
        fake->setMethodHandler("getAvatars", [stored](const Fake::Recorded &r, const QString &) {
            // Having no avatar is a successful answer with an empty list and not an error status.
            if (r.input.value("object_guid").toString() != groupGuid)
                return Fake::answer("OK", {{"avatars", QJsonArray{}}});
            const QJsonObject main{{"file_id", stored.fileId},
                                   {"dc_id", 1},
                                   {"access_hash_rec", stored.accessHashRec},
                                   {"size", stored.bytes.size()}};
            return Fake::answer("OK", {{"avatars", QJsonArray{QJsonObject{{"main", main}}}}});
        });
        // The encoded bytes are returned so that a case can compare them with the original kept in
        // the cache.
        return png;
    }

    QString avatarFolder() const { return m_service.path("cache/Korvane/avatars"); }
    // The file name is the SHA-256 of the chat id in hex, 64 characters whatever the id contains.
    // It repeats the naming rule of the bridge's cache; if that rule changes, this must change
    // with it.
    static QString avatarStem(const QString &chatId)
    {
        return QString::fromLatin1(QCryptographicHash::hash(chatId.toUtf8(), QCryptographicHash::Sha256).toHex());
    }

private slots:
    // Qt Test calls this before each test function and before each data row, so handlers and
    // records of one row do not reach the next. If setUp() fails, the row's test function is not
    // run.
    void init()
    {
        QVERIFY(m_service.setUp());
        m_fake = m_service.fake.get();
    }

    // Runs one child process through a long session, so that leftovers of one command would
    // disturb the next: live messages, a send, two pages of history, a download, an avatar, a
    // second account, stop and shutdown.
    void scriptedSession()
    {
        m_fake->setMethodHandler("sendMessage", [](const Fake::Recorded &r, const QString &) {
            return Fake::answer("OK", {{"message_update", QJsonObject{{"object_guid", r.input.value("object_guid")},
                                                                      {"message_id", "900"}}}});
        });
        // Two pages of history: a request with max_id "100" gets the empty last page, anything
        // else gets the first page together with the cursor "100".
        m_fake->setMethodHandler("getMessages", [](const Fake::Recorded &r, const QString &) {
            if (r.input.value("max_id").toString() == QLatin1String("100"))
                return Fake::answer("OK", {{"messages", QJsonArray{}}});
            // The two rows name the same things differently: message_id against id,
            // author_object_guid against sender_id, text against caption. The bridge has to bring
            // both into the first form, which is checked on the result below.
            const QJsonArray rows{
                QJsonObject{{"message_id", "101"}, {"author_object_guid", myGuid}, {"text", "mine"}},
                QJsonObject{{"id", "102"}, {"sender_id", "u0other"}, {"caption", "theirs"}, {"type", "Text"}}};
            return Fake::answer("OK", {{"messages", rows}, {"next_start_id", "100"}});
        });

        BridgeProcess b(environment());
        signIn(b);

        // Live messages of the update stream, one from someone else and one of the account's own.
        QTRY_VERIFY_WITH_TIMEOUT(m_fake->wsHandshakes() >= 1, 30000);
        // The time is sent as text, as "1700000000", and must arrive in the event as a number.
        const QJsonObject incoming{{"object_guid", groupGuid},
                                   {"action", "New"},
                                   {"message", QJsonObject{{"message_id", "501"},
                                                           {"text", "درود"},
                                                           {"type", "Text"},
                                                           {"time", "1700000000"},
                                                           {"author_object_guid", "u0other"}}}};
        QVERIFY(m_fake->wsPushUpdate({{"user_guid", myGuid}, {"message_updates", QJsonArray{incoming}}}) > 0);
        QJsonObject e = b.next();
        expect(e, "message");
        QCOMPARE(e.value("chatId").toString(), groupGuid);
        QCOMPARE(e.value("messageId").toString(), QStringLiteral("501"));
        QCOMPARE(e.value("senderId").toString(), QStringLiteral("u0other"));
        QCOMPARE(e.value("text").toString(), QStringLiteral("درود"));
        QCOMPARE(e.value("messageType").toString(), QStringLiteral("Text"));
        QCOMPARE(e.value("direction").toString(), QStringLiteral("incoming"));
        QCOMPARE(e.value("timestamp").toInteger(), Q_INT64_C(1700000000));
        // The payload carries the update as it came, so its "action" can still be read although
        // the event has no key for it.
        QCOMPARE(e.value("payload").toObject().value("action").toString(), QStringLiteral("New"));
        // A live message answers no command, so the key is absent altogether and not merely empty.
        QVERIFY(!e.contains("requestId"));
        QJsonObject own = incoming;
        // The second message has neither time nor type, and its author is the account itself. That
        // authorship is what turns the direction from incoming to outgoing.
        own["message"] = QJsonObject{{"message_id", "502"}, {"text", "mine"}, {"author_object_guid", myGuid}};
        QVERIFY(m_fake->wsPushUpdate({{"user_guid", myGuid}, {"message_updates", QJsonArray{own}}}) > 0);
        e = b.next();
        expect(e, "message");
        QCOMPARE(e.value("messageId").toString(), QStringLiteral("502"));
        QCOMPARE(e.value("direction").toString(), QStringLiteral("outgoing"));

        b.send(command("send_text", {{"target", groupGuid}, {"text", "سلام"}, {"requestId", "send-1"}}));
        e = b.next();
        expect(e, "send_success");
        QCOMPARE(e.value("requestId").toString(), QStringLiteral("send-1"));
        QCOMPARE(e.value("targetGuid").toString(), groupGuid);
        // Here the service's answer is a nested object, not a text of JSON as in history_result.
        QCOMPARE(e.value("result").toObject().value("message_update").toObject().value("message_id").toString(),
                 QStringLiteral("900"));
        // The id "900" stays inside the result: send_success does not lift it to the top level,
        // and it reports no time. media_send_success does give both.
        QVERIFY(!e.contains("messageId"));
        QVERIFY(!e.contains("timestamp"));
        const auto sends = m_fake->requests("sendMessage");
        // Exactly one request: a message that was sent twice would still look right in the single
        // event.
        QCOMPARE(sends.size(), 1);
        QCOMPARE(sends.first().input.value("object_guid").toString(), groupGuid);
        QCOMPARE(sends.first().input.value("text").toString(), QStringLiteral("سلام"));

        // The chat id has blanks around it and the limit is far too high. The blanks must be cut,
        // and 9000 is brought down to 500, both in the event and in the request to the service.
        b.send(command("get_history", {{"chatId", " " + groupGuid + " "}, {"limit", 9000}, {"requestId", "h-1"}}));
        e = b.next();
        expect(e, "history_result");
        QCOMPARE(e.value("chatId").toString(), groupGuid);
        QCOMPARE(e.value("limit").toInteger(), 500);
        // The first page was asked for without a cursor, and the event repeats that as an empty
        // text.
        QCOMPARE(e.value("maxId").toString(), QString());
        QCOMPARE(e.value("nextCursor").toString(), QStringLiteral("100"));
        QCOMPARE(e.value("hasMore").toBool(), true);
        QCOMPARE(e.value("requestId").toString(), QStringLiteral("h-1"));
        // Cursor and end mark are given twice, as keys of the event and, under other names, inside
        // the result text. Both places must agree.
        QJsonObject result = parseText(e.value("resultJson"));
        QCOMPARE(result.value("next_history_cursor").toString(), QStringLiteral("100"));
        QCOMPARE(result.value("has_more").toBool(), true);
        const QJsonArray rows = result.value("messages").toArray();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).toObject().value("direction").toString(), QStringLiteral("outgoing"));
        QCOMPARE(rows.at(1).toObject().value("direction").toString(), QStringLiteral("incoming"));
        QCOMPARE(rows.at(1).toObject().value("message_id").toString(), QStringLiteral("102"));
        QCOMPARE(rows.at(1).toObject().value("author_object_guid").toString(), QStringLiteral("u0other"));
        QCOMPARE(rows.at(1).toObject().value("text").toString(), QStringLiteral("theirs"));
        // Looks at the request itself: an event that reports 500 would not prove that the service
        // was asked for 500.
        QCOMPARE(m_fake->requests("getMessages").last().input.value("limit").toInt(), 500);

        // The cursor asks for the next page; an answer without one ends the scroll-back.
        b.send(command("get_history", {{"chatId", groupGuid}, {"maxId", "100"}, {"requestId", "h-2"}}));
        e = b.next();
        expect(e, "history_result");
        QCOMPARE(e.value("maxId").toString(), QStringLiteral("100"));
        // Without a limit in the command the bridge asks for 100 messages.
        QCOMPARE(e.value("limit").toInteger(), 100);
        QCOMPARE(e.value("nextCursor").toString(), QString());
        QCOMPARE(e.value("hasMore").toBool(), false);
        QCOMPARE(m_fake->requests("getMessages").last().input.value("max_id").toString(), QStringLiteral("100"));

        // A file of known size comes in ranges of 1 MiB; the last one is short.
        FakeFileStorage storage(*m_fake);
        // 2500000 bytes are two full ranges of 1048576 and a rest of 402848, so the download has
        // to handle a last range that is not full.
        const FakeFileStorage::Stored stored = storage.addFile(1, pattern(2500000));
        // The file reference sits one level down, under "file_inline", and has to be found there.
        // The download without a size, tested further down, has its reference at the top level.
        const QJsonObject descriptor{{"file_inline", QJsonObject{{"file_id", stored.fileId},
                                                                 {"dc_id", 1},
                                                                 {"access_hash_rec", stored.accessHashRec},
                                                                 {"size", 2500000},
                                                                 {"mime", "video/mp4"}}}};
        const QString target = m_service.path("media/1/clip.mp4");
        b.send(command("download_media", {{"target", "f-1"},
                                          {"path", target},
                                          {"action", "download"},
                                          {"mediaJson", QString::fromUtf8(QJsonDocument(descriptor).toJson())},
                                          {"requestId", "d-1"}}));
        e = b.next();
        expect(e, "media_download_success");
        // The event returns the "target" of the command as the file id, not the id under which the
        // storage keeps the file.
        QCOMPARE(e.value("fileId").toString(), QStringLiteral("f-1"));
        QCOMPARE(e.value("path").toString(), target);
        QCOMPARE(e.value("requestId").toString(), QStringLiteral("d-1"));
        QCOMPARE(e.value("action").toString(), QStringLiteral("download"));
        QCOMPARE(readFile(target), stored.bytes);
        // The ranges are collected before the avatar is requested, because that download from the
        // same storage would add to the list. Comparing lists also checks the order: each range
        // starts one byte after the end of the one before.
        QStringList ranges;
        for (const auto &r : storage.ranges())
            ranges << QString::fromLatin1(r.headers.value("start-index") + "-" + r.headers.value("last-index"));
        QCOMPARE(ranges, QStringList({"0-1048575", "1048576-2097151", "2097152-2499999"}));

        // The avatar's round display copy lands in the cache.
        avatarPicture(m_fake, storage);
        b.send(command("get_avatar", {{"chatId", groupGuid}, {"requestId", "av-1"}}));
        e = b.next();
        expect(e, "avatar_result");
        // The expected path is worked out from the chat id and not taken from the event, so a
        // wrong folder or name is noticed.
        const QString display = avatarFolder() + "/" + avatarStem(groupGuid) + ".avatar.png";
        QCOMPARE(e.value("avatarPath").toString(), display);
        QCOMPARE(QImage(display).size(), QSize(512, 512));

        // A second account runs beside the first; stop ends one, shutdown the other.
        signIn(b, 2, QStringLiteral("989351112233"));
        // With no account named, command() fills in 1, so only the first account is stopped. The
        // history request after it goes to that same account and must be refused although account
        // 2 is still signed in.
        b.send(command("stop"));
        expect(b.next(), "stopped");
        b.send(command("get_history", {{"chatId", groupGuid}, {"requestId", "h-3"}}));
        e = b.next();
        expect(e, "request_error");
        QCOMPARE(e.value("message").toString(), notConnected);
        QCOMPARE(e.value("request").toString(), QStringLiteral("history"));
        // Built without command(), so it carries no account id: shutdown concerns the whole
        // program. Account 1 is already stopped, and the next event must be the "stopped" of
        // account 2.
        b.send({{"command", "shutdown"}});
        expect(b.next(), "stopped", 2);
        QVERIFY(b.waitForExit());
        QCOMPARE(b.process().exitCode(), 0);
        // Covers the whole session: a stray line of log text on the event output would fail here
        // even if no check above came across it.
        QVERIFY(b.allLinesWereJson());
    }

    // Every action of a signed-in account reaches its service method and is answered with its
    // result event; the command's ids come back trimmed.
    void actionsReachTheService_data()
    {
        // "method" and "input" describe the request the fake must have recorded. "input" lists
        // just the keys that matter; further keys in the real request do not fail a row.
        QTest::addColumn<QJsonObject>("cmd");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QJsonObject>("input");
        // The blanks around the ids are deliberate. The expected inputs have them without blanks,
        // so each row built from these ids also checks the trimming.
        const QJsonObject ids{{"chatId", " " + groupGuid}, {"messageId", "55 "}, {"requestId", "a-1"}};
        // Adds the common ids to the keys of a row. They are inserted last, so they would win over
        // a key of the same name in `extra`.
        auto with = [&](QJsonObject extra) {
            for (auto it = ids.begin(); it != ids.end(); ++it)
                extra.insert(it.key(), it.value());
            return extra;
        };
        // Pin and unpin use the same service method; only the action differs, and it is spelled
        // with a capital letter there, "Pin" for "pin".
        QTest::newRow("pin") << command("message_action", with({{"action", "pin"}})) << "message_action_result"
                             << "setPinMessage"
                             << QJsonObject{{"object_guid", groupGuid}, {"message_id", "55"}, {"action", "Pin"}};
        QTest::newRow("unpin") << command("message_action", with({{"action", "unpin"}})) << "message_action_result"
                               << "setPinMessage"
                               << QJsonObject{{"object_guid", groupGuid}, {"message_id", "55"}, {"action", "Unpin"}};
        // The command's two ways of deleting differ in the type alone: "delete" becomes Global and
        // "delete_local" becomes Local. The single message id is sent as a list.
        QTest::newRow("delete") << command("message_action", with({{"action", "delete"}})) << "message_action_result"
                                << "deleteMessages"
                                << QJsonObject{{"object_guid", groupGuid},
                                               {"message_ids", QJsonArray{"55"}},
                                               {"type", "Global"}};
        QTest::newRow("delete_local") << command("message_action", with({{"action", "delete_local"}}))
                                      << "message_action_result"
                                      << "deleteMessages"
                                      << QJsonObject{{"object_guid", groupGuid},
                                                     {"message_ids", QJsonArray{"55"}},
                                                     {"type", "Local"}};
        QTest::newRow("edit") << command("message_action", with({{"action", "edit"}, {"text", "new"}}))
                              << "message_action_result"
                              << "editMessage"
                              << QJsonObject{{"object_guid", groupGuid}, {"message_id", "55"}, {"text", "new"}};
        // hideAuthor reaches the service as drop_author. is_mute is not in the command and must be
        // sent as false.
        QTest::newRow("forward") << command("forward_message",
                                            with({{"targetChatId", otherGroupGuid}, {"hideAuthor", true}}))
                                 << "message_forward_result"
                                 << "forwardMessages"
                                 << QJsonObject{{"from_object_guid", groupGuid},
                                                {"to_object_guid", otherGroupGuid},
                                                {"message_ids", QJsonArray{"55"}},
                                                {"drop_author", true},
                                                {"is_mute", false}};
        // Sends no requestId, which the test makes use of at its end.
        QTest::newRow("search") << command("search_messages", {{"chatId", groupGuid}, {"searchText", "سلام"}})
                                << "search_messages_result"
                                << "searchChatMessages"
                                << QJsonObject{{"object_guid", groupGuid}, {"search_text", "سلام"}, {"type", "Text"}};
        QTest::newRow("chat action") << command("chat_action",
                                                {{"target", groupGuid}, {"action", "Mute"}, {"requestId", "a-1"}})
                                     << "chat_action_result"
                                     << "setActionChat" << QJsonObject{{"object_guid", groupGuid}, {"action", "Mute"}};
        // The command names a chat but no message; the entry in the seen list then has the value
        // 0.
        QTest::newRow("mark seen") << command("mark_seen", {{"chatId", " " + groupGuid}, {"requestId", "a-1"}})
                                   << "mark_seen_result"
                                   << "seenChats" << QJsonObject{{"seen_list", QJsonObject{{groupGuid, 0}}}};
        QTest::newRow("contacts") << command("get_contacts", {{"startId", " 20 "}}) << "contacts_result"
                                  << "getContacts" << QJsonObject{{"start_id", "20"}};
        QTest::newRow("leave group") << command("leave_group", {{"target", groupGuid}, {"requestId", "a-1"}})
                                     << "leave_group_result"
                                     << "leaveGroup" << QJsonObject{{"group_guid", groupGuid}};
        QTest::newRow("delete contact") << command("delete_contact", {{"target", "u0" + QString(32, 'c')}})
                                        << "delete_contact_result"
                                        << "deleteContact" << QJsonObject{{"user_guid", "u0" + QString(32, 'c')}};
        QTest::newRow("read participants")
            << command("get_group_message_read_participants", ids) << "group_message_read_participants_result"
            << "getGroupMessageReadParticipants" << QJsonObject{{"group_guid", groupGuid}, {"message_id", "55"}};
        // Each group command gets both ids, also those that concern no member, such as the group's
        // info. Here it is the group id that has the blanks to be trimmed.
        const QJsonObject inGroup{{"groupGuid", " " + groupGuid + " "}, {"userGuid", "u0member"}};
        auto groupCmd = [&](const QString &name, QJsonObject extra = {}) {
            for (auto it = inGroup.begin(); it != inGroup.end(); ++it)
                extra.insert(it.key(), it.value());
            return command(name, extra);
        };
        QTest::newRow("group info") << groupCmd("get_group_info") << "group_info_result"
                                    << "getGroupInfo" << QJsonObject{{"group_guid", groupGuid}};
        // The service has one method for this with an action of its own: "ban" is sent as "Set".
        QTest::newRow("ban member") << groupCmd("group_member_action", {{"action", "ban"}})
                                    << "group_member_action_result"
                                    << "banGroupMember"
                                    << QJsonObject{
                                           {"group_guid", groupGuid}, {"member_guid", "u0member"}, {"action", "Set"}};
        // The command that lists join requests also decides them. With an action and a user it
        // calls another service method and is answered with another event.
        QTest::newRow("accept join request")
            << groupCmd("get_group_join_requests", {{"action", "Accept"}}) << "group_join_request_action_result"
            << "actionOnJoinRequest"
            << QJsonObject{{"object_guid", groupGuid},
                           {"user_guid", "u0member"},
                           {"action", "Accept"},
                           {"object_type", "Group"}};
        // Neither a usage limit nor an approval is named in the command, so the defaults 0 and
        // false are sent.
        QTest::newRow("create join link")
            << groupCmd("manage_group_join_links", {{"action", "create"}}) << "group_join_links_result"
            << "createJoinLink"
            << QJsonObject{{"object_guid", groupGuid}, {"usage_limit", 0}, {"request_needed", false}};
        // updated_parameters tells the service which field of the group is being changed, so the
        // value alone is not enough.
        QTest::newRow("slow mode") << groupCmd("edit_group_slow_mode", {{"slowMode", 30}})
                                   << "edit_group_slow_mode_result"
                                   << "editGroupInfo"
                                   << QJsonObject{{"group_guid", groupGuid},
                                                  {"slow_mode", 30},
                                                  {"updated_parameters", QJsonArray{"slow_mode"}}};
        // With this action the command that otherwise concerns the current link makes a new one:
        // the method is setGroupLink and the event has its own name.
        QTest::newRow("regenerate link") << groupCmd("get_group_link", {{"action", "regenerate"}})
                                         << "group_link_regenerated_result"
                                         << "setGroupLink" << QJsonObject{{"group_guid", groupGuid}};
        // The last name is not given and must still be sent, as an empty text.
        QTest::newRow("add contact") << command("add_contact", {{"phone", "989120000000"}, {"firstName", "Ali"}})
                                     << "add_contact_result"
                                     << "addAddressBook"
                                     << QJsonObject{
                                            {"phone", "989120000000"}, {"first_name", "Ali"}, {"last_name", ""}};
        // The shortest delay, one second, keeps the row quick. When the event arrives the deletion
        // must already be recorded, so the answer follows the deletion and does not merely confirm
        // a timer.
        QTest::newRow("auto delete") << command("auto_delete_message", with({{"delaySec", 1}}))
                                     << "auto_delete_message_result"
                                     << "deleteMessages"
                                     << QJsonObject{{"object_guid", groupGuid},
                                                    {"message_ids", QJsonArray{"55"}},
                                                    {"type", "Global"}};
    }
    void actionsReachTheService()
    {
        QFETCH(QJsonObject, cmd);
        QFETCH(QString, event);
        QFETCH(QString, method);
        QFETCH(QJsonObject, input);
        BridgeProcess b(environment());
        signIn(b);
        b.send(cmd);
        const QJsonObject e = b.next();
        expect(e, event);
        const auto calls = m_fake->requests(method);
        // One call and no more: a repeated ban or deletion would not show in the event.
        QCOMPARE(calls.size(), 1);
        // Compares key by key and names the key that differs, which a comparison of whole objects
        // would not do.
        for (auto it = input.begin(); it != input.end(); ++it)
            QVERIFY2(calls.first().input.value(it.key()) == it.value(), qPrintable(it.key()));
        // The events do not share one shape. Some carry a "result" object or "ok" and repeat the
        // command's ids; the rest, handled by the last branch, must have a readable, non-empty
        // resultJson.
        if (event == QLatin1String("message_action_result")) {
            QCOMPARE(e.value("chatId").toString(), groupGuid);
            QCOMPARE(e.value("messageId").toString(), QStringLiteral("55"));
            QCOMPARE(e.value("action").toString(), cmd.value("action").toString());
            QCOMPARE(e.value("requestId").toString(), QStringLiteral("a-1"));
            QVERIFY(e.value("result").isObject());
            // The new text of an edit is not repeated in the answer; neither is there an empty key
            // for the other actions.
            QVERIFY(!e.contains("text"));
        } else if (event == QLatin1String("mark_seen_result")) {
            QCOMPARE(e.value("chatId").toString(), groupGuid);
            QCOMPARE(e.value("requestId").toString(), QStringLiteral("a-1"));
        } else if (event == QLatin1String("chat_action_result")) {
            QCOMPARE(e.value("target").toString(), groupGuid);
            QCOMPARE(e.value("action").toString(), QStringLiteral("Mute"));
            QCOMPARE(e.value("requestId").toString(), QStringLiteral("a-1"));
            QVERIFY(!parseText(e.value("resultJson")).isEmpty());
        } else if (event == QLatin1String("auto_delete_message_result")) {
            QCOMPARE(e.value("ok").toBool(), true);
            QCOMPARE(e.value("messageId").toString(), QStringLiteral("55"));
            QCOMPARE(e.value("delaySec").toInteger(), 1);
        } else {
            QVERIFY(!parseText(e.value("resultJson")).isEmpty());
        }
        // Its command had no requestId, so the key must be left out and not be sent as an empty
        // text.
        if (event == QLatin1String("search_messages_result"))
            QVERIFY(!e.contains("requestId"));
    }

    // A user name is looked up first; the resolved id is named in both answers.
    void sendTextResolvesItsTarget_data()
    {
        // An empty targetGuid means that the event must not contain the key at all.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("sendStatus");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("targetGuid");
        // Must be the same guid that the handler in the test returns for "sara".
        const QString user = QStringLiteral("u0") + QString(32, 'u');
        QTest::newRow("service id") << groupGuid << "OK"
                                    << "send_success" << groupGuid;
        QTest::newRow("user name") << "@sara"
                                   << "OK"
                                   << "send_success" << user;
        QTest::newRow("unknown user name") << "@nobody"
                                           << "OK"
                                           << "send_error" << QString();
        // The target is already known when the service refuses the send, so this error still names
        // it. For the unknown user name there is no id to give.
        QTest::newRow("refused send") << groupGuid << "ERROR_GENERIC"
                                      << "send_error" << groupGuid;
    }
    void sendTextResolvesItsTarget()
    {
        QFETCH(QString, target);
        QFETCH(QString, sendStatus);
        QFETCH(QString, event);
        QFETCH(QString, targetGuid);
        // The handler compares with "sara" and not "@sara", so the bridge has to drop the at sign
        // before it asks. An unknown name is answered with status OK and no user; the bridge must
        // judge by the user and not by the status.
        m_fake->setMethodHandler("getObjectByUsername", [](const Fake::Recorded &r, const QString &) {
            if (r.input.value("username").toString() != QLatin1String("sara"))
                return Fake::answer("OK", {});
            return Fake::answer("OK", {{"user", QJsonObject{{"object_guid", "u0" + QString(32, 'u')}}}});
        });
        BridgeProcess b(environment());
        signIn(b);
        // Scripted after the sign-in, so that the refusal meets the message of this row.
        if (sendStatus != QLatin1String("OK"))
            m_fake->scriptStatuses("sendMessage", {sendStatus});
        b.send(command("send_text",
                       {{"target", target}, {"text", "hi"}, {"replyToMessageId", " 12 "}, {"requestId", "s-1"}}));
        const QJsonObject e = b.next();
        expect(e, event);
        QCOMPARE(e.value("requestId").toString(), QStringLiteral("s-1"));
        QCOMPARE(e.value("targetGuid").toString(), targetGuid);
        // Reading an absent key also gives an empty text, so the line above cannot tell absent
        // from empty. This one can.
        QCOMPARE(e.contains("targetGuid"), !targetGuid.isEmpty());
        // A failed send must give a reason, whose wording is left open. For a successful one the
        // request shows that the blanks around the reply id were cut.
        if (event == QLatin1String("send_error"))
            QVERIFY(!e.value("message").toString().isEmpty());
        else
            QCOMPARE(m_fake->requests("sendMessage").first().input.value("reply_to_message_id").toString(),
                     QStringLiteral("12"));
    }

    // Refusals of a signed-in account: nothing reaches the service.
    void refusalsOfASignedInAccount_data()
    {
        QTest::addColumn<QJsonObject>("cmd");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("message");
        // Blanks alone count as no value: they are trimmed before the check for emptiness. Several
        // rows below rely on the same rule.
        QTest::newRow("history without chat") << command("get_history", {{"chatId", "  "}}) << "request_error"
                                              << QStringLiteral("شناسه گفتگو الزامی است.");
        QTest::newRow("search without text")
            << command("search_messages", {{"chatId", groupGuid}, {"searchText", " "}}) << "request_error"
            << QStringLiteral("شناسه گفتگو و متن جستجو الزامی است.");
        // The action is a valid one, so it is the lack of a message id that is refused here.
        QTest::newRow("action without message") << command("message_action", {{"chatId", groupGuid}, {"action", "pin"}})
                                                << "request_error" << QStringLiteral("شناسه گفتگو و پیام الزامی است.");
        QTest::newRow("unknown action") << command("message_action",
                                                   {{"chatId", groupGuid}, {"messageId", "1"}, {"action", "burn"}})
                                        << "request_error" << QStringLiteral("عملیات پیام نامعتبر است.");
        QTest::newRow("edit without text")
            << command("message_action", {{"chatId", groupGuid}, {"messageId", "1"}, {"action", "edit"}, {"text", " "}})
            << "request_error" << QStringLiteral("متن جدید پیام الزامی است.");
        // Source and target are both given and valid; what is refused is that they are equal.
        QTest::newRow("forward to its own chat")
            << command("forward_message", {{"chatId", groupGuid}, {"messageId", "1"}, {"targetChatId", groupGuid}})
            << "request_error" << QStringLiteral("مقصد باید با گفتگوی مبدأ متفاوت باشد.");
        QTest::newRow("forward without target")
            << command("forward_message", {{"chatId", groupGuid}, {"messageId", "1"}}) << "request_error"
            << QStringLiteral("مبدأ، مقصد و شناسه پیام الزامی است.");
        // 30 days are 30 * 86400 = 2592000 seconds, so this delay is one second too long.
        QTest::newRow("auto delete over 30 days")
            << command("auto_delete_message", {{"chatId", groupGuid}, {"messageId", "1"}, {"delaySec", 2592001}})
            << "request_error"
            << QStringLiteral("زمان حذف نمی‌تواند بیشتر از ۳۰ روز باشد.");
        // A delay that is not given is reported like an absent chat or message id; it does not
        // mean deleting at once.
        QTest::newRow("auto delete without delay")
            << command("auto_delete_message", {{"chatId", groupGuid}, {"messageId", "1"}}) << "request_error"
            << QStringLiteral("شناسه گفتگو، پیام و زمان حذف الزامی است.");
        QTest::newRow("download without path")
            << command("download_media", {{"target", "f"}, {"mediaJson", "{}"}}) << "media_download_error"
            << QStringLiteral("شناسه فایل و مسیر ذخیره الزامی است.");
        // "[1]" is valid JSON but not an object. It gets another message than the next row, where
        // there is an object that contains no file reference at any depth.
        QTest::newRow("download without descriptor")
            << command("download_media", {{"target", "f"}, {"path", "/tmp/x"}, {"mediaJson", "[1]"}})
            << "media_download_error"
            << QStringLiteral("اطلاعات کامل فایل رسانه‌ای در دسترس نیست.");
        QTest::newRow("download without reference")
            << command("download_media", {{"target", "f"}, {"path", "/tmp/x"}, {"mediaJson", R"({"a":{"b":1}})"}})
            << "media_download_error"
            << QStringLiteral("اطلاعات فایل رسانه‌ای قابل دانلود پیدا نشد.");
        // The reference is found here, but its id is blank. That is reported as a bad id and not
        // as a reference that was not found.
        QTest::newRow("download with blank file id")
            << command("download_media", {{"target", "f"},
                                          {"path", "/tmp/x"},
                                          {"mediaJson", R"({"file_id":" ","dc_id":1,"access_hash_rec":"h"})"}})
            << "media_download_error" << QStringLiteral("شناسه فایل در اطلاعات فایل معتبر نیست.");
        QTest::newRow("mark seen without chat")
            << command("mark_seen", {{"chatId", " "}}) << "request_error" << QStringLiteral("شناسه گفتگو الزامی است.");
        QTest::newRow("chat action without target") << command("chat_action", {{"action", "Mute"}}) << "request_error"
                                                    << QStringLiteral("شناسه مقصد الزامی است.");
        QTest::newRow("avatar without chat") << command("get_avatar", {{"requestId", "r"}}) << "request_error"
                                             << QStringLiteral("شناسه گفتگو الزامی است.");
        QTest::newRow("group command without group") << command("get_group_info", {{"groupGuid", " "}})
                                                     << "request_error" << QStringLiteral("شناسه گفتگو الزامی است.");
        // The message repeats the refused value, so the caller can see what was sent.
        QTest::newRow("admin action outside its values")
            << command("set_group_admin", {{"groupGuid", groupGuid}, {"userGuid", "u0x"}, {"action", "setadmin"}})
            << "request_error" << QStringLiteral("invalid action: setadmin");
        // The value has to be checked before the request: in the table of actions above, 30 passes
        // through to the service.
        QTest::newRow("negative slow mode")
            << command("edit_group_slow_mode", {{"groupGuid", groupGuid}, {"slowMode", -1}}) << "request_error"
            << QStringLiteral("invalid slow mode: -1");
        QTest::newRow("send a missing file")
            << command("send_media", {{"target", groupGuid}, {"path", "/nonexistent/file.jpg"}, {"mediaType", "photo"}})
            << "media_send_error"
            << QStringLiteral("فایل انتخاب‌شده وجود ندارد یا مسیر آن پوشه است.");
        {
            // An empty file, as a failed save or a download cut short leaves behind.
            QFile empty(m_files.filePath(QStringLiteral("empty-report.pdf")));
            // Opening for writing is what creates the file; nothing is written, so it stays at 0
            // bytes. It lies in m_files because init() sets up the service's folder anew before
            // each row, while this table is filled once for all rows.
            QVERIFY(empty.open(QIODevice::WriteOnly));
            empty.close();
            QTest::newRow("send an empty file")
                << command("send_media", {{"target", groupGuid}, {"path", empty.fileName()}, {"mediaType", "document"}})
                << "media_send_error"
                << QStringLiteral(
                       "فایل انتخاب‌شده خالی است؛ فایلی را که محتوا دارد انتخاب کنید.");
        }
        // The path exists, so a test for existence alone would let it through. It shares its
        // message with the file that does not exist.
        QTest::newRow("send a folder")
            << command("send_media", {{"target", groupGuid}, {"path", "/tmp"}, {"mediaType", "photo"}})
            << "media_send_error"
            << QStringLiteral("فایل انتخاب‌شده وجود ندارد یا مسیر آن پوشه است.");
        // The command is complete, with chat, message and reaction, so the refusal cannot come
        // from an absent key.
        QTest::newRow("reaction, which this bridge cannot make")
            << command("message_reaction",
                       {{"chatId", groupGuid}, {"messageId", "7"}, {"reactionId", "1"}, {"requestId", "r"}})
            << "message_reaction_error" << QStringLiteral("واکنش به پیام در این نسخه از برنامه Bridge در دسترس نیست.");
    }
    void refusalsOfASignedInAccount()
    {
        QFETCH(QJsonObject, cmd);
        QFETCH(QString, event);
        QFETCH(QString, message);
        BridgeProcess b(environment());
        signIn(b);
        // Signing in has itself made requests. Forgetting them lets the count at the end be a
        // plain zero.
        m_fake->clearRecords();
        b.send(cmd);
        const QJsonObject e = b.next();
        expect(e, event);
        QCOMPARE(e.value("message").toString(), message);
        // The pong must follow directly, so the refusal was answered once and the bridge still
        // works. The account id is 0 because a pong belongs to no account.
        b.send({{"command", "ping"}});
        expect(b.next(), "pong", 0);
        // Counts requests to all methods, so an attempt by way of some other service call would
        // show as well.
        QCOMPARE(m_fake->requests().size(), 0);
    }

    // The first get_avatar downloads the picture and draws its round display copy into the
    // cache; the next one is answered from the cache without asking the service.
    void avatarIsDownloadedOnceAndDrawnRound()
    {
        FakeFileStorage storage(*m_fake);
        const QByteArray png = avatarPicture(m_fake, storage);

        BridgeProcess b(environment());
        signIn(b);
        const QString stem = avatarStem(groupGuid);
        const QString folder = avatarFolder();
        // Both rounds must give the same answer; the command cannot tell whether the picture came
        // from the service or the cache. The difference is checked after the loop, on the number
        // of requests.
        for (int round = 0; round < 2; ++round) {
            b.send(command("get_avatar", {{"chatId", groupGuid}, {"requestId", "av-1"}}));
            const QJsonObject e = b.next();
            expect(e, "avatar_result");
            QCOMPARE(e.value("chatId").toString(), groupGuid);
            QCOMPARE(e.value("requestId").toString(), QStringLiteral("av-1"));
            // The chat is a group, so the avatar is not the account's own.
            QCOMPARE(e.value("isSelf").toBool(), false);
            QCOMPARE(e.value("avatarPath").toString(), folder + "/" + stem + ".avatar.png");
            QCOMPARE(e.value("avatarOriginalPath").toString(), folder + "/" + stem + ".png");
        }
        // Two commands but one request: the second was answered from the files that the first had
        // written.
        QCOMPARE(m_fake->requests("getAvatars").size(), 1);
        // The original is kept byte for byte; only the display copy is drawn anew.
        QCOMPARE(readFile(folder + "/" + stem + ".png"), png);

        const QImage round(folder + "/" + stem + ".avatar.png");
        QCOMPARE(round.size(), QSize(512, 512));
        // The corners of the square have to be fully transparent. The circle has its centre at
        // 256, 256 and a radius of 256.
        QCOMPARE(qAlpha(round.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(round.pixel(511, 511)), 0);
        // From the centre it is 216 pixels each way, about 305 along the diagonal and so beyond
        // 256. A picture with slightly rounded corners would be opaque here.
        QCOMPARE(qAlpha(round.pixel(40, 40)), 0); // outside the circle
        QCOMPARE(round.pixelColor(256, 256), QColor(200, 30, 30));
        // 254 pixels above the centre and so just within the radius. Full opacity there shows that
        // the wide picture fills the circle to its edge, without a transparent band above it.
        QCOMPARE(qAlpha(round.pixel(256, 2)), 255); // inside, near the top edge
        // Temporary files must have been renamed or removed by the time the answer is out.
        QCOMPARE(QDir(folder).entryList({"*.tmp"}, QDir::Files), QStringList());

        // A chat without an avatar is a normal result: the event is avatar_result with an empty
        // "avatar" and no path, not an error.
        b.send(command("get_avatar", {{"chatId", otherGroupGuid}, {"requestId", "av-2"}}));
        const QJsonObject none = b.next();
        expect(none, "avatar_result");
        QCOMPARE(none.value("avatar").toString(), QString());
        // An absent key would read as empty too, so its presence is checked separately.
        QVERIFY(none.contains("avatar"));
        QVERIFY(!none.contains("avatarPath"));
    }

    // Pages until one brings nothing new, each chat once; then the account's own avatar.
    void chatListPagesAndProfile()
    {
        // Three pages: the first gives g0a and g0b, "p2" repeats g0b and adds u0c, "p3" is empty.
        // The list must come out as g0a, g0b, u0c after three requests.
        m_fake->setMethodHandler("getChats", [](const Fake::Recorded &r, const QString &) {
            const QString start = r.input.value("start_id").toString();
            // Builds the plain form of a row, with the guid at the top level. The row of u0c has
            // it inside abs_object, and the bridge must recognise that form as well.
            auto chat = [](const QString &guid) { return QJsonObject{{"object_guid", guid}, {"title", guid}}; };
            if (start.isEmpty())
                return Fake::answer(
                    "OK", {{"chats", QJsonArray{chat("g0a"), chat("g0b")}}, {"next_start_id", "p2"}, {"status", "OK"}});
            if (start == QLatin1String("p2"))
                return Fake::answer(
                    "OK", {{"chats",
                            QJsonArray{chat("g0b"), QJsonObject{{"abs_object", QJsonObject{{"object_guid", "u0c"}}}}}},
                           {"next_start_id", "p3"}});
            return Fake::answer("OK", {{"chats", QJsonArray{}}});
        });
        m_fake->setMethodHandler("getAvatars", [](const Fake::Recorded &, const QString &) {
            return Fake::answer("OK", {{"avatars", QJsonArray{}}});
        });
        BridgeProcess b(environment());
        signIn(b);
        // Set after signIn(), so the sign-in still gets the fake's usual answer. The handler's
        // second argument is the guid of the asking account and is returned as the user's own.
        m_fake->setMethodHandler("getUserInfo", [](const Fake::Recorded &, const QString &guid) {
            return Fake::answer(
                "OK", {{"user", QJsonObject{{"user_guid", guid}, {"username", "me_user"}, {"first_name", "Sara"}}}});
        });
        b.send(command("get_chats", {{"requestId", "c-1"}}));
        QJsonObject e = b.next();
        expect(e, "chats_result");
        // keys() is sorted, so the list can be compared directly. The request id is not among the
        // event's keys; it is found inside the result text, which is checked below.
        QCOMPARE(e.keys(), QStringList({"accountId", "event", "resultJson"}));
        const QJsonObject result = parseText(e.value("resultJson"));
        QStringList ids;
        // Takes the guid from the top level and falls back to the one in abs_object, so that both
        // forms of a row add an entry to the list.
        for (const QJsonValue &chat : result.value("chats").toArray())
            ids << chat.toObject()
                       .value("object_guid")
                       .toString(chat.toObject().value("abs_object")["object_guid"].toString());
        QCOMPARE(ids, QStringList({"g0a", "g0b", "u0c"}));
        QCOMPARE(result.value("status").toString(), QStringLiteral("OK")); // the first page's own keys
        QCOMPARE(result.value("my_guid").toString(), myGuid);
        QCOMPARE(result.value("my_username").toString(), QStringLiteral("me_user"));
        QCOMPARE(result.value("my_first_name").toString(), QStringLiteral("Sara"));
        QCOMPARE(result.value("requestId").toString(), QStringLiteral("c-1"));
        // The picture is not packed into the list; the avatar follows as an event of its own.
        QVERIFY(!result.contains("my_avatar_base64"));
        // The third request brings the empty page at which the paging stops.
        QCOMPARE(m_fake->requests("getChats").size(), 3);
        e = b.next();
        expect(e, "avatar_result");
        QCOMPARE(e.value("chatId").toString(), myGuid);
        // Nobody asked for this avatar by command, so it must not carry the id of the chat
        // request, which would look like a second answer to it.
        QCOMPARE(e.value("requestId").toString(), QString());
    }

    void sendMediaUploadsThenSends()
    {
        FakeFileStorage storage(*m_fake);
        m_fake->setMethodHandler("sendMessage", [](const Fake::Recorded &, const QString &) {
            return Fake::answer("OK", {{"message_update", QJsonObject{{"message_id", "77"}}}});
        });
        const QString path = m_service.path("report.pdf");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 1500000 bytes are too many for one upload part, so the case also covers putting the
        // parts together in the right order.
        f.write(pattern(1500000));
        f.close();

        BridgeProcess b(environment());
        signIn(b);
        b.send(
            command("send_media", {{"target", groupGuid}, {"path", path}, {"caption", "گزارش"}, {"requestId", "m-1"}}));
        QJsonObject e = b.next();
        expect(e, "media_send_started");
        QCOMPARE(e.value("status").toString(), QStringLiteral("uploading"));
        // The command names no media type; for the PDF the bridge has to arrive at "document".
        QCOMPARE(e.value("mediaType").toString(), QStringLiteral("document"));
        QCOMPARE(e.value("fileName").toString(), QStringLiteral("report.pdf"));
        QCOMPARE(e.value("totalBytes").toInteger(), 1500000);
        e = b.next();
        expect(e, "media_send_success");
        QCOMPARE(e.value("requestId").toString(), QStringLiteral("m-1"));
        QCOMPARE(e.value("targetGuid").toString(), groupGuid);
        // Lifted from message_update in the service's answer to the top level of the event.
        QCOMPARE(e.value("messageId").toString(), QStringLiteral("77"));
        QCOMPARE(e.value("status").toString(), QStringLiteral("sent"));
        QCOMPARE(e.value("caption").toString(), QStringLiteral("گزارش"));
        // The fake's answer contains no time, so the value has to come from the bridge.
        QVERIFY(e.value("timestamp").toInteger() > 0);
        QCOMPARE(storage.parts().size(), 2);
        const QJsonObject inline_ = m_fake->requests("sendMessage").first().input.value("file_inline").toObject();
        QCOMPARE(inline_.value("type").toString(), QStringLiteral("File"));
        // Follows the id that was sent with the message back to the storage. That ties upload and
        // message together: the message must point to the very file whose parts were stored.
        QCOMPARE(storage.file(inline_.value("file_id").toString())->bytes, pattern(1500000));
    }

    // Without a size the file comes in ranges into a ".part" file, resumed where an earlier
    // attempt ended, until the storage answers a short range.
    void downloadWithoutSizeResumesThePartFile()
    {
        // Too large for one range and not a multiple of the range size, so the end is recognised
        // by a short answer and not by an empty one.
        const QByteArray content = pattern(1500000);
        QStringList ranges;
        // Held by the handler while it appends, because the fake may call it on another thread
        // than the one this case runs on.
        QMutex mutex;
        // Captures the case's local variables by reference, so it may be called only while this
        // function is running.
        m_fake->setHttpHandler(Fake::storageHost(1), [&](const Fake::Recorded &r) {
            const qint64 first = r.headers.value("start-index").toLongLong();
            const qint64 last = r.headers.value("last-index").toLongLong();
            QMutexLocker lock(&mutex);
            ranges << QString::fromLatin1(r.headers.value("start-index") + "-" + r.headers.value("last-index"));
            // mid() cuts off what lies beyond the end. The second range asks for 1048576 bytes
            // from 1049576 on and gets the remaining 450424, and that short answer ends the
            // download.
            return Fake::Canned{200, content.mid(first, last - first + 1), {}, false};
        });
        const QString target = m_service.path("media/1/voice.ogg");
        QVERIFY(QDir().mkpath(m_service.path("media/1")));
        // Stands for an attempt that stopped after 1000 bytes. They are the true beginning of the
        // content, so the finished file is right only if the download is appended to them.
        QFile part(target + ".part");
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write(content.left(1000));
        part.close();

        BridgeProcess b(environment());
        signIn(b);
        // Has no "size" key, which is what leads to downloading until a short range comes.
        const QString descriptor = R"({"file_id":"f9","dc_id":1,"access_hash_rec":"h9"})";
        // With the action full_preview the success event is media_preview_success, with a quality,
        // instead of media_download_success.
        b.send(command("download_media", {{"target", "f9"},
                                          {"path", target},
                                          {"action", "full_preview"},
                                          {"mediaJson", descriptor},
                                          {"requestId", "d-9"}}));
        const QJsonObject e = b.next();
        expect(e, "media_preview_success");
        QCOMPARE(e.value("quality").toString(), QStringLiteral("full"));
        QCOMPARE(e.value("path").toString(), target);
        QCOMPARE(readFile(target), content);
        // The part file must be gone once the target is complete; left behind, it would look like
        // an unfinished attempt.
        QVERIFY(!QFile::exists(target + ".part"));
        // The first range starts at 1000, the length of the part file, and not at 0. Two requests
        // suffice: none follows the short answer.
        QCOMPARE(ranges, QStringList({"1000-1049575", "1049576-2098151"}));
    }

    // Texts an operator may paste or a campaign may send: thousands of nested quotes and a
    // text as long as a command line may be. Each is formatted, then sent in pieces of plain
    // text because of its length, and the bridge goes on answering.
    void longAndDeepTextsAreSent_data()
    {
        // A count of -1 tells the test to repeat the unit as often as one command line can hold.
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("units");
        QTest::newRow("20000 quote levels") << QStringLiteral(">") << 20000;
        QTest::newRow("a command line of markup") << QStringLiteral("**a __b__** `c` [d](e) ||f|| > ") << -1;
    }
    void longAndDeepTextsAreSent()
    {
        QFETCH(QString, unit);
        QFETCH(int, units);
        // Made without the text at first, so that its size can be measured before the room for the
        // text is worked out.
        QJsonObject send = command("send_text", {{"target", groupGuid}, {"requestId", "long-1"}});
        QString text;
        if (units > 0) {
            text = unit.repeated(units);
        } else {
            // As many units as fit in one command line of at most 2 MiB.
            const qsizetype room = 2 * 1024 * 1024 - QJsonDocument(send).toJson(QJsonDocument::Compact).size() -
                                   qsizetype(sizeof(R"(,"text":"")") - 1);
            // Divides by the unit's size in UTF-8, because the limit is in bytes. That holds
            // because the unit has no character that JSON would escape and so lengthen.
            text = unit.repeated(room / unit.toUtf8().size());
        }
        send.insert("text", text);
        // Guards the calculation above: a line over the limit would end the bridge, and the case
        // would then fail for a reason that has nothing to do with formatting.
        QVERIFY(QJsonDocument(send).toJson(QJsonDocument::Compact).size() <= 2 * 1024 * 1024);

        BridgeProcess b(environment());
        signIn(b);
        b.send(send);
        const QJsonObject e = b.next();
        expect(e, "send_success");
        QCOMPARE(e.value("requestId").toString(), QStringLiteral("long-1"));
        const auto sends = m_fake->requests("sendMessage");
        constexpr qsizetype pieceBytes = 4200;
        // Rounds up: 20000 characters make four full pieces of 4200 and one of 3200, so five
        // messages. Both texts are plain ASCII, so their length in characters equals their length
        // in bytes.
        QCOMPARE(sends.size(), (text.size() + pieceBytes - 1) / pieceBytes);
        for (const auto &piece : sends) {
            // Formatting would travel in "metadata", so its absence shows plain text. Each piece
            // must also occur in the original as it stands, with its markup characters still in
            // it.
            QVERIFY(!piece.input.contains("metadata"));
            QVERIFY(text.contains(piece.input.value("text").toString()));
        }

        b.send(command("ping"));
        expect(b.next(), "pong", 0);
    }

    // A parent that closes the event output stops hearing us: every account is stopped and the
    // program ends by itself, instead of dying of the broken pipe with its accounts running.
    void closedEventOutputStopsEveryAccount()
    {
        // The event output needs a pipe of its own, so that the test can close it while the child
        // is still running.
        BridgeProcess b(environment(), BridgeProcess::ErrorOutput::Captured, BridgeProcess::EventOutput::OwnPipe);
        signIn(b);
        // Waits until the account's update connection is open. Without this, the count of 0 at the
        // end could be met without anything having been stopped.
        QTRY_COMPARE_WITH_TIMEOUT(m_fake->wsClients(), 1, 30000);
        b.closeOutput();
        b.send(command("ping")); // its answer meets the closed pipe
        QVERIFY(b.waitForExit());
        // Death by the broken-pipe signal would be reported as a crash, so a normal exit with code
        // 0 shows that the failed write was handled.
        QCOMPARE(b.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(b.process().exitCode(), 0);
        const QByteArray log = b.errorOutput();
        // With the event output closed, the log is the one place left where the program can give
        // its reason.
        QVERIFY2(log.contains("event output is closed") && log.contains("stopping every account"), log.constData());
        // Seen from the service's side: the account's connection must really be gone, whatever the
        // log says.
        QTRY_COMPARE_WITH_TIMEOUT(m_fake->wsClients(), 0, 30000);
    }
};

// A QCoreApplication is enough here too: QImage draws without a GUI application, so the avatar
// cases need no display.
QTEST_GUILESS_MAIN(TestBridgeSession)
#include "tst_bridgesession.moc"
