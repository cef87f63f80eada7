#pragma once

// The longest time the event loop went without turning while some work ran: the gaps between
// the ticks of a 1 ms precise timer on the thread that runs the loop.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class EventLoopGap
{
public:
    EventLoopGap()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, &m_ticker, [this] { note(); });
    }
    void start()
    {
        m_longestMs = 0;
        m_gap.start();
        m_ticker.start();
    }
    // Stops the ticks; the longest gap in milliseconds, the stretch since the last tick included.
    double stop()
    {
        m_ticker.stop();
        note();
        return m_longestMs;
    }

private:
    void note()
    {
        m_longestMs = qMax(m_longestMs, m_gap.nsecsElapsed() / 1e6);
        m_gap.restart();
    }

    QElapsedTimer m_gap;
    QTimer m_ticker;
    double m_longestMs = 0;
};
