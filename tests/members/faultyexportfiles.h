#pragma once

#include "members/exportfiles.h"

#include <QSaveFile>
#include <QSemaphore>
#include <QStringList>
#include <QTest>
#include <atomic>

// Export file steps that fail on request: the nth open or the nth commit of a run (counted from
// 1), or every removal. Everything else goes to the real files, so what the export leaves
// behind can be checked on disk. Installed for its lifetime. With holdOpens set, an open waits
// until the test resumes it: an export on a worker is then held at a known point.
class FaultyExportFiles : public ExportFiles
{
public:
    enum class Step { None, Open, Commit };

    FaultyExportFiles() { ExportFiles::setInstance(this); }
    ~FaultyExportFiles() override { ExportFiles::setInstance(nullptr); }
    FaultyExportFiles(const FaultyExportFiles &) = delete;
    FaultyExportFiles &operator=(const FaultyExportFiles &) = delete;

    // The data rows of a test that fails the first open, then the first commit: an int column
    // "step".
    static void addFirstOpenAndCommitRows()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("open fails") << int(Step::Open);
        QTest::newRow("commit fails") << int(Step::Commit);
    }

    Step failStep = Step::None;
    int failAt = 0;
    bool failRemove = false;

    int opens = 0;
    int commits = 0;
    QStringList removed;

    std::atomic_bool holdOpens{false};
    QSemaphore held;    // one for each open that waits
    QSemaphore resumed; // one for each open let through

    // An open is waiting.
    bool isHolding() const { return held.available() > 0; }
    void resume()
    {
        if (held.tryAcquire())
            resumed.release();
    }

    bool open(QSaveFile &file) override
    {
        if (holdOpens) {
            held.release();
            resumed.acquire();
        }
        ++opens;
        if (failStep == Step::Open && opens == failAt)
            return false;
        return ExportFiles::open(file);
    }

    bool commit(QSaveFile &file) override
    {
        ++commits;
        if (failStep == Step::Commit && commits == failAt) {
            // As when the disk fills up at the last moment: the temporary file goes, the target
            // stays as it was.
            file.cancelWriting();
            return file.commit();
        }
        return ExportFiles::commit(file);
    }

    bool remove(const QString &path) override
    {
        removed.append(path);
        return !failRemove && ExportFiles::remove(path);
    }
};
