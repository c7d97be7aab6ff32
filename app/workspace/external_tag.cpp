/*
 * Builds a person's tag from their user record; a company of spaces only adds nothing, as in
 * "External · Removed".
 */
#include "workspace/external_tag.h"

#include <QStringList>

namespace ruvo {

QString externalTagLabel(const User &user)
{
    QStringList parts{QStringLiteral("External")};
    if (const QString company = user.company().trimmed(); !company.isEmpty())
        parts << company;
    if (user.removed())
        parts << QStringLiteral("Removed");
    return parts.join(QStringLiteral(" · "));
}

} // namespace ruvo
