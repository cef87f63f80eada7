#pragma once

#include "../tirsana-bridge/bridgeprocess.h"
#include "accountfixture.h"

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
