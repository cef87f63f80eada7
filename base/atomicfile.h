#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QFileDevice;
class QSaveFile;

// The one way files are replaced whole: the content goes to a temporary file beside the target,
// which takes the target's place only once it is complete. Any failure leaves the target as it
// was and no temporary file behind.
namespace AtomicFile {

// The two steps of a save file that touch the file system, behind one seam so that a test can
// make either fail (file modes do not stop a process that runs as root).
class Steps
{
public:
    virtual ~Steps() = default;
    // Opens the temporary file for writing; false leaves nothing behind.
    virtual bool open(QSaveFile &file);
    // Moves the completed temporary file into place; false leaves the target as it was.
    virtual bool commit(QSaveFile &file);

    // Plain file operations.
    static Steps *plain();
};

enum class Failure { None, Open, Permissions, Write, Commit };

struct Outcome
{
    Failure failure = Failure::None;
    // The system's error text of the step that failed.
    QString error;
    bool ok() const { return failure == Failure::None; }
};

struct Options
{
    // The temporary file is made readable by its owner only before anything is written to it.
    bool ownerOnly = false;
    // After the rename the folder is synced, so that the new name survives a power loss.
    bool syncFolder = false;
    // Plain file operations when not set. Not owned.
    Steps *steps = nullptr;
};

// Fills the open temporary file; false discards it (reported as a failed write).
using Content = std::function<bool(QFileDevice &file)>;

Outcome write(const QString &path, const QByteArray &bytes, const Options &options = {});
Outcome write(const QString &path, const Content &content, const Options &options = {});

} // namespace AtomicFile
