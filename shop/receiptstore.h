#pragma once

#include <QByteArray>
#include <QString>

namespace Shop {

// Receipt photos sent by customers, kept in the private receipt folder under names of their
// own (never a path given from outside). The bot's receipt intake stores the downloaded bytes
// here before it records the receipt.
namespace ReceiptStore {

inline constexpr qint64 kMaxBytes = 10 * 1024 * 1024;
inline constexpr int kMaxSide = 10000;
inline constexpr qint64 kMaxPixels = 25'000'000;

struct Stored
{
    QString key;   // the private storage key of the stored file
    QString error; // what the customer is told when the photo was not stored
    bool ok() const { return error.isEmpty(); }
};

// Checks the bytes as a receipt photo (at most 10 MiB; JPEG, PNG or WebP by content; at most
// 10,000 pixels a side and 25 million in all; decoded whole, so a damaged file is refused) and
// writes them unchanged, owner-only and atomically, under a new random name.
Stored store(const QByteArray &bytes);
// Removes a stored photo whose receipt could not be recorded; false when the key is not a
// private file name or the file could not be removed.
bool discard(const QString &key);

} // namespace ReceiptStore

} // namespace Shop
