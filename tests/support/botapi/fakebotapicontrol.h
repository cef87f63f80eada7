#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// A test's end of the control interface of fake-botapi-server run as a program (--control):
// each call is one HTTP request over loopback, waited for in turn. Every call answers false
// (or nothing) with the reason in error() when the fake cannot be reached or refuses.
class FakeBotApiControl
{
public:
    // The fake's base URL as it prints it ("http://127.0.0.1:<port>/v3").
    explicit FakeBotApiControl(const QString &baseUrl = QString());
    void setBaseUrl(const QString &baseUrl);

    // A customer's message in the bot's private chat: typed, a keypad button pressed (its label
    // as the text), or a photo (its bytes served at the file's download address).
    bool customerWrites(const QString &chatId, const QString &senderId, const QString &text);
    bool customerPresses(const QString &chatId, const QString &senderId, const QString &buttonId, const QString &label);
    bool customerSendsPhoto(const QString &chatId, const QString &senderId, const QString &fileId,
                            const QByteArray &bytes);
    bool addUpdate(const QJsonObject &update);
    bool setFile(const QString &fileId, const QByteArray &bytes);
    // The Bot API calls made since the last call of this (each {"method", "json"}).
    bool newCalls(QJsonArray *calls);

    QString error() const { return m_error; }

private:
    bool exchange(const QByteArray &method, const QString &path, const QByteArray &body, QJsonObject *answer);

    QString m_host;
    quint16 m_port = 0;
    int m_nextCall = 0;
    int m_messages = 0;
    QString m_error;
};
