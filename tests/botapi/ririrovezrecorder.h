/*
 * Records the signals of one client in a single list, so that a test can check their order across
 * different signals as well as their arguments. The constructor connects one lambda per signal,
 * each of which passes through add; names, last and count then read the list.
 */
#pragma once

#include "botapi/ririrovez.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>

// Every signal of one client in the order it was emitted, with its arguments.
class RiriroVezRecorder
{
public:
    struct Event
    {
        QString name;
        // Arguments in the order of the signal's parameters. The tracked signals put the request
        // id first, which shifts the rest by one: ok is args 1 in apiResponse but args 2 in
        // apiResponseTracked.
        QVariantList args;
    };

    // The lambdas capture this recorder, but their context object is the client, so the
    // connections end with the client and not with the recorder. The recorder must therefore stay
    // alive, at the same address, for as long as the client can emit.
    explicit RiriroVezRecorder(RiriroVez *client)
    {
        QObject::connect(client, &RiriroVez::botTokenChanged, client,
                         [this] { add(QStringLiteral("botTokenChanged"), {}); });
        QObject::connect(
            client, &RiriroVez::apiResponse, client,
            [this](const QString &method, bool ok, const QJsonObject &data, const QString &raw, const QString &error) {
                add(QStringLiteral("apiResponse"), {method, ok, data, raw, error});
            });
        QObject::connect(client, &RiriroVez::apiResponseTracked, client,
                         [this](const QString &id, const QString &method, bool ok, const QJsonObject &data,
                                const QString &raw, const QString &error) {
                             add(QStringLiteral("apiResponseTracked"), {id, method, ok, data, raw, error});
                         });
        QObject::connect(client, &RiriroVez::updatesReceived, client,
                         [this](bool ok, const QJsonArray &updates, const QString &offset, const QString &error) {
                             add(QStringLiteral("updatesReceived"), {ok, updates, offset, error});
                         });
        QObject::connect(
            client, &RiriroVez::updatesReceivedTracked, client,
            [this](const QString &id, bool ok, const QJsonArray &updates, const QString &offset, const QString &error) {
                add(QStringLiteral("updatesReceivedTracked"), {id, ok, updates, offset, error});
            });
        QObject::connect(client, &RiriroVez::messageSent, client, [this](bool ok, const QString &text) {
            add(QStringLiteral("messageSent"), {ok, text});
        });
        QObject::connect(client, &RiriroVez::chatInfoReceived, client,
                         [this](bool ok, const QJsonObject &chat, const QString &error) {
                             add(QStringLiteral("chatInfoReceived"), {ok, chat, error});
                         });
        QObject::connect(client, &RiriroVez::fileSent, client, [this](bool ok, const QString &text) {
            add(QStringLiteral("fileSent"), {ok, text});
        });
        QObject::connect(client, &RiriroVez::fileSentTracked, client,
                         [this](const QString &id, bool ok, const QString &text) {
                             add(QStringLiteral("fileSentTracked"), {id, ok, text});
                         });
        QObject::connect(client, &RiriroVez::chatMemberReceived, client,
                         [this](bool ok, const QString &chatId, const QString &userId, const QJsonObject &member,
                                const QString &error) {
                             add(QStringLiteral("chatMemberReceived"), {ok, chatId, userId, member, error});
                         });
        QObject::connect(client, &RiriroVez::fileReceived, client,
                         [this](bool ok, const QString &fileId, const QString &url, const QString &error) {
                             add(QStringLiteral("fileReceived"), {ok, fileId, url, error});
                         });
    }

    // Grows with each signal and is not emptied by the recorder itself; an index here is a
    // position among signals of all kinds.
    QList<Event> events;

    QStringList names() const
    {
        QStringList result;
        for (const Event &event : events)
            result << event.name;
        return result;
    }
    // The last event of that name; an empty one when there is none.
    Event last(const QString &name) const
    {
        for (auto it = events.crbegin(); it != events.crend(); ++it) {
            if (it->name == name)
                return *it;
        }
        // This event has an empty name and no arguments, so a caller must check for it before
        // indexing into args.
        return {};
    }
    // Matches the whole name, case included, so counting apiResponse leaves apiResponseTracked
    // out.
    int count(const QString &name) const { return int(names().count(name)); }

private:
    void add(const QString &name, const QVariantList &args) { events.append({name, args}); }
};
