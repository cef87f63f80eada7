#include "tirsana/text/formatter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace tirsana::text;

namespace {
// Parts as "Type@from+length" with the extra fields that matter, for compact table rows.
QString describe(const Formatted &f)
{
    if (!f.parts)
        return QString();
    QStringList out;
    for (const Part &p : f.parts->parts) {
        QString s = QStringLiteral("%1@%2+%3").arg(p.type).arg(p.fromIndex).arg(p.length);
        if (!p.language.isEmpty())
            s += " lang=" + p.language;
        if (!p.linkUrl.isEmpty())
            s += " url=" + p.linkUrl;
        if (!p.mentionType.isEmpty())
            s += " mention=" + p.mentionType + ":" + p.mentionGuid;
        out << s;
    }
    return out.join(QStringLiteral("; "));
}
} // namespace

class TestTirsanaText : public QObject
{
    Q_OBJECT
private slots:
    void format_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parts");
        QTest::newRow("bold and italic") << "**bold** and __it__" << "bold and it" << "Bold@0+4; Italic@9+2";
        QTest::newRow("persian before bold") << "سلام**دنیا**" << "سلامدنیا" << "Bold@4+4";
        QTest::newRow("persian on both sides") << "متن ~~خط~~ و ||راز||" << "متن خط و راز" << "Strike@4+2; Spoiler@9+3";
        QTest::newRow("astral before marker") << "😀 `x`" << "😀 x" << "Mono@3+1";
        QTest::newRow("nested keeps outer") << "**a __b__**" << "a b" << "Bold@0+3";
        QTest::newRow("same start keeps inner") << "**__b__**" << "b" << "Italic@0+1";
        QTest::newRow("nested persian") << "**سلام __دنیا__**!" << "سلام دنیا!" << "Bold@0+9";
        QTest::newRow("code with language") << "```sql\nselect 1```" << "select 1" << "Pre@0+8 lang=sql";
        QTest::newRow("code without language") << "```\nx```" << "x" << "Pre@0+1";
        QTest::newRow("link") << "[site](/help)" << "site" << "Link@0+4 url=/help";
        QTest::newRow("user mention") << "[friend](u0abc)" << "friend" << "MentionText@0+6 mention=User:u0abc";
        QTest::newRow("b is a bot") << "see [post](blog/1)" << "see post" << "MentionText@4+4 mention=Bot:blog/1";
        QTest::newRow("four stars stay") << "****" << "****" << "";
        QTest::newRow("six backticks") << "``````" << "" << "";
        QTest::newRow("leading blanks") << "  **x**" << "x" << "Bold@0+1";
        QTest::newRow("unclosed stays") << "**open and __shut__" << "**open and shut" << "Italic@11+4";
        QTest::newRow("no line feed inside bold") << "**a\nb**" << "**a\nb**" << "";
        QTest::newRow("quote starting bold keeps bold") << "> **نقل**\n> دوم" << "نقل\nدوم" << "Bold@0+3";
        QTest::newRow("quote then text") << "متن\n> نقل\nبعد" << "متن\nنقلبعد" << "Quote@4+3";
        QTest::newRow("plain") << "  hello  " << "hello" << "";
    }
    void format()
    {
        QFETCH(QString, input);
        QFETCH(QString, text);
        QFETCH(QString, parts);
        const Formatted f = Formatter().format(input);
        QCOMPARE(f.text, text);
        QCOMPARE(describe(f), parts);
    }

    void partJson()
    {
        const Formatted f = Formatter().format(QStringLiteral("[a](https://x.example/) [b](g0grp)"));
        const QJsonObject json = f.parts->toJson();
        const QJsonArray list = json.value("meta_data_parts").toArray();
        QCOMPARE(list.size(), 2);
        const QJsonObject link = list.at(0).toObject();
        QCOMPARE(link.value("type").toString(), QStringLiteral("Link"));
        QCOMPARE(link.value("from_index").toInt(), 0);
        QCOMPARE(link.value("link").toObject().value("hyperlink_data").toObject().value("url").toString(),
                 QStringLiteral("https://x.example/"));
        const QJsonObject mention = list.at(1).toObject();
        QCOMPARE(mention.value("mention_text_object_type").toString(), QStringLiteral("Group"));
        QCOMPARE(mention.value("mention_text_user_id").toString(), QStringLiteral("g0grp"));
        QVERIFY(!mention.contains("link_url"));
        // from_index is always written, even at 0; language only when set.
        const QJsonObject bold = Formatter().format("**x**").parts->toJson().value("meta_data_parts").toArray().at(0).toObject();
        QVERIFY(bold.contains("from_index") && !bold.contains("language"));
    }

    void toMarkdown_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("markdown");
        QTest::newRow("bold break italic") << "<b>x</b><br><i>y</i>" << "**x**\n__y__";
        QTest::newRow("no tags trimmed") << "  plain  " << "plain";
        QTest::newRow("pre with language") << "<pre><code class=\"language-sql\">a &lt; b</code></pre>"
                                           << "```sql\na &lt; b\n```";
        QTest::newRow("strong em u del code") << "<strong>a</strong><em>b</em><u>c</u><del>d</del><code>e</code>"
                                              << "**a**__b__--c--~~d~~`e`";
        QTest::newRow("link") << "<a href=\"https://x.example/\">سایت</a>" << "[سایت](https://x.example/)";
        QTest::newRow("blockquote") << "<blockquote>یک\nدو</blockquote>" << "> یک\n> دو";
        QTest::newRow("paragraphs") << "<p>a</p><p>b</p>" << "a\n\nb";
        QTest::newRow("capital tags") << "<B>x</B>" << "**x**";
    }
    void toMarkdown()
    {
        QFETCH(QString, html);
        QFETCH(QString, markdown);
        QCOMPARE(Formatter().toMarkdown(html), markdown);
    }

    void htmlThenFormat()
    {
        const Formatter f;
        const Formatted out = f.format(f.toMarkdown("<pre><code class=\"language-sql\">a &lt; b</code></pre>"));
        QCOMPARE(out.text, QStringLiteral("a &lt; b"));
        QCOMPARE(describe(out), QStringLiteral("Pre@0+8 lang=sql"));
    }

    void stripTagsCases()
    {
        QCOMPARE(stripTags("a < b and c > d"), QStringLiteral("a  d"));
        QCOMPARE(stripTags("<b>x</b> y"), QStringLiteral("x y"));
    }
};

QTEST_GUILESS_MAIN(TestTirsanaText)
#include "tst_tirsanatext.moc"
