#include "database/keptstatements.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QtTest>
#include <sqlite3.h>

// Statements kept prepared by their text: each text always gets its own statement, however
// the texts are made, however many there are, and across a closed connection.
class TestKeptStatements : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void eachTextGetsItsOwnStatement_data();
    void eachTextGetsItsOwnStatement();
    void failuresAndReopenedConnections();

private:
    QSqlDatabase m_db;
};

namespace {

const QString kConnection = QStringLiteral("kept");

QString textOf(sqlite3_stmt *statement)
{
    return statement ? QString::fromUtf8(sqlite3_sql(statement)) : QString();
}

// The value the statement answers when stepped.
qint64 answerOf(sqlite3_stmt *statement)
{
    if (!statement || sqlite3_step(statement) != SQLITE_ROW)
        return -1;
    const qint64 value = sqlite3_column_int64(statement, 0);
    sqlite3_reset(statement);
    return value;
}

} // namespace

void TestKeptStatements::init()
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
    m_db.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(m_db.open());
}

void TestKeptStatements::cleanup()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnection);
}

void TestKeptStatements::eachTextGetsItsOwnStatement_data()
{
    // How the caller holds its texts: one string kept for each text, a new string made for each
    // use (freed right after, so its memory is free for the next text), or copies that share one
    // string's data.
    QTest::addColumn<QString>("made");
    QTest::addColumn<int>("texts");
    QTest::newRow("kept strings, a few") << "kept" << 5;
    QTest::newRow("kept strings, more than the recent ones") << "kept" << 300;
    QTest::newRow("a new string at each use") << "fresh" << 300;
    QTest::newRow("shared copies") << "shared" << 100;
}

void TestKeptStatements::eachTextGetsItsOwnStatement()
{
    QFETCH(QString, made);
    QFETCH(int, texts);
    KeptStatements kept;
    QStringList keptTexts;
    for (int i = 0; i < texts; ++i)
        keptTexts.append(QStringLiteral("SELECT %1").arg(i));
    // Rounds over the texts in several orders, new texts coming in between, so that the hash
    // grows while earlier texts are asked for again.
    for (int round = 0; round < 4; ++round) {
        for (int n = 0; n < texts; ++n) {
            const int i = round % 2 == 0 ? n : texts - 1 - n;
            const int upTo = round == 0 ? n : texts - 1;
            for (const int at : {i, upTo / 2, upTo}) {
                sqlite3_stmt *statement = nullptr;
                QString asked;
                if (made == QLatin1String("fresh")) {
                    const QString text = QStringLiteral("SELECT %1").arg(at);
                    statement = kept.handle(m_db, text);
                    asked = text;
                } else if (made == QLatin1String("shared")) {
                    const QString copy = keptTexts.at(at);
                    statement = kept.handle(m_db, copy);
                    asked = copy;
                } else {
                    statement = kept.handle(m_db, keptTexts.at(at));
                    asked = keptTexts.at(at);
                }
                QVERIFY2(statement, qPrintable(asked));
                QCOMPARE(textOf(statement), asked);
                QCOMPARE(answerOf(statement), qint64(at));
            }
        }
    }
}

void TestKeptStatements::failuresAndReopenedConnections()
{
    KeptStatements kept;
    const QString good = QStringLiteral("SELECT 7");
    QCOMPARE(answerOf(kept.handle(m_db, good)), qint64(7));
    // A text that does not prepare is answered with its error each time, and keeps nothing.
    const QString bad = QStringLiteral("SELECT FROM nowhere");
    for (int i = 0; i < 2; ++i) {
        QSqlError error;
        QVERIFY(!kept.handle(m_db, bad, &error));
        QVERIFY(error.isValid());
        QCOMPARE(answerOf(kept.handle(m_db, good)), qint64(7));
    }
    // A closed connection finalized the statements; opened again, they are prepared afresh.
    m_db.close();
    QVERIFY(!kept.handle(m_db, good));
    QVERIFY(m_db.open());
    QCOMPARE(answerOf(kept.handle(m_db, good)), qint64(7));
    // Emptied, it prepares again too.
    kept.clear();
    QCOMPARE(answerOf(kept.handle(m_db, good)), qint64(7));
    QCOMPARE(textOf(kept.handle(m_db, QStringLiteral("SELECT 8"))), QStringLiteral("SELECT 8"));
}

QTEST_GUILESS_MAIN(TestKeptStatements)
#include "tst_keptstatements.moc"
