#include "database.h"

QString Database::quoteIdentifier(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool Database::runIntegrityAudit()
{
    emit integrityChanged();
    return m_integrityHealthy;
}
