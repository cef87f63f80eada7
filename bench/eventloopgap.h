#pragma once

// The longest time the event loop went without turning while some work ran: the gaps between
// the ticks of a 1 ms precise timer on the thread that runs the loop. The longest gap is also
// split by the kernel's account of the thread: its own CPU time in it (the loop busy), its wait
// for a core while runnable (other threads on the cores it may use) and the rest (the thread
// blocked: a lock, a busy handler, a read from the disk, and the 1 ms the loop sleeps until its
// next tick). On a shared machine the wait for a core is the load, not the program.

#include "bench/threadtimes.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class EventLoopGap
{
public:
    struct Split
    {
        double cpuMs = 0;
        double waitMs = 0;
        double blockedMs = 0;
    };

    EventLoopGap()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, &m_ticker, [this] { note(); });
    }
    EventLoopGap(const EventLoopGap &) = delete;
    EventLoopGap &operator=(const EventLoopGap &) = delete;

    void start()
    {
        m_longestMs = 0;
        m_longestOwnMs = 0;
        m_longestEndedMs = 0;
        m_longest = {};
        m_since.start();
        m_gap.start();
        m_atTick = sample();
        m_ticker.start();
    }
    // Stops the ticks; the longest gap in milliseconds, the stretch since the last tick included.
    double stop()
    {
        m_ticker.stop();
        note();
        return m_longestMs;
    }
    // The longest gap's own CPU time, wait for a core and blocked time; zero where the kernel
    // gives no account.
    Split longestSplit() const { return m_longest; }
    // The longest gap less its wait for a core: what the thread itself spent busy or blocked
    // between two ticks, the figure that the load of other programs does not move.
    double longestOwnMs() const { return m_longestOwnMs; }
    // "cpu 3.1, waiting for a core 12.0, blocked 0.4 ms, ended at 812 ms; longest without the
    // wait 1.2 ms" for the longest gap.
    QString describeLongest() const
    {
        return QStringLiteral("cpu %1, waiting for a core %2, blocked %3 ms, ended at %4 ms; longest without the "
                              "wait %5 ms")
            .arg(m_longest.cpuMs, 0, 'f', 1)
            .arg(m_longest.waitMs, 0, 'f', 1)
            .arg(m_longest.blockedMs, 0, 'f', 1)
            .arg(m_longestEndedMs, 0, 'f', 0)
            .arg(m_longestOwnMs, 0, 'f', 1);
    }

private:
    using Sample = ThreadTimes::OfThisThread::Sample;
    Sample sample() const { return m_thread.sample(); }
    void note()
    {
        const double ms = m_gap.nsecsElapsed() / 1e6;
        m_gap.restart();
        const Sample now = sample();
        m_longestOwnMs = qMax(m_longestOwnMs, ms - (now.waitNs - m_atTick.waitNs) / 1e6);
        if (ms > m_longestMs) {
            m_longestMs = ms;
            m_longestEndedMs = m_since.nsecsElapsed() / 1e6;
            m_longest.cpuMs = (now.cpuNs - m_atTick.cpuNs) / 1e6;
            m_longest.waitMs = (now.waitNs - m_atTick.waitNs) / 1e6;
            m_longest.blockedMs = qMax(0.0, ms - m_longest.cpuMs - m_longest.waitMs);
        }
        m_atTick = now;
    }

    QElapsedTimer m_gap;
    QElapsedTimer m_since;
    QTimer m_ticker;
    double m_longestMs = 0;
    double m_longestOwnMs = 0;
    double m_longestEndedMs = 0;
    Split m_longest;
    Sample m_atTick;
    // Made on the thread that ticks: it reads the thread that made it.
    ThreadTimes::OfThisThread m_thread;
};
