#pragma once

#include "fakeuseraccountservice.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <memory>

// The fake user-account service for a bridge child process: the environment that makes the
// child reach the fake by host name through its CONNECT proxy, trust its throwaway CA, run on
// the test time scale and keep its cache in the test's folder.
struct BridgeService
{
    std::unique_ptr<FakeUserAccountService> fake;
    std::unique_ptr<QTemporaryDir> dir;

    // A fresh fake and folder; false when the fake could not start.
    bool setUp();
    QProcessEnvironment environment() const;
    // The fake takes every text send and answers it with the next message id after `last`.
    void numberSentMessages(int last);
    QString path(const QString &relative) const { return dir->filePath(relative); }
};
