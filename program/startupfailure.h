#pragma once

#include <QString>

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

// Logs the failure and shows it until the operator closes the window; the start then ends.
void showStartupFailure(const StartupMessage &message);
// Logs the problem and shows it until the operator goes on; the start then goes on.
void showStartupNotice(const StartupMessage &message);
