#pragma once

#include "members/fileexporter.h"
#include "support/testenvironment.h"

#include <QObject>
#include <QTest>
#include <memory>

// A test of the exporter's files: every case gets a private folder of its own for the files it
// writes and the ones it hands the exporter to read.
class ExporterFileTest : public QObject
{
    Q_OBJECT

protected:
    std::unique_ptr<TestEnvironment> m_env;
    FileExporter m_exporter;

    QString target(const QString &name) const { return m_env->root() + QLatin1Char('/') + name; }
    // The bytes as the file "in.json" of the case's folder; its path.
    QString writeRaw(const QByteArray &bytes) { return m_env->writeFile("in.json", bytes); }

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(m_env->isValid());
    }
    void cleanup() { m_env.reset(); }
};
