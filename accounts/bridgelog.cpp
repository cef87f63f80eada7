#include "bridgelog.h"

#include "accounttime.h"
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

bool isAsciiDigit(char16_t u)
{
    return u >= '0' && u <= '9';
}

// The pattern's class for ASCII: a digit, white space (tab to carriage return, the blank),
// brackets, dot, hyphen.
bool isAsciiRunChar(char16_t u)
{
    return isAsciiDigit(u) || u == ' ' || (u >= 0x09 && u <= 0x0d) || u == '(' || u == ')' || u == '.' || u == '-';
}

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Where the pattern's match at p ends (one past its last digit), in a text of ASCII alone; 0
// when none starts there: an optional "+" and a digit, then the longest run of the class that
// ends in a digit at least seven characters after the first.
qsizetype asciiPhoneEnd(const char16_t *s, qsizetype n, qsizetype p)
{
    const qsizetype first = s[p] == '+' ? p + 1 : p;
    if (first >= n || !isAsciiDigit(s[first]))
        return 0;
    qsizetype end = first + 1;
    while (end < n && isAsciiRunChar(s[end]))
        ++end;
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
        if (const qsizetype end = asciiPhoneEnd(s, n, p)) {
            out += QStringView(text).mid(copied, p - copied);
            out += QLatin1String("[REDACTED_PHONE]");
            copied = p = end;
            continue;
        }
        ++p;
    }
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

// The text in UTF-8, appended to out; ASCII (times, tags) without a text between.
void appendUtf8(QByteArray &out, const QString &text)
{
    if (!isAscii(text)) {
        out += text.toUtf8();
        return;
    }
    const qsizetype start = out.size();
    out.resize(start + text.size());
    std::copy(text.utf16(), text.utf16() + text.size(), out.data() + start);
}

// What clean() makes of a detail of ASCII alone, appended to out: the pattern's replacement as
// redactAscii does it, line breaks made spaces, cut at limit characters. One pass, without the
// texts between, for the lines of every event.
void appendCleanAscii(const QString &text, QByteArray &out, qsizetype limit)
{
    static constexpr char redacted[] = "[REDACTED_PHONE]";
    constexpr qsizetype redactedSize = sizeof redacted - 1;
    const char16_t *s = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    // A replacement is twice the eight characters it takes at the most.
    const qsizetype start = out.size();
    out.resize(start + qMin(limit, 2 * n));
    char *to = out.data() + start;
    qsizetype written = 0;
    qsizetype p = 0;
    while (p < n && written < limit) {
        if (const qsizetype end = asciiPhoneEnd(s, n, p)) {
            const qsizetype take = qMin(redactedSize, limit - written);
            memcpy(to + written, redacted, size_t(take));
            written += take;
            p = end;
            continue;
        }
        const char16_t c = s[p++];
        to[written++] = c == '\r' || c == '\n' ? ' ' : char(c);
    }
    out.resize(start + written);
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
    // The offset from UTC is looked up once a second: a lookup of the local time zone costs
    // more than the rest of a line.
    // Lines of one burst mostly share their millisecond, and so their text.
    thread_local qint64 offsetSecond = std::numeric_limits<qint64>::min();
    thread_local qint64 offsetMs = 0;
    thread_local qint64 textMs = std::numeric_limits<qint64>::min();
    thread_local QString text;
    if (msSinceEpoch == textMs)
        return text;
    const qint64 second = msSinceEpoch / 1000;
    if (second != offsetSecond) {
        offsetSecond = second;
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(second * 1000).offsetFromUtc()) * 1000;
    }
    textMs = msSinceEpoch;
    text = AccountTime::isoWallClock(msSinceEpoch + offsetMs);
    return text;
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

void BridgeLog::append(const QString &tag, qint64 accountId, const QString &detail) const
{
    if (!m_file.isOpen() && !openFile())
        return;
    if (m_size > kRotateAbove) {
        flush();
        const QString path = m_file.fileName();
        m_file.close();
        const QString older = path + QStringLiteral(".1");
        QFile::remove(older);
        if (!QFile::rename(path, older))
            qWarning().noquote() << "[AccountBridge] Could not rotate log file:" << path;
        if (!openFile())
            return;
    }
    // Written straight into what waits, in UTF-8; the detail goes in last, so that
    // placeholders inside it stay as they are.
    // A batch's lines go into one buffer, kept from one batch to the next.
    if (m_batches > 0 && m_waiting.capacity() < kBatchBytes)
        m_waiting.reserve(kBatchBytes + kMaxDetail * 3);
    const qsizetype before = m_waiting.size();
    appendUtf8(m_waiting, localTime(Clock::system()->nowMs()));
    m_waiting += " [";
    appendUtf8(m_waiting, tag);
    m_waiting += "] accountId=";
    char number[24];
    m_waiting.append(number, std::to_chars(number, number + sizeof number, accountId).ptr - number);
    m_waiting += ' ';
    if (isAscii(detail))
        appendCleanAscii(detail, m_waiting, kMaxDetail);
    else
        m_waiting += clean(detail).toUtf8();
    m_waiting += '\n';
    m_size += m_waiting.size() - before;
    if (m_batches == 0 || m_waiting.size() >= kBatchBytes)
        flush();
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
