#pragma once

#include "testenvironment.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The real program, or the start-up probe (tests/program/startup_probe.cpp), run once as a child
// process in a private home, and what it reported.
struct StartupRun
{
    int exitCode = -1000;       // -1000 when it did not end within the bound, -2000 when it crashed
    QString errors;             // its log
    QJsonObject facts;          // the probe's report of the window; empty when there was none
    QList<QJsonObject> dialogs; // the start's message windows, in order

    // How it ended and the end of its log, for a failure message: Qt Test cuts a message after
    // about a thousand characters, which would keep the start of the log and lose its end.
    QString summary() const;
};

// Files are made as under a usual session (umask 022), in the home as working folder.
StartupRun runStartup(const TestEnvironment &env, const QString &program, const QStringList &args = {},
                      const QStringList &extraEnv = {});

// The same, run as a user without privileges: root reads and writes any file whatever its
// mode, the program's users do not. Run by root (as CI does), the child runs as nobody, to whom
// the home is handed first (handHomeToUnprivilegedUser); run by anyone else, as that user.
StartupRun runStartupUnprivileged(const TestEnvironment &env, const QString &program, const QStringList &args = {},
                                  const QStringList &extraEnv = {});
// Makes every file and folder of the home the unprivileged user's (nothing to do unless the
// test runs as root), so that a fixture made by the test belongs to the user who runs the
// program. A file the test gives back to root afterwards stands for another user's file.
bool handHomeToUnprivilegedUser(const TestEnvironment &env);
// Whether the unprivileged user is another user than the test's own (the test runs as root).
bool unprivilegedUserIsAnotherUser();

// The probe's path in the build tree.
QString startupProbePath();
