#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>

class BridgeLog;

// The bridge program as a child process: started on demand, commands written to its standard
// input one compact JSON line each, event lines read from its standard output, its error
// output logged with the phone numbers hidden, its exit reported.
class BridgeChild : public QObject
{
    Q_OBJECT
public:
    // Milliseconds, before the time scale: the start wait, and the wait for a shut-down
    // child before it is killed.
    static constexpr int kStartWaitMs = 5000;
    static constexpr int kKillDelayMs = 1500;
    // The longest command line the bridge program reads, without its line feed: a longer one
    // makes it stop every account and exit, so none is ever written.
    static constexpr qsizetype kMaxLineBytes = 2 * 1024 * 1024;

    BridgeChild(const BridgeLog *log, QObject *parent = nullptr);
    ~BridgeChild() override;

    // Where the bridge is looked for, in this order: "services/tirsana-bridge" (".exe" on
    // Windows) in the program's folder, where the build links it and a copied program carries
    // it; "../libexec/korvane/tirsana-bridge" from there, where the install rules put it; and
    // the build's own output of the bridge, only for a program that runs from the build folder
    // it was built in (a copied or installed program never runs a bridge of some build tree).
    static QStringList candidatePaths(const QString &programDir, const QString &buildDir, const QString &buildOutput);
    // The first candidate that is a file; the first candidate when none is, as that is where
    // the bridge belongs.
    static QString locate(const QStringList &candidates);
    // The bridge this program starts: the path a test put in its place, else what locate finds
    // for this program and build.
    static QString executablePath();
    static QString executableName();
    // Points every later start at another program (tests: the fake bridge); empty restores
    // the program's own.
    static void setExecutablePathOverride(const QString &path);

    bool isRunning() const { return m_process->state() == QProcess::Running; }
    bool isStopped() const { return m_process->state() == QProcess::NotRunning; }
    // True when the child runs on return; starts it when it does not, waiting at most
    // kStartWaitMs. Failures are logged and raised as an error toast.
    bool ensureRunning();
    // Whether the executable exists where ensureRunning looks for it.
    static bool available();

    // Whether the command's line stays within kMaxLineBytes.
    static bool fits(const QJsonObject &command);
    // Writes one command line; false when the child does not run, the line is too long for
    // it (then nothing is written and an error toast says so) or it took not every byte.
    bool write(const QJsonObject &command);
    // Sends "shutdown", asks the child to end, and kills it when it has not ended in time.
    void shutdown();
    // Ends a child that does not answer; its exit is reported as any other.
    void kill() { m_process->kill(); }

    QDateTime startedAt() const { return m_startedAt; }
    QDateTime lastPongAt() const { return m_lastPongAt; }
    void recordPong(const QDateTime &at) { m_lastPongAt = at; }
    quint32 startCount() const { return m_startCount; }
    QString lastExecutablePath() const { return m_executablePath; }
    qint64 processId() const { return m_process->processId(); }

signals:
    // The whole event lines that arrived together, trimmed (empty ones too), in order.
    void linesReceived(const QList<QByteArray> &lines);
    void exited(int exitCode, int exitStatus);
    void toast(const QString &message, const QString &kind);

private:
    void readOutput();
    void readErrors();
    void onError(QProcess::ProcessError error);
    void onFinished(int exitCode, QProcess::ExitStatus status);

    const BridgeLog *m_log;
    QProcess *m_process;
    QString m_executablePath;
    QDateTime m_startedAt;
    QDateTime m_lastPongAt;
    quint32 m_startCount = 0;
};
