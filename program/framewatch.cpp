#include "framewatch.h"

#include <QDebug>
#include <QQuickWindow>
#include <QTimer>

FrameWatch::FrameWatch(QQuickWindow *window, const QElapsedTimer &startupClock, QObject *parent)
    : QObject(parent), m_window(window), m_startupClock(startupClock)
{
    // Direct: the threaded render loop swaps on its own thread, and a queued delivery would
    // wait for the very interface thread whose stalls are measured.
    connect(window, &QQuickWindow::frameSwapped, this, &FrameWatch::onFrame, Qt::DirectConnection);
    bool ok = false;
    const int traceMs = qEnvironmentVariableIntValue("KORVANE_FRAME_TRACE_MS", &ok);
    if (ok && traceMs > 0) {
        m_traceUntilMs = traceMs;
        m_drive = new QTimer(this);
        m_drive->setInterval(16);
        connect(m_drive, &QTimer::timeout, this, [this] {
            if (m_startupClock.elapsed() >= m_traceUntilMs) {
                finishTrace();
                return;
            }
            m_window->update();
        });
        m_drive->start();
    }
}

void FrameWatch::onFrame()
{
    const qint64 now = m_startupClock.nsecsElapsed();
    if (!m_firstSeen.exchange(true))
        qInfo().noquote() << "[main] First frame startupMs=" << now / 1000000;
    if (!m_drive)
        return;
    const qint64 last = m_lastFrameNs.exchange(now);
    if (last > 0 && now - last > m_longestGapNs)
        m_longestGapNs = now - last;
    ++m_frames;
}

void FrameWatch::finishTrace()
{
    m_drive->stop();
    // The quiet time after the last frame counts as a gap too.
    const qint64 sinceLast = m_startupClock.nsecsElapsed() - m_lastFrameNs;
    const qint64 longest = qMax<qint64>(m_longestGapNs, m_lastFrameNs > 0 ? sinceLast : 0);
    qInfo().noquote().nospace() << "[main] Frame trace: frames=" << m_frames.load()
                                << " longestGapMs=" << QString::number(double(longest) / 1e6, 'f', 1)
                                << " overMs=" << m_traceUntilMs;
}
