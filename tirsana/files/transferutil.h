#pragma once

#include "tirsana/core/errors/errors.h"
#include "tirsana/transport/transport.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Helpers of the upload and download sides of the files package, also used by the bridge
// program's own ranged download so that every storage request is formed the same way.
namespace tirsana::files {

// The last element of a path ("/" or "\" separated, trailing separators ignored); "." for an
// empty path.
QString lastPathElement(const QString &path);

// The text in double quotes with quotes, backslashes and control characters escaped.
QString quoted(const QString &text);

// The headers with every default header of the client that they do not set themselves given
// an empty value, which takes it off the request: file transfer carries its own headers only.
QList<QPair<QByteArray, QByteArray>> withoutDefaultHeaders(const transport::Transport &client,
                                                           QList<QPair<QByteArray, QByteArray>> headers);

// Null when the address is an https address that the address policy accepts: our auth goes
// with every part and range, so it never goes in clear or to a private address.
Error checkServiceUrl(const QString &url);

} // namespace tirsana::files
