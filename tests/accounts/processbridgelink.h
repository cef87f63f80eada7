#pragma once

#include "../tirsana-bridge/bridgeprocess.h"
#include "accountfixture.h"

#include <optional>

// Writes the registry's commands to the real bridge child as well as recording them.
class ProcessBridgeLink : public RecordingBridgeLink
{
public:
    explicit ProcessBridgeLink(BridgeProcess *process) : m_process(process) {}
    bool sendBridgeCommand(const QJsonObject &command) override
    {
        commands.append(command);
        m_process->send(command);
        return true;
    }

private:
    BridgeProcess *m_process;
};

// A link to the real bridge child that also hands every event line the child writes back to
// the registry, as the program's own bridge supervision does.
class LiveBridgeLink : public ProcessBridgeLink
{
public:
    LiveBridgeLink(BridgeProcess *process, AccountManager *accounts) : ProcessBridgeLink(process), m_process(process)
    {
        QObject::connect(&process->process(), &QProcess::readyReadStandardOutput, &m_context, [this, accounts] {
            m_buffer += m_process->process().readAllStandardOutput();
            for (int end = int(m_buffer.indexOf('\n')); end >= 0; end = int(m_buffer.indexOf('\n'))) {
                const QByteArray line = m_buffer.left(end).trimmed();
                m_buffer.remove(0, end + 1);
                if (!line.isEmpty())
                    accounts->handleBridgeLine(line);
            }
        });
    }

    // The account is signed in on the bridge, in its first session.
    void markLive(qint64 account)
    {
        live.insert(account);
        generations.insert(account, 1);
    }

private:
    BridgeProcess *m_process;
    QObject m_context;
    QByteArray m_buffer;
};

// The real bridge child with a personal account signed in from its stored session, its event
// lines handed to the registry, and the registry given the link, as a test of sends needs it.
class SignedInBridge
{
public:
    SignedInBridge(const QProcessEnvironment &environment, AccountManager *accounts)
        : m_process(environment), m_accounts(accounts)
    {
    }

    bool signIn(qint64 account, const QString &phone, const QString &sessionPath)
    {
        if (!m_process.started() || !m_process.signIn(account, phone, sessionPath))
            return false;
        // Made after the sign-in: the link reads every event line, the sign-in's own included.
        m_link.emplace(&m_process, m_accounts);
        m_link->markLive(account);
        m_accounts->setBridgeLink(&*m_link);
        return true;
    }

    // Asks the child to end and waits for it; false when it keeps running.
    bool shutDown()
    {
        m_process.send(BridgeProcess::command(QStringLiteral("shutdown")));
        return m_process.waitForExit();
    }

private:
    BridgeProcess m_process;
    AccountManager *m_accounts;
    std::optional<LiveBridgeLink> m_link;
};
