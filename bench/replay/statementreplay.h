#pragma once

// A raw side that does exactly the program's work: the statements a connection of the program
// runs, caught through SQLite's trace together with the values bound to each, run again on a
// connection of the benchmark's own with every distinct statement prepared once. Transactions,
// savepoints and pragmas are statements too, so the program's transaction pattern comes along;
// RawConnection gives the raw connection the program's pragmas and checkpoint policy.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>

class WalCheckpointer;
struct sqlite3;
struct sqlite3_stmt;

class StatementRecording
{
public:
    StatementRecording() = default;
    ~StatementRecording();
    StatementRecording(const StatementRecording &) = delete;
    StatementRecording &operator=(const StatementRecording &) = delete;

    // Catches every statement db runs from now on (the statements of triggers run with the
    // statement that fires them and are not caught on their own). The trace costs the program
    // about a microsecond per statement, so a recorded run is not a timed one.
    void start(sqlite3 *db);
    void stop();
    void clear();
    // Ends one unit of work (a message, a call): a replay can time units one by one.
    void mark();

    int statementCount() const { return int(m_entries.size()); }
    int unitCount() const { return int(m_marks.size()); }
    // Statements whose expanded text did not line up with their own text; they are replayed
    // as the expanded text, prepared each time.
    int unparsedCount() const { return m_unparsed; }
    // The distinct statements (the first 70 characters of each) and how often each ran, most
    // frequent first.
    QList<QPair<int, QByteArray>> frequencies() const;

private:
    friend class StatementReplay;
    static int onTrace(unsigned type, void *context, void *statement, void *text);
    void record(sqlite3_stmt *statement, const char *text);
    bool parseValues(sqlite3_stmt *statement, const char *text, const char *expanded);

    struct Value
    {
        enum Type : qint8 { Null, Integer, Real, Text, Blob, ZeroBlob };
        Type type = Null;
        qint32 index = 0;  // the parameter's number
        qint64 number = 0; // an integer, a zeroblob's size, or where a text or blob starts in m_bytes
        qint32 length = 0; // a text's or blob's bytes
        double real = 0;
    };
    struct Entry
    {
        int text = -1; // into m_texts; for an unparsed statement, into m_bytes as its whole text
        int firstValue = 0;
        int valueCount = 0;
        bool unparsed = false;
        qint64 expandedAt = 0;
        int expandedLength = 0;
    };
    sqlite3 *m_db = nullptr;
    QList<QByteArray> m_texts;
    QHash<QByteArray, int> m_textIndex;
    QList<Entry> m_entries;
    QList<Value> m_values;
    QByteArray m_bytes;
    QList<int> m_marks; // the number of statements at each mark
    int m_unparsed = 0;
};

class StatementReplay
{
public:
    // Prepares every distinct statement of the recording on db once. A statement that cannot
    // be prepared yet (a table the recording makes first) is prepared when it first runs.
    StatementReplay(const StatementRecording &recording, sqlite3 *db);
    ~StatementReplay();
    StatementReplay(const StatementReplay &) = delete;
    StatementReplay &operator=(const StatementReplay &) = delete;

    // Runs the statements of units [from, to) in order: binds the recorded values, steps each
    // to its end reading every column of every row as its type, resets it. A failing step is
    // counted and the replay goes on, as the program went on.
    void runUnits(int from, int to);
    // Every recorded statement, marks or not.
    void runAll();
    int failedSteps() const { return m_failedSteps; }
    QString firstFailure() const { return m_firstFailure; }
    // Statements prepared only when they first ran (not ahead of the timing).
    int latePrepared() const { return m_latePrepared; }

private:
    void runEntry(int entry);
    void step(sqlite3_stmt *statement);

    const StatementRecording &m_recording;
    sqlite3 *m_db;
    QList<sqlite3_stmt *> m_statements;
    int m_failedSteps = 0;
    int m_latePrepared = 0;
    QString m_firstFailure;
    qint64 m_sink = 0;
};

// What a program's connection is set to, as far as it bears on speed: its pragmas and whether
// a log checkpointer folds its log on a thread of its own (its own bound is wal_autocheckpoint).
struct ConnectionSettings
{
    QList<QPair<QByteArray, QByteArray>> pragmas;
    bool checkpointer = false;

    static ConnectionSettings of(sqlite3 *db, bool checkpointerRunning);
};

// A connection of the benchmark's own to a file, set as the program's connection is: the
// same pragmas and the program's checkpoint policy: with the program's log checkpointer
// running, one of its own on the same terms (rounds on a thread of its own, woken by every
// commit, the connection's own bound as the program's).
class RawConnection
{
public:
    RawConnection();
    ~RawConnection();
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool open(const QString &path, const ConnectionSettings &settings);
    void close();
    sqlite3 *handle() const { return m_db; }
    // What the connection was set to, for the benchmark's output.
    QString settings() const { return m_settings; }
    WalCheckpointer *checkpointer() const { return m_checkpointer.get(); }

private:
    sqlite3 *m_db = nullptr;
    QString m_settings;
    std::unique_ptr<WalCheckpointer> m_checkpointer;
};

namespace Replay {
// A page-for-page copy of db's main database into a new file at path (SQLite's backup), so
// that a replay starts from the state the program started from.
bool copyDatabase(sqlite3 *db, const QString &path);
// The value of a pragma on db as text; empty when it has none.
QByteArray pragma(sqlite3 *db, const char *name);
} // namespace Replay
