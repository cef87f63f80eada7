#pragma once

#include <QString>

// The welcome and goodbye texts of a group: templates in which "{name}" and "{user}" stand for
// the member's name.
namespace MemberTexts {

// The template with every "{name}" and "{user}" (exactly so written) replaced by `name`, in one
// pass over the template: placeholders inside the name are the member's text, kept as written.
QString render(const QString &text, const QString &name);

} // namespace MemberTexts
