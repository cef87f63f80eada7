#pragma once

// The system headers that a source reaches before the first line of the project's own code: its
// include lines, and those of the project's headers it includes first, followed in the order the
// preprocessor reads them until a line of code (a declaration, a macro definition, a
// conditional). Everything the compiler has read by then is those headers and nothing of the
// project's, so compiling them first (from a precompiled header) gives the source exactly what
// it gives itself.

#include <QString>
#include <QStringList>

namespace LeadingHeaders {

// The system headers <name> in the order they are first reached, each once. A quoted include
// is looked up beside the file that names it, then in the include folders; an angle include that
// is found in the include folders is the project's own and followed too. A header that is found
// nowhere (a file the build has not written yet) ends the list, as code does.
QStringList of(const QString &source, const QStringList &includeFolders);

// The folders of the -I options of a compile's arguments, made absolute against its directory
// (-isystem folders hold system headers and are left out).
QStringList includeFolders(const QStringList &arguments, const QString &directory);

} // namespace LeadingHeaders
