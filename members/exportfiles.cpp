/*
 * Carries out the atomic writes and the removals of the exports. Both forms of writeAtomically end
 * in AtomicFile::write, with the process-wide instance supplying its steps, and a failed outcome
 * is matched to one of the caller's warning texts.
 */
#include "exportfiles.h"

#include <QDebug>
#include <QFile>

namespace {

// Held as a bare pointer: whoever sets it must keep the object alive until it is replaced or
// cleared.
ExportFiles *g_override = nullptr;

// A failure to set permissions shares the text for a short write. A null answer means that nothing
// is logged.
const char *logOf(AtomicFile::Failure failure, const ExportFiles::WriteLogs &logs)
{
    switch (failure) {
    case AtomicFile::Failure::Open:
        return logs.openFailed;
    case AtomicFile::Failure::Permissions:
    case AtomicFile::Failure::Write:
        return logs.shortWrite;
    case AtomicFile::Failure::Commit:
        return logs.commitFailed;
    case AtomicFile::Failure::None:
        break;
    }
    return nullptr;
}

} // namespace

bool ExportFiles::remove(const QString &path)
{
    // QFile::remove also fails for a file that is not there, so the second test counts an already
    // missing file as removed.
    return QFile::remove(path) || !QFile::exists(path);
}

ExportFiles *ExportFiles::instance()
{
    if (g_override)
        return g_override;
    static ExportFiles plainFiles;
    return &plainFiles;
}

void ExportFiles::setInstance(ExportFiles *files)
{
    g_override = files;
}

bool ExportFiles::writeAtomically(const QString &path, const QByteArray &bytes, const WriteLogs &logs)
{
    // A write that took fewer bytes than given counts as failed.
    return writeAtomically(
        path, [&bytes](QFileDevice &file) { return file.write(bytes) == bytes.size(); }, logs);
}

bool ExportFiles::writeAtomically(const QString &path, const AtomicFile::Content &content, const WriteLogs &logs)
{
    // An empty path is how normalizeExportPath reports a refused target; it ends here without a
    // log line.
    if (path.isEmpty())
        return false;
    AtomicFile::Options options;
    options.steps = ExportFiles::instance();
    // Exports list people (names, phone numbers, chat ids): readable by the owner only, as the
    // backups are, also where they replace a file that others could read.
    options.ownerOnly = true;
    const AtomicFile::Outcome outcome = AtomicFile::write(path, content, options);
    if (outcome.ok())
        return true;
    if (const char *log = logOf(outcome.failure, logs))
        qWarning().noquote() << log << path << outcome.error;
    return false;
}
