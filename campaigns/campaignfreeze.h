#pragma once

#include "campaigneligibility.h"

#include <QList>
#include <QString>
#include <atomic>
#include <functional>

class CampaignContext;

// The heart of an approval: a draft's eligible audience frozen into pending queue rows with
// the personalised texts, the draft made approved and the audit row written, on whatever
// connection the context holds and inside the transaction its caller holds, so that the caller
// decides whether it commits. The window's approval runs it on a worker's own connection; the
// synchronous approval on the main one.
namespace CampaignFreeze {

enum class Stage {
    Preparing, // the contacts' canonical phones still to be kept
    Reading,   // the campaign's selected contacts
    Writing,   // the queue rows
};

// What a freeze obeys and tells: a stop, seen at every row and between statements, and its
// progress now and then (done of total in the stage).
struct Watch
{
    const std::atomic<bool> *stop = nullptr;
    std::function<void(Stage stage, qint64 done, qint64 total)> progress;
    // When set, the audience is read on a second, read-only connection to this file, on a
    // thread of its own, while the freeze's connection writes the rows already read. Only for
    // a freeze that holds its connection's write lock (an IMMEDIATE transaction) from before
    // it runs.
    QString readerFile;
    bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }
};

struct Outcome
{
    bool approved = false;
    bool stopped = false; // ended by the watch's stop; nothing of it may be committed
    qint64 queued = 0;    // rows written, when approved
    QString error;        // a store failure's text (empty for a refusal by the rules)
};

// Re-reads the draft (it must still be an unapproved draft), checks its connections, content
// and media, counts the eligible recipients (at least one, and expectedEligible unless it is
// negative), writes their queue rows in statements of 100 rows prepared once, approves the
// campaign and writes the audit row. Anything but `approved` leaves the caller to roll back.
Outcome run(const CampaignContext &context, qint64 campaignId, int expectedEligible, const Watch &watch = {});

// The refusal of the longest message the recipients would receive, empty when it fits one
// message of the service. The message grows with the name only (each placeholder becomes the
// name), so the recipient with the longest name receives the longest one, unless a name holds
// a placeholder of its own: those are rendered too. Without recipients the body as written is
// judged.
QString longestMessageRefusal(const QString &body, const QList<CampaignEligibility::Recipient> &recipients);

// The same judgement made recipient by recipient, as a freeze meets them.
class LongestMessage
{
public:
    explicit LongestMessage(const QString &body);
    void note(const QByteArray &name);
    QString refusal() const;

private:
    QString judged(const QByteArray &name) const;

    QString m_body;
    QByteArray m_bodyUtf8;
    bool m_personalised = false;
    bool m_any = false;
    QByteArray m_longest;
    QString m_refusal; // of the first name holding a placeholder of its own that does not fit
};

// Keeps the canonical phone of every contact that has none yet (a file of an older build, a
// phone changed by a statement that did not keep it), in short transactions of their own that
// are committed as they go: a stop or a kill keeps what was done, and the freeze then reads no
// phone again. False with *error when a statement fails; a stop answers true.
bool keepCanonicalPhones(const CampaignContext &context, const Watch &watch, QString *error);

} // namespace CampaignFreeze
