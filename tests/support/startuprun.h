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
    int exitCode = -1000;       // -1000 when it did not end within the bound
    QString errors;             // its log
    QJsonObject facts;          // the probe's report of the window; empty when there was none
    QList<QJsonObject> dialogs; // the start's message windows, in order
};

// Files are made as under a usual session (umask 022), in the home as working folder.
StartupRun runStartup(const TestEnvironment &env, const QString &program, const QStringList &args = {},
                      const QStringList &extraEnv = {});

// The probe's path in the build tree.
QString startupProbePath();
