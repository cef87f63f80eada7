#pragma once

#include <QString>

class AccountsContext;
class BridgeLog;

// The stored states of a personal session on the account's row: status and last error, the four
// connection states and the verified mark, and the session file the bridge keeps. Each write
// reports a failure to the bridge log and answers false.
class SessionStates
{
public:
    SessionStates(AccountsContext &context, const BridgeLog *log);

    // The session file of a personal account as the bridge keeps it (".bin" appended to the
    // session path it is given).
    static QString sessionPathFor(qint64 id);
    // The folder of the session files: each holds an account's phone number, so it is the
    // owner's alone. Made so when missing (makeIfMissing), and closed to others when an older
    // run left it open; false when it is not there (or cannot be made) afterwards.
    static bool closeSessionsFolder(bool makeIfMissing);

    // Whether the id names a personal account's row; its status in *status.
    bool isPersonalRow(qint64 id, QString *status = nullptr) const;
    bool writeAccountStatus(qint64 id, const QString &status, const QString &lastError = QString());
    bool writeConnectionStates(qint64 id, const QString &auth, const QString &transport, const QString &desired,
                               const QString &lastEvent);
    bool persistVerifiedState(qint64 id, const QString &source);
    // Removes the account's stored session file, so that its next start signs in with a code.
    void discardStoredSession(qint64 id);

private:
    QString nowIso() const;
    void log(const QString &tag, qint64 id, const QString &detail) const;

    AccountsContext &m_context;
    const BridgeLog *m_log;
};
