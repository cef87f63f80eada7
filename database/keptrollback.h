#pragma once

// The main connection's rollback hook (installed by Db::MessagePath with its BotSideState): a
// rolled-back transaction may have undone a change that a kept value of the per-message path
// was read after, so the kept values go. Named here so that the write-lock probe, whose empty
// transaction it rolls back, can step around it and put it back.
namespace BotSql {

void dropKeptOnRollback(void *botSideState);

} // namespace BotSql
