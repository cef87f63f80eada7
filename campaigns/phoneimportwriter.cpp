/*
 * Writes one imported row at a time: findContacts() looks up the contacts that own the phone or
 * the guid, and the two write methods then update one, insert one or refuse the row.
 * findContacts() also prepares the shared statements, so it has to run before anything else
 * touches m_statements, and again after done() has dropped them. writeMatchedContact() undoes a
 * failed row through a savepoint, while writeGroupContact() leaves its earlier writes to the
 * caller's transaction. In both, an endpoint that cannot be written is logged and the contact is
 * still kept.
 */
#include "phoneimportwriter.h"

#include "campaigncontext.h"
#include "campaignphone.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QList>

const QString PhoneImportWriter::kTwoContacts =
    QStringLiteral("شماره و chat_id به دو مخاطب متفاوت تعلق دارند؛ ابتدا رکوردها را یکپارچه کنید.");

namespace {

const QString kNoContactId = QStringLiteral("شناسه مخاطب پس از ثبت دریافت نشد.");

// Savepoint statements, with the error text at hand.
bool runPlain(const CampaignContext &context, const QString &sql, QString *error)
{
    QSqlQuery query(context.db);
    if (BotSql::run(query, sql))
        return true;
    *error = BotSql::errorText(query);
    qWarning().noquote() << "[CampaignManager] SQL:" << *error << sql;
    return false;
}

// Decides by the first two characters alone, case-sensitively: "u0abc" passes, "b0abc" and an
// empty guid do not.
bool isServiceTarget(const QString &guid)
{
    return guid.startsWith(QLatin1String("u0")) || guid.startsWith(QLatin1String("g0")) ||
           guid.startsWith(QLatin1String("c0"));
}

} // namespace

// All queries are built on one connection and start unprepared; prepared turns true only when
// every one of them was accepted.
struct PhoneImportWriter::Statements
{
    explicit Statements(const QSqlDatabase &db)
        : find(db), updateImported(db), insert(db), fillChat(db), endpoint(db), member(db)
    {
    }
    QSqlQuery find;
    QSqlQuery updateImported;
    QSqlQuery insert;
    QSqlQuery fillChat;
    QSqlQuery endpoint;
    QSqlQuery member;
    bool prepared = false;
};

PhoneImportWriter::PhoneImportWriter(const CampaignContext &context) : m_context(context)
{
}

PhoneImportWriter::~PhoneImportWriter() = default;

void PhoneImportWriter::done()
{
    // The next findContacts() prepares a fresh set, so calling this between chunks costs one round
    // of preparation and nothing else.
    m_statements.reset();
}

// Each value is bound twice, once to test that it is not empty and once to compare, so an empty
// phone or guid matches no contact instead of all those with a blank column. Two ids are enough to
// tell the cases apart: none is a new contact, one is a match, and two, say 7 for the phone and 12
// for the guid, is a conflict.
bool PhoneImportWriter::findContacts(const QString &phone, const QString &guid, QList<qint64> *ids, QString *error)
{
    if (!m_statements) {
        m_statements = std::make_unique<Statements>(m_context.db);
        Statements &s = *m_statements;
        // The chain stops at the first statement that fails to prepare; prepared then stays false
        // and each lookup fails until done() drops the set. updateImported overwrites name, phone,
        // chat id and segment but keeps a source_key or tags already filled. fillChat changes only
        // a blank chat id, and endpoint sets an existing row back to active. New contacts start
        // with suppressed and campaign_enabled at 0.
        s.prepared =
            s.find.prepare(
                QStringLiteral("SELECT id FROM campaign_contacts WHERE (?<>'' AND phone=?) OR (?<>'' AND chat_id=?) "
                               "ORDER BY id LIMIT 2")) &&
            s.updateImported.prepare(QStringLiteral(
                "UPDATE campaign_contacts SET name=?, phone=?, chat_id=?, segment=?, "
                "source_key=CASE WHEN source_key='' THEN 'phone_contacts_rubika_match' ELSE source_key END, "
                "tags=CASE WHEN tags='' THEN 'phone-import,rubika-registered' ELSE tags END, updated_at=? WHERE id=?")) &&
            s.insert.prepare(QStringLiteral("INSERT INTO campaign_contacts(name,phone,chat_id,segment,source_key,tags,"
                                            "suppressed,campaign_enabled,created_at,updated_at,phone_canonical) "
                                            "VALUES(?,?,?,?,?,?,0,0,?,?,?)")) &&
            s.fillChat.prepare(QStringLiteral("UPDATE campaign_contacts SET chat_id=?, updated_at=? "
                                              "WHERE id=? AND TRIM(COALESCE(chat_id,''))=''")) &&
            s.endpoint.prepare(QStringLiteral(
                "INSERT INTO contact_endpoints(contact_id,account_id,remote_chat_id,status,created_at,updated_at) "
                "VALUES(?,?,?,'active',?,?) ON CONFLICT(contact_id,account_id,remote_chat_id) "
                "DO UPDATE SET status='active', updated_at=excluded.updated_at")) &&
            s.member.prepare(QStringLiteral("INSERT OR IGNORE INTO campaign_contact_group_members(group_id,contact_id,"
                                            "added_at) VALUES(?,?,?)"));
    }
    QSqlQuery &find = m_statements->find;
    if (!m_statements->prepared || !BotSql::runPrepared(find, {phone, phone, guid, guid})) {
        *error = BotSql::errorText(find);
        return false;
    }
    while (find.next())
        ids->append(find.value(0).toLongLong());
    // next() returns false both after the last row and on an error, so the two have to be told
    // apart before the ids are trusted.
    const bool failed = BotSql::stepFailed(find);
    if (failed)
        *error = BotSql::errorText(find);
    // Ends the read but keeps the statement prepared for the next row.
    find.finish();
    return !failed;
}

bool PhoneImportWriter::associateEndpoint(qint64 contactId, qint64 accountId, const QString &guid, const QString &now,
                                          QString *error)
{
    // Relies on findContacts() having created m_statements for this row.
    QSqlQuery &endpoint = m_statements->endpoint;
    if (BotSql::runPrepared(endpoint, {contactId, accountId, guid, now, now}))
        return true;
    *error = BotSql::errorText(endpoint);
    return false;
}

PhoneImportWriter::Written PhoneImportWriter::writeMatchedContact(int n, const QString &name, const QString &phone,
                                                                  const QString &guid, const QString &segment,
                                                                  qint64 accountId, bool botAccount, const QString &now)
{
    Written written;
    // For n = 3 the name is phone_import_row_3.
    const QString savepoint = QStringLiteral("phone_import_row_%1").arg(n);
    if (!runPlain(m_context, QStringLiteral("SAVEPOINT ") + savepoint, &written.error))
        return written;
    // Takes the text to report as an argument because written is cleared first, which also drops a
    // contactId or added flag set for a row that is now undone. The argument must therefore not
    // refer to written.error.
    auto fail = [&](const QString &error) {
        QString ignored;
        // Rolling back to a savepoint leaves it open, so it has to be released as well. Errors of
        // these two statements are ignored in favour of the one that brought the row here.
        runPlain(m_context, QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepoint, &ignored);
        runPlain(m_context, QStringLiteral("RELEASE SAVEPOINT ") + savepoint, &ignored);
        written = Written();
        written.error = error;
        return written;
    };

    QList<qint64> ids;
    QString error;
    if (!findContacts(phone, guid, &ids, &error))
        return fail(error);
    // The phone is one person's and the guid another's: merging would leave two contacts with
    // one chat id, so the row is refused as the contact book refuses it.
    if (ids.size() > 1)
        return fail(kTwoContacts);
    Statements &s = *m_statements;
    if (ids.size() == 1) {
        written.contactId = ids.first();
        if (!BotSql::runPrepared(s.updateImported, {name, phone, guid, segment, now, written.contactId}))
            return fail(BotSql::errorText(s.updateImported));
    } else {
        if (!BotSql::runPrepared(s.insert, {name, phone, guid, segment, QStringLiteral("phone_contacts_rubika_match"),
                                            QStringLiteral("phone-import,rubika-registered"), now, now,
                                            CampaignPhone::normalizeCampaignPhone(phone)}))
            return fail(BotSql::errorText(s.insert));
        written.contactId = s.insert.lastInsertId().toLongLong();
        written.added = true;
        // A missing insert id converts to 0, and the endpoint could not refer to the contact
        // without it.
        if (written.contactId <= 0)
            return fail(kNoContactId);
    }
    if (!botAccount || isServiceTarget(guid)) {
        // The row goes on without its endpoint, so ok can be true although none was written.
        if (!associateEndpoint(written.contactId, accountId, guid, now, &error))
            qWarning().noquote() << "[PhoneImport] endpoint association skipped:" << error;
    }
    if (!runPlain(m_context, QStringLiteral("RELEASE SAVEPOINT ") + savepoint, &error))
        return fail(error);
    // Set only after the savepoint is released, so ok means the row is part of the caller's
    // transaction.
    written.ok = true;
    return written;
}

// Nothing is undone here on failure. If the membership insert fails after a new contact was
// inserted, the result has ok false with added true and contactId set, and the contact stays in
// the open transaction. Callers must look at ok before the other fields.
PhoneImportWriter::GroupWritten PhoneImportWriter::writeGroupContact(const QString &name, const QString &phone,
                                                                     const QString &guid, const QString &groupName,
                                                                     qint64 groupId, qint64 accountId,
                                                                     const QString &now)
{
    GroupWritten written;
    QList<qint64> ids;
    if (!findContacts(phone, guid, &ids, &written.error))
        return written;
    if (ids.size() > 1) {
        written.refused = true;
        written.error = kTwoContacts;
        return written;
    }
    Statements &s = *m_statements;
    if (ids.size() == 1) {
        written.contactId = ids.first();
        // A contact that already has a chat id is left alone: the update then touches no row and
        // still counts as success. Name, phone and segment of an existing contact are not changed
        // by this import.
        if (!guid.isEmpty() && !BotSql::runPrepared(s.fillChat, {guid, now, written.contactId})) {
            written.error = BotSql::errorText(s.fillChat);
            return written;
        }
    } else {
        if (!BotSql::runPrepared(s.insert, {name, phone, guid, groupName, QStringLiteral("phone_contacts_file_import"),
                                            QStringLiteral("contact-group,phone-import,rubika-contact-match"), now, now,
                                            CampaignPhone::normalizeCampaignPhone(phone)})) {
            written.error = BotSql::errorText(s.insert);
            return written;
        }
        written.contactId = s.insert.lastInsertId().toLongLong();
        written.added = true;
        if (written.contactId <= 0) {
            written.error = kNoContactId;
            return written;
        }
    }
    // A contact already in the group keeps its first added_at, since a duplicate membership is
    // ignored.
    if (!BotSql::runPrepared(s.member, {groupId, written.contactId, now})) {
        written.error = BotSql::errorText(s.member);
        return written;
    }
    QString error;
    // Without a guid there is no remote chat to record, so the endpoint is skipped silently.
    if (!guid.isEmpty() && !associateEndpoint(written.contactId, accountId, guid, now, &error))
        qWarning().noquote() << "[PhoneImport] endpoint association skipped:" << error;
    written.ok = true;
    return written;
}
