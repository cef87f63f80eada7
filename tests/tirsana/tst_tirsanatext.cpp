#include "tirsana/text/formatter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>
#include <functional>

using namespace tirsana::text;

namespace {
// Parts as "Type@from+length" with the extra fields that matter, for compact table rows.
QString describe(const Formatted &f)
{
    if (!f.parts)
        return QString();
    QStringList out;
    for (const Part &p : f.parts->parts) {
        QString s = QStringLiteral("%1@%2+%3").arg(partTypeName(p.type)).arg(p.fromIndex).arg(p.length);
        if (!f.parts->language(p).isEmpty())
            s += " lang=" + f.parts->language(p);
        if (!f.parts->linkUrl(p).isEmpty())
            s += " url=" + f.parts->linkUrl(p);
        if (!f.parts->mentionType(p).isEmpty())
            s += " mention=" + f.parts->mentionType(p) + ":" + f.parts->mentionGuid(p);
        out << s;
    }
    return out.join(QStringLiteral("; "));
}

// The HTML conversion as it was written first, one regular expression per tag: the reference
// the single-pass conversion must agree with on every input it could handle.
namespace reference {
using Replacer = std::function<QString(const QRegularExpressionMatch &)>;

QString replaceAll(const QString &input, const QRegularExpression &re, const Replacer &fn)
{
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(input);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(input).mid(last, m.capturedStart(0) - last);
        out += fn(m);
        last = m.capturedEnd(0);
    }
    out += QStringView(input).mid(last);
    return out;
}

QRegularExpression html(const char *pattern)
{
    return QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption |
                                                                QRegularExpression::DotMatchesEverythingOption);
}

Replacer wrapWith(const QString &marker)
{
    return [marker](const QRegularExpressionMatch &m) { return marker + m.captured(1) + marker; };
}

QString codeBlock(const QRegularExpressionMatch &m)
{
    const QString inner = m.captured(1).trimmed();
    QString language;
    const qsizetype code = inner.indexOf(QLatin1String("<code"));
    if (code >= 0) {
        const qsizetype close = inner.indexOf(QLatin1Char('>'), code);
        if (close >= 0) {
            const QString tag = inner.mid(code, close - code);
            const qsizetype lang = tag.indexOf(QLatin1String("language-"));
            if (lang >= 0) {
                const QString rest = tag.mid(lang + 9);
                qsizetype stop = -1;
                for (qsizetype i = 0; i < rest.size() && stop < 0; ++i) {
                    const QChar c = rest.at(i);
                    if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char(' '))
                        stop = i;
                }
                if (stop > 0)
                    language = rest.left(stop);
            }
        }
    }
    return QStringLiteral("\n```") + language + QLatin1Char('\n') + stripTags(inner) + QStringLiteral("\n```\n");
}

QString quoteBlock(const QRegularExpressionMatch &m)
{
    QStringList lines = m.captured(1).trimmed().split(QLatin1Char('\n'));
    for (QString &line : lines)
        line.prepend(QStringLiteral("> "));
    return lines.join(QLatin1Char('\n'));
}

QString toMarkdownHtml(const QString &input)
{
    static const QList<QPair<QRegularExpression, Replacer>> rules = {
        {html("<pre[^>]*>(.*?)</\\s*pre>"), codeBlock},
        {html("<b[^>]*>(.*?)</\\s*b>"), wrapWith(QStringLiteral("**"))},
        {html("<strong[^>]*>(.*?)</\\s*strong>"), wrapWith(QStringLiteral("**"))},
        {html("<i[^>]*>(.*?)</\\s*i>"), wrapWith(QStringLiteral("__"))},
        {html("<em[^>]*>(.*?)</\\s*em>"), wrapWith(QStringLiteral("__"))},
        {html("<u[^>]*>(.*?)</\\s*u>"), wrapWith(QStringLiteral("--"))},
        {html("<s[^>]*>(.*?)</\\s*s>"), wrapWith(QStringLiteral("~~"))},
        {html("<del[^>]*>(.*?)</\\s*del>"), wrapWith(QStringLiteral("~~"))},
        {html("<strike[^>]*>(.*?)</\\s*strike>"), wrapWith(QStringLiteral("~~"))},
        {html("<code[^>]*>(.*?)</\\s*code>"), wrapWith(QStringLiteral("`"))},
        {html("<a[^>]*href=[\"']([^\"']+)[\"'][^>]*>(.*?)</\\s*a>"),
         [](const QRegularExpressionMatch &m) {
             return QLatin1Char('[') + m.captured(2) + QStringLiteral("](") + m.captured(1) + QLatin1Char(')');
         }},
        {html("<blockquote[^>]*>(.*?)</\\s*blockquote>"), quoteBlock},
        {html("<br\\s*/?>"), [](const QRegularExpressionMatch &) { return QStringLiteral("\n"); }},
        {html("<p[^>]*>"), [](const QRegularExpressionMatch &) { return QString(); }},
        {html("</\\s*p>"), [](const QRegularExpressionMatch &) { return QStringLiteral("\n\n"); }},
    };
    QString text = input;
    for (const auto &[re, fn] : rules)
        text = replaceAll(text, re, fn);
    return text.trimmed();
}
} // namespace reference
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
        QTest::newRow("bold and italic") << "**bold** and __it__"
                                         << "bold and it"
                                         << "Bold@0+4; Italic@9+2";
        QTest::newRow("persian before bold") << "سلام**دنیا**"
                                             << "سلامدنیا"
                                             << "Bold@4+4";
        QTest::newRow("persian on both sides") << "متن ~~خط~~ و ||راز||"
                                               << "متن خط و راز"
                                               << "Strike@4+2; Spoiler@9+3";
        QTest::newRow("astral before marker") << "😀 `x`"
                                              << "😀 x"
                                              << "Mono@3+1";
        QTest::newRow("nested keeps outer") << "**a __b__**"
                                            << "a b"
                                            << "Bold@0+3";
        QTest::newRow("same start keeps inner") << "**__b__**"
                                                << "b"
                                                << "Italic@0+1";
        QTest::newRow("nested persian") << "**سلام __دنیا__**!"
                                        << "سلام دنیا!"
                                        << "Bold@0+9";
        QTest::newRow("code with language") << "```sql\nselect 1```"
                                            << "select 1"
                                            << "Pre@0+8 lang=sql";
        QTest::newRow("code without language") << "```\nx```"
                                               << "x"
                                               << "Pre@0+1";
        QTest::newRow("link") << "[site](/help)"
                              << "site"
                              << "Link@0+4 url=/help";
        QTest::newRow("user mention") << "[friend](u0abc)"
                                      << "friend"
                                      << "MentionText@0+6 mention=User:u0abc";
        QTest::newRow("b is a bot") << "see [post](blog/1)"
                                    << "see post"
                                    << "MentionText@4+4 mention=Bot:blog/1";
        QTest::newRow("four stars stay") << "****"
                                         << "****"
                                         << "";
        QTest::newRow("six backticks") << "``````"
                                       << ""
                                       << "";
        QTest::newRow("leading blanks") << "  **x**"
                                        << "x"
                                        << "Bold@0+1";
        QTest::newRow("unclosed stays") << "**open and __shut__"
                                        << "**open and shut"
                                        << "Italic@11+4";
        QTest::newRow("no line feed inside bold") << "**a\nb**"
                                                  << "**a\nb**"
                                                  << "";
        QTest::newRow("quote starting bold keeps bold") << "> **نقل**\n> دوم"
                                                        << "نقل\nدوم"
                                                        << "Bold@0+3";
        QTest::newRow("quote then text") << "متن\n> نقل\nبعد"
                                         << "متن\nنقلبعد"
                                         << "Quote@4+3";
        QTest::newRow("plain") << "  hello  "
                               << "hello"
                               << "";
        QTest::newRow("link target to its last paren") << "[a](x(y)z)w"
                                                       << "aw"
                                                       << "Link@0+1 url=x(y)z";
        QTest::newRow("link target takes inner paren") << "[a](x)y)"
                                                       << "a"
                                                       << "Link@0+1 url=x)y";
        QTest::newRow("link text over lines") << "[a\nb](t)"
                                              << "a\nb"
                                              << "Link@0+3 url=t";
        QTest::newRow("blank ends link target") << "[a](b c)"
                                                << "[a](b c)"
                                                << "";
        QTest::newRow("link after bracket") << "[[a](t)"
                                            << "[a"
                                            << "Link@0+2 url=t";
        QTest::newRow("nested quote levels") << "> a\n>> b\n> c"
                                             << "a\nbc"
                                             << "Quote@0+4";
        QTest::newRow("bold shares stars") << "**a**a**a**"
                                           << "aaa"
                                           << "Bold@0+1; Bold@2+1";
        QTest::newRow("marker inside content") << "__a_b__"
                                               << "__a_b__"
                                               << "";
        QTest::newRow("spoiler with bar inside") << "||a|b||"
                                                 << "||a|b||"
                                                 << "";
        QTest::newRow("quote marker mid line") << "x > y"
                                               << "x > y"
                                               << "";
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
        QCOMPARE(f.parts->parts.at(0).type, PartType::Quote);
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
        QTest::newRow("bold pairs") << "**a** "
                                    << "a " << 1;
        QTest::newRow("mono pairs") << "`a` "
                                    << "a " << 1;
        QTest::newRow("links") << "[a](u) "
                               << "a " << 1;
        QTest::newRow("open brackets") << "[a"
                                       << "[a" << 0;
        QTest::newRow("open link targets") << "[a](b"
                                           << "[a](b" << 0;
        QTest::newRow("bold cut by line feeds") << "**a\n"
                                                << "**a\n"
                                                << 0;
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
        const QJsonObject bold =
            Formatter().format("**x**").parts->toJson().value("meta_data_parts").toArray().at(0).toObject();
        QVERIFY(bold.contains("from_index") && !bold.contains("language"));
    }

    // The metadata as the service receives it, byte for byte, for every kind of range and for
    // targets that need escaping. Rows write the JSON's double quotes as single ones.
    void partsWireJson_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("json");
        const auto row = [](const char *name, const QString &input, const char *parts) {
            QByteArray json = "{'meta_data_parts':[" + QByteArray(parts) + "]}";
            QTest::newRow(name) << input << json.replace('\'', '"');
        };
        row("quote", "> a", "{'from_index':0,'length':1,'type':'Quote'}");
        row("pre", "```\nx```", "{'from_index':0,'length':1,'type':'Pre'}");
        row("pre with language", "x ```c\"++\ny```", "{'from_index':2,'language':'c\\'++','length':1,'type':'Pre'}");
        row("bold", "**a**", "{'from_index':0,'length':1,'type':'Bold'}");
        row("mono", "x `ab`", "{'from_index':2,'length':2,'type':'Mono'}");
        row("italic", "__a__", "{'from_index':0,'length':1,'type':'Italic'}");
        row("underline", "--a--", "{'from_index':0,'length':1,'type':'Underline'}");
        row("strike", "~~a~~", "{'from_index':0,'length':1,'type':'Strike'}");
        row("spoiler", "||a||", "{'from_index':0,'length':1,'type':'Spoiler'}");
        row("link", "[ab](/help)",
            "{'from_index':0,'length':2,'link':{'hyperlink_data':{'url':'/help'},'type':'hyperlink'},"
            "'link_url':'/help','type':'Link'}");
        row("link escaped", QStringLiteral("[a](x\"y\\z\u0001\u0633)"),
            "{'from_index':0,'length':1,'link':{'hyperlink_data':{'url':'x\\'y\\\\z\\u0001\u0633'},"
            "'type':'hyperlink'},'link_url':'x\\'y\\\\z\\u0001\u0633','type':'Link'}");
        row("user", "[a](u0x)",
            "{'from_index':0,'length':1,'mention_text_object_guid':'u0x','mention_text_object_type':'User',"
            "'mention_text_user_id':'u0x','type':'MentionText'}");
        row("group", "[a](g0x)",
            "{'from_index':0,'length':1,'mention_text_object_guid':'g0x','mention_text_object_type':'Group',"
            "'mention_text_user_id':'g0x','type':'MentionText'}");
        row("channel", "[a](c0x)",
            "{'from_index':0,'length':1,'mention_text_object_guid':'c0x','mention_text_object_type':'Channel',"
            "'mention_text_user_id':'c0x','type':'MentionText'}");
        row("bot", "[a](b0x)",
            "{'from_index':0,'length':1,'mention_text_object_guid':'b0x','mention_text_object_type':'Bot',"
            "'mention_text_user_id':'b0x','type':'MentionText'}");
        row("several in order", QStringLiteral("**\u0633** `b` [c](d)"),
            "{'from_index':0,'length':1,'type':'Bold'},{'from_index':2,'length':1,'type':'Mono'},"
            "{'from_index':4,'length':1,'link':{'hyperlink_data':{'url':'d'},'type':'hyperlink'},"
            "'link_url':'d','type':'Link'}");
    }
    void partsWireJson()
    {
        QFETCH(QString, input);
        QFETCH(QByteArray, json);
        const Formatted f = Formatter().format(input);
        QVERIFY(f.parts);
        QCOMPARE(QJsonDocument(f.parts->toJson()).toJson(QJsonDocument::Compact), json);
    }

    void toMarkdown_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("markdown");
        QTest::newRow("bold break italic") << "<b>x</b><br><i>y</i>"
                                           << "**x**\n__y__";
        QTest::newRow("no tags trimmed") << "  plain  "
                                         << "plain";
        QTest::newRow("pre with language") << "<pre><code class=\"language-sql\">a &lt; b</code></pre>"
                                           << "```sql\na &lt; b\n```";
        QTest::newRow("strong em u del code") << "<strong>a</strong><em>b</em><u>c</u><del>d</del><code>e</code>"
                                              << "**a**__b__--c--~~d~~`e`";
        QTest::newRow("link") << "<a href=\"https://x.example/\">سایت</a>"
                              << "[سایت](https://x.example/)";
        QTest::newRow("blockquote") << "<blockquote>یک\nدو</blockquote>"
                                    << "> یک\n> دو";
        QTest::newRow("paragraphs") << "<p>a</p><p>b</p>"
                                    << "a\n\nb";
        QTest::newRow("capital tags") << "<B>x</B>"
                                      << "**x**";
    }
    void toMarkdown()
    {
        QFETCH(QString, html);
        QFETCH(QString, markdown);
        QCOMPARE(Formatter().toMarkdown(html), markdown);
    }

    // The conversion agrees with the one it replaced on texts made of tags, near-tags and
    // text: nested, unclosed, crossed, in capitals, with blanks inside closing tags, addresses
    // holding ">" and the two letters that also match without case (Kelvin sign, long s).
    void toMarkdownAgreesWithRegularExpressions()
    {
        static const QStringList pieces{
            "<b>",
            "</b>",
            "<B class=x>",
            "</ b>",
            "<br>",
            "<br/>",
            "<BR />",
            "<br x>",
            "<blockquote>",
            "</blockquote>",
            "</ blockquote>",
            "<bloc\u212Aquote>",
            "<strong>",
            "</strong>",
            "<i>",
            "</i>",
            "<em>",
            "</em>",
            "<u>",
            "</u>",
            "<s>",
            "</s>",
            "<\u017F>",
            "</\u017F>",
            "<strike>",
            "</strike>",
            "<del>",
            "</del>",
            "<code>",
            "<code class=\"language-js\">",
            "</code>",
            "<pre>",
            "</pre>",
            "<a href=\"https://x.example/\">",
            "<a href='u'>",
            "<A HREF=\"v\" title=\"t\">",
            "<a title=x href=\"w\" href='z'>",
            "<a href=\"q>r\">",
            "<a href=\"\">",
            "<abbr href='y'>",
            "</a>",
            "</A>",
            "</ a>",
            "<p>",
            "<p class=x>",
            "</p>",
            "</\tp>",
            "<pre",
            "<a",
            "<",
            ">",
            "</",
            "\"",
            "'",
            "href=\"",
            " ",
            "\n",
            "\t",
            "x",
            "متن",
            "😀",
            "&lt;",
        };
        QRandomGenerator random(20261217);
        for (int round = 0; round < 6000; ++round) {
            QString input;
            const int count = 1 + int(random.bounded(28));
            for (int k = 0; k < count; ++k)
                input += pieces.at(int(random.bounded(qsizetype(pieces.size()))));
            const QString expected = reference::toMarkdownHtml(input);
            QVERIFY2(toMarkdownHtml(input) == expected,
                     qPrintable(QStringLiteral("input: ") + input + QStringLiteral("\nwanted: ") + expected +
                                QStringLiteral("\ngot: ") + toMarkdownHtml(input)));
        }
    }

    // Thousands of tags that never close keep their text; a closer at the very end still
    // pairs with the first opener.
    void toMarkdownManyUnclosedTags_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("closer");
        QTest::addColumn<QString>("marker");
        QTest::newRow("bold") << "<b>a"
                              << "</b>"
                              << "**";
        QTest::newRow("strike") << "<s>a"
                                << "</s>"
                                << "~~";
        QTest::newRow("code") << "<code>a"
                              << "</code>"
                              << "`";
    }
    void toMarkdownManyUnclosedTags()
    {
        QFETCH(QString, unit);
        QFETCH(QString, closer);
        QFETCH(QString, marker);
        const QString many = unit.repeated(50000);
        QCOMPARE(toMarkdownHtml(many), many);
        QCOMPARE(toMarkdownHtml(many + closer), marker + many.mid(unit.indexOf('>') + 1) + marker);
        const QString anchors = QStringLiteral("<a href=\"u\">t").repeated(20000);
        QCOMPARE(toMarkdownHtml(anchors), anchors);
        const QString openers = QStringLiteral("<p<a<pre").repeated(20000);
        QCOMPARE(toMarkdownHtml(openers), openers);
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
