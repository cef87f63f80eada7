#include "inboxfixture.h"

#include <QtTest>

class TestPersonalMedia : public QObject
{
    Q_OBJECT
private slots:
    void placeholder() {}
};

QTEST_GUILESS_MAIN(TestPersonalMedia)
#include "tst_personalmedia.moc"
