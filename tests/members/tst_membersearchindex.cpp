#include "members/membersearchindex.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>

using Fields = MemberSearchIndex::Fields;

namespace {

// The rows each step of a case is checked against: Latin and Persian names, upper case,
// every role and status word, empty texts, a name with a character outside the basic plane
// and names that UTF-8 cannot carry as they are (a lone surrogate, a zero character).
QList<Fields> sampleRows()
{
    return {
        {"Ali Rezaei", "u1001", "ali_r", "admin", "member"},
        {"Bahar Karimi", "u1002", "bk", "muted", "left"},
        {"Cyrus", "u1003", "", "banned", "kicked"},
        {"Dara Rezaei", "u1004", "dara", "member", "admin"},
        {"Elham", "u1005", "", "exempt", "creator"},
        {QStringLiteral("علی مدیری"), "u1006", "", "member", "member"},
        {QStringLiteral("مریم"), "u1007", "maryam", "owner", ""},
        {"ZOË", "U1008", "Zoe", "member", ""},
        {QStringLiteral("Emoji 😀 fan"), "u1009", "", "member", "left"},
        {QString("Lone ") + QChar(0xD83D), "u1010", "", "member", ""},
        {QString("Zero") + QChar(0) + "name", "u1011", "", "member", ""},
        {"@rezaei", "", "rezaei", "member", ""},
        {QStringLiteral("کاربر"), "", "", "member", ""},
        {"Farid", "u1014", "farid", "Admin", "Member"},
    };
}

QVector<qint32> byRule(const QList<Fields> &rows, const QString &text)
{
    QVector<qint32> out;
    for (qint32 i = 0; i < rows.size(); ++i) {
        if (MemberSearchIndex::matches(rows.at(i), text))
            out.append(i);
    }
    return out;
}

MemberSearchIndex indexOf(const QList<Fields> &rows)
{
    MemberSearchIndex index;
    index.clear();
    index.reserve(rows.size());
    for (const Fields &row : rows)
        index.append(row);
    return index;
}

void compareWithRule(const QVector<qint32> &got, const QVector<qint32> &want, const char *how, const QString &previous,
                     const QString &text)
{
    // Not operator==: Qt 6.4 compares two empty lists with memcmp on a null pointer when only
    // one of them ever held storage, which the sanitizer run stops on.
    if (std::equal(got.cbegin(), got.cend(), want.cbegin(), want.cend()))
        return;
    QString message = QStringLiteral("%1: after \"%2\", \"%3\" gave").arg(QLatin1String(how), previous, text);
    for (qint32 r : got)
        message += QLatin1Char(' ') + QString::number(r);
    message += QStringLiteral(", the rule");
    for (qint32 r : want)
        message += QLatin1Char(' ') + QString::number(r);
    QFAIL(qPrintable(message));
}

// Runs the texts one after another as a search field sends them and compares every answer
// with the one-row rule: the answer narrowed from the previous text's rows, and the answer
// from the index's kept answers (which a text met before, or a deleted letter, comes from).
void typeAndCompare(MemberSearchIndex &index, const QList<Fields> &rows, const QStringList &texts)
{
    QString previous;
    QVector<qint32> shown = byRule(rows, previous);
    for (const QString &text : texts) {
        const QVector<qint32> want = byRule(rows, text);
        const QVector<qint32> got = index.matching(text, previous, shown);
        compareWithRule(got, want, "narrowed", previous, text);
        if (QTest::currentTestFailed())
            return;
        compareWithRule(index.search(text), want, "kept", previous, text);
        if (QTest::currentTestFailed())
            return;
        previous = text;
        shown = got;
    }
}

} // namespace

class TestMemberSearchIndex : public QObject
{
    Q_OBJECT

private slots:
    void typing_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("a name typed") << QStringList{"r", "re", "rez", "reza", "rezae", "rezaei"};
        QTest::newRow("typed, then taken back") << QStringList{"r", "re", "rez", "re", "r", "", "d", "da"};
        QTest::newRow("replaced by other text") << QStringList{"ali", "bk", "u100", "ZOË"};
        QTest::newRow("upper case") << QStringList{"A", "AD", "ADM", "ADMIN"};
        QTest::newRow("persian role word completed")
            << QStringList{QStringLiteral("م"),    QStringLiteral("مد"),    QStringLiteral("مدی"),
                           QStringLiteral("مدیر"), QStringLiteral("مدیرا"), QStringLiteral("مدیران")};
        QTest::newRow("persian word after other text")
            << QStringList{QStringLiteral("x"), QStringLiteral("x "), QStringLiteral("x خ"), QStringLiteral("x خار"),
                           QStringLiteral("x خارج")};
        QTest::newRow("two persian words") << QStringList{QStringLiteral("فعال"), QStringLiteral("فعال "),
                                                          QStringLiteral("فعال مال"), QStringLiteral("فعال مالک")};
        QTest::newRow("role and status text") << QStringList{"mem", "memb", "member", "members"};
        QTest::newRow("text spanning two fields finds nothing") << QStringList{"rezaei", "rezaeiu", "rezaeiu1001"};
        QTest::newRow("blank is text") << QStringList{" ", " a", " al", " ali"};
        QTest::newRow("character outside the basic plane") << QStringList{"emoji", QStringLiteral("😀")};
        QTest::newRow("lone surrogate") << QStringList{QString(QChar(0xD83D)), QString("lone ") + QChar(0xD83D)};
        QTest::newRow("zero character") << QStringList{"zero", QString("zero") + QChar(0),
                                                       QString("zero") + QChar(0) + "n", QString(QChar(0))};
        QTest::newRow("user name with at sign") << QStringList{"@", "@r", "@re"};
    }

    void typing()
    {
        QFETCH(QStringList, texts);
        const QList<Fields> rows = sampleRows();
        MemberSearchIndex index = indexOf(rows);
        typeAndCompare(index, rows, texts);
        // Typed again: the answers come from the kept ones.
        typeAndCompare(index, rows, texts);
    }

    // Rows added after a search are found by the same text again.
    void appendedRowsAreFound()
    {
        QList<Fields> rows = sampleRows();
        MemberSearchIndex index = indexOf(rows);
        QCOMPARE(index.search(QStringLiteral("rez")), byRule(rows, QStringLiteral("rez")));
        rows.append({"Reza", "u2000", "", "member", ""});
        index.append(rows.constLast());
        QCOMPARE(index.search(QStringLiteral("rez")), byRule(rows, QStringLiteral("rez")));
        QVERIFY(index.search(QStringLiteral("rez")).contains(qint32(rows.size() - 1)));
    }

    // A refreshed member's texts replace the old ones, longer or shorter, and the rows around
    // them keep theirs; past a number of longer texts the keys are laid out again.
    void updatedRows_data()
    {
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<int>("updates");
        QTest::newRow("a few, in place or apart") << 14 << 5;
        QTest::newRow("enough to lay the keys out again") << 600 << 400;
    }

    void updatedRows()
    {
        QFETCH(int, rowCount);
        QFETCH(int, updates);
        QList<Fields> rows;
        const QList<Fields> sample = sampleRows();
        for (int i = 0; i < rowCount; ++i) {
            Fields row = sample.at(i % sample.size());
            row.userId += QString::number(i);
            rows.append(row);
        }
        MemberSearchIndex index = indexOf(rows);
        const QStringList texts{"l",
                                "lo",
                                "lon",
                                "long",
                                "longername1",
                                "re",
                                "ren",
                                "",
                                "u1",
                                QStringLiteral("مدیر"),
                                QString("lone ") + QChar(0xDC00),
                                "ali"};
        // Answers kept before the rows change must be put right by the updates.
        for (const QString &text : texts)
            index.search(text);
        QRandomGenerator random(7);
        for (int u = 0; u < updates; ++u) {
            const qint32 row = qint32(random.bounded(rowCount));
            Fields fields = rows.at(row);
            switch (u % 4) {
            case 0:
                fields.displayName += QStringLiteral(" Longername") + QString::number(u);
                break;
            case 1:
                fields.displayName = fields.displayName.left(2);
                break;
            case 2:
                fields.role = QStringLiteral("admin");
                fields.username = QStringLiteral("renamed");
                break;
            default:
                fields.displayName = QString("Lone ") + QChar(0xDC00);
                break;
            }
            rows[row] = fields;
            index.update(row, fields);
        }
        typeAndCompare(index, rows, texts);
    }

    // Many rows and many typed sequences (letters added, taken back and replaced), each step
    // against the rule: the narrowing of a grown text and the scan of all rows both take part.
    void randomTyping()
    {
        const QStringList letters{"a",
                                  "e",
                                  "r",
                                  "z",
                                  "i",
                                  "1",
                                  "0",
                                  "_",
                                  " ",
                                  "A",
                                  "R",
                                  QStringLiteral("م"),
                                  QStringLiteral("د"),
                                  QStringLiteral("ی"),
                                  QStringLiteral("ر"),
                                  QStringLiteral("ف"),
                                  QStringLiteral("ع"),
                                  QStringLiteral("ا"),
                                  QStringLiteral("ل")};
        const QStringList roles{"member", "admin", "owner", "muted", "banned", "exempt", "Admin"};
        const QStringList statuses{"", "member", "left", "kicked", "admin", "creator"};
        QRandomGenerator random(39);
        const auto word = [&](int length) {
            QString text;
            for (int i = 0; i < length; ++i)
                text += letters.at(random.bounded(letters.size()));
            return text;
        };
        QList<Fields> rows;
        for (int i = 0; i < 3000; ++i)
            rows.append({word(random.bounded(1, 9)), QStringLiteral("u%1").arg(i), word(random.bounded(0, 5)),
                         roles.at(random.bounded(roles.size())), statuses.at(random.bounded(statuses.size()))});
        MemberSearchIndex index = indexOf(rows);
        for (int sequence = 0; sequence < 40; ++sequence) {
            QStringList texts;
            QString text;
            for (int step = 0; step < 8; ++step) {
                const quint32 action = random.bounded(6);
                if (action < 4 || text.isEmpty())
                    text += letters.at(random.bounded(letters.size()));
                else if (action == 4)
                    text.chop(1);
                else
                    text = word(2);
                texts.append(text);
            }
            typeAndCompare(index, rows, texts);
            if (QTest::currentTestFailed())
                return;
        }
    }
};

QTEST_GUILESS_MAIN(TestMemberSearchIndex)
#include "tst_membersearchindex.moc"
