#pragma once

// `MemberListModel` lists one group's members (the rows of `getUsersWithRoles`, read straight from
// SQLite by `visitUsersWithRoles` through `StatementRow`, without Qt's per-value boxing) with
// search (Persian role and status words; `MemberSearchIndex` keeps the lower-cased searched texts
// of every row in one UTF-8 buffer per load, so that a keystroke is one scan of it, and a text that
// grows only re-tests the rows shown for the shorter one), staleness after a day (`setClock` seam)
// and a 60 s refresh of the stale role only; `refreshUser` changes, inserts or removes one row,
// never resetting the list. A reload is read on a reader thread of its own connection, which
// counts the group's members first (the list makes room for all of them with the first block),
// reads the rows without an ORDER BY and puts them in name order itself (SQLite's sorter cost as
// much as the read), builds each block's search keys and the table of positions by user id: the
// window's thread only moves finished blocks into the list. `bench_memberlist [--messages N] [--members N] [--runs N]`
// prints `reload()` of a 20,000-member group (`--members 200000` for a large one) in a 2,000,000-message file beside
// the same statement in the sqlite3 shell, its query plan, and the time of each search keystroke, typed and taken back.

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <limits>
#include <memory>

class Clock;
class InterruptibleRead;
#include "database/database.h"
#include "database/workerreads.h"
#include "members/membersearchindex.h"

// The members of one group as the local database knows them, filtered by a search text and
// marked stale when their last synchronisation is more than a day old. Read-only.
class MemberListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(Database *database READ database WRITE setDatabase NOTIFY databaseChanged)
    Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int staleMemberCount READ staleMemberCount NOTIFY countChanged)
    // True from a reload until its last rows are listed: a large group is read on a worker
    // thread and its rows arrive in pages.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    enum MemberListRole {
        UserIdRole = Qt::UserRole + 1,
        FirstNameRole,
        LastNameRole,
        UsernameRole,
        DisplayNameRole,
        TitleRole,
        WarnCountRole,
        RoleRole,
        AvatarUrlRole,
        XpRole,
        LevelRole,
        RubikaStatusRole,
        LastSyncedAtRole,
        SyncStaleRole,
    };
    Q_ENUM(MemberListRole)

    struct MemberRow
    {
        QString user_id;
        QString first_name;
        QString last_name;
        QString username;
        QString display_name;
        QString title;
        int warn_count = 0;
        QString role;
        QString rubika_status;
        qint64 last_synced_at = 0;
        QString avatar_url;
        int xp = 0;
        int level = 0;
    };

    // A synchronisation older than this many seconds makes a member stale.
    static constexpr qint64 kStaleAfterSecs = 86400;
    static constexpr int kStaleCheckIntervalMs = 60000;

    // Rows handed from the reader to the list at a time: small enough that adding one page
    // keeps the window responsive.
    static constexpr int kRowsPerPage = 1000;
    // How long the list goes on listing waiting pages before it lets the event loop turn.
    static constexpr int kListingTurnMs = 6;

    explicit MemberListModel(QObject *parent = nullptr);
    ~MemberListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Database *database() const { return m_database; }
    void setDatabase(Database *database);
    QString chatId() const { return m_chatId; }
    void setChatId(const QString &chatId);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    int count() const { return int(m_visibleRows.size()); }
    int staleMemberCount() const;
    bool loading() const { return m_loading; }

    // Time source of the staleness rule; the system clock unless a test sets one.
    void setClock(const Clock *clock);

    // Refills the rows of the current chat from the database: read on a worker thread and
    // listed page by page; the rows shown stay until the first page of the new read arrives
    // (a different chat empties the list at once).
    Q_INVOKABLE void reload();
    // Re-reads one member in place; an id that is not listed reloads the whole list.
    Q_INVOKABLE void refreshUser(const QString &userId);
    // User ids of the stale rows among all rows (hidden ones included), in row order.
    Q_INVOKABLE QStringList staleMemberIds() const;
    // Trimmed user ids of the visible rows, in order; empty ids skipped.
    Q_INVOKABLE QStringList filteredUserIds() const;

    // "First Last", else "@username", else a shortened user id, else "کاربر".
    static QString displayNameFor(const MemberRow &row);
    static bool isStale(qint64 lastSyncedAt, qint64 nowSecs);
    static bool matchesSearch(const MemberRow &row, const QString &searchText);

signals:
    void databaseChanged();
    void chatIdChanged();
    void searchTextChanged();
    void countChanged();
    void loadingChanged();

private:
    struct Load;
    using Page = QVector<MemberRow>;
    // A block of rows as the reader hands it: the rows and their search keys.
    struct Block
    {
        Page rows;
        MemberSearchIndex index;
        // With the first block: about how many rows the whole read holds (its members counted
        // before the rows are read), so that the list makes room for all of them at once.
        qsizetype expectedRows = 0;
    };
    // The rows in the blocks the reader made them in: a block is moved in whole, so that the
    // window's thread neither moves rows nor grows one array of all of them (fresh memory to
    // touch for every block of a large group). Every block but the last holds kRowsPerPage rows.
    class RowBlocks
    {
    public:
        qsizetype size() const { return m_size; }
        bool isEmpty() const { return m_size == 0; }
        const MemberRow &at(qsizetype row) const { return m_blocks.at(row / kRowsPerPage).at(row % kRowsPerPage); }
        MemberRow &operator[](qsizetype row) { return m_blocks[row / kRowsPerPage][row % kRowsPerPage]; }
        void append(Page &&rows)
        {
            if (rows.isEmpty())
                return;
            Q_ASSERT(m_blocks.isEmpty() || m_blocks.constLast().size() == kRowsPerPage);
            m_size += rows.size();
            m_blocks.append(std::move(rows));
        }
        void reserve(qsizetype rows) { m_blocks.reserve(rows / kRowsPerPage + 1); }
        void clear()
        {
            m_blocks.clear();
            m_size = 0;
        }
        struct const_iterator
        {
            const RowBlocks *rows;
            qsizetype row;
            const MemberRow &operator*() const { return rows->at(row); }
            const_iterator &operator++()
            {
                ++row;
                return *this;
            }
            bool operator!=(const const_iterator &other) const { return row != other.row; }
        };
        const_iterator begin() const { return {this, 0}; }
        const_iterator end() const { return {this, m_size}; }

    private:
        QVector<Page> m_blocks;
        qsizetype m_size = 0;
    };
    // The row positions by user id: an open-addressing table of positions keyed by the ids'
    // hashes, built by the reader from the hashes alone (one flat array, not a node and a copy
    // of the id per row); a lookup compares the ids of the rows its probe passes. Rows with an
    // empty id are not in it; of two rows of one id the later one is found.
    class PositionsById
    {
    public:
        void add(const QString &userId, qint32 position);
        // Lays out the table of the ids added so far.
        void build();
        qint32 find(const QString &userId, const RowBlocks &rows) const;
        void clear();

    private:
        static size_t hashOf(QStringView id);
        QVector<QPair<quint32, qint32>> m_added; // hash, position; until build()
        QVector<qint32> m_slots;                 // -1: empty
        quint32 m_mask = 0;
    };
    static void readInPages(const std::shared_ptr<Load> &load, InterruptibleRead &read, const QString &path,
                            const QString &chatId, MemberListModel *model);
    void pagesArrived(quint64 serial);
    void takeNextPage();
    void takePage(quint64 serial, Block block, bool last, const QString &error, PositionsById ids);
    void clearRows();
    void appendSyncTimes(const Page &rows);
    void finishLoad();
    void cancelLoad();
    void setLoading(bool loading);
    static MemberSearchIndex::Fields searchFieldsOf(const MemberRow &row);
    // The visible rows for the search text, from the index's kept answers where one serves.
    void rebuildFilter();
    void updateVisibility(qint32 position);
    void onStaleCheckTimer();
    qint64 nowSecs() const;

    QPointer<Database> m_database;
    QString m_chatId;
    QString m_searchText;
    RowBlocks m_rows;
    MemberSearchIndex m_searchIndex; // one entry per row, same positions
    QVector<qint32> m_visibleRows;
    PositionsById m_rowIndexByUserId;
    // Per row its last synchronisation (kNoUserId for a row without a user id), in one flat
    // array: the stale count, which the page reads at every change of the count, is then a scan
    // of it, kept for the second it was made in and grown by the rows listed since.
    static constexpr qint64 kNoUserId = std::numeric_limits<qint64>::max();
    QVector<qint64> m_syncedAt;
    mutable qint64 m_staleCountedAt = std::numeric_limits<qint64>::min();
    mutable qsizetype m_staleCountedRows = 0;
    mutable int m_staleCount = 0;
    QTimer m_staleTimer;
    QTimer m_pageTimer; // lists the next waiting page at the next turn of the event loop
    int m_announcedStaleCount = -1;
    const Clock *m_clock = nullptr;

    // The read in flight (none when idle), the number of the newest read, how many of its
    // pages are listed, which chat the listed rows are of, and a reload asked for while a
    // read was in flight (its rows may have been read before the change).
    std::shared_ptr<Load> m_load;
    quint64 m_loadSerial = 0;
    int m_pagesTaken = 0;
    QString m_listedChatId;
    bool m_reloadAgain = false;
    qsizetype m_expectedRows = 0; // the rows the list had when the read began
    bool m_loading = false;
    // Stopped with the database's other worker reads before it closes or replaces the file.
    std::unique_ptr<WorkerReads> m_readers;

    friend class TestMemberListModel;
};

// Rows are moved as bytes when the list grows: 200,000 of them are moved without touching
// their texts.
Q_DECLARE_TYPEINFO(MemberListModel::MemberRow, Q_RELOCATABLE_TYPE);
