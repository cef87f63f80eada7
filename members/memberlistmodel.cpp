#include "memberlistmodel.h"

#include "base/clock.h"
#include "database/database.h"
#include "database/statementrows.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QVarLengthArray>
#include <algorithm>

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

// A column's text, sharing the one kept from the last load when it is unchanged: a reload
// mostly finds the rows it had, and so makes and frees no copy of them.
QString keptOrRead(const StatementRow &row, int column, const QString &kept)
{
    const QByteArrayView bytes = row.utf8(column);
    if (!bytes.isNull() && !kept.isNull() &&
        QtPrivate::equalStrings(QStringView(kept), QUtf8StringView(bytes.data(), bytes.size())))
        return kept;
    return row.text(column);
}

} // namespace

MemberListModel::MemberListModel(QObject *parent) : QAbstractListModel(parent)
{
    m_staleTimer.setInterval(kStaleCheckIntervalMs);
    connect(&m_staleTimer, &QTimer::timeout, this, &MemberListModel::onStaleCheckTimer);
    m_staleTimer.start();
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
    m_database = database;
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
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [now](const MemberRow &row) {
        return !row.user_id.isEmpty() && isStale(row.last_synced_at, now);
    }));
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
    beginResetModel();
    // A reload mostly finds the rows it had, in the same order: room for as many, and their
    // texts are shared where they are unchanged.
    const QVector<MemberRow> previous = std::exchange(m_rows, {});
    m_searchIndex.clear();
    m_visibleRows.clear();
    m_rowIndexByUserId.clear();
    if (!m_database || m_chatId.isEmpty()) {
        endResetModel();
        m_announcedStaleCount = 0;
        emit countChanged();
        return;
    }
    m_rows.reserve(previous.size());
    m_searchIndex.reserve(previous.size());
    m_rowIndexByUserId.reserve(previous.size());
    SharedTexts titles, roles, statuses;
    m_database->visitUsersWithRoles(m_chatId, [&](const StatementRow &query) {
        static const MemberRow kNone;
        const qsizetype at = m_rows.size();
        const MemberRow &before = at < previous.size() ? previous.at(at) : kNone;
        MemberRow row;
        row.user_id = keptOrRead(query, 0, before.user_id);
        const bool same = !before.user_id.isNull() && row.user_id.constData() == before.user_id.constData();
        const MemberRow &kept = same ? before : kNone;
        row.first_name = keptOrRead(query, 1, kept.first_name);
        row.last_name = keptOrRead(query, 2, kept.last_name);
        row.username = keptOrRead(query, 3, kept.username);
        row.title = titles.text(query, 4);
        row.avatar_url = keptOrRead(query, 5, kept.avatar_url);
        row.warn_count = int(query.whole(6));
        row.xp = int(query.whole(7));
        row.level = int(query.whole(8));
        row.role = roles.text(query, 9);
        row.rubika_status = statuses.text(query, 10);
        row.last_synced_at = query.whole(11);
        const bool sameName = same && row.first_name.constData() == kept.first_name.constData() &&
                              row.last_name.constData() == kept.last_name.constData() &&
                              row.username.constData() == kept.username.constData();
        row.display_name = sameName ? kept.display_name : displayNameFor(row);
        if (!row.user_id.isEmpty())
            m_rowIndexByUserId.insert(row.user_id, int(m_rows.size()));
        m_searchIndex.append(searchFieldsOf(row));
        m_rows.append(std::move(row));
    });
    rebuildFilter();
    endResetModel();
    m_announcedStaleCount = staleMemberCount();
    emit countChanged();
}

void MemberListModel::refreshUser(const QString &userId)
{
    if (!m_database || m_chatId.isEmpty())
        return;
    const auto it = m_rowIndexByUserId.constFind(userId);
    if (userId.isEmpty() || it == m_rowIndexByUserId.constEnd() || it.value() < 0 || it.value() >= m_rows.size()) {
        reload();
        return;
    }
    const QJsonObject user = m_database->getUser(userId);
    const QString role = m_database->getMemberRole(m_chatId, userId);
    const QString status = m_database->getRubikaStatus(m_chatId, userId);

    MemberRow &row = m_rows[it.value()];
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
    m_searchIndex.update(it.value(), searchFieldsOf(row));

    updateVisibility(it.value());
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
