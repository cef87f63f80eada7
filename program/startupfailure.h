#pragma once

// - Every window of the start is in the program's font (the fonts are loaded before the first one),
//   and every path in it is a left-to-right isolate (U+2066 … U+2069), so that the right-to-left
//   text around it does not move its slashes.
//
// - A start that fails on the database logs the database's own reason ("[main] Database: ..." and
//   "[main] FATAL: Database init failed: <reason>") and shows it in a window ("startupFailure")
//   with the file's path and what the operator can do (put a backup in its place, or move it aside
//   for a new one); the file is left as it was. The reasons are told apart: a file that is no
//   SQLite database, a file shorter than its own header says (cut), a schema of a newer build
//   (`PRAGMA user_version` above the program's), a folder that cannot be made.

#include <QString>
#include <functional>

// What the start tells the operator in a window of its own, before the main window exists: why
// it cannot go on (the single-instance lock, the database), or what it found broken and worked
// around (the settings file). The log gets the same.
struct StartupMessage
{
    QString what;   // what happened, one sentence
    QString reason; // the real reason, as precise as it is known
    QString path;   // the file or folder concerned; empty when there is none
    QString advice; // what the operator can do about it
};

// What every window of the start waits for before it shows (the program's fonts, which the start
// reads on a worker); nothing when unset.
void setBeforeStartupMessage(std::function<void()> wait);

// Logs the failure and shows it until the operator closes the window; the start then ends.
void showStartupFailure(const StartupMessage &message);
// Logs the problem and shows it until the operator goes on; the start then goes on.
void showStartupNotice(const StartupMessage &message);
