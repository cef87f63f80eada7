#pragma once

#include <QString>

namespace tirsana::core {

// A sink of finished log lines; must accept calls from several threads and keep lines whole.
class Logger
{
public:
    virtual ~Logger() = default;
    virtual void printf(const QString &message) = 0;
};

// A logger that keeps severity levels.
class LevelLogger : public Logger
{
public:
    virtual void debugf(const QString &message) = 0;
    virtual void infof(const QString &message) = 0;
    virtual void warnf(const QString &message) = 0;
    virtual void errorf(const QString &message) = 0;
};

enum LogLevel { LevelDebug = 0, LevelInfo = 1, LevelWarn = 2, LevelError = 3 };

// Writes one line: a LevelLogger by level (0 debug, 1 info, 2 warn, anything else error),
// any other logger through printf whatever the level; no logger does nothing.
void logf(Logger *logger, int level, const QString &message);

// Writes "yyyy/MM/dd HH:mm:ss [tirsana-account] message" lines to standard error.
class StderrLogger : public Logger
{
public:
    void printf(const QString &message) override;
    // The line as it is written, for a given local time text.
    static QString formatLine(const QString &localDateTime, const QString &message);
};

} // namespace tirsana::core
