#include "bridgelog.h"

#include "accounttime.h"
#include "base/bytewords.h"
#include "base/clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <type_traits>

QString BridgeLog::defaultFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty())
        base = QCoreApplication::applicationDirPath();
    return QDir(base).filePath(QStringLiteral("logs"));
}

QString BridgeLog::filePath() const
{
    return QDir(m_folder).filePath(QStringLiteral("tirsana-bridge.log"));
}

namespace {

// A digit, or half of a character outside the first plane that may be one.
bool mayBeDigit(QChar c)
{
    return c.isDigit() || c.isSurrogate();
}

bool isPhoneRunChar(QChar c)
{
    // Wider than the pattern's class (a digit, white space, brackets, dot, hyphen): every
    // separator and control character counts, so that no run the pattern can match is missed.
    const char16_t u = c.unicode();
    if (u < 0x80)
        return (u >= '0' && u <= '9') || u <= 0x20 || u == 0x7F || u == '(' || u == ')' || u == '.' || u == '-';
    if (mayBeDigit(c) || c.isSpace())
        return true;
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
        return true;
    default:
        return false;
    }
}

// Whether the text holds a run of such characters with two digits at least seven apart: the
// least a phone-like run needs. Most details hold none, and then the pattern is not run.
bool mayHoldPhone(const QString &text)
{
    qsizetype firstDigit = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!isPhoneRunChar(c)) {
            firstDigit = -1;
            continue;
        }
        if (!mayBeDigit(c))
            continue;
        if (firstDigit < 0)
            firstDigit = i;
        else if (i - firstDigit >= 7)
            return true;
    }
    return false;
}

template <class Char> bool isAsciiDigit(Char u)
{
    return u >= '0' && u <= '9';
}

// The pattern's class for ASCII: a digit, white space (tab to carriage return, the blank),
// brackets, dot, hyphen.
template <class Char> bool isAsciiRunChar(Char u)
{
    return isAsciiDigit(u) || u == ' ' || (u >= 0x09 && u <= 0x0d) || u == '(' || u == ')' || u == '.' || u == '-';
}

// Whether every character (a UTF-16 unit or a byte) is below 0x80, eight bytes at a time.
template <class Char> bool isAscii(const Char *s, qsizetype n)
{
    static_assert(std::is_unsigned_v<Char> || sizeof(Char) == 1);
    constexpr quint64 highBits = sizeof(Char) == 1 ? 0x8080808080808080ULL : 0xff80ff80ff80ff80ULL;
    constexpr qsizetype perWord = qsizetype(sizeof(quint64) / sizeof(Char));
    quint64 seen = 0;
    qsizetype i = 0;
    for (; i + perWord <= n; i += perWord) {
        quint64 word;
        memcpy(&word, s + i, sizeof word);
        seen |= word;
    }
    for (; i < n; ++i)
        seen |= quint64(std::make_unsigned_t<Char>(s[i]));
    return (seen & highBits) == 0;
}

bool isAscii(const QString &text)
{
    return isAscii(reinterpret_cast<const char16_t *>(text.utf16()), text.size());
}

// Where the pattern's match at p ends (one past its last digit), in a text of ASCII alone; 0
// when none starts there: an optional "+" and a digit, then the longest run of the class that
// ends in a digit at least seven characters after the first. *next is where to look on when
// none starts at p: the end of the run, since no match can start inside a run where none
// starts at its first digit (each start inside ends where it does, at its last digit).
template <class Char> qsizetype asciiPhoneEnd(const Char *s, qsizetype n, qsizetype p, qsizetype *next)
{
    const qsizetype first = s[p] == '+' ? p + 1 : p;
    if (first >= n || !isAsciiDigit(s[first])) {
        *next = p + 1;
        return 0;
    }
    qsizetype end = first + 1;
    while (end < n && isAsciiRunChar(s[end]))
        ++end;
    *next = end;
    qsizetype last = end - 1;
    while (last >= first + 7 && !isAsciiDigit(s[last]))
        --last;
    return last >= first + 7 ? last + 1 : 0;
}

// The pattern's replacement done by hand for a text of ASCII alone, where it is what the
// pattern matches, from the leftmost start.
QString redactAscii(const QString &text)
{
    const char16_t *s = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    QString out;
    qsizetype copied = 0;
    qsizetype p = 0;
    while (p < n) {
        qsizetype next = p + 1;
        if (const qsizetype end = asciiPhoneEnd(s, n, p, &next)) {
            out += QStringView(text).mid(copied, p - copied);
            out += QLatin1String("[REDACTED_PHONE]");
            copied = p = end;
            continue;
        }
        p = next;
    }
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

// Whether a character ends a span of a detail that is written as it stands: a digit or "+"
// (where a phone-like run may start), or a line break.
template <class Char> bool endsPlainSpan(Char c)
{
    return isAsciiDigit(c) || c == '+' || c == '\r' || c == '\n';
}

// Where the span that starts at from ends: the first character that ends it, or n. A detail of
// bytes goes eight at a time (its bytes are ASCII alone, as the span's writer asks).
template <class Char> qsizetype plainSpanEnd(const Char *s, qsizetype from, qsizetype n)
{
    if constexpr (sizeof(Char) == 1) {
        using namespace ByteWords;
        for (; n - from >= kSize; from += kSize) {
            const quint64 word = load(s + from);
            const quint64 marks =
                asciiBetween(word, '0', '9') | equal(word, '+') | equal(word, '\r') | equal(word, '\n');
            if (marks)
                return from + firstMarked(marks);
        }
    }
    while (from < n && !endsPlainSpan(s[from]))
        ++from;
    return from;
}

template <class Char> char *writeNarrow(char *to, const Char *from, qsizetype n)
{
    if constexpr (sizeof(Char) == 1) {
        memcpy(to, from, size_t(n));
        return to + n;
    } else {
        for (qsizetype i = 0; i < n; ++i)
            to[i] = char(from[i]);
        return to + n;
    }
}

// What clean() makes of a detail of ASCII alone (UTF-16 or bytes), written at to: the
// pattern's replacement as redactAscii does it, line breaks made spaces, cut at limit
// characters; one past the last written. One pass, for the lines of every event: the spans
// between digits go over as they stand.
template <class Char> char *writeCleanAscii(char *to, const Char *s, qsizetype n, qsizetype limit)
{
    static constexpr char redacted[] = "[REDACTED_PHONE]";
    constexpr qsizetype redactedSize = sizeof redacted - 1;
    char *const bound = to + limit;
    qsizetype p = 0;
    while (p < n && to < bound) {
        const Char c = s[p];
        if (c == '\r' || c == '\n') {
            *to++ = ' ';
            ++p;
            continue;
        }
        qsizetype next = p + 1;
        if (isAsciiDigit(c) || c == '+') {
            if (const qsizetype end = asciiPhoneEnd(s, n, p, &next)) {
                const qsizetype take = qMin(redactedSize, qsizetype(bound - to));
                memcpy(to, redacted, size_t(take));
                to += take;
                p = end;
                continue;
            }
            // The run, where none can start, as it stands.
            next = qMin(next, p + qsizetype(bound - to));
            for (; p < next; ++p)
                *to++ = s[p] == '\r' || s[p] == '\n' ? ' ' : char(s[p]);
            continue;
        }
        next = qMin(plainSpanEnd(s, next, n), p + qsizetype(bound - to));
        to = writeNarrow(to, s + p, next - p);
        p = next;
    }
    return to;
}

// The most a time takes in a line: Qt's text of the farthest years.
constexpr qsizetype kMostTime = 40;

// The local time of a line at to, as BridgeLog::localTime gives it; one past its end.
char *writeLocalTime(char *to, qint64 msSinceEpoch)
{
    // The offset from UTC is looked up once a second: a lookup of the local time zone costs
    // more than the rest of a line.
    thread_local qint64 offsetSecond = std::numeric_limits<qint64>::min();
    thread_local qint64 offsetMs = 0;
    const qint64 second = msSinceEpoch / 1000;
    if (second != offsetSecond) {
        offsetSecond = second;
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(second * 1000).offsetFromUtc()) * 1000;
    }
    const qint64 local = msSinceEpoch + offsetMs;
    // The lines of a burst mostly share their second: its text up to the milliseconds is kept,
    // where it is written by hand (years 0 to 9999, "yyyy-MM-ddTHH:mm:ss.000").
    constexpr qsizetype secondSize = 20;
    thread_local qint64 textSecond = std::numeric_limits<qint64>::min();
    thread_local char secondText[secondSize];
    thread_local bool byHand = false;
    const qint64 localSecond = local >= 0 ? local / 1000 : -((999 - local) / 1000);
    if (localSecond != textSecond) {
        textSecond = localSecond;
        const QString text = AccountTime::isoWallClock(localSecond * 1000);
        byHand = text.size() == secondSize + 3 && text.endsWith(QLatin1String(".000"));
        if (byHand)
            writeNarrow(secondText, reinterpret_cast<const char16_t *>(text.utf16()), secondSize);
    }
    if (!byHand) {
        const QByteArray text = AccountTime::isoWallClock(local).toLatin1().left(kMostTime);
        return writeNarrow(to, text.constData(), text.size());
    }
    const int ms = int(local - localSecond * 1000);
    to = writeNarrow(to, secondText, secondSize);
    *to++ = char('0' + ms / 100);
    *to++ = char('0' + ms / 10 % 10);
    *to++ = char('0' + ms % 10);
    return to;
}

// A line's start up to its tag: "<time> [".
constexpr qsizetype kMostStart = kMostTime + 2;
// After the tag up to the detail: "] accountId=<id> ", and the line's end.
constexpr qsizetype kMostAccount = 12 + 20 + 1 + 1;

char *writeStart(char *to)
{
    to = writeLocalTime(to, Clock::system()->nowMs());
    *to++ = ' ';
    *to++ = '[';
    return to;
}

char *writeAccount(char *to, qint64 accountId)
{
    to = writeNarrow(to, "] accountId=", 12);
    to = std::to_chars(to, to + 20, accountId).ptr;
    *to++ = ' ';
    return to;
}

} // namespace

QString BridgeLog::redactPhones(const QString &text)
{
    // A phone number as an operator writes it: an optional "+", then at least eight
    // characters from digit to digit with blanks, brackets, dots or hyphens between. Digits of
    // every script count, so a number typed in Persian digits is hidden as well.
    static const QRegularExpression phone(QStringLiteral("\\+?\\d[\\d\\s().-]{6,}\\d"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    // Most details are ASCII (names, ids, times), where the pattern is matched by hand at a
    // fraction of its cost.
    if (isAscii(text))
        return redactAscii(text);
    if (!mayHoldPhone(text))
        return text;
    QString out = text;
    out.replace(phone, QStringLiteral("[REDACTED_PHONE]"));
    return out;
}

QString BridgeLog::localTime(qint64 msSinceEpoch)
{
    char text[kMostTime];
    return QString::fromLatin1(text, writeLocalTime(text, msSinceEpoch) - text);
}

QString BridgeLog::clean(const QString &detail)
{
    QString text = redactPhones(detail);
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text.size() > kMaxDetail)
        text.truncate(kMaxDetail);
    return text;
}

bool BridgeLog::openFile() const
{
    // The log names accounts, chats and what the bridge did for them: its folder and file are
    // the owner's alone, also when an older run left them open to others.
    constexpr QFileDevice::Permissions ownerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    constexpr QFileDevice::Permissions ownerFolder = ownerFile | QFileDevice::ExeOwner;
    const QString path = filePath();
    m_file.setFileName(path);
    constexpr auto mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered;
    // The file is opened first and the folder made only when that fails, so that opening costs
    // no look-ups of the folder or the file.
    if (!m_file.open(mode, ownerFile)) {
        QDir dir(m_folder);
        if (!dir.exists()) {
            dir.mkpath(QFileInfo(dir.absolutePath()).absolutePath());
            if (!QDir().mkdir(dir.absolutePath(), ownerFolder) && !dir.exists()) {
                qWarning().noquote() << "[AccountBridge] Cannot create log directory:" << dir.absolutePath();
                return false;
            }
        }
        if (!m_file.open(mode, ownerFile)) {
            qWarning().noquote() << "[AccountBridge] Cannot open log file:" << path << m_file.errorString();
            return false;
        }
    }
    m_file.setPermissions(ownerFile);
    QFile::setPermissions(m_folder, ownerFolder);
    m_size = m_file.size();
    return true;
}

char *BridgeLog::beginLine(qsizetype most) const
{
    if (!m_file.isOpen() && !openFile())
        return nullptr;
    if (m_size > kRotateAbove) {
        flush();
        const QString path = m_file.fileName();
        m_file.close();
        const QString older = path + QStringLiteral(".1");
        QFile::remove(older);
        if (!QFile::rename(path, older))
            qWarning().noquote() << "[AccountBridge] Could not rotate log file:" << path;
        if (!openFile())
            return nullptr;
    }
    // Written straight into what waits, in UTF-8, into room made for the longest it can be.
    // A batch's lines go into one buffer, kept from one batch to the next.
    if (m_batches > 0 && m_waiting.capacity() < kBatchBytes)
        m_waiting.reserve(kBatchBytes + kMaxDetail * 3);
    m_lineStart = m_waiting.size();
    m_waiting.resize(m_lineStart + most);
    return m_waiting.data() + m_lineStart;
}

void BridgeLog::endLine(char *end) const
{
    *end++ = '\n';
    const qsizetype size = end - m_waiting.constData();
    m_waiting.resize(size);
    m_size += size - m_lineStart;
    if (m_batches == 0 || m_waiting.size() >= kBatchBytes)
        flush();
}

namespace {

QString textOf(const char16_t *detail, qsizetype size)
{
    return QString(reinterpret_cast<const QChar *>(detail), size);
}

QString textOf(const char *detail, qsizetype size)
{
    return QString::fromUtf8(detail, size);
}

} // namespace

// The detail goes in last, so that placeholders inside it stay as they are.
template <class Char>
void BridgeLog::writeLine(QByteArrayView tag, qint64 accountId, const Char *detail, qsizetype size) const
{
    const bool ascii = isAscii(detail, size);
    const QByteArray cleaned = ascii ? QByteArray() : clean(textOf(detail, size)).toUtf8();
    const qsizetype mostDetail = ascii ? qMin<qsizetype>(kMaxDetail, 2 * size) : cleaned.size();
    char *to = beginLine(kMostStart + tag.size() + kMostAccount + mostDetail);
    if (!to)
        return;
    to = writeStart(to);
    to = writeNarrow(to, tag.data(), tag.size());
    to = writeAccount(to, accountId);
    if constexpr (sizeof(Char) == 1) {
        if (ascii && size <= kMostCleanedKept) {
            if (const CleanedDetail *kept = cleanedBefore(detail, size)) {
                to = writeNarrow(to, kept->cleaned.constData(), kept->cleaned.size());
            } else {
                char *const start = to;
                to = writeCleanAscii(to, detail, size, kMaxDetail);
                keepCleaned(detail, size, start, to - start);
            }
            endLine(to);
            return;
        }
    }
    if (ascii)
        to = writeCleanAscii(to, detail, size, kMaxDetail);
    else
        to = writeNarrow(to, cleaned.constData(), cleaned.size());
    endLine(to);
}

const BridgeLog::CleanedDetail *BridgeLog::cleanedBefore(const char *detail, qsizetype size) const
{
    for (CleanedDetail &kept : m_cleaned) {
        if (kept.raw.size() == size && !kept.raw.isNull() && memcmp(kept.raw.constData(), detail, size_t(size)) == 0) {
            kept.reused = true;
            return &kept;
        }
    }
    return nullptr;
}

void BridgeLog::keepCleaned(const char *detail, qsizetype size, const char *cleaned, qsizetype cleanedSize) const
{
    // A free place first; then a detail that changes from line to line (one with an id or a
    // time) takes the place of one never reused, so that it does not push out the ones that
    // repeat.
    CleanedDetail *place = nullptr;
    for (CleanedDetail &kept : m_cleaned) {
        if (kept.raw.isNull()) {
            place = &kept;
            break;
        }
    }
    for (CleanedDetail &kept : m_cleaned) {
        if (!place && !kept.reused)
            place = &kept;
    }
    if (!place) {
        place = &m_cleaned[m_nextCleaned];
        m_nextCleaned = (m_nextCleaned + 1) % kCleanedKept;
    }
    // Written over the bytes kept before, so that the buffers are made once.
    place->raw.resize(size);
    memcpy(place->raw.data(), detail, size_t(size));
    place->cleaned.resize(cleanedSize);
    memcpy(place->cleaned.data(), cleaned, size_t(cleanedSize));
    place->reused = false;
}

void BridgeLog::append(const QString &tag, qint64 accountId, const QString &detail) const
{
    writeLine(tag.toUtf8(), accountId, reinterpret_cast<const char16_t *>(detail.utf16()), detail.size());
}

void BridgeLog::appendUtf8(const char *tag, qint64 accountId, QByteArrayView detail) const
{
    writeLine(QByteArrayView(tag), accountId, detail.data(), detail.size());
}

void BridgeLog::flush() const
{
    if (m_waiting.isEmpty() || !m_file.isOpen())
        return;
    if (m_file.write(m_waiting) != m_waiting.size()) {
        // A file that cannot take the lines is opened again for the next one.
        qWarning().noquote() << "[AccountBridge] Cannot write log file:" << m_file.fileName() << m_file.errorString();
        m_file.close();
    }
    m_waiting.resize(0);
}

void BridgeLog::close() const
{
    flush();
    m_file.close();
}

BridgeLog::Detail &BridgeLog::Detail::operator<<(const QString &text)
{
    const char16_t *from = reinterpret_cast<const char16_t *>(text.utf16());
    if (!isAscii(from, text.size())) {
        const QByteArray utf8 = text.toUtf8();
        add(utf8.constData(), utf8.size());
        return *this;
    }
    if (!text.isEmpty())
        writeNarrow(room(text.size()), from, text.size());
    return *this;
}

char *BridgeLog::Detail::roomOnHeap(qsizetype size)
{
    if (m_size <= kStack) {
        m_heap.reserve(2 * (m_size + size));
        m_heap.append(m_stack, m_size);
        m_size = kStack + 1;
    }
    const qsizetype at = m_heap.size();
    m_heap.resize(at + size);
    return m_heap.data() + at;
}
