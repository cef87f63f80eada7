#include "startupfailure.h"

#include <QAbstractButton>
#include <QDebug>
#include <QMessageBox>

namespace {

void show(const StartupMessage &message, bool fatal)
{
    QStringList lines{QStringLiteral("علت: ") + message.reason};
    if (!message.path.isEmpty())
        lines << QStringLiteral("مسیر: ") + message.path;
    lines << QString() << message.advice;

    QMessageBox box(fatal ? QMessageBox::Critical : QMessageBox::Warning, QStringLiteral("Velmora"), message.what,
                    fatal ? QMessageBox::Close : QMessageBox::Ok);
    box.setObjectName(fatal ? QStringLiteral("startupFailure") : QStringLiteral("startupNotice"));
    box.setLayoutDirection(Qt::RightToLeft);
    box.setInformativeText(lines.join(QLatin1Char('\n')));
    box.button(fatal ? QMessageBox::Close : QMessageBox::Ok)
        ->setText(fatal ? QStringLiteral("بستن") : QStringLiteral("ادامه"));
    // The path can be selected and copied, to find the file.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

} // namespace

void showStartupFailure(const StartupMessage &message)
{
    qCritical().noquote() << "[main] The start stopped:" << message.what << message.reason
                          << (message.path.isEmpty() ? QString() : QStringLiteral("path=") + message.path);
    show(message, true);
}

void showStartupNotice(const StartupMessage &message)
{
    qWarning().noquote() << "[main] At the start:" << message.what << message.reason
                         << (message.path.isEmpty() ? QString() : QStringLiteral("path=") + message.path);
    show(message, false);
}
