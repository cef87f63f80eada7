#include "phonelibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

namespace PhoneLibrary {

namespace {

using ParseFunction = int (*)(const char *, const char *, char *, int);
using ValidFunction = int (*)(int, unsigned long long);

struct Module
{
    ParseFunction parse = nullptr;
    ValidFunction isValid = nullptr;
};

const QString kModuleName = QStringLiteral("libkorvane_phonemodule.so");

// Beside the program, where the build puts it and a copied program carries it; in
// "../lib/korvane" from there, where the install rules put it; and the build's own output for a
// program (a test) that runs from inside the build folder.
QStringList candidatePaths()
{
    QStringList candidates;
    if (QCoreApplication::instance()) {
        const QDir program(QCoreApplication::applicationDirPath());
        candidates << program.filePath(kModuleName)
                   << QDir::cleanPath(program.filePath(QStringLiteral("../lib/korvane/")) + u'/' + kModuleName);
        const QString built = QFileInfo(QStringLiteral(KORVANE_BUILD_DIR)).canonicalFilePath();
        const QString programPath = QFileInfo(program.path()).canonicalFilePath();
        if (!built.isEmpty() && (programPath == built || programPath.startsWith(built + u'/')))
            candidates << QStringLiteral(KORVANE_PHONE_MODULE_BUILD_OUTPUT);
    } else {
        candidates << QStringLiteral(KORVANE_PHONE_MODULE_BUILD_OUTPUT);
    }
    return candidates;
}

// Loaded on the first number read, on whichever thread reads it. Without the module no number can
// be judged, and a number judged wrongly would be refused or sent to: a program whose files are
// incomplete stops here, naming what it looked for.
const Module &module()
{
    static const Module loaded = [] {
        QStringList failures;
        for (const QString &path : candidatePaths()) {
            QLibrary library(path);
            if (!library.load()) {
                failures << library.errorString();
                continue;
            }
            const Module found{reinterpret_cast<ParseFunction>(library.resolve("korvanePhoneParse")),
                               reinterpret_cast<ValidFunction>(library.resolve("korvanePhoneIsValid"))};
            if (found.parse && found.isValid)
                return found;
            failures << path + QStringLiteral(": the module's functions are missing");
        }
        qFatal("[PhoneLibrary] The phone-number module could not be loaded: %s", qPrintable(failures.join(u"; ")));
        return Module{};
    }();
    return loaded;
}

} // namespace

Parsed parse(const std::string &digits, const char *region)
{
    // E.164 numbers have at most 15 digits after the "+".
    char e164[32];
    const int verdict = module().parse(digits.c_str(), region, e164, int(sizeof e164));
    Parsed parsed{static_cast<Verdict>(verdict), {}};
    if (parsed.verdict == Verdict::Valid)
        parsed.e164 = e164;
    return parsed;
}

bool isValid(int countryCode, std::uint64_t nationalNumber)
{
    return module().isValid(countryCode, nationalNumber) != 0;
}

} // namespace PhoneLibrary
