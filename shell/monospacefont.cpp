/*
 * Registers fallback faces for Consolas where that family is not installed, leaving installed
 * copies untouched.
 */
#include "monospacefont.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QString>
#include <QStringList>

void joinPersianInMonospace()
{
    const QString family = QStringLiteral("Consolas");
    if (QFontDatabase::families().contains(family))
        return;
    // QFontInfo reports the face really matched, not the one requested.
    const QFontInfo standIn{QFont(family)};
    QStringList faces;
    if (!QFontDatabase::writingSystems(standIn.family()).contains(QFontDatabase::Arabic))
        faces.append(standIn.family());
    faces.append(QStringLiteral("Vazirmatn"));
    QFont::insertSubstitutions(family, faces);
}
