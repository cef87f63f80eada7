#pragma once

#include "database/databasecontext.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <initializer_list>

namespace Db {

// The core tables with their column migrations, the bot side's tables and indexes, and then the
// shop's step, run at every opening of the file. Every statement is written so that running it
// on a file that already has the object changes nothing.
class Schema : public Part
{
public:
    // The shop's schema step, run by createTables after the core schema on every opening.
    // It receives a copy of the main connection and writes its failure text into *error.
    using Step = bool (*)(QSqlDatabase connection, QString *error);

    // The core schema this build makes, kept as the file's user_version; a file with a higher
    // one was made by a newer build and is not opened.
    static constexpr int kCoreSchemaVersion = 1;

    explicit Schema(Context &context) : Part(context) {}

    // Installs the shop's schema step; without one the step succeeds without doing anything.
    static void setShopSchemaStep(Step step);
    // The schema steps that the libraries above run later on the same connection (the account
    // registry's, the campaign manager's). Nothing here runs them on the main connection; a
    // restore runs them, after the core step, to build the program's whole schema to compare
    // a backup with.
    static void setLaterSchemaSteps(const QList<Step> &steps);
    static QList<Step> laterSchemaSteps();
    // The whole schema step; false, with the failure told, ends the opening.
    bool createTables();

private:
    // The columns of kColumnAdditions that an older file's tables lack, added in one transaction.
    bool migrateSchema();
    bool createFilledOnce(const char *table, std::initializer_list<const char *> statements);
    bool createWarningCounters();
    bool createMessageCounters();
    bool createMembershipSlots();
    bool createMembershipMemberSummary();
    // Tables and indexes of the bot-side queries beyond the core schema; part of the schema step.
    bool ensureBotSideSchema();
    bool ensureGiveawayParticipantTable();
};

} // namespace Db
