#pragma once

#include <QString>
#include <QStringList>

// Collects every message of Qt's logger while it lives (all levels), and still passes it on
// to the handler that was installed before.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    // The lines that contain the text.
    QStringList linesContaining(const QString &text) const;
    void clear();
};
