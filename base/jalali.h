#pragma once

#include <QString>

// Jalali (Persian solar) calendar arithmetic and Persian digits, without any object or state.
namespace Jalali {
// Years of the 33-year cycle with 30 days in Esfand.
bool isLeapYear(int jy);
// Conversions of dates already checked to be valid in their calendar.
void fromGregorian(int gy, int gm, int gd, int *jy, int *jm, int *jd);
void toGregorian(int jy, int jm, int jd, int *gy, int *gm, int *gd);
// Western and Arabic-Indic digits become Persian digits.
QString persianDigits(const QString &text);
} // namespace Jalali
