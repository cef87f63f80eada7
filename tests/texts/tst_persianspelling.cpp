// The Persian texts the program shows (the QML module, the back end's errors, toasts and log
// lines, the bot's messages, reports) carry the zero-width non-joiner where Persian spelling
// puts one. Debian's Persian dictionary is the judge of what a word is; the rules of where the
// non-joiner goes are the usual ones: after the prefixes می and نمی, before ها and های after a
// letter that joins, before ای, ام, اید, اند ... after a silent ه, and inside compounds that the
// dictionary knows only as two words.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QtTest>

namespace {

const QChar zwnj(0x200C);

// Single words that the rules would split, and words the rules read the wrong way.
const QSet<QString> &exceptions()
{
    static const QSet<QString> words = {
        QStringLiteral("تنها"),
        QStringLiteral("انتها"), // not تن + ها
        QStringLiteral("پشتیبانی"),
        QStringLiteral("رجیستری"), // not پشتی + بانی
        QStringLiteral("راهنما"),
        QStringLiteral("راهنمای"),
        QStringLiteral("رهگیری"),
        QStringLiteral("تکمیلی"),
        QStringLiteral("پلتفرم"),
        QStringLiteral("خریداری"), // not خری + داری
        QStringLiteral("منهای"),
        QStringLiteral("میلیارد"), // not من + های, میل + یارد
        QStringLiteral("ناموجود"),
        QStringLiteral("پایداری"), // not نام + وجود, پای + داری
        QStringLiteral("مخاطبانی"),
        QStringLiteral("واجدان"),    // not مخاط + بانی, واج + دان
        QStringLiteral("مدیران"),    // not مدی + ران
        QStringLiteral("تأییدنشده"), // تأیید + نشده: د never joins
        // The commands help lists the glued form too: members type it and the bot accepts it.
        QStringLiteral("چکاین"),
    };
    return words;
}

// Words whose non-joiner the rules cannot place: ه + ای where the part before ه is a word too,
// and compounds with a short first part.
const QHash<QString, QString> &explicitSpellings()
{
    static const QHash<QString, QString> words = {
        {QStringLiteral("دقیقهای"), QStringLiteral("دقیقه\u200Cای")},
        {QStringLiteral("رسانهای"), QStringLiteral("رسانه\u200Cای")},
        {QStringLiteral("دومرحلهای"), QStringLiteral("دومرحله\u200Cای")},
        {QStringLiteral("بهروزرسانی"), QStringLiteral("به\u200Cروزرسانی")},
        {QStringLiteral("چکاین"), QStringLiteral("چک\u200Cاین")},
    };
    return words;
}

// Second parts of compounds that take a non-joiner after a first part that is a word.
const QStringList &compoundEndings()
{
    static const QStringList endings = {QStringLiteral("شده"),   QStringLiteral("شدن"),     QStringLiteral("کردن"),
                                        QStringLiteral("کننده"), QStringLiteral("کنندگان"), QStringLiteral("دهنده"),
                                        QStringLiteral("سازی"),  QStringLiteral("گیری"),    QStringLiteral("کشی"),
                                        QStringLiteral("بندی"),  QStringLiteral("دهی"),     QStringLiteral("گویی"),
                                        QStringLiteral("نویس"),  QStringLiteral("اندازی"),  QStringLiteral("پذیر"),
                                        QStringLiteral("پذیری"), QStringLiteral("رسانی")};
    return endings;
}

const QStringList &pluralSuffixes()
{
    static const QStringList suffixes = {QStringLiteral("هایی"), QStringLiteral("هایم"), QStringLiteral("هایت"),
                                         QStringLiteral("هایش"), QStringLiteral("هاست"), QStringLiteral("های"),
                                         QStringLiteral("ها")};
    return suffixes;
}

// Suffixes that take a non-joiner after a silent ه.
const QStringList &suffixesAfterHe()
{
    static const QStringList suffixes = {QStringLiteral("ایم"), QStringLiteral("اید"), QStringLiteral("اند"),
                                         QStringLiteral("ای"),  QStringLiteral("ام"),  QStringLiteral("ات"),
                                         QStringLiteral("اش")};
    return suffixes;
}

const QStringList &verbPrefixes()
{
    static const QStringList prefixes = {QStringLiteral("نمی"), QStringLiteral("می")};
    return prefixes;
}

// First parts of two letters that still make a compound.
const QSet<QString> &shortFirstParts()
{
    static const QSet<QString> parts = {QStringLiteral("به"), QStringLiteral("بی"), QStringLiteral("پس"),
                                        QStringLiteral("پی"), QStringLiteral("هم")};
    return parts;
}

bool joinsToTheLeft(QChar c)
{
    // Letters that never join the next one: a non-joiner after them changes nothing.
    static const QString nonJoining = QStringLiteral("اآأإدذرزژوؤة");
    return !nonJoining.contains(c) && c.script() == QChar::Script_Arabic;
}

bool isPersianLetter(QChar c)
{
    return c.script() == QChar::Script_Arabic && c.isLetter();
}

struct Occurrence
{
    QString file;
    int line = 0;
};

// The Persian words of the string literals of a source text, with their line numbers.
// Comments are not shown to anyone and are left out.
QList<QPair<QString, int>> literalWords(const QString &text)
{
    QList<QPair<QString, int>> words;
    int line = 1;
    const int n = text.size();
    int i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == u'\n') {
            ++line;
            ++i;
        } else if (c == u'/' && i + 1 < n && text.at(i + 1) == u'/') {
            while (i < n && text.at(i) != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && text.at(i + 1) == u'*') {
            i += 2;
            while (i + 1 < n && !(text.at(i) == u'*' && text.at(i + 1) == u'/')) {
                if (text.at(i) == u'\n')
                    ++line;
                ++i;
            }
            i += 2;
        } else if (c == u'"' || c == u'\'' || c == u'`') {
            const QChar quote = c;
            ++i;
            QString word;
            const auto flush = [&] {
                if (!word.isEmpty())
                    words.append({word, line});
                word.clear();
            };
            while (i < n && text.at(i) != quote) {
                QChar d = text.at(i);
                if (d == u'\\' && i + 1 < n) {
                    // \u200c written as an escape counts as the character.
                    if (text.mid(i + 1, 5).compare(QLatin1String("u200c"), Qt::CaseInsensitive) == 0) {
                        word.append(zwnj);
                        i += 6;
                        continue;
                    }
                    flush();
                    i += 2;
                    continue;
                }
                if (d == u'\n') {
                    if (quote != u'`')
                        break;
                    ++line;
                }
                if (isPersianLetter(d) || (d == zwnj && !word.isEmpty()))
                    word.append(d);
                else
                    flush();
                ++i;
            }
            flush();
            ++i;
        } else {
            ++i;
        }
    }
    return words;
}

// Which words Debian's Persian dictionary knows (`hunspell -l` lists those it does not), asked
// once per word and remembered.
class Dictionary
{
public:
    bool load(const QString &path)
    {
        m_path = path;
        return QFile::exists(path + QLatin1String(".dic")) && QFile::exists(path + QLatin1String(".aff"));
    }

    bool lookUp(const QStringList &words, QString *error)
    {
        QStringList pending;
        QSet<QString> seen;
        for (const QString &w : words) {
            if (w.isEmpty() || w.contains(zwnj) || m_known.contains(w) || seen.contains(w))
                continue;
            seen.insert(w);
            pending.append(w);
        }
        if (pending.isEmpty())
            return true;
        QProcess hunspell;
        hunspell.start(QStringLiteral("hunspell"), {QStringLiteral("-d"), m_path, QStringLiteral("-l")});
        if (!hunspell.waitForStarted(10000)) {
            *error = hunspell.errorString();
            return false;
        }
        hunspell.write(pending.join(u'\n').toUtf8() + '\n');
        hunspell.closeWriteChannel();
        if (!hunspell.waitForFinished(120000) || hunspell.exitStatus() != QProcess::NormalExit) {
            *error = QStringLiteral("hunspell did not finish: ") + QString::fromUtf8(hunspell.readAllStandardError());
            return false;
        }
        const QStringList unknown =
            QString::fromUtf8(hunspell.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        const QSet<QString> unknownSet(unknown.cbegin(), unknown.cend());
        for (const QString &w : std::as_const(pending))
            m_known.insert(w, !unknownSet.contains(w));
        return true;
    }

    bool known(const QString &w) const { return m_known.value(w, false); }

private:
    QString m_path;
    QHash<QString, bool> m_known;
};

// The parts of a word the rules look up in the dictionary.
QStringList partsToLookUp(const QString &w)
{
    QStringList out;
    for (const QString &prefix : verbPrefixes())
        if (w.startsWith(prefix)) {
            out.append(w.mid(prefix.size()));
            break;
        }
    for (const QString &suffix : pluralSuffixes())
        if (w.endsWith(suffix)) {
            const QString stem = w.left(w.size() - suffix.size());
            out << stem << stem + QStringLiteral("ه");
            break;
        }
    for (const QString &suffix : suffixesAfterHe())
        if (w.endsWith(QStringLiteral("ه") + suffix))
            out.append(w.left(w.size() - suffix.size()));
    for (const QString &ending : compoundEndings())
        if (w.endsWith(ending))
            out.append(w.left(w.size() - ending.size()));
    out.removeAll(QString());
    return out;
}

QStringList sourceFiles(const QString &root)
{
    static const QStringList folders = {
        QStringLiteral("Korvane"),        QStringLiteral("program"),  QStringLiteral("shell"),
        QStringLiteral("login"),          QStringLiteral("database"), QStringLiteral("botapi"),
        QStringLiteral("moderation"),     QStringLiteral("members"),  QStringLiteral("accounts"),
        QStringLiteral("shop"),           QStringLiteral("base"),     QStringLiteral("platform"),
        QStringLiteral("tirsana-bridge"), QStringLiteral("tirsana")};
    QStringList files;
    for (const QString &folder : folders) {
        QDirIterator it(
            root + u'/' + folder,
            {QStringLiteral("*.qml"), QStringLiteral("*.js"), QStringLiteral("*.cpp"), QStringLiteral("*.h")},
            QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
    }
    files.sort();
    return files;
}

} // namespace

class TestPersianSpelling : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rules_data();
    void rules();
    void literalWordsSkipComments();
    void displayTexts();

private:
    Dictionary m_dictionary;
    // What the rules and the dictionary make of a word: the spelling with its non-joiners, or empty.
    QString spellingOf(const QString &word) const;
    QString oneJoint(const QString &part) const;
    bool prepare(const QStringList &words);
};

void TestPersianSpelling::initTestCase()
{
    const QString dictionary = QStringLiteral("/usr/share/hunspell/fa");
    if (QStandardPaths::findExecutable(QStringLiteral("hunspell")).isEmpty() || !m_dictionary.load(dictionary))
        QSKIP("The Persian dictionary is missing: install hunspell and myspell-fa (scripts/install-deps.sh)");
}

QString TestPersianSpelling::oneJoint(const QString &w) const
{
    const Dictionary &d = m_dictionary;
    if (w.size() < 3 || exceptions().contains(w))
        return {};
    if (explicitSpellings().contains(w))
        return explicitSpellings().value(w);
    for (const QString &prefix : verbPrefixes()) {
        if (w.startsWith(prefix) && w.size() - prefix.size() >= 2) {
            const QString stem = w.mid(prefix.size());
            if (d.known(stem))
                return prefix + zwnj + stem;
            break;
        }
    }
    for (const QString &suffix : pluralSuffixes()) {
        if (!w.endsWith(suffix) || w.size() - suffix.size() < 2)
            continue;
        const QString stem = w.left(w.size() - suffix.size());
        // ...ه + ای reads as a plural only when the part before ه is a word of its own.
        if (suffix.startsWith(QStringLiteral("های")) && !d.known(stem) && d.known(stem + QStringLiteral("ه")))
            return stem + QStringLiteral("ه") + zwnj + suffix.mid(1);
        if (joinsToTheLeft(stem.back()) && (d.known(stem) || (stem.size() >= 3 && !d.known(w))))
            return stem + zwnj + suffix;
        return {};
    }
    for (const QString &suffix : suffixesAfterHe()) {
        const QString stem = w.left(w.size() - suffix.size());
        if (w.endsWith(QStringLiteral("ه") + suffix) && stem.size() >= 3 && d.known(stem))
            return stem + zwnj + suffix;
    }
    for (const QString &ending : compoundEndings()) {
        const QString stem = w.left(w.size() - ending.size());
        if (w.endsWith(ending) && stem.size() >= 2 && (d.known(stem) || (stem.size() >= 3 && !d.known(w))))
            return joinsToTheLeft(stem.back()) ? stem + zwnj + ending : QString();
    }
    if (d.known(w))
        return {};
    // A compound of two words that the dictionary knows only apart, when exactly one split fits.
    QString compound;
    for (int at = 2; at + 3 <= w.size(); ++at) {
        const QString left = w.left(at);
        const QString right = w.mid(at);
        if ((left.size() >= 3 || shortFirstParts().contains(left)) && joinsToTheLeft(left.back()) && d.known(left) &&
            d.known(right)) {
            if (!compound.isEmpty())
                return {};
            compound = left + zwnj + right;
        }
    }
    return compound;
}

QString TestPersianSpelling::spellingOf(const QString &word) const
{
    QStringList parts = word.split(zwnj);
    bool changed = false;
    for (int round = 0; round < 4; ++round) {
        QStringList next;
        for (const QString &part : parts) {
            const QString spelled = oneJoint(part);
            if (spelled.isEmpty()) {
                next.append(part);
            } else {
                next.append(spelled.split(zwnj));
                changed = true;
            }
        }
        if (next == parts)
            break;
        parts = next;
    }
    return changed ? parts.join(zwnj) : QString();
}

bool TestPersianSpelling::prepare(const QStringList &words)
{
    QStringList lookups;
    for (const QString &w : words) {
        for (const QString &part : w.split(zwnj)) {
            lookups.append(part);
            for (const QString &stem : partsToLookUp(part)) {
                lookups.append(stem);
                lookups.append(partsToLookUp(stem));
            }
        }
    }
    QString error;
    if (!m_dictionary.lookUp(lookups, &error)) {
        qWarning().noquote() << error;
        return false;
    }
    // Every split of the words the dictionary does not know, for the compounds.
    QStringList parts;
    for (const QString &w : std::as_const(lookups)) {
        if (m_dictionary.known(w))
            continue;
        for (int at = 2; at + 3 <= w.size(); ++at)
            parts << w.left(at) << w.mid(at);
    }
    if (!m_dictionary.lookUp(parts, &error)) {
        qWarning().noquote() << error;
        return false;
    }
    return true;
}

void TestPersianSpelling::rules_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("spelling");
    const QString z = zwnj;
    QTest::newRow("prefix mi") << QStringLiteral("میشود") << QStringLiteral("می") + z + QStringLiteral("شود");
    QTest::newRow("prefix nemi") << QStringLiteral("نمیتوان") << QStringLiteral("نمی") + z + QStringLiteral("توان");
    QTest::newRow("plural ha") << QStringLiteral("پیامها") << QStringLiteral("پیام") + z + QStringLiteral("ها");
    QTest::newRow("plural hay") << QStringLiteral("تلاشهای") << QStringLiteral("تلاش") + z + QStringLiteral("های");
    QTest::newRow("silent he, am") << QStringLiteral("کردهام") << QStringLiteral("کرده") + z + QStringLiteral("ام");
    QTest::newRow("silent he, id") << QStringLiteral("کردهاید") << QStringLiteral("کرده") + z + QStringLiteral("اید");
    QTest::newRow("compound") << QStringLiteral("نرمافزار") << QStringLiteral("نرم") + z + QStringLiteral("افزار");
    QTest::newRow("after a non-joining letter") << QStringLiteral("کاربرها") << QString();
    QTest::newRow("already written") << QStringLiteral("می") + z + QStringLiteral("شود") << QString();
    QTest::newRow("a word of its own") << QStringLiteral("میزان") << QString();
    QTest::newRow("plain word") << QStringLiteral("پیام") << QString();
}

void TestPersianSpelling::rules()
{
    QFETCH(QString, word);
    QFETCH(QString, spelling);
    QVERIFY(prepare({word}));
    QCOMPARE(spellingOf(word), spelling);
}

void TestPersianSpelling::literalWordsSkipComments()
{
    const QString source = QStringLiteral("// \"میشود\" in a comment\n"
                                          "/* \"پیامها\"\n */ x = \"ورود به نرم\\u200cافزار\"; // تست\n"
                                          "y = 'حساب\u200Cها'\n");
    const auto words = literalWords(source);
    QStringList found;
    for (const auto &w : words)
        found.append(w.first + u'@' + QString::number(w.second));
    QCOMPARE(found, (QStringList{QStringLiteral("ورود@3"), QStringLiteral("به@3"),
                                 QStringLiteral("نرم") + zwnj + QStringLiteral("افزار@3"),
                                 QStringLiteral("حساب") + zwnj + QStringLiteral("ها@4")}));
}

void TestPersianSpelling::displayTexts()
{
    const QString root = QStringLiteral(KORVANE_SOURCE_DIR);
    QHash<QString, QList<Occurrence>> occurrences;
    for (const QString &path : sourceFiles(root)) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QString relative = QDir(root).relativeFilePath(path);
        for (const auto &w : literalWords(QString::fromUtf8(file.readAll())))
            occurrences[w.first].append({relative, w.second});
    }
    QVERIFY(occurrences.size() > 100);
    QStringList words = occurrences.keys();
    words.sort();
    QVERIFY(prepare(words));

    QStringList findings;
    for (const QString &w : words) {
        const QString spelling = spellingOf(w);
        if (spelling.isEmpty())
            continue;
        for (const Occurrence &o : occurrences.value(w))
            findings.append(QStringLiteral("%1:%2: %3 -> %4").arg(o.file).arg(o.line).arg(w, spelling));
    }
    if (!findings.isEmpty())
        qWarning().noquote() << "\n" + findings.join(u'\n');
    QVERIFY2(findings.isEmpty(),
             qPrintable(QStringLiteral("%1 words need a zero-width non-joiner (list above)").arg(findings.size())));
}

QTEST_GUILESS_MAIN(TestPersianSpelling)
#include "tst_persianspelling.moc"
