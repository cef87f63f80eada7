#pragma once

// The window logs "[main] First frame startupMs=N" from its first `frameSwapped`; with
// `KORVANE_FRAME_TRACE_MS=N` it keeps drawing for the first N ms and logs the frame count and the
// longest gap between two frames ("[main] Frame trace: ..."), for the start-up benchmark.

#include <QElapsedTimer>
#include <QObject>
#include <atomic>

class QQuickWindow;
class QTimer;

// Logs the time of the window's first frame since the start ("[main] First frame
// startupMs=N"). With KORVANE_FRAME_TRACE_MS set to N above 0 it also keeps the window
// drawing (a request every 16 ms from the interface thread) for the first N ms of the run
// and then logs the number of frames and the longest gap between two of them, which is how
// long the interface thread was kept from drawing ("[main] Frame trace: ...").
class FrameWatch : public QObject
{
    Q_OBJECT

public:
    FrameWatch(QQuickWindow *window, const QElapsedTimer &startupClock, QObject *parent = nullptr);

private:
    void onFrame(); // on the render thread where there is one
    void finishTrace();

    QQuickWindow *m_window;
    QElapsedTimer m_startupClock;
    qint64 m_traceUntilMs = 0;
    QTimer *m_drive = nullptr;
    std::atomic<bool> m_firstSeen{false};
    std::atomic<qint64> m_lastFrameNs{0};
    std::atomic<qint64> m_longestGapNs{0};
    std::atomic<int> m_frames{0};
};
