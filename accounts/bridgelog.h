#pragma once

// The bridge log is `logs/tirsana-bridge.log` in the data folder (one `.1` file kept above
// 1,048,575 bytes), mode 0600 in a 0700 folder, also when an older run left them open. Phone-like
// digit runs are replaced by "[REDACTED_PHONE]", in ASCII and in Persian or Arabic-Indic digits,
// and so are other runs of eight or more digits (Unix times, long ids, parts of request ids). The
// child's error output goes to the log and to the debug log, both redacted.

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <charconv>
#include <cstring>

// The log of the bridge traffic: "tirsana-bridge.log" in the "logs" folder of the data folder,
// one line "<local time> [TAG] accountId=<id> <detail>" per call, phone-like digit runs
// replaced by "[REDACTED_PHONE]", rotated to one ".1" file when it grows past its bound.
// The file stays open between lines, and each line goes to it in one unbuffered write, so that
// a reader of the file sees it at once; only while a Batch is held (the event reader's burst)
// the lines wait in memory and go out together when it ends. One writer per file: the size
// that decides the rotation is the writer's own count. Nothing is mirrored to the debug log.
class BridgeLog
{
public:
    // A file of this size is kept; one byte more and the next line starts a new file.
    static constexpr qint64 kRotateAbove = 1048575;
    static constexpr int kMaxDetail = 2000;

    // The "logs" folder below the local application-data folder (below the program's own
    // folder when the platform gives none).
    static QString defaultFolder();

    explicit BridgeLog(const QString &folder = defaultFolder()) : m_folder(folder) {}
    ~BridgeLog() { close(); }
    BridgeLog(const BridgeLog &) = delete;
    BridgeLog &operator=(const BridgeLog &) = delete;
    void setFolder(const QString &folder)
    {
        close();
        m_folder = folder;
    }
    QString folder() const { return m_folder; }
    QString filePath() const;

    // Appends one line; failures end in a debug-log warning, never at the caller.
    void append(const QString &tag, qint64 accountId, const QString &detail) const;

    // A detail put together as UTF-8 bytes on the stack, for the lines written for every
    // event: no QString is made for it, and its bytes are cleaned as clean() cleans a text.
    // A piece that fits goes in with one copy; a detail that outgrows the stack moves to the
    // heap once.
    class Detail
    {
    public:
        Detail &operator<<(const char *utf8)
        {
            add(utf8, qsizetype(strlen(utf8)));
            return *this;
        }
        Detail &operator<<(QByteArrayView utf8)
        {
            add(utf8.data(), utf8.size());
            return *this;
        }
        Detail &operator<<(const QByteArray &utf8) { return *this << QByteArrayView(utf8); }
        Detail &operator<<(QLatin1String ascii)
        {
            add(ascii.data(), ascii.size());
            return *this;
        }
        Detail &operator<<(const QString &text);
        Detail &operator<<(qint64 number)
        {
            char digits[24];
            add(digits, std::to_chars(digits, digits + sizeof digits, number).ptr - digits);
            return *this;
        }
        Detail &operator<<(int number) { return *this << qint64(number); }
        QByteArrayView bytes() const
        {
            return m_size <= kStack ? QByteArrayView(m_stack, m_size) : QByteArrayView(m_heap);
        }

    private:
        static constexpr qsizetype kStack = 512;
        // Room for size more bytes at the end, where the caller writes them.
        char *room(qsizetype size)
        {
            if (size <= kStack - m_size) {
                char *at = m_stack + m_size;
                m_size += size;
                return at;
            }
            return roomOnHeap(size);
        }
        char *roomOnHeap(qsizetype size);
        void add(const char *from, qsizetype size)
        {
            if (size > 0)
                memcpy(room(size), from, size_t(size));
        }

        char m_stack[kStack];
        qsizetype m_size = 0; // of what the stack holds; above kStack once the bytes are on the heap
        QByteArray m_heap;
    };
    // Appends one line of an ASCII tag and a detail in UTF-8, the same as append() writes it.
    void appendUtf8(const char *tag, qint64 accountId, QByteArrayView detail) const;
    void appendUtf8(const char *tag, qint64 accountId, const Detail &detail) const
    {
        appendUtf8(tag, accountId, detail.bytes());
    }
    // Writes what waits and lets go of the file; the next line opens it again.
    void close() const;

    // While held, lines are written together when the hold ends (or every kBatchBytes).
    class Batch
    {
    public:
        explicit Batch(const BridgeLog &log) : m_log(log) { ++m_log.m_batches; }
        ~Batch()
        {
            if (--m_log.m_batches == 0)
                m_log.flush();
        }
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        const BridgeLog &m_log;
    };
    static constexpr qsizetype kBatchBytes = 65536;

    // The local time of a line, "yyyy-MM-ddTHH:mm:ss.zzz", as Qt writes a local ISO-8601 time.
    static QString localTime(qint64 msSinceEpoch);

    // The detail as it is written: phone-like runs redacted, line breaks made spaces, cut to
    // kMaxDetail characters.
    static QString clean(const QString &detail);
    // The text with every phone-like digit run replaced by "[REDACTED_PHONE]".
    static QString redactPhones(const QString &text);

private:
    bool openFile() const;
    void flush() const;
    // A line: the file opened or rotated and room for most bytes made at the end of what
    // waits, where the line is written (nullptr when no line can be written); then its end,
    // one past the last byte written.
    char *beginLine(qsizetype most) const;
    void endLine(char *end) const;
    // One line of a detail in UTF-16 or UTF-8.
    template <class Char>
    void writeLine(QByteArrayView tag, qint64 accountId, const Char *detail, qsizetype size) const;

    // The cleaned text of an ASCII detail written before, kept for the next line that gives
    // the same bytes: most lines of every event repeat one of a few details.
    struct CleanedDetail
    {
        QByteArray raw, cleaned;
        bool reused = false;
    };
    static constexpr int kCleanedKept = 4;
    static constexpr qsizetype kMostCleanedKept = 512;
    // The kept cleaning of the detail, or nullptr.
    const CleanedDetail *cleanedBefore(const char *detail, qsizetype size) const;
    void keepCleaned(const char *detail, qsizetype size, const char *cleaned, qsizetype cleanedSize) const;

    QString m_folder;
    mutable CleanedDetail m_cleaned[kCleanedKept];
    mutable int m_nextCleaned = 0;
    mutable QFile m_file;
    mutable qint64 m_size = 0; // of the open file with what waits, counted by this writer
    mutable QByteArray m_waiting;
    mutable int m_batches = 0;
    mutable qsizetype m_lineStart = 0;
};
