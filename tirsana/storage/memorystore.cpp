/*
 * Keeps the session in process memory; loads may run together, while a save excludes them.
 */
#include "tirsana/storage/store.h"

namespace tirsana::storage {

Result<std::optional<Record>> MemoryStore::load()
{
    QReadLocker lock(&m_lock);
    return m_record;
}

Error MemoryStore::save(const Record &record)
{
    QWriteLocker lock(&m_lock);
    m_record = record;
    return {};
}

} // namespace tirsana::storage
