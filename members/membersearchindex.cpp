#include "membersearchindex.h"

#include <QStringView>
#include <QVarLengthArray>
#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

namespace {

// English vocabulary word -> the Persian word an operator types to find it.
const QHash<QString, QString> &roleWords()
{
    static const QHash<QString, QString> words{
        {QStringLiteral("owner"), QStringLiteral("مالک")},  {QStringLiteral("admin"), QStringLiteral("مدیر")},
        {QStringLiteral("muted"), QStringLiteral("سکوت")},  {QStringLiteral("banned"), QStringLiteral("مسدود")},
        {QStringLiteral("exempt"), QStringLiteral("معاف")},
    };
    return words;
}

const QHash<QString, QString> &statusWords()
{
    static const QHash<QString, QString> words{
        {QStringLiteral("left"), QStringLiteral("خارج")},    {QStringLiteral("kicked"), QStringLiteral("اخراج")},
        {QStringLiteral("member"), QStringLiteral("فعال")},  {QStringLiteral("admin"), QStringLiteral("مدیر")},
        {QStringLiteral("creator"), QStringLiteral("مالک")},
    };
    return words;
}

// The field holds the query, or the field is a known word and the query holds its Persian word.
bool matchesWordField(const QString &field, const QString &loweredQuery, const QHash<QString, QString> &words)
{
    const QString lowered = field.toLower();
    if (lowered.contains(loweredQuery))
        return true;
    const auto it = words.constFind(lowered);
    return it != words.constEnd() && loweredQuery.contains(it.value());
}

bool textFieldsHold(const MemberSearchIndex::Fields &fields, const QString &loweredQuery)
{
    return fields.displayName.toLower().contains(loweredQuery) || fields.userId.toLower().contains(loweredQuery) ||
           fields.username.toLower().contains(loweredQuery);
}

// A text that UTF-8 carries exactly and that holds no zero character (the key separator).
bool fitsKey(const QString &text)
{
    return !text.contains(QChar(0)) && QStringView(text).isValidUtf16();
}

// Appends the lower-cased text as UTF-8. Ids, user names and Latin names are plain ASCII:
// lowered byte by byte into the keys, with no copy of the text made on the way.
void appendLowered(QByteArray &keys, const QString &text)
{
    const QChar *chars = text.constData();
    const qsizetype length = text.size();
    if (!std::all_of(chars, chars + length, [](QChar c) { return c.unicode() < 0x80; })) {
        keys.append(text.toLower().toUtf8());
        return;
    }
    const qsizetype from = keys.size();
    keys.resize(from + length);
    char *out = keys.data() + from;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = chars[i].unicode();
        out[i] = char(c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c);
    }
}

// The first place of needle in the bytes. A search starts once per row or per hit, so it must
// cost nothing to set up: the needle's last byte is looked for with memchr (for a Persian text
// the last byte of a letter, which varies more than the lead bytes) and each place found is
// compared.
const char *find(const char *haystack, qsizetype length, const QByteArray &needle)
{
    const qsizetype m = needle.size();
    if (length < m || m == 0)
        return nullptr;
    const char *const end = haystack + length;
    const char anchor = needle.at(m - 1);
    const char *at = haystack + (m - 1);
    while (at < end) {
        at = static_cast<const char *>(std::memchr(at, anchor, size_t(end - at)));
        if (!at)
            return nullptr;
        const char *start = at - (m - 1);
        if (std::memcmp(start, needle.constData(), size_t(m - 1)) == 0)
            return start;
        ++at;
    }
    return nullptr;
}

// One bit per byte class of a lower-cased key: a bit of its own for each Latin letter and
// digit, the 28 others shared by the remaining bytes (the lead and trail bytes of other
// letters). A key that holds a text holds every byte of it, so a row whose bits lack one of
// the query's holds no match.
quint64 byteBit(uchar byte)
{
    if (byte >= 'a' && byte <= 'z')
        return quint64(1) << (byte - 'a');
    if (byte >= '0' && byte <= '9')
        return quint64(1) << (26 + byte - '0');
    return quint64(1) << (36 + byte % 28);
}

bool hasOwnBit(uchar byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
}

// The bits of a key's bytes, its zero separators left out.
quint64 byteBits(const char *bytes, qsizetype length)
{
    quint64 bits = 0;
    for (qsizetype i = 0; i < length; ++i) {
        if (bytes[i] != '\0')
            bits |= byteBit(uchar(bytes[i]));
    }
    return bits;
}

constexpr quint64 kAllBits = ~quint64(0);

// Appends a text of plain ASCII without zero characters lowered, with its zero separator, and
// adds its byte bits, in one pass; false, with nothing appended, for any other text.
bool appendAsciiKey(QByteArray &keys, const QString &text, quint64 &bits)
{
    const qsizetype from = keys.size();
    const qsizetype length = text.size();
    keys.resize(from + length + 1);
    char *out = keys.data() + from;
    const QChar *chars = text.constData();
    quint64 found = 0;
    for (qsizetype i = 0; i < length; ++i) {
        char16_t c = chars[i].unicode();
        if (c == 0 || c >= 0x80) {
            keys.resize(from);
            return false;
        }
        if (c >= u'A' && c <= u'Z')
            c += u'a' - u'A';
        out[i] = char(c);
        found |= byteBit(uchar(c));
    }
    out[length] = '\0';
    bits |= found;
    return true;
}
// The answers kept for earlier texts: at most this many, holding at most this many row
// positions per listed row (a handful of whole-list answers).
constexpr qsizetype kKeptAnswers = 32;
constexpr qsizetype kKeptRowsPerRow = 8;

} // namespace

quint16 MemberSearchIndex::WordValues::numberOf(const QString &value)
{
    // The rows of one read share the text of each value: the same text as the last row's is
    // known without hashing it.
    if (!values.isEmpty() && value.constData() == last.constData() && value.size() == last.size())
        return lastNumber;
    const auto it = numbers.constFind(value);
    if (it != numbers.constEnd()) {
        last = value;
        lastNumber = it.value();
        return it.value();
    }
    // A group has a handful of roles and statuses; should a broken file hold more distinct
    // texts than fit, the last number is shared and answered as its first text.
    const quint16 number = quint16(qMin<qsizetype>(values.size(), 0xffff));
    if (number == values.size())
        values.append(value);
    numbers.insert(value, number);
    last = value;
    lastNumber = number;
    return number;
}

QVector<bool> MemberSearchIndex::WordValues::answers(const QString &loweredQuery,
                                                     const QHash<QString, QString> &words) const
{
    QVector<bool> out;
    out.reserve(values.size());
    for (const QString &value : values)
        out.append(matchesWordField(value, loweredQuery, words));
    return out;
}

void MemberSearchIndex::clear()
{
    // The arrays keep their room: the next load writes into memory it has already touched.
    m_keys.resize(0);
    m_keyStart.clear();
    m_keyStart.append(0);
    m_apart.clear();
    m_bytesOf.clear();
    m_roleOf.clear();
    m_statusOf.clear();
    m_roles = {};
    m_statuses = {};
    dropKept();
}

void MemberSearchIndex::reserve(qsizetype rows)
{
    m_keys.reserve(rows * 48);
    m_keyStart.reserve(rows + 1);
    m_bytesOf.reserve(rows);
    m_roleOf.reserve(rows);
    m_statusOf.reserve(rows);
}

void MemberSearchIndex::reserveLike(qsizetype rows, const MemberSearchIndex &sample)
{
    const qsizetype bytesPerRow = sample.size() > 0 ? (sample.m_keys.size() / sample.size() + 1) * 5 / 4 : 48;
    // Empty keys too small are let go rather than grown: growing would copy all their room.
    if (m_keys.isEmpty() && m_keys.capacity() < rows * bytesPerRow)
        m_keys = QByteArray();
    m_keys.reserve(rows * bytesPerRow);
    m_keyStart.reserve(rows + 1);
    m_bytesOf.reserve(rows);
    m_roleOf.reserve(rows);
    m_statusOf.reserve(rows);
}

bool MemberSearchIndex::appendKey(QByteArray &keys, const Fields &fields)
{
    quint64 bits = 0;
    return appendKey(keys, fields.displayName, fields.userId, fields.username, bits);
}

bool MemberSearchIndex::appendKey(QByteArray &keys, const QString &displayName, const QString &userId,
                                  const QString &username, quint64 &bits)
{
    const qsizetype start = keys.size();
    bits = 0;
    if (appendAsciiKey(keys, displayName, bits) && appendAsciiKey(keys, userId, bits) &&
        appendAsciiKey(keys, username, bits))
        return true;
    keys.resize(start);
    if (!fitsKey(displayName) || !fitsKey(userId) || !fitsKey(username)) {
        keys.append(3, '\0');
        bits = kAllBits;
        return false;
    }
    for (const QString *field : {&displayName, &userId, &username}) {
        appendLowered(keys, *field);
        keys.append('\0');
    }
    bits = byteBits(keys.constData() + start, keys.size() - start);
    return true;
}

void MemberSearchIndex::append(const Fields &fields)
{
    append(fields.displayName, fields.userId, fields.username, fields.role, fields.rubikaStatus);
}

void MemberSearchIndex::append(const QString &displayName, const QString &userId, const QString &username,
                               const QString &role, const QString &rubikaStatus)
{
    if (m_keyStart.isEmpty())
        m_keyStart.append(0);
    dropKept();
    const qint32 row = qint32(m_roleOf.size());
    quint64 bits = 0;
    const bool exact = appendKey(m_keys, displayName, userId, username, bits);
    m_keyStart.append(m_keys.size());
    if (!exact)
        m_apart.insert(row, {displayName, userId, username, role, rubikaStatus});
    m_bytesOf.append(bits);
    m_roleOf.append(m_roles.numberOf(role));
    m_statusOf.append(m_statuses.numberOf(rubikaStatus));
}

void MemberSearchIndex::append(const MemberSearchIndex &rows)
{
    if (rows.size() == 0)
        return;
    if (m_keyStart.isEmpty())
        m_keyStart.append(0);
    dropKept();
    const qint32 first = qint32(size());
    const qsizetype base = m_keys.size() - rows.m_keyStart.constFirst();
    m_keys.append(rows.m_keys);
    m_keyStart.reserve(m_keyStart.size() + rows.size());
    for (qsizetype i = 1; i < rows.m_keyStart.size(); ++i)
        m_keyStart.append(base + rows.m_keyStart.at(i));
    m_bytesOf.append(rows.m_bytesOf);
    // A block holds a handful of roles and statuses: each is numbered here once.
    const auto renumber = [](QVector<quint16> &into, WordValues &values, const QVector<quint16> &numbers,
                             const WordValues &theirs) {
        QVarLengthArray<quint16, 16> map;
        for (const QString &value : theirs.values)
            map.append(values.numberOf(value));
        into.reserve(into.size() + numbers.size());
        for (const quint16 number : numbers)
            into.append(map.at(number));
    };
    renumber(m_roleOf, m_roles, rows.m_roleOf, rows.m_roles);
    renumber(m_statusOf, m_statuses, rows.m_statusOf, rows.m_statuses);
    for (auto apart = rows.m_apart.cbegin(); apart != rows.m_apart.cend(); ++apart)
        m_apart.insert(first + apart.key(), apart.value());
}

void MemberSearchIndex::update(qint32 row, const Fields &fields)
{
    if (row < 0 || row >= size())
        return;
    for (Kept &kept : m_kept) {
        const auto at = std::lower_bound(kept.rows.begin(), kept.rows.end(), row);
        const bool listed = at != kept.rows.end() && *at == row;
        const bool passes = matches(fields, kept.text);
        if (listed && !passes) {
            kept.rows.erase(at);
            --m_keptRows;
        } else if (!listed && passes) {
            kept.rows.insert(at, row);
            ++m_keptRows;
        }
    }
    m_roleOf[row] = m_roles.numberOf(fields.role);
    m_statusOf[row] = m_statuses.numberOf(fields.rubikaStatus);
    QByteArray key;
    const bool exact = appendKey(key, fields);
    const qsizetype start = m_keyStart.at(row);
    const qsizetype slot = m_keyStart.at(row + 1) - start;
    char *at = m_keys.data() + start;
    if (exact && key.size() <= slot) {
        // The spare bytes stay zero: an empty field more, which no query without a zero finds.
        std::memcpy(at, key.constData(), size_t(key.size()));
        std::memset(at + key.size(), 0, size_t(slot - key.size()));
        m_apart.remove(row);
        m_bytesOf[row] = byteBits(key.constData(), key.size());
        return;
    }
    std::memset(at, 0, size_t(slot));
    m_apart.insert(row, fields);
    m_bytesOf[row] = kAllBits;
    // A member synchronisation can give every row a longer name: once many rows are tested
    // one by one, the keys are laid out again.
    if (m_apart.size() > qMax<qsizetype>(64, size() / 8)) {
        QByteArray keys;
        keys.reserve(m_keys.size() + m_apart.size() * 16);
        QVector<qsizetype> starts{0};
        starts.reserve(m_keyStart.size());
        QHash<qint32, Fields> stillApart;
        for (qint32 r = 0; r < size(); ++r) {
            const auto apart = m_apart.constFind(r);
            if (apart == m_apart.constEnd()) {
                keys.append(m_keys.constData() + m_keyStart.at(r), m_keyStart.at(r + 1) - m_keyStart.at(r));
            } else {
                const qsizetype from = keys.size();
                if (appendKey(keys, apart.value()))
                    m_bytesOf[r] = byteBits(keys.constData() + from, keys.size() - from);
                else
                    stillApart.insert(r, apart.value());
            }
            starts.append(keys.size());
        }
        m_keys = std::move(keys);
        m_keyStart = std::move(starts);
        m_apart = std::move(stillApart);
    }
}

bool MemberSearchIndex::matches(const Fields &fields, const QString &searchText)
{
    if (searchText.isEmpty())
        return true;
    const QString q = searchText.toLower();
    return textFieldsHold(fields, q) || matchesWordField(fields.role, q, roleWords()) ||
           matchesWordField(fields.rubikaStatus, q, statusWords());
}

MemberSearchIndex::Query MemberSearchIndex::prepare(const QString &searchText) const
{
    Query query;
    query.lowered = searchText.toLower();
    if (fitsKey(query.lowered))
        query.needle = query.lowered.toUtf8();
    query.bytes = byteBits(query.needle.constData(), query.needle.size());
    query.oneExactByte = query.needle.size() == 1 && hasOwnBit(uchar(query.needle.at(0)));
    query.roleAnswers = m_roles.answers(query.lowered, roleWords());
    query.statusAnswers = m_statuses.answers(query.lowered, statusWords());
    return query;
}

// Whether the display name, user id or user name of the row holds the query.
bool MemberSearchIndex::textHit(qint32 row, const Query &query) const
{
    if ((m_bytesOf.at(row) & query.bytes) != query.bytes)
        return false;
    if (!m_apart.isEmpty()) {
        const auto apart = m_apart.constFind(row);
        if (apart != m_apart.constEnd())
            return textFieldsHold(apart.value(), query.lowered);
    }
    if (query.oneExactByte)
        return true;
    const qsizetype start = m_keyStart.at(row);
    const qsizetype length = m_keyStart.at(row + 1) - start;
    if (!query.needle.isEmpty())
        return find(m_keys.constData() + start, length, query.needle) != nullptr;
    // A query with a zero character is in no field of a slot (they hold none); one with a lone
    // surrogate is looked for in the slot's texts as text.
    if (query.lowered.contains(QChar(0)))
        return false;
    return QString::fromUtf8(m_keys.constData() + start, length).contains(query.lowered);
}

bool MemberSearchIndex::wordHit(qint32 row, const Query &query) const
{
    return query.roleAnswers.at(m_roleOf.at(row)) || query.statusAnswers.at(m_statusOf.at(row));
}

QVector<qint32> MemberSearchIndex::scanAll(const Query &query, qint32 from) const
{
    const qint32 rows = qint32(size());
    QVector<qint32> out;
    out.reserve(qMax(0, rows - from));
    for (qint32 row = from; row < rows; ++row) {
        if (textHit(row, query) || wordHit(row, query))
            out.append(row);
    }
    return out;
}

// The query grew: a row that did not pass before holds the shorter query in none of its texts,
// so it holds the longer one in none either; it can pass now only through a Persian word that
// the longer query brought in.
QVector<qint32> MemberSearchIndex::narrow(const Query &query, const Query &previous,
                                          const QVector<qint32> &previousRows) const
{
    QVector<bool> newRoles(query.roleAnswers.size());
    QVector<bool> newStatuses(query.statusAnswers.size());
    bool anyNew = false;
    for (qsizetype i = 0; i < newRoles.size(); ++i) {
        newRoles[i] = query.roleAnswers.at(i) && !previous.roleAnswers.at(i);
        anyNew = anyNew || newRoles.at(i);
    }
    for (qsizetype i = 0; i < newStatuses.size(); ++i) {
        newStatuses[i] = query.statusAnswers.at(i) && !previous.statusAnswers.at(i);
        anyNew = anyNew || newStatuses.at(i);
    }
    QVector<qint32> out;
    out.reserve(previousRows.size());
    if (!anyNew) {
        for (const qint32 row : previousRows) {
            if (wordHit(row, query) || textHit(row, query))
                out.append(row);
        }
        return out;
    }
    qsizetype next = 0;
    for (qint32 row = 0; row < size(); ++row) {
        const bool before = next < previousRows.size() && previousRows.at(next) == row;
        if (before)
            ++next;
        const bool pass = before ? wordHit(row, query) || textHit(row, query)
                                 : newRoles.at(m_roleOf.at(row)) || newStatuses.at(m_statusOf.at(row));
        if (pass)
            out.append(row);
    }
    return out;
}

QVector<qint32> MemberSearchIndex::matching(const QString &searchText, const QString &previousText,
                                            const QVector<qint32> &previousRows) const
{
    const qint32 rows = qint32(size());
    if (searchText.isEmpty()) {
        QVector<qint32> all(rows);
        for (qint32 row = 0; row < rows; ++row)
            all[row] = row;
        return all;
    }
    const Query query = prepare(searchText);
    if (!previousText.isEmpty()) {
        const Query previous = prepare(previousText);
        if (query.lowered.contains(previous.lowered))
            return narrow(query, previous, previousRows);
    }
    return scanAll(query);
}

QVector<qint32> MemberSearchIndex::matchingFrom(const QString &searchText, qint32 from) const
{
    from = qBound(0, from, qint32(size()));
    if (searchText.isEmpty()) {
        QVector<qint32> all(qint32(size()) - from);
        std::iota(all.begin(), all.end(), from);
        return all;
    }
    return scanAll(prepare(searchText), from);
}

QVector<qint32> MemberSearchIndex::search(const QString &searchText)
{
    if (searchText.isEmpty())
        return matching(searchText, QString(), {});
    const QString lowered = searchText.toLower();
    qsizetype from = -1;
    for (qsizetype i = 0; i < m_kept.size(); ++i) {
        const Kept &kept = m_kept.at(i);
        if (kept.lowered == lowered) {
            m_kept.move(i, m_kept.size() - 1);
            return m_kept.constLast().rows;
        }
        if (lowered.contains(kept.lowered) && (from < 0 || kept.rows.size() < m_kept.at(from).rows.size()))
            from = i;
    }
    QVector<qint32> rows = from < 0 ? matching(searchText, QString(), {})
                                    : matching(searchText, m_kept.at(from).text, m_kept.at(from).rows);
    m_kept.append({searchText, lowered, rows});
    m_keptRows += rows.size();
    const qsizetype budget = kKeptRowsPerRow * qMax<qsizetype>(size(), 1024);
    while (m_kept.size() > 1 && (m_kept.size() > kKeptAnswers || m_keptRows > budget)) {
        m_keptRows -= m_kept.constFirst().rows.size();
        m_kept.removeFirst();
    }
    return rows;
}

void MemberSearchIndex::dropKept()
{
    m_kept.clear();
    m_keptRows = 0;
}
