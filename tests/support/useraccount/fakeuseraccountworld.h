#pragma once

// `fake-useraccount-server` (`tests/support/useraccount/fakeuseraccountservermain.cpp`, with the
// accounts, chats and sends of `fakeuseraccountworld.h`) is the same fake as a program:
// `fake-useraccount-server [--port N] [--ca-file PATH] [--env-file PATH] [--quiet]` writes its
// certificate authority to PATH (PEM), prints on standard output the settings the desktop program
// and its bridge need (`TIRSANA_DISCOVERY_PRIMARY_HOST`, `..._FALLBACK_HOST`,
// `TIRSANA_WEB_CLIENT_HOST`, `TIRSANA_STORAGE_HOST_PATTERN`, `TIRSANA_PROXY` and
// `TIRSANA_EXTRA_CA_FILE`, one NAME=value a line; `--env-file` also writes them as `export` lines),
// and on standard error the accounts it takes and every message sent to it. `+989121234567` signs
// in with the code 12345; `+989121234568` asks first for the two-step password `Velmora-two-step`
// (hint "نام ربات"), then for the code 24680; any other number takes the code 12345. Every account
// sees a group and 20 customers in private chats, each with two messages of history, and all 20 in
// its contact book with their phone numbers (`FakeUserAccountWorld::customerPhone`, answered in
// pages of eight); a send is added to the chat's history and comes back on the sender's update
// stream; a media send uploads its file to the fake, which stores it (parts checked and put
// together) and serves it back from its storage hosts, and the send is logged with the size of
// the file stored (a send of a file the fake does not hold is refused); a forward copies messages of one chat into
// another (refused when a message is not in the source chat) and is logged like a send; an edit of the account's own
// message replaces its text where the history and the chat list show it, its time kept (others' messages refused). The
// extra certificate authority is added to the system's trusted ones (never instead of them) and no certificate check is
// turned off; without these variables the program and the bridge use the real service (and the service addresses stay
// empty, as `tirsana/core/settings.h` says, until they are configured).
//
// Trying personal accounts by hand, with both fakes:
//
//     build/tests/support/botapi/fake-botapi-server --port 8123 &
//     build/tests/support/useraccount/fake-useraccount-server --ca-file /tmp/fake-ca.pem \
//         --env-file /tmp/fake-useraccount.env &
//     . /tmp/fake-useraccount.env
//     KORVANE_BOTAPI_BASE_URL=http://127.0.0.1:8123/v3 ./run.sh
//
// Then, in the window: "مدیریت اتصال‌ها" → "اتصال حساب شخصی", a name and
// `+989121234567`, then "ثبت و دریافت کد" and the code 12345 (or `+989121234568`: first the
// two-step password, then 24680); once the card says it is connected, "صندوق ورودی شخصی" lists the
// group and the 20 customers with their history, and a message typed there reaches the fake (its
// standard error shows it). For a campaign through the account: "مرکز کمپین‌ها" → "کمپین‌ها"
// → "ساخت کمپین جدید", a title, then "افزودن از حساب‌های متصل" brings the 20
// customers into its audience; under "مخاطبان" → "اتصالات ارسال" choose
// "فقط حساب‌های شخصی", and with the account's pencil button ("ویرایش سیاست ارسال")
// set the minimum pause between messages to 1 second (the default is 60); write the message, run
// the preflight, approve and start. `KORVANE_TIME_SCALE=0.1` before `./run.sh` makes the program's
// own polling ten times faster (the pause between a campaign's messages stays the account's
// setting, in real seconds). Any token of 30 letters, digits, "_", "-" or ":" is taken by
// `fake-botapi-server` for the bot pages.

#include "fakeuseraccountservice.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <functional>

// What the fake service shows a person who signs in, for the fake as a program: the accounts it
// accepts (one with a login code only, one with a two-step password as well), the chats every
// signed-in account sees (a group and customers in private chats), a short history in each, a
// contact book with every customer's phone number, in pages, and sends that the service takes,
// adds to that history and echoes on the sender's update stream.
// Installs its users and handlers on the service when made; one per service.
class FakeUserAccountWorld
{
public:
    struct Login
    {
        QString phone; // as a person types it, with the country code
        QString code;
        QString password; // two-step password; empty for none
        QString hint;
    };
    static QList<Login> logins();
    static constexpr int customerCount = 20;
    // The customers' chat ids, as the service names them.
    static QString customerGuid(int index);
    // The customers' names, and their phone numbers as the contact book holds them (country
    // code first, no plus): every signed-in account has all the customers in its contact book.
    static QString customerName(int index);
    static QString customerPhone(int index);

    explicit FakeUserAccountWorld(FakeUserAccountService &service);

    // Texts the service took through sendMessage, all accounts together.
    int sentCount() const;
    // Told of every sign-in step and send, on the fake's thread; set before the first request.
    std::function<void(const QString &line)> log;
    // The size of an uploaded file the service holds, by id; -1 when it holds none. Without it
    // every media send is refused.
    std::function<qint64(const QString &fileId)> fileStoredBytes;

private:
    struct Message
    {
        qint64 id = 0;
        QString author;
        QString text;
        qint64 time = 0;
    };
    struct Chat
    {
        QString guid;
        QString title;
        QString type; // "User" or "Group"
    };

    QJsonObject chats(const QString &userGuid) const;
    QJsonObject history(const QJsonObject &input, const QString &userGuid) const;
    QJsonObject send(const QJsonObject &input, const QString &userGuid);
    QJsonObject forward(const QJsonObject &input, const QString &userGuid);
    QJsonObject edit(const QJsonObject &input, const QString &userGuid);
    QJsonObject userInfo(const QJsonObject &input, const QString &userGuid) const;
    QJsonObject contacts(const QJsonObject &input) const;
    // A message of the account itself has no author in the world; it is the asking account's.
    static QJsonObject messageJson(const Message &message, const QString &userGuid);

    FakeUserAccountService &m_service;
    mutable QMutex m_mutex; // the handlers run on the fake's thread
    QList<Chat> m_chats;
    QHash<QString, QList<Message>> m_messages; // by chat guid, oldest first
    qint64 m_nextId = 1000;
    int m_sent = 0;
};
