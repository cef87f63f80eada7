#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// The searched texts of a member list, kept so that a keystroke over a large group is a scan
// of one buffer instead of a lower-casing pass over every row.
//
// Each row holds its lower-cased display name, user id and user name, each followed by a
// zero byte, as UTF-8 in one buffer, rows one after another. A query without a zero character
// can then only be found inside one field, and a substring of the UTF-8 text is exactly a
// substring of the text (UTF-8 never starts a character inside another). Role and service
// status take a handful of values in a group: each row keeps the number of its value, and a
// query answers each value once. Each row also keeps which bytes its key holds, as one bit per
// letter or digit and shared bits for the rest, so that most rows are passed over without
// reading their key, and a query of one letter or digit reads no key at all.
//
// The answers of the last texts are kept: deleting a letter goes back to the rows kept for
// the shorter text, and a text that grows out of a kept one narrows its rows.
class MemberSearchIndex
{
public:
    // The texts of one row as the list shows them.
    struct Fields
    {
        QString displayName;
        QString userId;
        QString username;
        QString role;
        QString rubikaStatus;
    };

    void clear();
    void reserve(qsizetype rows);
    // Room for this many rows with keys as long as the sample's, and a quarter more.
    void reserveLike(qsizetype rows, const MemberSearchIndex &sample);
    void append(const Fields &fields);
    void append(const QString &displayName, const QString &userId, const QString &username, const QString &role,
                const QString &rubikaStatus);
    // Appends the rows of another index, built for the rows that follow this one's (a reader
    // thread builds one per block of rows): their keys and bits as they are, their roles and
    // statuses numbered again in this index's values.
    void append(const MemberSearchIndex &rows);
    // A row's texts changed: its keys are replaced in place (the positions of the other rows
    // stay as they are).
    void update(qint32 row, const Fields &fields);
    qsizetype size() const { return m_roleOf.size(); }

    // The rule of the member search for one row: an empty query passes; otherwise the lower-cased
    // query is held by the display name, user id or user name, by the role or status, or the
    // query holds the Persian word of the role or status.
    static bool matches(const Fields &fields, const QString &searchText);

    // The ascending positions of the rows that pass the search text. When the text grows out
    // of the one the rows in `previousRows` were chosen for, only they and the rows that a
    // newly typed Persian word brings in are tested.
    QVector<qint32> matching(const QString &searchText, const QString &previousText,
                             const QVector<qint32> &previousRows) const;
    // The ascending positions from `from` on that pass the search text (rows just appended).
    QVector<qint32> matchingFrom(const QString &searchText, qint32 from) const;

    // The same answer, from the kept answers where one serves: the rows kept for this very
    // text, else the fewest kept rows of a text this one grew out of, narrowed. The answer is
    // kept in turn; a changed row (update) is put right in every kept answer, and new rows
    // (append, clear) drop them.
    QVector<qint32> search(const QString &searchText);

private:
    // The distinct values of one of the word fields, numbered in the order first seen.
    struct WordValues
    {
        QStringList values;
        QHash<QString, quint16> numbers;
        QString last; // the value numbered last, and its number
        quint16 lastNumber = 0;
        quint16 numberOf(const QString &value);
        // Per value: passes the lower-cased query by itself or through its Persian word.
        QVector<bool> answers(const QString &loweredQuery, const QHash<QString, QString> &words) const;
    };

    struct Query
    {
        QString lowered;
        QByteArray needle;         // the lower-cased query as UTF-8
        quint64 bytes = 0;         // the byte bits of the needle
        bool oneExactByte = false; // the needle is one letter or digit: its bit answers alone
        QVector<bool> roleAnswers;
        QVector<bool> statusAnswers;
    };
    Query prepare(const QString &searchText) const;

    // Appends the row's key (three zero bytes for texts UTF-8 cannot carry); false for those.
    static bool appendKey(QByteArray &keys, const Fields &fields);
    // The same with the key's byte bits (all bits for a text UTF-8 cannot carry).
    static bool appendKey(QByteArray &keys, const QString &displayName, const QString &userId, const QString &username,
                          quint64 &bits);
    bool textHit(qint32 row, const Query &query) const;
    bool wordHit(qint32 row, const Query &query) const;
    QVector<qint32> scanAll(const Query &query, qint32 from = 0) const;
    QVector<qint32> narrow(const Query &query, const Query &previous, const QVector<qint32> &previousRows) const;
    void dropKept();

    struct Kept
    {
        QString text;
        QString lowered;
        QVector<qint32> rows;
    };

    QByteArray m_keys;             // every row's key, in row order
    QVector<qsizetype> m_keyStart; // row i's slot is m_keyStart[i] .. m_keyStart[i + 1]
    // Rows whose texts do not fit their slot after an update, or cannot be written as UTF-8
    // faithfully (a lone surrogate): their slot holds only zero bytes and they are tested one
    // by one with the row rule.
    QHash<qint32, Fields> m_apart;
    QVector<quint64> m_bytesOf; // per row, the byte bits of its key; all bits for apart rows
    QVector<quint16> m_roleOf;
    QVector<quint16> m_statusOf;
    WordValues m_roles;
    WordValues m_statuses;
    QList<Kept> m_kept; // most recently used last
    qsizetype m_keptRows = 0;
};
