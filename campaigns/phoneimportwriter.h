#pragma once

#include <QSqlQuery>
#include <QString>
#include <memory>

class CampaignContext;

// The rows the phone imports write: campaign contacts matched to a personal account's
// address book, their endpoints on the account, group memberships and the import-job record.
// Runs inside the chunk transaction the caller holds; the statements of a chunk are prepared
// once and let go by done().
class PhoneImportWriter
{
public:
    explicit PhoneImportWriter(const CampaignContext &context);
    ~PhoneImportWriter();

    struct Written
    {
        bool ok = false;
        bool added = false; // a new contact, else an existing one updated
        qint64 contactId = 0;
        QString error;
    };

    // One matched row of the contacts import in its own savepoint (the n-th of the chunk):
    // the one contact with this phone or this guid is updated, none is a new contact, two
    // (the phone is one person's, the guid another's) refuse the row. The endpoint on the
    // account follows unless botAccount and the guid is no user, group or channel id. A failed
    // row leaves nothing behind.
    Written writeMatchedContact(int n, const QString &name, const QString &phone, const QString &guid,
                                const QString &segment, qint64 accountId, bool botAccount, const QString &now);

    // One matched row of the group import, without savepoints: the contact with this phone (or
    // else with this guid) gets the guid as chat id when it has none; none is a new contact.
    // The contact joins the group and gets the endpoint. refused (with ok false and no
    // database error) when phone and guid name two contacts.
    struct GroupWritten : Written
    {
        bool refused = false;
    };
    GroupWritten writeGroupContact(const QString &name, const QString &phone, const QString &guid,
                                   const QString &groupName, qint64 groupId, qint64 accountId, const QString &now);

    // Lets the chunk's prepared statements go, so that no finished read pins the log.
    void done();

    static const QString kTwoContacts;

private:
    struct Statements;
    // The contacts with this phone or this chat id, at most two, ascending; false on failure.
    bool findContacts(const QString &phone, const QString &guid, QList<qint64> *ids, QString *error);
    bool associateEndpoint(qint64 contactId, qint64 accountId, const QString &guid, const QString &now, QString *error);

    const CampaignContext &m_context;
    std::unique_ptr<Statements> m_statements;
};
