#pragma once

#include <QString>

// One account that passed every filter of the per-row sender choice.
struct SenderCandidate
{
    qint64 accountId = 0;
    QString providerType;
    // The account's last send (stored time text), empty when it never sent.
    QString lastSentAt;
    // The smaller of the daily and the campaign remainder; the largest int when both are open.
    int remainingCapacity = 0;
};

// The order of the choice: more remaining capacity first, then an account that never sent,
// then the older last send. Equal candidates are not ordered.
bool senderCandidateLess(const SenderCandidate &a, const SenderCandidate &b);
