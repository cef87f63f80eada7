#pragma once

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
