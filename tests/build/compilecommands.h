#pragma once

// The build's compile commands as CMake writes them to compile_commands.json, for the checks of
// how the build compiles.

#include <QList>
#include <QString>
#include <QStringList>

namespace CompileCommands {

struct Entry
{
    QString file;
    QString directory;
    QStringList words;    // the whole command, compiler first
    bool batched = false; // a source of a unity batch, compiled after those before it
};

// The words of a command as /bin/sh reads them (CMake writes a macro's quoted value as \"value\").
QStringList shellWords(const QString &command);

// The entries of the build folder's compile_commands.json, a unity batch as an entry for each of its
// sources; empty when it is missing or empty.
QList<Entry> read(const QString &buildDirectory);

// The compiler and its options without the launcher before it (env VARIABLE=value ccache) and
// without what names the outputs and the source (-o, -c, -MD, -MF, -MT): ready to check another
// source with the same options.
QStringList checkArguments(const QStringList &words);

// The arguments without the precompiled header CMake gives a target (gcc's -include of a
// cmake_pch.hxx, clang's -Xclang -include-pch and -Xclang -include, and the options that only
// serve the header), so that the source is compiled on its own includes alone.
QStringList withoutPrecompiledHeader(const QStringList &arguments);

// Whether the word is the -include of a header CMake precompiles for a target.
bool isPrecompiledHeader(const QString &header);

} // namespace CompileCommands
