#pragma once

// What an account is made with: the options given to Account::create and what create() builds
// from them (identity, session store, transport). Every part reads these; only create() and
// its options write them, before any part runs, except the two switches that may change at any
// time (debug, sequential).

#include "tirsana/core/context.h"
#include "tirsana/core/errors/errors.h"
#include "tirsana/core/logging.h"
#include "tirsana/enums/enums.h"
#include "tirsana/storage/store.h"
#include "tirsana/text/formatter.h"
#include "tirsana/transport/transport.h"

#include <QJsonObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

namespace tirsana::account {

// Answers the login-code and password prompts; may block until the operator answers or ctx ends.
using CodeProvider = std::function<Result<QString>(const Context &ctx, const QString &prompt)>;

// The "client" object of every request.
struct Identity
{
    QString appName;
    QString appVersion;
    QString platform;
    QString package;
    QString langCode;

    QJsonObject toJson() const;
};
Identity webIdentity(const QString &langCode);
Identity androidIdentity(const QString &langCode);

namespace parts {

struct Settings
{
    QString name = QStringLiteral("Tirsana");
    QString phoneNumber;
    QString langCode = QStringLiteral("fa");
    QString parseMode = enums::ParseModeMarkdown;
    QString proxy;
    QString platform = enums::PlatformWeb;
    qint64 timeoutMs = 30000;
    int maxRetries = 5;
    bool sequential = false;
    std::atomic<bool> debug{false};
    std::shared_ptr<core::Logger> logger = std::make_shared<core::StderrLogger>();
    Identity identity;
    std::shared_ptr<storage::Store> store;
    std::unique_ptr<transport::Transport> transport;
    text::Formatter formatter;
    CodeProvider codeProvider;

    // One line of the account's log, "account: " in front.
    void log(int level, const QString &message) const;
};

} // namespace parts

} // namespace tirsana::account
