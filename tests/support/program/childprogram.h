#pragma once

#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>

// A program the test starts and owns: its output goes to a log file (a fake service's standard
// output, which carries its NAME=value settings, is read instead), and it is ended when the
// object goes.
class ChildProgram
{
public:
    explicit ChildProgram(const QString &name) : m_name(name) {}
    ~ChildProgram();
    ChildProgram(const ChildProgram &) = delete;
    ChildProgram &operator=(const ChildProgram &) = delete;

    // Starts the program with the environment; readSettings keeps its standard output for
    // setting(), else both outputs go to the log file. False (with error()) when it does not run.
    bool start(const QString &program, const QStringList &arguments, const QStringList &environment,
               const QString &logFile, bool readSettings = false);
    // The value of a NAME=value line of the standard output, waiting for it up to timeoutMs;
    // empty (with error()) when the program ends or the time is up first.
    QString setting(const QString &name, int timeoutMs = 30000);
    QStringList settingsAsEnvironment() const;

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 processId() const { return m_process.processId(); }
    // Ends the program at once, as a crash or a power cut would (SIGKILL), and waits for it.
    void killNow();
    // Waits for the end, up to timeoutMs.
    bool waitForEnd(int timeoutMs);
    // "still running", "ended with exit code N" or "killed by signal N".
    QString state() const;
    int exitCode() const { return m_process.exitCode(); }
    bool crashed() const { return m_process.exitStatus() == QProcess::CrashExit; }
    // The last lines of the log file.
    QString logTail(int lines = 40) const;
    QString logFile() const { return m_logFile; }
    QString error() const { return m_error; }

private:
    QString m_name;
    QProcess m_process;
    QString m_logFile;
    QByteArray m_pending;
    QHash<QString, QString> m_settings;
    QStringList m_order;
    QString m_error;
};
