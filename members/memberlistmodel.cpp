#include "memberlistmodel.h"

#include "base/backgroundthread.h"
#include "base/clock.h"
#include "database/database.h"
#include "database/interruptibleread.h"
#include "database/statementrows.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QVarLengthArray>
#include <algorithm>
#include <deque>
#include <sqlite3.h>
#include <vector>

namespace {

QString textOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

int intOf(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toInt(0);
}

// A column that takes a handful of values across a group (role, status, title): the rows share
// one text of each value instead of each converting and keeping a copy of its own.
class SharedTexts
{
public:
    QString text(const StatementRow &row, int column)
    {
        const QByteArrayView bytes = row.utf8(column);
        if (bytes.isNull()) // not a text
            return row.text(column);
        for (const Seen &seen : std::as_const(m_seen)) {
            if (seen.utf8 == bytes)
                return seen.text;
        }
        QString text = row.text(column);
        if (m_seen.size() < kMaxValues)
            m_seen.append({bytes.toByteArray(), text});
        return text;
    }

private:
    static constexpr qsizetype kMaxValues = 8;
    struct Seen
    {
        QByteArray utf8;
        QString text;
    };
    QVarLengthArray<Seen, kMaxValues> m_seen;
};

// The texts of the columns that take a handful of values, shared within one read.
struct SharedColumns
{
    SharedTexts titles, roles, statuses;
};

// One row as the statement of Database::visitUsersWithRoles gives it.
MemberListModel::MemberRow rowFrom(const StatementRow &query, SharedColumns &shared)
{
    using Db::MemberList::column;
    MemberListModel::MemberRow row;
    row.user_id = query.text(column("user_id"));
    row.first_name = query.text(column("first_name"));
    row.last_name = query.text(column("last_name"));
    row.username = query.text(column("username"));
    row.title = shared.titles.text(query, column("title"));
    row.avatar_url = query.text(column("avatar_url"));
    row.warn_count = int(query.whole(column("warn_count")));
    row.xp = int(query.whole(column("xp")));
    row.level = int(query.whole(column("level")));
    row.role = shared.roles.text(query, column("role"));
    row.rubika_status = shared.statuses.text(query, column("rubika_status"));
    row.last_synced_at = query.whole(column("last_synced_at"));
    row.display_name = MemberListModel::displayNameFor(row);
    return row;
}

// Moves rows into the order given, where order[i] is the row that goes to place i: each row
// is moved once, along the cycles of the order, which is used up.
template <typename RowAt> void putInOrder(std::vector<int> &order, const RowAt &rowAt)
{
    for (size_t start = 0; start < order.size(); ++start) {
        if (order[start] < 0 || size_t(order[start]) == start)
            continue;
        MemberListModel::MemberRow held = std::move(rowAt(qsizetype(start)));
        for (size_t to = start;;) {
            const size_t from = size_t(order[to]);
            order[to] = -1;
            if (from == start) {
                rowAt(qsizetype(to)) = std::move(held);
                break;
            }
            rowAt(qsizetype(to)) = std::move(rowAt(qsizetype(from)));
            to = from;
        }
    }
}

// The members of the group by their membership rows alone: the rows of the member list but
// for senders without one, counted from the index in a small part of the time the list takes.
// Zero when it cannot be counted.
qsizetype countMembers(sqlite3 *connection, const QString &chatId)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(connection, "SELECT COUNT(*) FROM group_members WHERE chat_id = ?1", -1, &statement,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return 0;
    }
    sqlite3_bind_text16(statement, 1, chatId.utf16(), int(chatId.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
    const qsizetype count = sqlite3_step(statement) == SQLITE_ROW ? qsizetype(sqlite3_column_int64(statement, 0)) : 0;
    sqlite3_finalize(statement);
    return count;
}

} // namespace

// A read in flight: asked to stop (by the list or by the database before it closes or replaces
// the file), it leaves off at the next row, and a statement still sorting is interrupted.
struct MemberListModel::Load
{
    explicit Load(quint64 serial) : serial(serial) {}
    const quint64 serial;
    std::shared_ptr<InterruptibleRead> read; // set by the list as the read starts
    QMutex mutex;                            // guards the members below
    struct Handed
    {
        Block block;
        bool last = false;
        QString error;
        PositionsById ids; // with the last page: the position of every row by its user id
    };
    std::deque<Handed> pages; // read, not yet listed
    bool woken = false;       // the list was told of the pages waiting
};

// One reader at work and one that was cancelled and is still winding down.
MemberListModel::MemberListModel(QObject *parent) : QAbstractListModel(parent), m_readers(new WorkerReads(2))
{
    m_pageTimer.setSingleShot(true);
    m_pageTimer.setInterval(0);
    connect(&m_pageTimer, &QTimer::timeout, this, &MemberListModel::takeNextPage);
    m_staleTimer.setInterval(kStaleCheckIntervalMs);
    connect(&m_staleTimer, &QTimer::timeout, this, &MemberListModel::onStaleCheckTimer);
    m_staleTimer.start();
}

MemberListModel::~MemberListModel()
{
    cancelLoad();
    // No reader may hand a page to the list once it is gone.
    m_readers->stopAll();
}

int MemberListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant MemberListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count() || index.column() < 0)
        return {};
    const MemberRow &row = m_rows.at(m_visibleRows.at(index.row()));
    switch (role) {
    case UserIdRole:
        return row.user_id;
    case FirstNameRole:
        return row.first_name;
    case LastNameRole:
        return row.last_name;
    case UsernameRole:
        return row.username;
    case DisplayNameRole:
        return row.display_name;
    case TitleRole:
        return row.title;
    case WarnCountRole:
        return row.warn_count;
    case RoleRole:
        return row.role;
    case AvatarUrlRole:
        return row.avatar_url;
    case XpRole:
        return row.xp;
    case LevelRole:
        return row.level;
    case RubikaStatusRole:
        return row.rubika_status;
    case LastSyncedAtRole:
        return row.last_synced_at;
    case SyncStaleRole:
        return isStale(row.last_synced_at, nowSecs());
    default:
        return {};
    }
}

QHash<int, QByteArray> MemberListModel::roleNames() const
{
    return {
        {UserIdRole, "user_id"},
        {FirstNameRole, "first_name"},
        {LastNameRole, "last_name"},
        {UsernameRole, "username"},
        {DisplayNameRole, "display_name"},
        {TitleRole, "title"},
        {WarnCountRole, "warn_count"},
        {RoleRole, "role"},
        {AvatarUrlRole, "avatar_url"},
        {XpRole, "xp"},
        {LevelRole, "level"},
        {RubikaStatusRole, "rubika_status"},
        {LastSyncedAtRole, "last_synced_at"},
        {SyncStaleRole, "sync_stale"},
    };
}

void MemberListModel::setDatabase(Database *database)
{
    if (m_database == database)
        return;
    // A read of the previous database's file lists nothing under this one.
    if (m_load) {
        cancelLoad();
        m_reloadAgain = false;
        setLoading(false);
    }
    m_database = database;
    m_readers->attach(database ? &database->fileReads() : nullptr);
    emit databaseChanged();
}

void MemberListModel::setChatId(const QString &chatId)
{
    if (m_chatId == chatId)
        return;
    m_chatId = chatId;
    emit chatIdChanged();
    reload();
}

void MemberListModel::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    emit searchTextChanged();
    beginResetModel();
    rebuildFilter();
    endResetModel();
    emit countChanged();
}

void MemberListModel::setClock(const Clock *clock)
{
    m_clock = clock;
}

qint64 MemberListModel::nowSecs() const
{
    return (m_clock ? m_clock : Clock::system())->nowSecs();
}

bool MemberListModel::isStale(qint64 lastSyncedAt, qint64 nowSecs)
{
    return lastSyncedAt <= 0 || nowSecs - lastSyncedAt > kStaleAfterSecs;
}

// The size of staleMemberIds(), counted without building the list.
int MemberListModel::staleMemberCount() const
{
    const qint64 now = nowSecs();
    if (now != m_staleCountedAt || m_staleCountedRows > m_syncedAt.size()) {
        m_staleCountedAt = now;
        m_staleCountedRows = 0;
        m_staleCount = 0;
    }
    for (; m_staleCountedRows < m_syncedAt.size(); ++m_staleCountedRows) {
        const qint64 synced = m_syncedAt.at(m_staleCountedRows);
        if (synced != kNoUserId && isStale(synced, now))
            ++m_staleCount;
    }
    return m_staleCount;
}

QString MemberListModel::displayNameFor(const MemberRow &row)
{
    QString name = row.first_name;
    if (!row.last_name.isEmpty()) {
        if (!name.isEmpty())
            name += QLatin1Char(' ');
        name += row.last_name;
    }
    if (!name.isEmpty())
        return name;
    if (!row.username.isEmpty())
        return QLatin1Char('@') + row.username;
    if (row.user_id.isEmpty())
        return QStringLiteral("کاربر");
    // Ids of one group differ at their ends as often as at their starts: a long one keeps both.
    if (row.user_id.size() <= 16)
        return row.user_id;
    return row.user_id.left(8) + QStringLiteral("…") + row.user_id.right(6);
}

bool MemberListModel::matchesSearch(const MemberRow &row, const QString &searchText)
{
    return MemberSearchIndex::matches(searchFieldsOf(row), searchText);
}

MemberSearchIndex::Fields MemberListModel::searchFieldsOf(const MemberRow &row)
{
    return {row.display_name, row.user_id, row.username, row.role, row.rubika_status};
}

void MemberListModel::rebuildFilter()
{
    m_visibleRows = m_searchIndex.search(m_searchText);
}

void MemberListModel::reload()
{
    cancelLoad();
    m_reloadAgain = false;
    m_pagesTaken = 0;
    const QString path = m_database ? m_database->databasePath() : QString();
    if (!m_database || m_chatId.isEmpty() || path.isEmpty()) {
        beginResetModel();
        clearRows();
        endResetModel();
        m_listedChatId.clear();
        m_announcedStaleCount = 0;
        emit countChanged();
        setLoading(false);
        return;
    }
    // Another group's rows are never shown under this one, not even while it is read.
    if (m_listedChatId != m_chatId && !m_rows.isEmpty()) {
        beginResetModel();
        clearRows();
        endResetModel();
        emit countChanged();
    }
    m_listedChatId = m_chatId;
    // A reload mostly finds as many rows as it had: room for them is made at once, so that the
    // list does not grow in steps that each hold the window.
    m_expectedRows = m_rows.size();
    m_load = std::make_shared<Load>(++m_loadSerial);
    setLoading(true);
    const std::shared_ptr<Load> load = m_load;
    const QString chatId = m_chatId;
    load->read = m_readers->start([load, path, chatId, this](const std::shared_ptr<InterruptibleRead> &read) {
        readInPages(load, *read, path, chatId, this);
    });
}

// On a reader thread: its own read-only connection to the database file (the program's
// connection belongs to the interface thread), the rows converted there with their search keys
// and handed to the list in blocks through its event queue.
void MemberListModel::readInPages(const std::shared_ptr<Load> &load, InterruptibleRead &read, const QString &path,
                                  const QString &chatId, MemberListModel *model)
{
    BackgroundThread::yieldToTheWindowThread();
    // Blocks wait in the read's queue; the list is woken once for as many as arrive meanwhile.
    // The lock is held for the move into the queue alone: the list's thread waits on it, and this
    // thread runs at a lower weight.
    const auto post = [&load, model](Block block, bool last, const QString &error, PositionsById ids = {}) {
        Load::Handed handed{std::move(block), last, error, std::move(ids)};
        bool wake = false;
        {
            QMutexLocker locked(&load->mutex);
            load->pages.push_back(std::move(handed));
            wake = !std::exchange(load->woken, true);
        }
        if (wake)
            QMetaObject::invokeMethod(
                model, [model, serial = load->serial] { model->pagesArrived(serial); }, Qt::QueuedConnection);
    };
    // A stopped read hands no more rows, only that it stopped: a list that did not stop it (the
    // database did, to close or replace the file) then ends its load.
    const auto hand = [&read, &post](Block block, bool last, const QString &error, PositionsById ids = {}) {
        if (!read.cancelled())
            post(std::move(block), last, error, std::move(ids));
    };
    const auto handStopped = [&post] { post({}, true, InterruptibleRead::cancelledError()); };
    // Opened without SQLite's own lock: each read of a value then no longer takes and frees a
    // mutex, a twentieth of the read of a large group.
    QString openError;
    sqlite3 *connection = read.open(path, &openError);
    if (!connection) {
        if (read.cancelled())
            handStopped();
        else
            hand({}, true, openError);
        return;
    }
    // Read in the statement's own order and put in the list's here (by name, then the users
    // table's order): SQLite's sorter, comparing whole rows, took as long as the reading.
    sqlite3_stmt *statement = nullptr;
    int step = sqlite3_prepare_v2(connection, Database::unorderedUsersWithRolesSql(), -1, &statement, nullptr);
    if (step == SQLITE_OK) {
        sqlite3_bind_text16(statement, 1, chatId.utf16(), int(chatId.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
        const qsizetype expectedRows = countMembers(connection, chatId);
        SharedColumns shared;
        static constexpr int order[] = {Db::MemberList::column("first_name"), Db::MemberList::kColumnCount};
        StatementRows::RowOrder rowOrder(order);
        // The rows go into pages of the list's size as they are read and, once all are read,
        // are moved among them into the list's order: each page is then a block of the list,
        // and the group is never held twice.
        std::vector<Page> pages;
        const auto rowAt = [&pages](qsizetype row) -> MemberRow & {
            return pages[size_t(row / kRowsPerPage)][row % kRowsPerPage];
        };
        const StatementRow row(statement);
        while (!read.cancelled() && (step = sqlite3_step(statement)) == SQLITE_ROW) {
            if (pages.empty() || pages.back().size() == kRowsPerPage) {
                pages.emplace_back();
                pages.back().reserve(kRowsPerPage);
            }
            pages.back().emplaceBack(rowFrom(row, shared));
            rowOrder.add(statement);
        }
        if (step == SQLITE_DONE && !read.cancelled()) {
            std::vector<int> sorted = rowOrder.sorted();
            putInOrder(sorted, rowAt);
            if (pages.empty())
                pages.emplace_back();
            PositionsById ids;
            qint32 position = 0;
            for (size_t page = 0; page < pages.size() && !read.cancelled(); ++page) {
                Block block;
                block.rows = std::move(pages[page]);
                block.index.reserve(block.rows.size());
                if (page == 0)
                    block.expectedRows = expectedRows;
                for (const MemberRow &added : std::as_const(block.rows)) {
                    block.index.append(added.display_name, added.user_id, added.username, added.role,
                                       added.rubika_status);
                    ids.add(added.user_id, position++);
                }
                if (page + 1 < pages.size()) {
                    hand(std::move(block), false, {});
                } else {
                    ids.build();
                    hand(std::move(block), true, {}, std::move(ids));
                }
            }
        }
    }
    if (read.cancelled())
        handStopped();
    else if (step != SQLITE_DONE)
        hand({}, true, QString::fromUtf8(sqlite3_errmsg(connection)));
    sqlite3_finalize(statement);
    read.close(connection);
}

void MemberListModel::pagesArrived(quint64 serial)
{
    if (m_load && m_load->serial == serial && !m_pageTimer.isActive())
        m_pageTimer.start();
}

// Pages are listed for a few milliseconds at a time, then the event loop turns: pages that a
// reader handed in a burst (a sorted read gives all its rows at the end) would otherwise be
// listed in one go and hold the window.
void MemberListModel::takeNextPage()
{
    QElapsedTimer turn;
    turn.start();
    while (m_load) {
        Load::Handed handed;
        bool more = false;
        {
            QMutexLocker locked(&m_load->mutex);
            if (m_load->pages.empty()) {
                m_load->woken = false;
                return;
            }
            handed = std::move(m_load->pages.front());
            m_load->pages.pop_front();
            more = !m_load->pages.empty();
            if (!more)
                m_load->woken = false;
        }
        const quint64 serial = m_load->serial;
        takePage(serial, std::move(handed.block), handed.last, handed.error, std::move(handed.ids));
        if (!more || !m_load || m_load->serial != serial)
            return;
        if (turn.elapsed() >= kListingTurnMs) {
            m_pageTimer.start();
            return;
        }
    }
}

void MemberListModel::takePage(quint64 serial, Block block, bool last, const QString &error, PositionsById ids)
{
    if (!m_load || m_load->serial != serial)
        return; // a read that a newer reload replaced
    // Stopped by the database after it had read these rows: the file they are of may have been
    // replaced since.
    const bool stopped = m_load->read && m_load->read->cancelled();
    if (!error.isEmpty() || stopped) {
        // A failed read is no empty group: the rows shown stay as they were.
        qWarning().noquote() << "[MemberListModel] Member list read failed:"
                             << (stopped ? InterruptibleRead::cancelledError() : error);
        m_load.reset();
        finishLoad();
        return;
    }
    // The block's rows and keys are moved in as they are: nothing here grows with a row's texts.
    if (m_pagesTaken++ == 0) {
        beginResetModel();
        clearRows();
        // Room for every row is made here, in fresh memory that the pages then fill: an array
        // of a large group that grew as its pages came would copy all it held, at once, each
        // time it grew.
        const qsizetype expected = std::max({m_expectedRows, block.expectedRows, block.rows.size()});
        m_rows.reserve(expected);
        m_syncedAt.reserve(expected);
        m_searchIndex.reserveLike(expected, block.index);
        m_visibleRows.reserve(expected);
        appendSyncTimes(block.rows);
        m_rows.append(std::move(block.rows));
        m_searchIndex.append(block.index);
        // Into the room made above (clearRows emptied it), not replacing it.
        m_visibleRows.append(m_searchIndex.search(m_searchText));
        endResetModel();
    } else {
        const qint32 first = qint32(m_rows.size());
        appendSyncTimes(block.rows);
        m_rows.append(std::move(block.rows));
        m_searchIndex.append(block.index);
        const QVector<qint32> passing = m_searchIndex.matchingFrom(m_searchText, first);
        if (!passing.isEmpty()) {
            beginInsertRows(QModelIndex(), count(), count() + int(passing.size()) - 1);
            m_visibleRows += passing;
            endInsertRows();
        }
    }
    if (!last) {
        emit countChanged();
        return;
    }
    m_rowIndexByUserId = std::move(ids);
    m_load.reset();
    finishLoad();
}

void MemberListModel::clearRows()
{
    // A long list's rows and id table are freed on a reader thread: freeing the texts of
    // 200,000 rows at once would hold the window as long as reading them did. The search keys
    // and the other flat arrays are emptied in place, keeping their room for the next load.
    if (m_rows.size() > kRowsPerPage) {
        m_readers->run([rows = std::exchange(m_rows, {}), ids = std::exchange(m_rowIndexByUserId, {})]() mutable {
            BackgroundThread::yieldToTheWindowThread();
            rows.clear();
            ids.clear();
        });
    } else {
        m_rows.clear();
        m_rowIndexByUserId.clear();
    }
    m_searchIndex.clear();
    m_visibleRows.clear();
    m_syncedAt.clear();
    m_staleCountedRows = 0;
    m_staleCount = 0;
}

void MemberListModel::appendSyncTimes(const Page &rows)
{
    for (const MemberRow &row : rows)
        m_syncedAt.append(row.user_id.isEmpty() ? kNoUserId : row.last_synced_at);
}

void MemberListModel::finishLoad()
{
    m_announcedStaleCount = staleMemberCount();
    emit countChanged();
    setLoading(false);
    if (std::exchange(m_reloadAgain, false))
        reload();
}

void MemberListModel::cancelLoad()
{
    m_pageTimer.stop();
    if (m_load && m_load->read)
        m_load->read->interrupt();
    m_load.reset();
}

void MemberListModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void MemberListModel::refreshUser(const QString &userId)
{
    if (!m_database || m_chatId.isEmpty())
        return;
    // A read in flight may have read the member before the change: it is read again after it.
    if (m_load)
        m_reloadAgain = true;
    const qint32 position = userId.isEmpty() ? -1 : m_rowIndexByUserId.find(userId, m_rows);
    if (position < 0 || position >= m_rows.size()) {
        if (!m_load)
            reload();
        return;
    }
    const QJsonObject user = m_database->getUser(userId);
    const QString role = m_database->getMemberRole(m_chatId, userId);
    const QString status = m_database->getRubikaStatus(m_chatId, userId);

    MemberRow &row = m_rows[position];
    row.first_name = textOf(user, "first_name");
    row.last_name = textOf(user, "last_name");
    row.username = textOf(user, "username");
    row.title = textOf(user, "title");
    row.avatar_url = textOf(user, "avatar_url");
    row.xp = intOf(user, "xp");
    row.level = intOf(user, "level");
    row.warn_count = m_database->getWarnCount(m_chatId, userId);
    row.role = role.isEmpty() ? QStringLiteral("member") : role;
    row.rubika_status = status;
    row.last_synced_at = m_database->getMemberSyncTimestamp(m_chatId, userId);
    row.display_name = displayNameFor(row);
    m_searchIndex.update(position, searchFieldsOf(row));
    m_syncedAt[position] = row.last_synced_at;
    m_staleCountedAt = std::numeric_limits<qint64>::min();

    updateVisibility(position);
    m_announcedStaleCount = staleMemberCount();
    emit countChanged();
    qDebug("[MemberListModel] Member row refreshed");
}

// One row changed: announce it, or insert or remove just that row when it enters or leaves
// the filter, so that a view keeps its scroll position during a member synchronisation.
void MemberListModel::updateVisibility(qint32 position)
{
    const auto at = std::lower_bound(m_visibleRows.begin(), m_visibleRows.end(), position);
    const int visibleIndex = int(at - m_visibleRows.begin());
    const bool wasVisible = at != m_visibleRows.end() && *at == position;
    const bool passes = matchesSearch(m_rows.at(position), m_searchText);
    if (wasVisible && passes) {
        const QModelIndex changed = index(visibleIndex, 0);
        emit dataChanged(changed, changed);
    } else if (wasVisible) {
        beginRemoveRows(QModelIndex(), visibleIndex, visibleIndex);
        m_visibleRows.removeAt(visibleIndex);
        endRemoveRows();
    } else if (passes) {
        beginInsertRows(QModelIndex(), visibleIndex, visibleIndex);
        m_visibleRows.insert(visibleIndex, position);
        endInsertRows();
    }
}

QStringList MemberListModel::staleMemberIds() const
{
    const qint64 now = nowSecs();
    QStringList ids;
    for (const MemberRow &row : m_rows) {
        if (!row.user_id.isEmpty() && isStale(row.last_synced_at, now))
            ids.append(row.user_id);
    }
    return ids;
}

QStringList MemberListModel::filteredUserIds() const
{
    QStringList ids;
    ids.reserve(m_visibleRows.size());
    for (qint32 position : m_visibleRows) {
        const QString id = m_rows.at(position).user_id.trimmed();
        if (!id.isEmpty())
            ids.append(id);
    }
    return ids;
}

void MemberListModel::PositionsById::add(const QString &userId, qint32 position)
{
    if (!userId.isEmpty())
        m_added.append({quint32(hashOf(userId)), position});
}

size_t MemberListModel::PositionsById::hashOf(QStringView id)
{
    // A fixed seed: the table is built on one thread and read on another.
    return qHash(id, size_t(0x9e3779b9));
}

void MemberListModel::PositionsById::build()
{
    quint32 capacity = 16;
    while (capacity < quint32(m_added.size()) * 2)
        capacity *= 2;
    m_slots = QVector<qint32>(capacity, -1);
    m_mask = capacity - 1;
    for (const auto &[hash, position] : std::as_const(m_added)) {
        quint32 slot = hash & m_mask;
        while (m_slots.at(slot) >= 0)
            slot = (slot + 1) & m_mask;
        m_slots[slot] = position;
    }
    m_added = {};
}

qint32 MemberListModel::PositionsById::find(const QString &userId, const RowBlocks &rows) const
{
    if (m_slots.isEmpty() || userId.isEmpty())
        return -1;
    qint32 found = -1;
    // The probe runs to the first empty slot, so that a later row of the same id wins.
    for (quint32 slot = quint32(hashOf(userId)) & m_mask; m_slots.at(slot) >= 0; slot = (slot + 1) & m_mask) {
        const qint32 position = m_slots.at(slot);
        if (position < rows.size() && position > found && rows.at(position).user_id == userId)
            found = position;
    }
    return found;
}

void MemberListModel::PositionsById::clear()
{
    m_added.clear();
    m_slots.clear();
    m_mask = 0;
}

void MemberListModel::onStaleCheckTimer()
{
    if (count() > 0)
        emit dataChanged(index(0, 0), index(count() - 1, 0), {SyncStaleRole});
    const int n = staleMemberCount();
    if (n != m_announcedStaleCount) {
        m_announcedStaleCount = n;
        emit countChanged();
    }
}
