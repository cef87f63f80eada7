#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>

// The built bridge program as a child process: command lines in, event lines out.
class BridgeProcess
{
public:
    enum class ErrorOutput { Forwarded, Captured };
    // OwnPipe puts the child's event output on a pipe of the test's own, whose reading end the
    // test can close as a parent that goes away does.
    enum class EventOutput { Process, OwnPipe };

    explicit BridgeProcess(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                           ErrorOutput errors = ErrorOutput::Forwarded, EventOutput events = EventOutput::Process);
    ~BridgeProcess();

    bool started() const { return m_started; }
    void send(const QJsonObject &command);
    void sendRaw(const QByteArray &bytes);
    void closeInput() { m_process.closeWriteChannel(); }
    // Closes the reading end of the event output (OwnPipe only): the child's next write fails.
    void closeOutput();

    // The next event line; an empty object when none comes before the guard limit.
    QJsonObject next();
    // Skips events until one named `event` comes; an empty object when none does.
    QJsonObject waitFor(const QString &event);
    // Every line was one compact JSON object.
    bool allLinesWereJson() const { return m_badLines.isEmpty(); }
    QList<QByteArray> badLines() const { return m_badLines; }

    // Waits for the process to end by itself; false when it keeps running.
    bool waitForExit();
    // What the child wrote to its error output so far (Captured only).
    QByteArray errorOutput();
    QProcess &process() { return m_process; }

    // A command line: the keys with "command" set to name.
    static QJsonObject command(const QString &name, QJsonObject keys = {});
    // Starts the personal account and signs it in with the fake service's code, up to a stable
    // connection; false when an event on the way did not come.
    bool signIn(qint64 accountId, const QString &phone, const QString &sessionPath);

private:
    bool fill();

    QProcess m_process;
    QByteArray m_buffer;
    QByteArray m_errors;
    int m_outFd = -1;
    QList<QByteArray> m_badLines;
    bool m_started = false;
};
