#pragma once

#include <QString>

namespace Platform {

// Shows a file selected in the desktop's file manager.
class FileRevealer
{
public:
    virtual ~FileRevealer() = default;
    virtual bool reveal(const QString &path) = 0;

    static FileRevealer *instance();
    static void setInstance(FileRevealer *revealer); // tests; nullptr restores the default
};

} // namespace Platform
