#pragma once

// Service addresses are CMake cache variables, each overridable by an environment variable of the
// same name: `TIRSANA_DISCOVERY_PRIMARY_HOST`, `TIRSANA_DISCOVERY_FALLBACK_HOST`,
// `TIRSANA_WEB_CLIENT_HOST`, `TIRSANA_STORAGE_HOST_PATTERN`. They are empty by default; the library
// then answers "tirsana[config]: service address not configured: ..." instead of calling anything.

#include "tirsana/core/errors/errors.h"

#include <QString>
#include <QStringList>

namespace tirsana::core {

// The service's addresses are build settings (CMake cache variables of the same names); an
// environment variable of the same name overrides each at run time. Unset means "not
// configured": the library then refuses to call anything that needs the address.
QString discoveryPrimaryHost();  // TIRSANA_DISCOVERY_PRIMARY_HOST
QString discoveryFallbackHost(); // TIRSANA_DISCOVERY_FALLBACK_HOST
QString webClientHost();         // TIRSANA_WEB_CLIENT_HOST
QString storageHostPattern();    // TIRSANA_STORAGE_HOST_PATTERN

// The "not configured" error naming the missing setting.
Error notConfigured(const QString &settingName);

} // namespace tirsana::core
