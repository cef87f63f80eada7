#pragma once

#include "database/result.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>

class CampaignContext;

// Who of a campaign's audience can be messaged now: the one count that the preview shows, the
// preflight judges and the approval freezes, so the three never disagree. A contact counts
// when it is not suppressed, is in the campaign's enabled audience and target segment, has a
// chat to send to through the campaign's connection mode (its newest usable endpoint, else
// its own chat id), has a recipient key no earlier contact of the scan took, and is not held
// back by the frequency cap.
class CampaignEligibility
{
public:
    explicit CampaignEligibility(const CampaignContext &context) : m_context(context) {}

    struct Campaign
    {
        qint64 id = 0;
        QString segment;
        QString mode; // trimmed, lower-cased
        bool withMedia = false;
        int frequencyDays = 0; // 0: no cap
    };
    // Its texts as UTF-8, as SQLite stores them: the approval writes them back without
    // turning each into a text and back.
    struct Recipient
    {
        qint64 contactId = 0;
        QByteArray name;
        QByteArray chat; // trimmed
        QByteArray key;
    };
    struct Count
    {
        qint64 eligible = 0;
        qint64 frequencyExcluded = 0;
        QString sampleName;          // the first eligible contact with a name
        QList<Recipient> recipients; // only when asked for
    };
    enum class Failure { None, FrequencyWindow, Audience, Stopped };
    // What a long scan obeys and tells: a stop, seen at every row, and the rows read so far,
    // every kReadReport rows.
    struct Watch
    {
        const std::atomic<bool> *stop = nullptr;
        std::function<void(qint64 read)> read;
        // When set, each kept recipient is handed on here as it is found instead of being
        // collected; false ends the scan as a stop.
        std::function<bool(Recipient &&recipient)> accept;
        qint64 expectedRows = 0; // room made at once for that many recipients
        bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }
    };
    static constexpr qint64 kReadReport = 4096;

    // The scan in ascending contact id; a failed read of the frequency window or the audience
    // is a failure, never an empty audience.
    // With firstOnly the scan ends at the first eligible contact (eligible is then 0 or 1).
    // A stop ends it as a failure (Failure::Stopped).
    Result<Count> count(const Campaign &campaign, bool keepRecipients, Failure *failure = nullptr,
                        bool firstOnly = false, const Watch *watch = nullptr) const;

    // The accounts whose endpoints may serve the campaign now: bots and the others apart, since
    // a bot's endpoint serves only with a chat id a bot can address.
    struct Routes
    {
        QList<qint64> bots;
        QList<qint64> others;
    };
    Result<Routes> routes(const Campaign &campaign) const;
    // The recipient chat expression of the contact "c": its newest usable endpoint, else its own
    // chat id; with its bound values.
    static QString chatExpression(const Campaign &campaign, const Routes &routes, QVariantList *values);
    // The scan's statement over the campaign's enabled audience in contact order, with the chat
    // expression as its fourth column; bound with the chat's values, then the campaign's id and
    // its segment twice.
    static QString audienceSql(const QString &chat);

private:
    // Contact ids and recipient keys that received a sent message of any campaign inside the
    // window.
    Result<bool> recentRecipients(int days, QSet<qint64> *contacts, QSet<QString> *keys) const;

    const CampaignContext &m_context;
};
