#pragma once

#include "platform/filerevealer.h"

#include <QStringList>

// Records the paths it is asked to show instead of starting a file manager; installed for
// its lifetime.
class RecordingRevealer : public Platform::FileRevealer
{
public:
    RecordingRevealer() { Platform::FileRevealer::setInstance(this); }
    ~RecordingRevealer() override { Platform::FileRevealer::setInstance(nullptr); }
    bool reveal(const QString &path) override
    {
        paths.append(path);
        return true;
    }
    QStringList paths;
};
