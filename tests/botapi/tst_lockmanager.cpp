/*
 * Builds messages and lock settings as JSON, passes them to LockManager and compares the lock
 * names it returns with an expected list, order included. Each _data slot supplies rows of input
 * and expectation, and the slot of the same name without the suffix runs once per row. The helpers
 * at the top make the settings and messages, so a row holds just what matters to it. Most
 * expectations are written out by hand; the last test instead derives them from the lock table, so
 * the two sources check each other.
 */
#include "botapi/lockmanager.h"
#include "database/locktypes.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>
#include <algorithm>

namespace {

// Locks that a message can break. locksOf() walks this list, so a lock left out here is missing
// from the settings and stays off even in allLocks(). The order has no effect on the tests,
// because the names end up as keys of a JSON object.
const QStringList kRuledLocks{"link",    "english", "phone",   "hashtag", "emoji", "mention", "number",
                              "code",    "photo",   "video",   "music",   "voice", "gif",     "file",
                              "sticker", "poll",    "forward", "edit",    "reply"};

// Writes an explicit true or false for every listed lock instead of leaving the disabled ones out.
// With {"number"}, lock_number is true and the other twenty keys are false. A name in enabled that
// is in neither list is dropped silently, so a typo in a row reads as "nothing enabled".
QJsonObject locksOf(const QStringList &enabled)
{
    QJsonObject settings;
    for (const QString &name : kRuledLocks + QStringList{"group_link", "text"})
        settings.insert("lock_" + name, enabled.contains(name));
    return settings;
}

// Also turns on group_link and text, which have no rule, so every row that uses these settings
// also checks that neither of them is ever reported.
QJsonObject allLocks()
{
    return locksOf(kRuledLocks + QStringList{"group_link", "text"});
}

QJsonObject textMessage(const QString &text)
{
    return QJsonObject{{"text", text}};
}

// Leaves the text key out altogether when no text is given, so the plain media rows test a message
// without text, not one with an empty text.
QJsonObject fileMessage(const QString &type, const QString &text = {})
{
    QJsonObject message{{"file", QJsonObject{{"type", type}, {"file_id", "f1"}}}};
    if (!text.isEmpty())
        message.insert("text", text);
    return message;
}

} // namespace

class TestLockManager : public QObject
{
    Q_OBJECT

private slots:
    void classifiesWithAllLocks_data();
    void classifiesWithAllLocks();
    void onlyEnabledLocksReport_data();
    void onlyEnabledLocksReport();
    void isLockEnabledNeedsBooleanTrue_data();
    void isLockEnabledNeedsBooleanTrue();
    void labels_data();
    void labels();
    void readsTextAsItShows_data();
    void readsTextAsItShows();
    void adversarialTextsStillClassify_data();
    void adversarialTextsStillClassify();
    void rulesAndLabelsComeFromTheLockTable();
};

// The expected lists are compared element by element, so names must stand in the order the matcher
// reports them, not the order they occur in the message.
void TestLockManager::classifiesWithAllLocks_data()
{
    QTest::addColumn<QJsonObject>("message");
    QTest::addColumn<QStringList>("expected");

    const QString nineDigits = "123456789";
    // Lower edge of the english lock: two Latin letters in a row pass. Three are enough, as the
    // www rows below show, where "www" alone brings in english.
    QTest::newRow("two letters") << textMessage("hi") << QStringList{};
    QTest::newRow("english word") << textMessage("Hello") << QStringList{"english"};
    QTest::newRow("persian text") << textMessage("سلام دوستان") << QStringList{};
    // A mobile number is 09 and nine more digits, eleven in all. It reports number as well,
    // because it is also a run of at least four digits.
    QTest::newRow("mobile 09") << textMessage("شماره 09" + nineDigits) << QStringList{"phone", "number"};
    QTest::newRow("mobile +98") << textMessage("+98912" + QString("3456789")) << QStringList{"phone", "number"};
    // One digit short of the row above: after +98 come nine digits and not the 9 plus nine that a
    // mobile number has. Only the digit run is left to report.
    QTest::newRow("+98 and nine digits") << textMessage("+98123456789") << QStringList{"number"};
    QTest::newRow("09 and eight digits") << textMessage("0912345678") << QStringList{"number"};
    // The number lock starts at four digits; this row and the next hold both sides of that edge.
    QTest::newRow("three digits") << textMessage("123") << QStringList{};
    QTest::newRow("four digits") << textMessage("1234") << QStringList{"number"};
    QTest::newRow("www two letters") << textMessage("www.ab") << QStringList{"link", "english"};
    QTest::newRow("www name") << textMessage("www.example") << QStringList{"link", "english"};
    // Scheme and host name are case-insensitive: the shift key makes no link harmless.
    QTest::newRow("www capitals") << textMessage("WWW.EXAMPLE") << QStringList{"link", "english"};
    QTest::newRow("www mixed case") << textMessage("Www.ab") << QStringList{"link", "english"};
    QTest::newRow("https") << textMessage("https://x.y") << QStringList{"link", "english"};
    // The address has no letters of its own; english comes from the scheme, since "http" is a run
    // of four letters.
    QTest::newRow("http") << textMessage("http://1.2") << QStringList{"link", "english"};
    QTest::newRow("HTTPS capitals") << textMessage("HTTPS://x") << QStringList{"link", "english"};
    QTest::newRow("Http mixed case") << textMessage("Http://1.2") << QStringList{"link", "english"};
    QTest::newRow("service domain") << textMessage("rubika.ir/joing") << QStringList{"link", "english"};
    // The bare service domain is no link: the path after it makes the difference between this row
    // and the one before.
    QTest::newRow("service domain without path") << textMessage("rubika.ir") << QStringList{"english"};
    // Link without english: "t", "me" and "x" are runs of at most two letters.
    QTest::newRow("short link domain") << textMessage("t.me/x") << QStringList{"link"};
    QTest::newRow("short link domain in capitals") << textMessage("T.ME/x") << QStringList{"link"};
    QTest::newRow("service domain in capitals") << textMessage("RUBIKA.IR/joing") << QStringList{"link", "english"};
    // Fails if the dot of the short domain is ever left unescaped in a pattern, where it would
    // match the 1.
    QTest::newRow("dot is no wildcard") << textMessage("t1me/x") << QStringList{};
    QTest::newRow("hashtag") << textMessage("#خبر") << QStringList{"hashtag"};
    QTest::newRow("mention") << textMessage("@علی") << QStringList{"mention"};
    QTest::newRow("code") << textMessage("`x`") << QStringList{"code"};
    // This character lies outside the 16-bit range and takes two QChars in a QString, so a matcher
    // that looks at single QChars would miss it. The rows below need just one QChar each.
    QTest::newRow("emoji above U+FFFF") << textMessage(QString::fromUcs4(U"\U0001F600")) << QStringList{"emoji"};
    QTest::newRow("heart U+2764") << textMessage(QString(QChar(0x2764))) << QStringList{"emoji"};
    QTest::newRow("U+2600") << textMessage(QString(QChar(0x2600))) << QStringList{"emoji"};
    // Last character of the range the emoji lock covers; U+27C0 in the next row is the first one
    // past it, and U+2600 above is inside as well.
    QTest::newRow("U+27BF") << textMessage(QString(QChar(0x27BF))) << QStringList{"emoji"};
    QTest::newRow("U+27C0") << textMessage(QString(QChar(0x27C0))) << QStringList{};
    QTest::newRow("U+2B50 star") << textMessage(QString(QChar(0x2B50))) << QStringList{};
    // The heart stands last in the text but emoji comes fifth in the result: the order is that of
    // the rules, not of the places where they matched.
    QTest::newRow("everything in text") << textMessage("see https://t.me/abc #tag @me 09123456789 `x` " +
                                                       QString(QChar(0x2764)))
                                        << QStringList{"link",  "english", "phone",  "hashtag",
                                                       "emoji", "mention", "number", "code"};

    QTest::newRow("image with text") << fileMessage("Image", "Hello #x") << QStringList{"english", "hashtag", "photo"};
    QTest::newRow("image") << fileMessage("Image") << QStringList{"photo"};
    QTest::newRow("video") << fileMessage("Video") << QStringList{"video"};
    QTest::newRow("music") << fileMessage("Music") << QStringList{"music"};
    QTest::newRow("voice") << fileMessage("Voice") << QStringList{"voice"};
    QTest::newRow("gif") << fileMessage("Gif") << QStringList{"gif"};
    QTest::newRow("file") << fileMessage("File") << QStringList{"file"};
    // File types are compared with their case, so "image" is not "Image" and reports nothing.
    QTest::newRow("lower-case image") << fileMessage("image") << QStringList{};
    // The sticker lock reads the message's own sticker key; a file that calls itself "Sticker"
    // does not trigger it.
    QTest::newRow("unknown file type") << fileMessage("Sticker") << QStringList{};
    // From here to the empty file object, the file entry is malformed in some way. Each must give
    // an empty list and not fall back to the general file lock.
    QTest::newRow("file without type") << QJsonObject{{"file", QJsonObject{{"file_id", "x"}}}} << QStringList{};
    QTest::newRow("file type not a string") << QJsonObject{{"file", QJsonObject{{"type", 1}}}} << QStringList{};
    QTest::newRow("file not an object") << QJsonObject{{"file", "Image"}} << QStringList{};
    QTest::newRow("empty file object") << QJsonObject{{"file", QJsonObject{}}} << QStringList{};

    QTest::newRow("sticker") << QJsonObject{{"sticker", QJsonObject{{"sticker_id", "s"}}}} << QStringList{"sticker"};
    // An empty object counts as no sticker, so the presence of the key is not enough.
    QTest::newRow("empty sticker") << QJsonObject{{"sticker", QJsonObject{}}} << QStringList{};
    QTest::newRow("poll") << QJsonObject{{"poll", QJsonObject{{"question", "?"}}}} << QStringList{"poll"};
    QTest::newRow("forwarded edited reply") << QJsonObject{{"reply_to_message_id", "5"},
                                                           {"is_edited", true},
                                                           {"forwarded_from", QJsonObject{{"type_from", "User"}}}}
                                            << QStringList{"forward", "edit", "reply"};
    // Only a JSON true marks a message as edited; the text "true" does not. The reply id below is
    // strict in the same way: it must be a string with something in it, so the number 5 is
    // ignored.
    QTest::newRow("edited as text") << QJsonObject{{"is_edited", "true"}} << QStringList{};
    QTest::newRow("edited false") << QJsonObject{{"is_edited", false}} << QStringList{};
    QTest::newRow("reply id empty") << QJsonObject{{"reply_to_message_id", ""}} << QStringList{};
    QTest::newRow("reply id a number") << QJsonObject{{"reply_to_message_id", 5}} << QStringList{};
    // Five digits would break the number lock as text, but a JSON number is not read as text.
    QTest::newRow("text not a string") << QJsonObject{{"text", 12345}} << QStringList{};
    QTest::newRow("empty message") << QJsonObject{} << QStringList{};
}

void TestLockManager::classifiesWithAllLocks()
{
    QFETCH(QJsonObject, message);
    QFETCH(QStringList, expected);
    QCOMPARE(LockManager::matchLockViolation(message, allLocks()), expected);
}

void TestLockManager::onlyEnabledLocksReport_data()
{
    QTest::addColumn<QJsonObject>("message");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("expected");

    // With every lock on, this message would report english, mention, number and video. Each row
    // below enables a few locks, so what is missing from the result was held back by the settings.
    const QJsonObject busy = fileMessage("Video", "Hello 1234 @x");
    QTest::newRow("nothing enabled") << busy << QStringList{} << QStringList{};
    QTest::newRow("only number") << busy << QStringList{"number"} << QStringList{"number"};
    QTest::newRow("only media") << busy << QStringList{"video"} << QStringList{"video"};
    QTest::newRow("wrong media lock") << busy << QStringList{"photo"} << QStringList{};
    // The text is a link, but the link lock is off; the two enabled locks have no rule that could
    // report it.
    QTest::newRow("text and group_link have no rule")
        << textMessage("https://t.me/x") << QStringList{"text", "group_link"} << QStringList{};
    // Enabled as number, mention but reported as mention, number: the order does not follow the
    // settings.
    QTest::newRow("mention and number") << busy << QStringList{"number", "mention"} << QStringList{"mention", "number"};
}

void TestLockManager::onlyEnabledLocksReport()
{
    QFETCH(QJsonObject, message);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, expected);
    QCOMPARE(LockManager::matchLockViolation(message, locksOf(enabled)), expected);
}

void TestLockManager::isLockEnabledNeedsBooleanTrue_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("true") << QJsonValue(true) << true;
    QTest::newRow("false") << QJsonValue(false) << false;
    QTest::newRow("number 1") << QJsonValue(1) << false;
    QTest::newRow("text true") << QJsonValue("true") << false;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false;
    // Undefined stands for a key that is absent; the test then leaves lock_link out of the
    // settings.
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false;
}

void TestLockManager::isLockEnabledNeedsBooleanTrue()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, enabled);
    QJsonObject settings;
    if (!value.isUndefined())
        settings.insert("lock_link", value);
    QCOMPARE(LockManager::isLockEnabled(settings, "link"), enabled);
    // Asks the matcher too, so that it cannot read the setting more loosely than isLockEnabled()
    // does. With "true" as text, for example, both must treat the lock as off.
    QCOMPARE(LockManager::matchLockViolation(textMessage("https://x"), settings).contains("link"), enabled);
}

void TestLockManager::labels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::newRow("link") << "link"
                          << "لینک";
    QTest::newRow("english") << "english"
                             << "کلمات انگلیسی";
    QTest::newRow("phone") << "phone"
                           << "شماره موبایل";
    QTest::newRow("photo") << "photo"
                           << "عکس";
    QTest::newRow("edit") << "edit"
                          << "ویرایش";
    QTest::newRow("reply") << "reply"
                           << "ریپلای";
    // A name without a label comes back unchanged, and so does one in the wrong case, such as
    // "Link" below.
    QTest::newRow("text has none") << "text"
                                   << "text";
    QTest::newRow("group_link has none") << "group_link"
                                         << "group_link";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("case matters") << "Link"
                                  << "Link";
}

void TestLockManager::labels()
{
    QFETCH(QString, name);
    QFETCH(QString, label);
    QCOMPARE(LockManager::violationLabel(name), label);
}

// A spammer writes what the locks forbid in forms a reader sees as the same: digits of other
// scripts, full-width letters and signs, invisible characters inside a link or a number. The
// text locks read what the text shows; Persian words spelt with the non-joiner stay clean.
void TestLockManager::readsTextAsItShows_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    // Invisible characters, named here because they could not be told apart, or even seen, inside
    // a literal.
    const QString zwsp(QChar(0x200B)), zwnj(QChar(0x200C)), zwj(QChar(0x200D)), rlm(QChar(0x200F));

    QTest::newRow("mobile in persian digits")
        << QStringLiteral("شماره من ۰۹۱۲۳۴۵۶۷۸۹ است") << QStringList{"phone", "number"};
    QTest::newRow("mobile in arabic-indic digits") << QStringLiteral("٠٩١٢٣٤٥٦٧٨٩") << QStringList{"phone", "number"};
    QTest::newRow("mobile in full-width digits")
        << QStringLiteral("０９１２３４５６７８９") << QStringList{"phone", "number"};
    QTest::newRow("+98 in persian digits") << QStringLiteral("+۹۸۹۱۲۳۴۵۶۷۸۹") << QStringList{"phone", "number"};
    // Eleven digits from four scripts: ASCII, Persian, Arabic-Indic and full-width. Converting
    // just one script would leave the run broken and lose phone.
    QTest::newRow("mixed scripts") << QStringLiteral("09۱۲٣٤5６۷۸۹") << QStringList{"phone", "number"};
    QTest::newRow("discount code in persian digits") << QStringLiteral("کد تخفیف ۵۵۵۵۵") << QStringList{"number"};
    // Two digits on each side of the invisible space: neither half reaches four, so number is
    // reported only if the space is dropped before counting.
    QTest::newRow("digits split by a zero-width space")
        << QStringLiteral("۵۵") + zwsp + QStringLiteral("۵۵") << QStringList{"number"};
    QTest::newRow("mobile split by direction marks")
        << QStringLiteral("09") + rlm + QStringLiteral("12") + QChar(0x200E) + QStringLiteral("3456789")
        << QStringList{"phone", "number"};
    QTest::newRow("full-width link") << QStringLiteral("ＨＴＴＰＳ：／／Ｔ．ＭＥ／ａｂｃ")
                                     << QStringList{"link", "english"};
    QTest::newRow("full-width short link") << QStringLiteral("Ｔ．ＭＥ／ｘ") << QStringList{"link"};
    QTest::newRow("zero-width space in the service domain")
        << QStringLiteral("rubika") + zwsp + QStringLiteral(".ir/joing") << QStringList{"link", "english"};
    // The non-joiner is dropped here between the dot and "me", although it is a normal part of
    // Persian spelling; the row with Persian words further down shows that this brings no false
    // report.
    QTest::newRow("joiners in the short link")
        << QStringLiteral("t") + zwj + QStringLiteral(".") + zwnj + QStringLiteral("me/x") << QStringList{"link"};
    QTest::newRow("word joiner in the scheme")
        << QStringLiteral("http") + QChar(0x2060) + QStringLiteral("s://x") << QStringList{"link", "english"};
    QTest::newRow("full-width hashtag and mention")
        << QStringLiteral("＃خبر ＠علی") << QStringList{"hashtag", "mention"};
    // Letters that are not Latin by code point but look like "Hello"; they also lie outside the
    // 16-bit range.
    QTest::newRow("mathematical letters") << QString::fromUcs4(U"𝐇𝐞𝐥𝐥𝐨") << QStringList{"english"};

    // What must still pass.
    QTest::newRow("persian words with the non-joiner")
        << QStringLiteral("می") + zwnj + QStringLiteral("خواهم کتاب") + zwnj + QStringLiteral("ها را ببینم")
        << QStringList{};
    // Converted digits keep the same threshold: three of them still pass.
    QTest::newRow("three persian digits") << QStringLiteral("ساعت ۱۲۳") << QStringList{};
    QTest::newRow("persian text with a right-to-left mark") << rlm + QStringLiteral("سلام دوستان") << QStringList{};
}

void TestLockManager::readsTextAsItShows()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(LockManager::matchLockViolation(textMessage(text), allLocks()), expected);
}

void TestLockManager::adversarialTextsStillClassify_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    const int size = 64 * 1024;
    // Runs that almost match every pattern and then break, repeated across 64 KB.
    QTest::newRow("near phone") << QString("0912345678 ").repeated(size / 11) << QStringList{"number"};
    QTest::newRow("near english") << QString("ab1").repeated(size / 3) << QStringList{};
    QTest::newRow("near number") << QString("123 ").repeated(size / 4) << QStringList{};
    // Each piece just misses a link: one slash after the scheme, a comma after www, and "t.mex"
    // where "t.me/" would be needed. english is right all the same, because "http" and "www" are
    // letter runs.
    QTest::newRow("near link") << QString("http:/www,t.mex").repeated(size / 15) << QStringList{"english"};
    // The only match begins after 65535 characters, so a matcher that gives up or cuts the text
    // early fails here.
    QTest::newRow("match at the end") << QString("ab1").repeated(size / 3) + "https://t.me/zz"
                                      << QStringList{"link", "english"};
}

void TestLockManager::adversarialTextsStillClassify()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(LockManager::matchLockViolation(textMessage(text), allLocks()), expected);
}

// The rules, their order and their labels are the lock table's: a message that breaks every
// rule reports each lock with a rule once, in the table's order (of the file locks only its
// file's), and every label is the table's.
void TestLockManager::rulesAndLabelsComeFromTheLockTable()
{
    // Maps each file type to its lock. It drives the loop and also tells which names in the table
    // are file locks. A file lock added to the table but not here would be expected in every
    // round, and the comparison would fail.
    const QList<QPair<QString, QString>> fileLocks{{"Image", "photo"}, {"Video", "video"}, {"Music", "music"},
                                                   {"Voice", "voice"}, {"Gif", "gif"},     {"File", "file"}};
    QJsonObject settings;
    // Takes the names from the table and not from kRuledLocks, so a new lock is switched on here
    // without a change to the test.
    for (const QString &name : Locks::names())
        settings.insert("lock_" + name, true);
    for (const auto &[fileType, fileLock] : fileLocks) {
        // A message carries one file, hence one round per file type. The text holds two digit
        // runs, the mobile number and 12345, yet number may appear just once in the result.
        const QJsonObject message{{"text", "https://x www. hello 09123456789 #tag \U0001F600 @name 12345 `code`"},
                                  {"file", QJsonObject{{"type", fileType}}},
                                  {"sticker", QJsonObject{{"id", "s"}}},
                                  {"poll", QJsonObject{{"question", "q"}}},
                                  {"forwarded_from", QJsonObject{{"type_from", "User"}}},
                                  {"is_edited", true},
                                  {"reply_to_message_id", "7"}};
        QStringList expected;
        for (const QString &name : Locks::ruleNames()) {
            // True for the file locks this message does not break. In the Video round, photo is
            // found in fileLocks and differs from video, so it is skipped; video equals fileLock
            // and stays; link is not in fileLocks and stays.
            const bool otherFile = std::any_of(fileLocks.begin(), fileLocks.end(), [&](const auto &lock) {
                return lock.second == name && name != fileLock;
            });
            if (!otherFile)
                expected.append(name);
        }
        QCOMPARE(LockManager::matchLockViolation(message, settings), expected);
    }
    for (const Locks::Type &type : Locks::kTypes) {
        const QString name = QString::fromLatin1(type.name);
        // Types of the Stored section are expected to give back their own name, the others the
        // table's label, which is read as UTF-8 because the labels are Persian.
        QCOMPARE(LockManager::violationLabel(name),
                 type.section == Locks::Section::Stored ? name : QString::fromUtf8(type.label));
    }
}

QTEST_GUILESS_MAIN(TestLockManager)
#include "tst_lockmanager.moc"
