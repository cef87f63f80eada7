#include "startupfailure.h"

#include <QAbstractButton>
#include <QDebug>
#include <QMessageBox>

namespace {

std::function<void()> &beforeMessage()
{
    static std::function<void()> wait;
    return wait;
}

// A path is read left to right whatever stands around it: in a right-to-left line the bidi
// algorithm would otherwise move its slashes and the words between them.
QString isolated(const QString &path)
{
    return QChar(0x2066) + path + QChar(0x2069);
}

// The text with every occurrence of the path (a reason may name it too) isolated.
QString withIsolatedPath(QString text, const QString &path)
{
    if (!path.isEmpty())
        text.replace(path, isolated(path));
    return text;
}

void show(const StartupMessage &message, bool fatal)
{
    if (beforeMessage())
        beforeMessage()();
    QStringList lines{QStringLiteral("علت: ") + withIsolatedPath(message.reason, message.path)};
    if (!message.path.isEmpty())
        lines << QStringLiteral("مسیر: ") + isolated(message.path);
    lines << QString() << withIsolatedPath(message.advice, message.path);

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

void setBeforeStartupMessage(std::function<void()> wait)
{
    beforeMessage() = std::move(wait);
}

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
