// Feeds arbitrary bytes to both preset importers through a real file. Every answer must be
// success or a failure with an error text, and a successful import must export and re-import
// to the same normalised content.
#include "fuzz/fuzzcheck.h"
#include "members/fileexporter.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

// A failure must hold exactly two keys, one of them a non-empty error. A missing "success" reads
// as false, so an empty object fails on its size: 0 is not 2.
void checkAnswer(const QJsonObject &answer)
{
    if (answer.value(QStringLiteral("success")).toBool())
        check(!answer.contains(QStringLiteral("error")));
    else
        check(answer.size() == 2 && !answer.value(QStringLiteral("error")).toString().isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // QCoreApplication keeps references to argc and argv, so they must live as long as the static
    // app does.
    static int argc = 1;
    static char name[] = "fuzz_presetimport";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    const QString input = dir.path() + QStringLiteral("/input.json");
    {
        // The inner block closes the file at its end, which flushes the buffered bytes before the
        // importers open the same path.
        QFile file(input);
        // The path is the same on each run, so a longer earlier input must not leave its tail
        // behind. A failed open skips the input instead of aborting.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    FileExporter exporter;

    const QJsonObject presets = exporter.importMemberSelectionPresetsFromJsonAtPath(input);
    checkAnswer(presets);
    if (presets.value(QStringLiteral("success")).toBool()) {
        // The export goes to its own file, so input.json still holds the raw bytes for the history
        // import below.
        const QString out = exporter.exportMemberSelectionPresetsToJsonAtPath(
            presets.value(QStringLiteral("presets")).toArray(), dir.path() + QStringLiteral("/p.json"));
        check(!out.isEmpty());
        const QJsonObject again = exporter.importMemberSelectionPresetsFromJsonAtPath(out);
        // The comparison is with the first import's result, not the raw input, which normalising
        // may have changed.
        check(again.value(QStringLiteral("presets")) == presets.value(QStringLiteral("presets")));
    }

    const QJsonObject history = exporter.importPresetUndoHistoryFromJsonAtPath(input);
    checkAnswer(history);
    if (history.value(QStringLiteral("success")).toBool()) {
        const QString out = exporter.exportPresetUndoHistoryToJsonAtPath(
            history.value(QStringLiteral("history")).toArray(), dir.path() + QStringLiteral("/h.json"));
        check(!out.isEmpty());
        const QJsonObject again = exporter.importPresetUndoHistoryFromJsonAtPath(out);
        check(again.value(QStringLiteral("history")) == history.value(QStringLiteral("history")));
    }
    return 0;
}
