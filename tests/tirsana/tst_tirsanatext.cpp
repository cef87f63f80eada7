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
        QTest::newRow("link target to its last paren") << "[a](x(y)z)w" << "aw" << "Link@0+1 url=x(y)z";
        QTest::newRow("link target takes inner paren") << "[a](x)y)" << "a" << "Link@0+1 url=x)y";
        QTest::newRow("link text over lines") << "[a\nb](t)" << "a\nb" << "Link@0+3 url=t";
        QTest::newRow("blank ends link target") << "[a](b c)" << "[a](b c)" << "";
        QTest::newRow("link after bracket") << "[[a](t)" << "[a" << "Link@0+2 url=t";
        QTest::newRow("nested quote levels") << "> a\n>> b\n> c" << "a\nbc" << "Quote@0+4";
        QTest::newRow("bold shares stars") << "**a**a**a**" << "aaa" << "Bold@0+1; Bold@2+1";
        QTest::newRow("marker inside content") << "__a_b__" << "__a_b__" << "";
        QTest::newRow("spoiler with bar inside") << "||a|b||" << "||a|b||" << "";
        QTest::newRow("quote marker mid line") << "x > y" << "x > y" << "";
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

    // Every ">" opens one more level; past the bound the rest stays text, so thousands of
    // them neither exhaust the stack nor drop the text.
    void deepQuotesStayText_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("tail");
        QTest::newRow("20000 on one line") << 20000 << QString();
        QTest::newRow("20000 then bold") << 20000 << QStringLiteral(" **x**");
        QTest::newRow("100000 then text") << 100000 << QStringLiteral("tail");
    }
    void deepQuotesStayText()
    {
        QFETCH(int, depth);
        QFETCH(QString, tail);
        const Formatted f = Formatter().format(QString(depth, QLatin1Char('>')) + tail);
        const qsizetype left = f.text.size() - tail.size();
        QVERIFY2(left > depth - 64 && left < depth, qPrintable(QString::number(left)));
        QCOMPARE(f.text, QString(left, QLatin1Char('>')) + tail);
        QVERIFY(f.parts);
        QCOMPARE(f.parts->parts.size(), 1);
        QCOMPARE(f.parts->parts.at(0).type, QStringLiteral("Quote"));
        QCOMPARE(f.parts->parts.at(0).fromIndex, 0);
        QCOMPARE(f.parts->parts.at(0).length, int(f.text.size()));
    }

    // Nesting within the bound still formats every level.
    void quoteLevelsWithinTheBound()
    {
        const Formatted f = Formatter().format(QString(8, QLatin1Char('>')) + QStringLiteral(" **b**"));
        QCOMPARE(f.text, QStringLiteral("b"));
        QCOMPARE(describe(f), QStringLiteral("Bold@0+1"));
    }

    // Long texts of one marker kind keep every range: openers that never close cost no more
    // than closed pairs and lose nothing.
    void longTexts_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("unitText");
        QTest::addColumn<int>("partsPerUnit");
        QTest::newRow("bold pairs") << "**a** " << "a " << 1;
        QTest::newRow("mono pairs") << "`a` " << "a " << 1;
        QTest::newRow("links") << "[a](u) " << "a " << 1;
        QTest::newRow("open brackets") << "[a" << "[a" << 0;
        QTest::newRow("open link targets") << "[a](b" << "[a](b" << 0;
        QTest::newRow("bold cut by line feeds") << "**a\n" << "**a\n" << 0;
    }
    void longTexts()
    {
        QFETCH(QString, unit);
        QFETCH(QString, unitText);
        QFETCH(int, partsPerUnit);
        const int units = 200000 / int(unit.size());
        const Formatted f = Formatter().format(unit.repeated(units));
        QCOMPARE(f.text, unitText.repeated(units).trimmed());
        QCOMPARE(f.parts ? int(f.parts->parts.size()) : 0, units * partsPerUnit);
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
