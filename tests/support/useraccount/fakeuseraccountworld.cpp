/*
 * Gives the fake service a small shop to talk to: two accounts that can sign in, a customer group
 * and one private chat per customer, each with a short history. The constructor fills these and
 * registers handlers for the API methods; a request's input then reaches a method here, which
 * reads or changes the chats under m_mutex and returns the answer object. Both accounts share the
 * same chats, and a message with an empty author counts as written by whichever account asks. The
 * handlers hold a bare pointer to the world, so it must live as long as requests can arrive.
 */
#include "fakeuseraccountworld.h"

#include <QDateTime>
#include <QJsonArray>
#include <algorithm>

using Fake = FakeUserAccountService;

namespace {
// The position is the customer's index, shared with customerGuid and customerPhone. More names
// than customerCount do not compile; fewer would leave null pointers at the end.
const char *const kCustomerNames[FakeUserAccountWorld::customerCount] = {
    "سارا",  "علی",   "مریم",  "رضا",  "نگار",  "حسین", "زهرا",  "امیر", "لیلا",  "مهدی",
    "فاطمه", "بهرام", "شیرین", "کاوه", "نسرین", "پویا", "الهام", "سینا", "ترانه", "آرش"};
// The service's object ids are 34 characters and more; the client library resolves shorter ones
// as links.
const QString kGroupGuid = QStringLiteral("g0shopcustomers0000000000000000001");

// Turns "+989121234567" into "989121234567", the form under which the service keeps its users.
// Digits of other scripts are kept as they are.
QString normalisedPhone(const QString &typed)
{
    QString digits;
    for (const QChar c : typed)
        if (c.isDigit())
            digits.append(c);
    return digits;
}
} // namespace

// The first account signs in with its code alone, the second also has a two-step password and a
// hint, so both ways of signing in can be tried.
QList<FakeUserAccountWorld::Login> FakeUserAccountWorld::logins()
{
    return {{QStringLiteral("+989121234567"), QStringLiteral("12345"), QString(), QString()},
            {QStringLiteral("+989121234568"), QStringLiteral("24680"), QStringLiteral("Velmora-two-step"),
             QStringLiteral("نام ربات")}};
}

// Index 0 gives "u0customer" and the number 1 padded to 24 digits, 10 + 24 = 34 characters, which
// keeps the id just long enough not to be taken for a link.
QString FakeUserAccountWorld::customerGuid(int index)
{
    return QStringLiteral("u0customer%1").arg(index + 1, 24, 10, QLatin1Char('0'));
}

// An index outside the table gives a null string instead of reading past its end.
QString FakeUserAccountWorld::customerName(int index)
{
    return index >= 0 && index < customerCount ? QString::fromUtf8(kCustomerNames[index]) : QString();
}

// Numbers start at 1: index 0 gives 989125500001, twelve digits without a plus sign.
QString FakeUserAccountWorld::customerPhone(int index)
{
    return QStringLiteral("9891255%1").arg(index + 1, 5, 10, QLatin1Char('0'));
}

FakeUserAccountWorld::FakeUserAccountWorld(FakeUserAccountService &service) : m_service(service)
{
    for (const Login &login : logins()) {
        Fake::User user;
        user.phone = normalisedPhone(login.phone);
        user.code = login.code;
        user.password = login.password;
        user.hint = login.hint;
        // Padding the phone to 25 characters after the 9 of "u0account" gives the same 34
        // characters as a customer's id, and a different id for each phone.
        user.guid = QStringLiteral("u0account%1").arg(user.phone, 25, QLatin1Char('0'));
        service.addUser(user);
    }
    // A history that ended a little before the start, the newest message last.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    m_chats.append({kGroupGuid, QStringLiteral("گروه مشتریان فروشگاه"), QStringLiteral("Group")});
    // Messages are stored oldest first, which chats relies on for the last message and history for
    // its pages. One counter numbers the messages of all chats, so an id occurs once in the whole
    // world.
    m_messages[kGroupGuid] = {
        {++m_nextId, customerGuid(0), QStringLiteral("سلام، ارسال به شهرستان دارید؟"), now - 7200},
        {++m_nextId, customerGuid(1), QStringLiteral("بله، هفته پیش برای من آمد."), now - 7000}};
    for (int i = 0; i < customerCount; ++i) {
        const QString guid = customerGuid(i);
        m_chats.append({guid, QString::fromUtf8(kCustomerNames[i]), QStringLiteral("User")});
        // Each customer writes a minute after the one before and is answered 100 seconds later.
        // For index 19 that is now - 2460 and now - 2360, still in the past. The reply has no
        // author, so it appears as the asking account's own.
        m_messages[guid] = {
            {++m_nextId, guid, QStringLiteral("سلام، سفارش من کی می‌رسد؟"), now - 3600 + i * 60},
            {++m_nextId, QString(), QStringLiteral("سلام، فردا ارسال می‌شود."),
             now - 3500 + i * 60}};
    }

    // Handlers are registered only after the data is complete: from here on the fake's thread may
    // call them, while the filling above takes no lock.
    service.setMethodHandler(QStringLiteral("getChats"),
                             [this](const Fake::Recorded &, const QString &guid) { return chats(guid); });
    service.setMethodHandler(QStringLiteral("getMessages"),
                             [this](const Fake::Recorded &r, const QString &guid) { return history(r.input, guid); });
    service.setMethodHandler(QStringLiteral("sendMessage"),
                             [this](const Fake::Recorded &r, const QString &guid) { return send(r.input, guid); });
    service.setMethodHandler(QStringLiteral("forwardMessages"),
                             [this](const Fake::Recorded &r, const QString &guid) { return forward(r.input, guid); });
    service.setMethodHandler(QStringLiteral("editMessage"),
                             [this](const Fake::Recorded &r, const QString &guid) { return edit(r.input, guid); });
    service.setMethodHandler(QStringLiteral("getUserInfo"),
                             [this](const Fake::Recorded &r, const QString &guid) { return userInfo(r.input, guid); });
    // Reports no changes, with the current time as the new state; new messages reach a client
    // through the websocket push in send instead.
    service.setMethodHandler(QStringLiteral("getChatsUpdates"), [](const Fake::Recorded &, const QString &) {
        return Fake::answer(QStringLiteral("OK"), {{QStringLiteral("chats"), QJsonArray()},
                                                   {QStringLiteral("new_state"), QDateTime::currentSecsSinceEpoch()}});
    });
    service.setMethodHandler(QStringLiteral("getAvatars"), [](const Fake::Recorded &, const QString &) {
        return Fake::answer(QStringLiteral("OK"), {{QStringLiteral("avatars"), QJsonArray()}});
    });
    service.setMethodHandler(QStringLiteral("getContacts"),
                             [this](const Fake::Recorded &r, const QString &) { return contacts(r.input); });
}

// Counts messages accepted by send; forwarded copies and edits are not included.
int FakeUserAccountWorld::sentCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_sent;
}

// Id and time go out as strings. An empty author is replaced by the asking account, so the same
// stored message can name a different author for each account.
QJsonObject FakeUserAccountWorld::messageJson(const Message &message, const QString &userGuid)
{
    return {{QStringLiteral("message_id"), QString::number(message.id)},
            {QStringLiteral("text"), message.text},
            {QStringLiteral("time"), QString::number(message.time)},
            {QStringLiteral("author_object_guid"), message.author.isEmpty() ? userGuid : message.author},
            {QStringLiteral("type"), QStringLiteral("Text")}};
}

// Lists only the chats the constructor made. A message sent to another id is stored and can be
// read through history, but adds no row here.
QJsonObject FakeUserAccountWorld::chats(const QString &userGuid) const
{
    QMutexLocker lock(&m_mutex);
    QJsonArray rows;
    for (const Chat &chat : m_chats) {
        const QList<Message> &messages = m_messages.value(chat.guid);
        QJsonObject row{{QStringLiteral("object_guid"), chat.guid},
                        {QStringLiteral("abs_object"), QJsonObject{{QStringLiteral("object_guid"), chat.guid},
                                                                   {QStringLiteral("title"), chat.title},
                                                                   {QStringLiteral("first_name"), chat.title},
                                                                   {QStringLiteral("type"), chat.type}}},
                        {QStringLiteral("count_unseen"), 0}};
        // A chat without messages gets neither last_message nor time, as last() must not be called
        // on an empty list.
        if (!messages.isEmpty()) {
            row.insert(QStringLiteral("last_message"), messageJson(messages.last(), userGuid));
            row.insert(QStringLiteral("time"), messages.last().time);
        }
        rows.append(row);
    }
    return Fake::answer(QStringLiteral("OK"), {{QStringLiteral("chats"), rows}});
}

// Returns the newest messages below max_id, oldest first. With ids 1 to 10, max_id "8" and limit
// 3, the page first holds 1 to 7 and is then cut to 5, 6 and 7; asking again with max_id "5" gives
// the ones before. An unknown chat gives an empty list.
QJsonObject FakeUserAccountWorld::history(const QJsonObject &input, const QString &userGuid) const
{
    QMutexLocker lock(&m_mutex);
    const QList<Message> messages = m_messages.value(input.value(QStringLiteral("object_guid")).toString());
    // Expected as a string; a missing or unreadable value becomes 0, which means no upper bound.
    const qint64 maxId = input.value(QStringLiteral("max_id")).toString().toLongLong();
    // A missing limit counts as 50, and zero or less as 1.
    const int limit = qMax(1, input.value(QStringLiteral("limit")).toInt(50));
    QList<Message> page;
    for (const Message &message : messages)
        if (maxId <= 0 || message.id < maxId)
            page.append(message);
    if (page.size() > limit)
        page = page.mid(page.size() - limit);
    QJsonArray rows;
    for (const Message &message : page)
        rows.append(messageJson(message, userGuid));
    return Fake::answer(QStringLiteral("OK"), {{QStringLiteral("messages"), rows}});
}

// Stores the message, logs it, queues the push to the sender and returns the update. Invalid input
// is refused before anything is stored or counted.
QJsonObject FakeUserAccountWorld::send(const QJsonObject &input, const QString &userGuid)
{
    const QString chat = input.value(QStringLiteral("object_guid")).toString().trimmed();
    const QString text = input.value(QStringLiteral("text")).toString();
    // A media send carries its uploaded file in file_inline, its caption may be empty; the
    // service refuses a file it does not hold.
    const QJsonObject file = input.value(QStringLiteral("file_inline")).toObject();
    const QString fileId = file.value(QStringLiteral("file_id")).toString();
    // Stays -1 when there is no file id or no fileStoredBytes callback, so a file send without the
    // callback is refused. The callback runs before the lock is taken.
    const qint64 storedBytes = fileId.isEmpty() || !fileStoredBytes ? -1 : fileStoredBytes(fileId);
    // Without a file the text must not be empty; with one, an empty text passes but the file must
    // be known, that is, its size not negative.
    if (chat.isEmpty() || (fileId.isEmpty() ? text.isEmpty() : storedBytes < 0))
        return Fake::answer(QStringLiteral("InvalidInput"));
    QMutexLocker lock(&m_mutex);
    const Message message{++m_nextId, userGuid, text, QDateTime::currentSecsSinceEpoch()};
    m_messages[chat].append(message);
    ++m_sent;
    // The log callback runs with m_mutex held, here as in forward and edit, so it must not call
    // back into methods that lock, such as sentCount.
    if (log && fileId.isEmpty())
        log(QStringLiteral("sendMessage %1 -> %2: %3").arg(userGuid, chat, text));
    else if (log)
        log(QStringLiteral("sendMessage %1 -> %2: file %3 \"%4\" (%5, %6 bytes stored): %7")
                .arg(userGuid, chat, fileId, file.value(QStringLiteral("file_name")).toString(),
                     file.value(QStringLiteral("type")).toString(), QString::number(storedBytes), text));
    // As the service does, the sender's update stream gets the new message too; after the
    // answer, since the handler runs before it is written.
    const QJsonObject echo{{QStringLiteral("user_guid"), userGuid},
                           {QStringLiteral("message_updates"),
                            QJsonArray{QJsonObject{{QStringLiteral("object_guid"), chat},
                                                   {QStringLiteral("action"), QStringLiteral("New")},
                                                   {QStringLiteral("message"), messageJson(message, userGuid)}}}}};
    // The queued call waits in the service's event loop until the current handler has returned. It
    // captures copies of the user id and the update, because these locals are gone by then.
    QMetaObject::invokeMethod(
        &m_service, [this, userGuid, echo] { m_service.wsPushUpdateTo(userGuid, echo); }, Qt::QueuedConnection);
    return Fake::answer(
        QStringLiteral("OK"),
        {{QStringLiteral("message_update"), QJsonObject{{QStringLiteral("object_guid"), chat},
                                                        {QStringLiteral("message_id"), QString::number(message.id)},
                                                        {QStringLiteral("action"), QStringLiteral("New")},
                                                        {QStringLiteral("message"), messageJson(message, userGuid)}}}});
}

// Copies messages into a known chat under the forwarding account's name, with new ids and the
// current time. Unlike send, it queues no push and leaves the sent count alone.
QJsonObject FakeUserAccountWorld::forward(const QJsonObject &input, const QString &userGuid)
{
    const QString from = input.value(QStringLiteral("from_object_guid")).toString().trimmed();
    const QString to = input.value(QStringLiteral("to_object_guid")).toString().trimmed();
    const QJsonArray ids = input.value(QStringLiteral("message_ids")).toArray();
    QMutexLocker lock(&m_mutex);
    const bool known = std::any_of(m_chats.cbegin(), m_chats.cend(), [&to](const Chat &c) { return c.guid == to; });
    if (from.isEmpty() || ids.isEmpty() || !known)
        return Fake::answer(QStringLiteral("InvalidInput"));
    // The copies are collected first and stored only when all ids were found, so a refused forward
    // changes no chat. With ids "3" and "99" where 99 is missing, the copy of 3 is thrown away;
    // only its number stays used, which leaves a gap but keeps ids rising.
    QList<Message> copies;
    for (const QJsonValue &id : ids) {
        const QList<Message> &source = m_messages.value(from);
        // Ids are compared as strings, so one sent as a JSON number reads as empty, matches
        // nothing and refuses the forward.
        const auto found = std::find_if(source.cbegin(), source.cend(),
                                        [&id](const Message &m) { return QString::number(m.id) == id.toString(); });
        // The service refuses the whole forward when one of its messages is not in the chat.
        if (found == source.cend())
            return Fake::answer(QStringLiteral("InvalidInput"));
        copies.append({++m_nextId, userGuid, found->text, QDateTime::currentSecsSinceEpoch()});
    }
    QJsonArray updates;
    for (const Message &copy : copies) {
        m_messages[to].append(copy);
        updates.append(QJsonObject{{QStringLiteral("object_guid"), to},
                                   {QStringLiteral("message_id"), QString::number(copy.id)},
                                   {QStringLiteral("action"), QStringLiteral("New")},
                                   {QStringLiteral("message"), messageJson(copy, userGuid)}});
        if (log)
            log(QStringLiteral("forwardMessages %1 -> %2: %3").arg(from, to, copy.text));
    }
    return Fake::answer(QStringLiteral("OK"), {{QStringLiteral("message_updates"), updates}});
}

// Changes the text of a stored message in place and returns it as an "Edit" update. Text of blanks
// only is refused, but accepted text is stored untrimmed.
QJsonObject FakeUserAccountWorld::edit(const QJsonObject &input, const QString &userGuid)
{
    const QString chat = input.value(QStringLiteral("object_guid")).toString().trimmed();
    const QString id = input.value(QStringLiteral("message_id")).toString().trimmed();
    const QString text = input.value(QStringLiteral("text")).toString();
    if (chat.isEmpty() || id.isEmpty() || text.trimmed().isEmpty())
        return Fake::answer(QStringLiteral("InvalidInput"));
    QMutexLocker lock(&m_mutex);
    // A reference into the table, not a copy, so that the change below lasts. For an unknown chat
    // it creates an empty list, in which the search finds nothing.
    QList<Message> &messages = m_messages[chat];
    const auto found =
        std::find_if(messages.begin(), messages.end(), [&id](const Message &m) { return QString::number(m.id) == id; });
    // Only the account's own messages can be edited; the service keeps the time they were sent.
    if (found == messages.end() || !(found->author.isEmpty() || found->author == userGuid))
        return Fake::answer(QStringLiteral("InvalidInput"));
    // Id, author, time and position stay the same, so paging is not disturbed, and chats shows the
    // new text if this is the last message.
    found->text = text;
    if (log)
        log(QStringLiteral("editMessage %1 in %2: %3").arg(id, chat, text));
    return Fake::answer(
        QStringLiteral("OK"),
        {{QStringLiteral("message_update"), QJsonObject{{QStringLiteral("object_guid"), chat},
                                                        {QStringLiteral("message_id"), id},
                                                        {QStringLiteral("action"), QStringLiteral("Edit")},
                                                        {QStringLiteral("message"), messageJson(*found, userGuid)}}}});
}

// Without a user_guid the asking account is meant. An id that is neither the asker nor a chat
// still answers OK, with nothing but the id itself.
QJsonObject FakeUserAccountWorld::userInfo(const QJsonObject &input, const QString &userGuid) const
{
    const QString asked = input.value(QStringLiteral("user_guid")).toString(userGuid);
    QMutexLocker lock(&m_mutex);
    QJsonObject user{{QStringLiteral("user_guid"), asked}};
    if (asked == userGuid) {
        user.insert(QStringLiteral("first_name"), QStringLiteral("حساب فروشگاه"));
        user.insert(QStringLiteral("phone"), asked.mid(2));
    }
    // Any chat's id matches, so the group's answers too, with its title as first name.
    for (const Chat &chat : m_chats)
        if (chat.guid == asked)
            user.insert(QStringLiteral("first_name"), chat.title);
    return Fake::answer(QStringLiteral("OK"), {{QStringLiteral("user"), user}});
}

// Needs no lock, because the customers are computed from their index and never change.
QJsonObject FakeUserAccountWorld::contacts(const QJsonObject &input) const
{
    // Pages of eight, as the service pages a long contact book: the next page starts at the
    // index the last one names.
    constexpr int kPage = 8;
    // A missing or unreadable start_id begins at 0. One past the end is cut to customerCount,
    // which gives an empty last page.
    const int start = qBound(0, input.value(QStringLiteral("start_id")).toString().toInt(), int(customerCount));
    QJsonArray users;
    for (int i = start; i < qMin(int(customerCount), start + kPage); ++i)
        users.append(QJsonObject{{QStringLiteral("user_guid"), customerGuid(i)},
                                 {QStringLiteral("first_name"), customerName(i)},
                                 {QStringLiteral("phone"), customerPhone(i)}});
    // With twenty customers the pages start at 0, 8 and 16. The first two name "8" and "16" as the
    // next start; the third holds four customers and, as 16 + 8 is not below 20, ends the list
    // without next_start_id.
    const bool more = start + kPage < customerCount;
    QJsonObject data{{QStringLiteral("users"), users}, {QStringLiteral("has_continue"), more}};
    if (more)
        data.insert(QStringLiteral("next_start_id"), QString::number(start + kPage));
    return Fake::answer(QStringLiteral("OK"), data);
}
