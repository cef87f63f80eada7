// Times the markup formatter on texts of one marker kind repeated to 10 KB, 100 KB and 2 MiB
// (closed pairs, openers that never close, deep nesting), and the HTML conversion on texts of
// one tag kind the same way, each beside a plain copy of the same text as the raw baseline.
// Linear behaviour shows as a constant time per kilobyte; the goal is a 2 MiB text in under
// 100 ms.
#include "tirsana/text/formatter.h"

#include <QElapsedTimer>
#include <QString>
#include <QTextStream>
#include <ctime>

namespace {
// Repeats the unit once more than fits and cuts the result to exactly the size, so the last unit
// may end in the middle of a marker. With "**a" and 10240 characters, 3414 copies make 10242, and
// the cut leaves one lone "*" at the end.
QString fill(const QString &unit, qsizetype size)
{
    return unit.repeated(size / unit.size() + 1).left(size);
}

// A value of -1 means that no run has been measured yet. The two minima are kept apart, so they
// may come from different runs.
struct Timing
{
    qint64 wallUs = -1;
    qint64 cpuUs = -1; // processor time: on a busy machine the wall time also waits for a core
};

// The best of a few runs, in microseconds.
template <typename Fn> Timing best(int runs, Fn fn)
{
    Timing t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        // std::clock counts the processor time of the whole process, so work on other threads
        // would be included as well.
        const std::clock_t cpu = std::clock();
        timer.start();
        fn();
        const qint64 us = timer.nsecsElapsed() / 1000;
        const qint64 cpuUs = qint64(double(std::clock() - cpu) * 1e6 / CLOCKS_PER_SEC);
        // The smallest value is kept because interruptions can only lengthen a run. The negative
        // start value lets the first run in, even when it takes 0 microseconds.
        if (t.wallUs < 0 || us < t.wallUs)
            t.wallUs = us;
        if (t.cpuUs < 0 || cpuUs < t.cpuUs)
            t.cpuUs = cpuUs;
    }
    return t;
}
} // namespace

// Prints one table for the formatter and one for the HTML conversion, then the verdict on the
// goal.
int main()
{
    QTextStream out(stdout);
    // Each pair holds the name printed in the row and the unit that fill repeats. A repeated "**a"
    // gives markers that can pair up with each other, while a repeated "[a" never brings a closing
    // bracket.
    const QList<QPair<QString, QString>> shapes{
        {QStringLiteral("quote-lines"), QStringLiteral("> a\n")},
        {QStringLiteral("quote-deep"), QStringLiteral(">")},
        {QStringLiteral("pre"), QStringLiteral("```a")},
        {QStringLiteral("bold"), QStringLiteral("**a")},
        {QStringLiteral("mono"), QStringLiteral("`a")},
        {QStringLiteral("italic"), QStringLiteral("__a")},
        {QStringLiteral("underline"), QStringLiteral("--a")},
        {QStringLiteral("strike"), QStringLiteral("~~a")},
        {QStringLiteral("spoiler"), QStringLiteral("||a")},
        {QStringLiteral("link"), QStringLiteral("[a](u)")},
        {QStringLiteral("link-open"), QStringLiteral("[a")},
        {QStringLiteral("link-no-paren"), QStringLiteral("[a](b")},
        {QStringLiteral("mixed"), QStringLiteral("**a __b__** `c` [d](e) ||f|| ~~g~~ --h--\n> i\n")},
        {QStringLiteral("persian"), QStringLiteral("سلام **دنیا** ")},
    };
    // The HTML conversion runs before the formatter for texts that hold "<" or ">".
    const QList<QPair<QString, QString>> htmlShapes{
        {QStringLiteral("html-bold"), QStringLiteral("<b>a</b>")},
        {QStringLiteral("html-bold-open"), QStringLiteral("<b>a")},
        {QStringLiteral("html-strike-open"), QStringLiteral("<s>a")},
        {QStringLiteral("html-code-open"), QStringLiteral("<code>a")},
        {QStringLiteral("html-pre-open"), QStringLiteral("<pre>a")},
        {QStringLiteral("html-link"), QStringLiteral("<a href=\"u\">a</a>")},
        {QStringLiteral("html-link-open"), QStringLiteral("<a href=\"u\">a")},
        {QStringLiteral("html-href-open"), QStringLiteral("<a href='u' ")},
        {QStringLiteral("html-tag-open"), QStringLiteral("<p<b<a")},
        {QStringLiteral("html-mixed"), QStringLiteral("<b>a <i>b</i></b> <code>c</code> <a href=\"e\">d</a><br><p>f</p>"
                                                      "<blockquote>g\nh</blockquote><s>i")},
    };
    // Sizes count QChar units, not bytes: 2 MiB here is 2097152 characters, which take twice as
    // many bytes in a QString.
    const QList<QPair<QString, qsizetype>> sizes{{QStringLiteral("10 KB"), 10 * 1024},
                                                 {QStringLiteral("100 KB"), 100 * 1024},
                                                 {QStringLiteral("2 MiB"), 2 * 1024 * 1024}};
    const tirsana::text::Formatter formatter;
    // Takes in the length of every result, so that the compiler can't drop the measured work as
    // unused.
    qsizetype sink = 0;
    bool met = true;
    out << "shape           size     format_ms  cpu_ms     copy_ms  parts   ns_per_char\n";
    for (const auto &[name, unit] : shapes) {
        for (const auto &[sizeName, size] : sizes) {
            const QString text = fill(unit, size);
            // The 2 MiB text gets 3 runs and the two shorter ones get 10, which keeps the whole
            // benchmark short.
            const int runs = size > 1024 * 1024 ? 3 : 10;
            qsizetype parts = 0;
            const Timing format = best(runs, [&] {
                const tirsana::text::Formatted f = formatter.format(text);
                // The parts are tested before they are read, because a result may come without
                // them; the row then shows 0.
                parts = f.parts ? f.parts->parts.size() : 0;
                sink += f.text.size();
            });
            const qint64 formatUs = format.wallUs;
            // Built from pointer and length, which copies the characters. Copying the QString
            // itself would only share its data and time almost nothing.
            const qint64 copyUs = best(runs, [&] {
                                      QString copy(text.constData(), text.size());
                                      sink += copy.size();
                                  }).wallUs;
            // Only the 2 MiB size is judged, by wall time: 100000 microseconds are the 100 ms of
            // the goal.
            if (size > 1024 * 1024 && formatUs >= 100000)
                met = false;
            // A field width stays set on a QTextStream until it is changed, so it goes back to 0
            // before the last column; otherwise the line break would be padded too. For the last
            // column, 20971 microseconds over 2097152 characters print as 10.0 ns.
            out << qSetFieldWidth(16) << Qt::left << name << qSetFieldWidth(9) << sizeName << qSetFieldWidth(11)
                << QString::number(formatUs / 1000.0, 'f', 2) << QString::number(format.cpuUs / 1000.0, 'f', 2)
                << qSetFieldWidth(9) << QString::number(copyUs / 1000.0, 'f', 2) << qSetFieldWidth(8) << parts
                << qSetFieldWidth(0) << QString::number(formatUs * 1000.0 / double(size), 'f', 1) << "\n";
            // Flushed after each row, so that finished rows are visible while a slow shape is
            // still running.
            out.flush();
        }
    }
    out << "\nshape           size     html_ms    copy_ms\n";
    for (const auto &[name, unit] : htmlShapes) {
        for (const auto &[sizeName, size] : sizes) {
            const QString text = fill(unit, size);
            const int runs = size > 1024 * 1024 ? 3 : 10;
            // Only the wall time is taken here, so this table has no column for processor time.
            const qint64 htmlUs = best(runs, [&] { sink += formatter.toMarkdown(text).size(); }).wallUs;
            const qint64 copyUs = best(runs, [&] {
                                      QString copy(text.constData(), text.size());
                                      sink += copy.size();
                                  }).wallUs;
            // Shares the flag with the first table, so one slow shape in either of them makes the
            // final line say "NOT met".
            if (size > 1024 * 1024 && htmlUs >= 100000)
                met = false;
            out << qSetFieldWidth(16) << Qt::left << name << qSetFieldWidth(9) << sizeName << qSetFieldWidth(11)
                << QString::number(htmlUs / 1000.0, 'f', 2) << qSetFieldWidth(0)
                << QString::number(copyUs / 1000.0, 'f', 2) << "\n";
            out.flush();
        }
    }
    out << "goal: 2 MiB of every shape under 100 ms: " << (met ? "met" : "NOT met") << "\n";
    // The exit code reflects only that some text was produced. A missed goal is printed but
    // doesn't make the program fail.
    return sink > 0 ? 0 : 1;
}
