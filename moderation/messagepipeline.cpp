/*
 * Takes one received update from JSON to a finished command and decides how it is acknowledged.
 * handle unpacks it into Incoming, offers it to the shop, reads the Standing of group and sender,
 * passes the force-join gate and claims the message in the database; processClaimed then runs the
 * remaining stages on the same Standing. A read that fails before the claim leaves the success
 * value false; after the claim it is true unless the commit fails. UpdateCompletion and
 * MessageWork close in their destructors, so early returns need no cleanup, but their order of
 * declaration in handle matters.
 */
#include "moderation/messagepipeline.h"

#include "botapi/ririrovez.h"
#include "database/database.h"
#include "moderation/engagement.h"
#include "moderation/forcejoincheck.h"
#include "moderation/membersyncqueue.h"
#include "moderation/messageprotections.h"
#include "moderation/shophooks.h"
#include "moderation/slashcommands.h"
#include "moderation/wordcommands.h"

#include <QDebug>
#include <QJsonDocument>

namespace {

// Emits the update's acknowledgement once, with the success value reached so far; the
// force-join hand-over releases it without emitting.
class UpdateCompletion
{
public:
    using Emit = std::function<void(bool)>;
    explicit UpdateCompletion(Emit emitter) : m_emit(std::move(emitter)) {}
    ~UpdateCompletion() { complete(); }
    void setSuccess(bool value) { m_success = value; }
    void complete()
    {
        if (m_emit) {
            // The callback is moved out and m_emit emptied before the call, so a second complete,
            // the destructor's included, finds nothing to emit.
            Emit emitter = std::move(m_emit);
            m_emit = nullptr;
            emitter(m_success);
        }
    }
    void release() { m_emit = nullptr; }

private:
    Emit m_emit;
    // Starts as false, so a return that sets nothing asks for the update to be delivered again.
    bool m_success = false;
};

// One message's database work (Database::beginMessageWork): in a group its reads, the claim
// and every stage after it in one write transaction. It ends when the processing does (also
// on an early return) and before the acknowledgement; a commit that fails stored nothing of
// the message, which is then not acknowledged and comes again. In a private chat only the
// reads before the claim share a transaction: the shop's hooks there run transactions of
// their own. A work already open (an update handled inside another) is joined and left to
// its owner.
class MessageWork
{
public:
    using Failure = std::function<void(const QString &)>;
    MessageWork(Database *db, UpdateCompletion &completion, Failure failure)
        : m_db(db), m_completion(completion), m_failure(std::move(failure))
    {
    }
    ~MessageWork() { end(); }
    bool begin(bool inOneTransaction, QString *error)
    {
        // Joining an open work succeeds but leaves m_owner false, which turns endReads and end
        // into no-ops here; the commit stays with the outer update's object.
        if (m_db->messageWorkOpen())
            return true;
        m_owner = m_db->beginMessageWork(inOneTransaction, error);
        return m_owner;
    }
    void endReads()
    {
        if (m_owner)
            m_db->endMessageReads();
    }
    void end()
    {
        if (!m_owner)
            return;
        // Cleared first, so that an explicit end followed by the destructor closes the work once.
        m_owner = false;
        QString error;
        if (!m_db->endMessageWork(&error)) {
            // Overrides the true that handle set after the claim: the claim was rolled up in the
            // same work, so the message has to come again.
            m_completion.setSuccess(false);
            m_failure(error);
        }
    }

private:
    Database *m_db;
    UpdateCompletion &m_completion;
    Failure m_failure;
    bool m_owner = false;
};

// What a failed read after the claim leaves: the message counts as processed.
const QString kProcessingStopped = QStringLiteral("پردازش پیام متوقف شد");

bool isPrivateChat(const QString &chatId)
{
    return chatId.startsWith(QLatin1String("b0"));
}

// Senders the force-join check lets through: exempt members, the owner, the group's creator,
// and its admins where admins are exempt. status is empty in a private chat.
bool isPrivilegedForForceJoin(bool isExempt, bool isOwner, const QString &status, const GroupSettings &group)
{
    return isExempt || isOwner || status == QLatin1String("Creator") ||
           (status == QLatin1String("Admin") && group.exemptAdmins != 0);
}

} // namespace

// What the pipeline reads of one update.
struct MessagePipeline::Incoming
{
    // The update as it arrived, wrapper included. The force-join check gets this form, while the
    // stages read update and message.
    QJsonObject received;
    QJsonObject update;
    QJsonObject message;
    QString chatId, senderId, messageId, text;
    bool privateChat = false;
};

// What every stage of a message knows of the group and the sender: read once, before the
// claim, and brought up to date by the owner and service status found after it.
struct MessagePipeline::Standing
{
    GroupSettings group;
    Database::SenderSnapshot sender;
    Database::MemberStanding member;
    // These two start as copies of the member's standing, but keepMembersFresh may raise them for
    // the current message, so later stages ask these and not member.exempt or member.owner.
    bool isExempt = false;
    bool isOwner = false;
    QString status; // empty in a private chat
};

// Runs the steps in a fixed order. Once completion exists, a plain return acknowledges through its
// destructor with the value set so far; only the force-join hand-over releases it.
void MessagePipeline::handle(const QJsonObject &received)
{
    Incoming in;
    in.received = received;
    in.update = received;
    // Accepts both forms of delivery: an object under "update" is unwrapped, otherwise the
    // received object is itself the update.
    if (received.value(QStringLiteral("update")).isObject())
        in.update = received.value(QStringLiteral("update")).toObject();
    in.message = in.update.value(QStringLiteral("new_message")).toObject();
    in.chatId = in.update.value(QStringLiteral("chat_id")).toString();
    if (in.chatId.isEmpty())
        in.chatId = in.message.value(QStringLiteral("chat_id")).toString();
    if (in.chatId.isEmpty() || in.message.isEmpty())
        return;
    in.privateChat = isPrivateChat(in.chatId);

    // The sender is looked for in the message first and in the update second, the reverse of the
    // chat id above.
    in.senderId = in.message.value(QStringLiteral("sender_id")).toString();
    if (in.senderId.isEmpty())
        in.senderId = in.update.value(QStringLiteral("sender_id")).toString();
    in.messageId = in.message.value(QStringLiteral("message_id")).toString();
    const QString ackToken = in.update.value(QStringLiteral("_botengine_ack_token")).toString();
    UpdateCompletion completion([this, chatId = in.chatId, messageId = in.messageId, ackToken](bool success) {
        emit m_context.updateProcessingFinished(chatId, messageId, success, ackToken);
    });

    if (!m_context.api || !m_context.db)
        return;

    in.text = in.message.value(QStringLiteral("text")).toString();
    // Comes before the message work is opened, because the shop's hooks run transactions of their
    // own. An update taken here is acknowledged without being claimed.
    if (takenByShop(in)) {
        completion.setSuccess(true);
        return;
    }

    // The force-join gate's key. A passed check counts for this pass only, also when a read
    // below fails and the update comes again.
    const QString forceJoinKey =
        in.chatId + QLatin1Char('\n') +
        (in.messageId.isEmpty() ? QString::fromUtf8(QJsonDocument(received).toJson(QJsonDocument::Compact))
                                : in.messageId);
    // Asked ahead of the reads, so the pass is used up even if one of them fails. An update
    // without a message id is keyed by its whole compact JSON, so it must reach the check in the
    // same form both times.
    const bool passed = m_stages.forceJoin.takePassed(forceJoinKey);

    // Declared after completion on purpose: locals are destroyed in reverse order, so the commit
    // runs first and can still turn the success value to false before the acknowledgement goes
    // out.
    MessageWork work(m_context.db, completion, [this, chatId = in.chatId](const QString &error) {
        m_context.reportFailedRead(QStringLiteral("message commit"), chatId, error,
                                   QStringLiteral("پیام ثبت نشد و دوباره دریافت می‌شود"));
    });
    QString workError;
    if (!work.begin(!in.privateChat, &workError)) {
        m_context.reportFailedRead(QStringLiteral("group settings"), in.chatId, workError);
        return;
    }

    Standing standing;
    if (!readStanding(in, standing))
        return;

    // Needs the standing read above, since exemption, ownership and role let a sender skip the
    // check. A pass taken for this update skips it as well, which keeps a held message from being
    // held again.
    if (!passed && !isPrivilegedForForceJoin(standing.isExempt, standing.isOwner, standing.status, standing.group)) {
        const ForceJoinCheck::Start start =
            m_stages.forceJoin.begin(received, in.chatId, in.senderId, forceJoinKey, standing.group);
        if (start == ForceJoinCheck::Start::Held) {
            // The check now holds the update, so this pass must not acknowledge it; the message
            // work still ends on return.
            completion.release();
            return;
        }
        if (start == ForceJoinCheck::Start::ReadFailed)
            return;
    }

    // Claim: from here on the update counts as processed.
    if (in.privateChat)
        work.endReads();
    const Claim claimed = claim(in);
    if (claimed != Claim::Claimed) {
        // A duplicate is acknowledged as done, so it stops coming; a claim that failed is answered
        // with false and delivered again.
        completion.setSuccess(claimed == Claim::AlreadyProcessed);
        return;
    }
    // Set before the stages run, so a mute, a protection or a quiz answer that ends the processing
    // early still counts as processed.
    completion.setSuccess(true);
    processClaimed(in, standing);
}

// Tries the receipt first and the shop's message handler second; false hands the update on to the
// moderation path.
bool MessagePipeline::takenByShop(const Incoming &in)
{
    const QString &chatId = in.chatId;
    const QString &senderId = in.senderId;
    // Runs for a private message whether or not the shop takes the update afterwards, and again
    // when the same update is redelivered.
    if (m_stages.shop.shop() && in.privateChat && !senderId.isEmpty())
        m_stages.shop.linkCustomerChat(senderId, chatId);

    const QJsonObject file = in.message.value(QStringLiteral("file")).toObject();
    const QString fileId = file.value(QStringLiteral("file_id")).toString().trimmed();
    // Only a private message with a non-empty file id is offered as a receipt. If the shop
    // declines it, the message still goes to handleMessage below.
    if (!fileId.isEmpty() && in.privateChat && m_stages.shop.shop() &&
        m_stages.shop.takeReceipt(chatId, senderId, fileId, file.value(QStringLiteral("file_name")).toString()))
        return true;

    const QString buttonId =
        in.message.value(QStringLiteral("aux_data")).toObject().value(QStringLiteral("button_id")).toString();
    const bool inlineCallback = in.update.value(QStringLiteral("_botengine_inline_callback")).toBool(false);
    if (inlineCallback)
        qInfo().noquote() << "[ShopCallbackTrace] CommandHandler received callback"
                          << "chatId=" + chatId << "senderId=" + senderId << "messageId=" + in.messageId
                          << "buttonId=" + buttonId << "text=" + in.text;

    // The name comes from the message, then in a private chat from the stored user, and last from
    // a fixed text, so the shop gets a non-empty name.
    QString displayName =
        in.message.value(QStringLiteral("sender")).toObject().value(QStringLiteral("first_name")).toString();
    // In a group the sender's row is read with the standing below.
    if (displayName.isEmpty() && in.privateChat)
        displayName = m_context.db->getUser(senderId).value(QStringLiteral("first_name")).toString();
    if (displayName.isEmpty())
        displayName = QStringLiteral("مشتری روبیکا");
    // Not limited to private chats: a group message passes through here too, with whatever text
    // and button id it carries.
    const bool shopHandled = m_stages.shop.handleMessage(chatId, senderId, displayName, in.text, buttonId);
    if (inlineCallback)
        qInfo().noquote() << "[ShopCallbackTrace] handleShopMessage handled=" << shopHandled;
    if (shopHandled)
        return true;
    // A button press the shop did not handle ends here as taken. Letting it through would have its
    // text claimed and run as an ordinary message or command.
    if (inlineCallback) {
        qWarning().noquote() << "[CommandHandler] Unhandled inline callback" << buttonId;
        return true;
    }
    return false;
}

bool MessagePipeline::readStanding(const Incoming &in, Standing &standing)
{
    // The group's settings and locks, the sender's exemption, ownership, service status, role,
    // mute, stored names and whether the group has seen them. A read that fails leaves the
    // update unclaimed and unacknowledged, so that the engine delivers it again; nothing is
    // decided on it. Nothing the stages do changes these, except the owner recorded after the
    // claim, which goes into the snapshot too.
    const Result<GroupSettings> groupRead = m_context.db->groupSettings(in.chatId);
    if (!groupRead.ok()) {
        m_context.reportFailedRead(QStringLiteral("group settings"), in.chatId, groupRead.error());
        return false;
    }
    standing.group = groupRead.value();
    // The snapshot is read with the settings just loaded, so the group read has to come first.
    const Result<Database::SenderSnapshot> senderRead =
        m_context.db->senderSnapshot(in.chatId, in.senderId, standing.group);
    if (!senderRead.ok()) {
        m_context.reportFailedRead(QStringLiteral("member standing"), in.chatId, senderRead.error());
        return false;
    }
    standing.sender = senderRead.value();
    standing.member = standing.sender.standing;
    standing.isExempt = standing.member.exempt;
    standing.isOwner = standing.member.owner;
    // An empty status keeps the Creator and Admin branches of the later stages from applying in a
    // private chat.
    standing.status = in.privateChat ? QString() : standing.member.status;
    return true;
}

// recordMessage returns false both for a message already stored and for a failed write, so
// messageRecorded is asked to tell the two apart.
MessagePipeline::Claim MessagePipeline::claim(const Incoming &in)
{
    if (m_context.db->recordMessage(in.chatId, in.senderId,
                                    in.text.isEmpty() ? QStringLiteral("media") : QStringLiteral("text"), in.messageId))
        return Claim::Claimed;
    const Result<bool> recorded = m_context.db->messageRecorded(in.chatId, in.messageId);
    if (!recorded.ok()) {
        m_context.reportFailedRead(QStringLiteral("message claim check"), in.chatId, recorded.error());
    } else if (recorded.value()) {
        qDebug() << "[CommandHandler] Duplicate message already processed";
        return Claim::AlreadyProcessed;
    } else {
        qWarning() << "[CommandHandler] Message was not claimed; processing skipped."
                   << "message claim failed";
        emit m_context.logMessage(QStringLiteral("ERROR"),
                                  QStringLiteral("پیام به دلیل خطا در ثبت دیتابیس پردازش نشد."));
    }
    // Reached when the check itself failed and when the message is not stored; handle treats both
    // alike and has it delivered again.
    return Claim::Failed;
}

// The order matters: the rows must exist before the stages use them, and keepMembersFresh must run
// before the exemption is tested, because it can grant it. From here on a return ends the
// processing but not the acknowledgement.
void MessagePipeline::processClaimed(const Incoming &in, Standing &standing)
{
    if (!standing.group.exists)
        m_context.db->ensureGroupExists(in.chatId, QString());
    // ensureUserExists runs only when the snapshot did not find the sender stored; its result
    // tells the XP stage whether there is a user row to work on.
    const bool userStored = standing.sender.userStored || m_context.db->ensureUserExists(in.senderId, QString());
    if (!standing.group.exists && !readNewGroup(in, standing))
        return;
    const qint64 now = m_context.nowSecs();
    keepMembersFresh(in, standing, userStored, now);
    // Placed ahead of the moderation, so it also sees messages from muted senders and those a
    // protection then stops.
    m_stages.engagement.handleSpokesperson(in.message, in.chatId, in.senderId, standing.group);
    // An exempt sender skips the whole moderation block, which includes the welcome as well as the
    // mute and the protections.
    if (!standing.isExempt && !passesModeration(in, standing, now))
        return;
    // Asked before the commands, so that a correct answer is not run as a word command too.
    if (handleQuizAnswer(in.chatId, in.senderId, in.text))
        return;
    dispatchCommand(in, standing);
}

bool MessagePipeline::readNewGroup(const Incoming &in, Standing &standing)
{
    // A group seen for the first time: its new row with the defaults. The message is claimed,
    // so a failed read here ends its processing (reported, acknowledged).
    const Result<GroupSettings> created = m_context.db->groupSettings(in.chatId);
    if (!created.ok()) {
        m_context.reportFailedRead(QStringLiteral("group settings"), in.chatId, created.error(), kProcessingStopped);
        return false;
    }
    const Result<Database::SenderSnapshot> senderRead =
        m_context.db->senderSnapshot(in.chatId, in.senderId, created.value());
    if (!senderRead.ok()) {
        m_context.reportFailedRead(QStringLiteral("member standing"), in.chatId, senderRead.error(),
                                   kProcessingStopped);
        return false;
    }
    // Assigned only after both reads succeeded, so a failure leaves no mix of old and new values
    // in standing.
    standing.group = created.value();
    standing.sender = senderRead.value();
    standing.member = standing.sender.standing;
    standing.isExempt = standing.member.exempt;
    standing.isOwner = standing.member.owner;
    return true;
}

// Asks for lookups and also raises isOwner and isExempt from the status already stored. The
// lookups answer later, so what they bring serves the following messages and not this one.
void MessagePipeline::keepMembersFresh(const Incoming &in, Standing &standing, bool userStored, qint64 now)
{
    const QString &chatId = in.chatId;
    const QString &senderId = in.senderId;
    // A private chat is looked up directly with getChat; other chats go through the shared queue,
    // which drops a member already waiting or in flight. The repeated enqueue calls below
    // therefore add no second lookup.
    if (standing.sender.firstName.isEmpty() || standing.sender.username.isEmpty()) {
        if (in.privateChat)
            m_context.api->callApi(QStringLiteral("getChat"), QJsonObject{{QStringLiteral("chat_id"), chatId}});
        else if (chatId.startsWith(QLatin1String("g0")) || chatId.startsWith(QLatin1String("c0")))
            m_stages.memberQueue.enqueue(chatId, senderId);
    }

    const QString memberKey = ModerationContext::chatUserKey(chatId, senderId);
    // At most one owner probe per member in about a minute: after one at 1000 seconds, 1060 is
    // still refused and 1061 passes. A member without an entry counts as probed at 0, so the first
    // message passes.
    if (!in.privateChat && standing.group.ownerId.isEmpty() && now - ownerProbeTimes.value(memberKey, 0) > 60) {
        ownerProbeTimes.insert(memberKey, now);
        m_stages.memberQueue.enqueue(chatId, senderId);
    }

    m_stages.engagement.checkActivityXp(in.message, chatId, senderId, standing.group, userStored);

    const QString &status = standing.status;
    // Senders already exempt or known as owner need nothing from this block, and a private chat
    // has no roles.
    if (!standing.isExempt && !standing.isOwner && !in.privateChat) {
        const QString ownerId = standing.group.ownerId;
        const int exemptAdmins = standing.group.exemptAdmins;
        if ((ownerId.isEmpty() || status.isEmpty()) && exemptAdmins != 0)
            m_stages.memberQueue.enqueue(chatId, senderId);
        // A sender whose stored status is Creator is treated as owner and exempt even where
        // exemptAdmins is 0. The stored owner id is filled only when empty, so an owner already
        // recorded is not replaced.
        if (status == QLatin1String("Creator")) {
            standing.isOwner = true;
            standing.isExempt = true;
            if (ownerId.isEmpty()) {
                // The snapshot follows the database only after a successful write, so the later
                // stages see the owner id that is really stored.
                if (m_context.db->updateGroupSetting(chatId, QStringLiteral("owner_id"), senderId))
                    standing.group.ownerId = senderId;
                emit m_context.logMessage(
                    QStringLiteral("OWNER_AUTO"),
                    QStringLiteral("مالک گروه به‌صورت خودکار شناسایی شد."));
            }
        } else if (status == QLatin1String("Admin") && exemptAdmins != 0) {
            standing.isExempt = true;
        }
    }

    if (!in.privateChat && standing.group.exemptAdmins != 0) {
        // Role changes are picked up by asking again once more than 1800 seconds, half an hour,
        // have passed since the member's last refresh.
        if (now - adminStatusRefreshTimes.value(memberKey, 0) > 1800) {
            adminStatusRefreshTimes.insert(memberKey, now);
            m_stages.memberQueue.enqueue(chatId, senderId);
        }
        // Also reaches a sender who is the recorded owner but not exempt, whom the block above
        // leaves out.
        if (status == QLatin1String("Creator") || status == QLatin1String("Admin"))
            standing.isExempt = true;
    }
}

// The checks run from left to right and stop at the first that returns false, so one message draws
// the penalty of at most one of them. False keeps the message from the quiz and the commands.
bool MessagePipeline::passesModeration(const Incoming &in, const Standing &standing, qint64 now)
{
    const QJsonObject &message = in.message;
    const QString &chatId = in.chatId;
    const QString &senderId = in.senderId;
    const GroupSettings &group = standing.group;
    if (standing.member.role == QLatin1String("muted")) {
        const qint64 mutedUntil = standing.member.mutedUntil;
        // Zero or less means a mute without an end. With now at 1000, a mute until 1001 still
        // holds and one until 1000 has expired.
        if (mutedUntil <= 0 || mutedUntil > now) {
            m_context.api->deleteMessage(chatId, in.messageId);
            emit m_context.logMessage(QStringLiteral("MUTE"), QStringLiteral("پیام کاربر دارای محدودیت سکوت حذف شد."));
            return false;
        }
        // An expired mute is lifted here, by the member's next message, and that message then goes
        // through the protections like any other.
        if (m_context.db->removeMemberRole(chatId, senderId, QStringLiteral("muted")))
            emit m_context.logMessage(QStringLiteral("AUTO_UNMUTE"),
                                      QStringLiteral("محدودیت سکوت منقضی و نقش قبلی بازیابی شد."));
    }
    MessageProtections &p = m_stages.protections;
    if (!p.checkAntiFlood(message, chatId, senderId, group) || !p.checkAntiForward(message, chatId, senderId, group) ||
        !p.checkAntiLink(message, chatId, senderId, group))
        return false;
    // Follows the flood, forward and link checks, so a message they stop brings no welcome; the
    // known flag is the one read before this message was claimed.
    m_stages.engagement.handleWelcome(message, chatId, senderId, group, standing.sender.known);
    if (!p.checkNightMode(message, chatId, senderId, group) || !p.checkSuspicious(message, chatId, senderId, group) ||
        !p.checkDuplicate(message, chatId, senderId, group))
        return false;
    // Gives no verdict: a message that broke a lock still goes on to the quiz and the commands.
    p.enforceLocks(message, chatId, senderId, group);
    return true;
}

void MessagePipeline::dispatchCommand(const Incoming &in, const Standing &standing)
{
    const QString &text = in.text;
    if (text.isEmpty())
        return;
    if (text.startsWith(QLatin1Char('/'))) {
        // "/Warn ali 3" gives the command "warn" and the arguments "ali 3". Only a space separates
        // the two, and the arguments keep their case.
        const QString body = text.mid(1).trimmed();
        const qsizetype space = body.indexOf(QLatin1Char(' '));
        const QString command = (space < 0 ? body : body.left(space)).toLower();
        const QString args = space < 0 ? QString() : body.mid(space + 1).trimmed();
        m_stages.slash.dispatch(command, args, in.chatId, in.senderId, standing.isExempt);
    } else {
        const QString replyToId = in.message.value(QStringLiteral("reply_to_message_id")).toString();
        // Word commands get the text unchanged, the message replied to and the owner flag; the
        // slash commands above are told only of the exemption.
        m_stages.words.dispatch(text, in.chatId, in.senderId, replyToId, standing.isOwner, standing.isExempt);
    }
}

bool MessagePipeline::handleQuizAnswer(const QString &chatId, const QString &senderId, const QString &text)
{
    // Slash commands are left out so that they still reach the dispatcher while a quiz is running.
    if (isPrivateChat(chatId) || text.isEmpty() || text.startsWith(QLatin1Char('/')) ||
        senderId == QLatin1String("bot"))
        return false;
    const std::optional<Database::ActiveQuiz> quiz = m_context.db->activeQuiz(chatId);
    if (!quiz)
        return false;
    const QString name = m_context.storedFirstName(senderId, senderId);
    const QJsonObject result = m_context.db->checkQuizAnswer(chatId, senderId, name, text);
    // A wrong answer is ordinary text and goes on to the word commands.
    if (!result.value(QStringLiteral("correct")).toBool())
        return false;
    const int quizId = result.value(QStringLiteral("quiz_id")).toInt();
    const QString mode = result.value(QStringLiteral("mode")).toString();
    if (mode == QLatin1String("first")) {
        const int reward = result.value(QStringLiteral("xp_reward")).toInt();
        QString announcement = QStringLiteral("🎉 **برنده مسابقه!**\n\n🏆 ") + name +
                               QStringLiteral("\n✅ جواب درست: **") + result.value(QStringLiteral("answer")).toString() +
                               QStringLiteral("**\n");
        // A quiz without a reward is announced without the XP line.
        if (reward > 0)
            announcement += QStringLiteral("💎 +") + QString::number(reward) + QStringLiteral(" XP");
        m_context.sendText(chatId, announcement);
        emit m_context.logMessage(QStringLiteral("QUIZ_WINNER"),
                                  name + QStringLiteral(" برنده مسابقه ") + quiz->title + QStringLiteral(" شد"));
        emit m_context.quizAnswered(quizId, chatId);
        return true;
    }
    // Nothing is announced in the chat, but the message is used up, as in the "first" mode.
    if (mode == QLatin1String("random")) {
        qDebug() << "[Quiz] Correct answer received (silent, random mode)";
        return true;
    }
    return false;
}
