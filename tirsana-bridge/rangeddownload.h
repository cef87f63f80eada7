#pragma once

#include "tirsana/account/account.h"

namespace bridge {

// The largest file a download of unknown size takes.
inline constexpr qint64 maxUnsizedDownloadBytes = 512LL * 1024 * 1024;

// Downloads a file whose size the reference does not give: ranges one after another into
// path + ".part" until the storage answers a short range, then the finished file replaces
// path. A ".part" left by an earlier attempt is resumed from its end. Each HTTP request has
// its own 45 s limit. Gives the final path.
tirsana::Result<QString> downloadUnsized(const tirsana::Context &ctx, tirsana::account::Account &account,
                                         const tirsana::events::Event &reference, const QString &path);

} // namespace bridge
