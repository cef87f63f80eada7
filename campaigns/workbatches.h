#pragma once

#include <QtGlobal>
#include <atomic>
#include <functional>

// How a long write on a worker is cut into batches, still in one transaction: so many of the
// book's contacts a batch (0 for one statement over all of them), a stop read between two
// (then nothing of the write is kept) and how far it has come after each.
struct WorkBatches
{
    int contacts = 20000;
    const std::atomic<bool> *stop = nullptr;
    std::function<void(qint64 reached, qint64 total)> progress;

    bool stopped() const { return stop && stop->load(); }
    void report(qint64 reached, qint64 total) const
    {
        if (progress)
            progress(reached, total);
    }
};
