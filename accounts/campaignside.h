#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

class AccountManager;

// What the account registry asks of the campaign side (the campaign manager, a library above
// this one): whether the engine runs, and the phone imports that wait for a contact-book sync.
// The campaign manager implements it; the registry finds it on the object it is given.
class CampaignSide
{
public:
    virtual ~CampaignSide() = default;
    // True while the campaign engine runs: the campaign sender stays as it is then.
    virtual bool running() const = 0;
    // Each answers as the campaign manager's invokable of the same name.
    virtual QJsonObject importPhoneContactsFromFile(const QString &path, qlonglong accountId,
                                                    const QString &segment) = 0;
    virtual QJsonObject importPhoneNumbersToGroup(const QString &path, qlonglong groupId, qlonglong accountId) = 0;
    virtual bool previewPhoneContactsFileAsync(const QString &path, qlonglong accountId) = 0;
    // Passes the imports' progress and outcome signals on as the registry's signals of the same
    // name, directly, until either object goes.
    virtual void relayPhoneImports(AccountManager &registry) = 0;
};

#define CampaignSide_iid "ir.velmora.CampaignSide"
Q_DECLARE_INTERFACE(CampaignSide, CampaignSide_iid)
