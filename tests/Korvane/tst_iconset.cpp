#include "Korvane/brandimages.h"
#include "Korvane/resourceimages.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTest>

// Every icon name the interface uses exists in the main folder and, except the inbox tiles, as a
// white copy in dark/; each drawing is a valid SVG that paints something, in its stated colour.
class TestIconSet : public QObject
{
    Q_OBJECT

private:
    static QStringList iconNames()
    {
        QStringList names;
        const auto group = [&names](const char *prefix, const char *list) {
            for (const QString &part : QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                names << QString::fromLatin1(prefix) + part;
        };
        group("action_", "add archive ban block bot campaign channel check chevron_down chevron_left "
                         "chevron_right chevron_up close copy delete edit export file forward grid history "
                         "import info link load logout moon more mute open open_media pin play reaction read "
                         "refresh remove reply reset restore save search select select_all send skip skip_next sort "
                         "stop sun swap title unarchive unban unmute unpin user warn");
        group("emoji_", "bell calendar camera chart clipboard clock dice document download error fire flag "
                        "gem gift globe group idea image info key leaf link lock mail medal message mobile "
                        "phone pin question repeat robot robotuser send shield sparkles star success target "
                        "trash trophy unlock warn warning");
        group("tab_", "admin advanced apitools backup botengine chatid chatinfo file members messages "
                      "settings warnings");
        group("shop_", "categories orders payments products store");
        group("campaign_", "analytics audience center send");
        group("auth_", "clock key shield user");
        group("metric_", "kick leave net rejoin");
        group("rank_", "bronze gold silver");
        group("role_", "admin exempt owner");
        group("lock_", "off on");
        group("", "account_connections app_brand check close dashboard_management info "
                  "chat_wallpaper_tile chat_wallpaper_tile_dark");
        return names;
    }

    static bool mainFolderOnly(const QString &name) { return name.startsWith(QLatin1String("chat_wallpaper_tile")); }

    // The colour of the coloured drawing: most icons share one grey, these stand apart.
    static QString expectedColour(const QString &name)
    {
        static const QHash<QString, QString> special = {
            {"action_archive", "#475569"},     {"action_channel", "#475569"},    {"action_forward", "#475569"},
            {"action_info", "#475569"},        {"action_open_media", "#475569"}, {"action_pin", "#475569"},
            {"action_reaction", "#475569"},    {"action_read", "#475569"},       {"action_reply", "#475569"},
            {"action_select", "#475569"},      {"action_unarchive", "#475569"},  {"action_unpin", "#334155"},
            {"campaign_analytics", "#334155"}, {"campaign_audience", "#334155"}, {"campaign_center", "#334155"},
            {"campaign_send", "#334155"},      {"action_more", "#64748b"},       {"auth_clock", "#2563EB"},
            {"auth_key", "#2563EB"},           {"auth_shield", "#2563EB"},       {"auth_user", "#2563EB"},
            {"action_moon", "#6366F1"},        {"action_sun", "#F59E0B"},        {"rank_bronze", "#B87333"},
            {"rank_gold", "#D4A017"},          {"rank_silver", "#9AA4B2"},
        };
        return special.value(name, QStringLiteral("#374151"));
    }

    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The drawing rendered at 48 px: the colours of its opaque pixels.
    static QSet<QRgb> paintedColours(const QString &path)
    {
        QSvgRenderer renderer(path);
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255)
                    colours.insert(image.pixel(x, y) | 0xff000000);
        return colours;
    }

private slots:
    void everyNameIsDistinct()
    {
        const QStringList names = iconNames();
        QCOMPARE(names.size(), 147);
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
    }

    // An icon named in a page that the set lacks shows nothing and logs a warning at run time.
    void everyNamedIconExists()
    {
        const QStringList names = iconNames();
        static const QRegularExpression named(QStringLiteral("iconName:\\s*\"([a-z0-9_]+)\""));
        QStringList missing;
        int files = 0;
        for (QDirIterator it(QStringLiteral(":/Korvane"), {QStringLiteral("*.qml")}, QDir::Files,
                             QDirIterator::Subdirectories);
             it.hasNext();) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            ++files;
            const QString text = QString::fromUtf8(file.readAll());
            for (auto match = named.globalMatch(text); match.hasNext();) {
                const QString name = match.next().captured(1);
                if (!names.contains(name))
                    missing << file.fileName() + QStringLiteral(": ") + name;
            }
        }
        QVERIFY2(files > 100, qPrintable(QStringLiteral("only %1 pages and parts read").arg(files)));
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }

    void drawing_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : iconNames())
            QTest::newRow(qPrintable(name)) << name;
    }

    void drawing()
    {
        QFETCH(QString, name);
        const QString light = QStringLiteral(":/icons/%1.svg").arg(name);
        const QString dark = QStringLiteral(":/icons/dark/%1.svg").arg(name);
        QVERIFY2(QFile::exists(light), qPrintable(light));
        QVERIFY(QSvgRenderer(light).isValid());
        QVERIFY2(!paintedColours(light).isEmpty(), "the drawing paints nothing");
        if (mainFolderOnly(name)) {
            QVERIFY(!QFile::exists(dark));
            return;
        }
        QVERIFY2(QFile::exists(dark), qPrintable(dark));
        QVERIFY(QSvgRenderer(dark).isValid());
        if (name == QLatin1String("app_brand"))
            return; // the brand mark keeps its own colours in both folders
        const QRgb lightColour = QColor(expectedColour(name)).rgb();
        QCOMPARE(paintedColours(light), QSet<QRgb>{lightColour});
        QCOMPARE(paintedColours(dark), QSet<QRgb>{qRgb(255, 255, 255)});
    }

    // The large raster, and the small copies the first frame draws (window icon, title bar, login).
    void brandRaster_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("side");
        QTest::newRow("large") << ":/icons/app_brand.png" << 1254;
        QTest::newRow("window icon and login") << ":/icons/app_brand_256.png" << 256;
        QTest::newRow("title bar") << ":/icons/app_brand_64.png" << 64;
    }

    void brandRaster()
    {
        QFETCH(QString, path);
        QFETCH(int, side);
        const QImage brand(path);
        QVERIFY(!brand.isNull());
        QCOMPARE(brand.size(), QSize(side, side));
    }

    // Mean difference of two pictures of one size, per channel of their premultiplied pixels (what
    // shows: a transparent pixel's colour does not).
    static double meanDifference(const QImage &first, const QImage &second)
    {
        const QImage a = first.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage b = second.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        double sum = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q)) +
                       qAbs(qAlpha(p) - qAlpha(q));
            }
        }
        return sum / (4.0 * a.width() * a.height());
    }

    // The brand mark's picture at the pixels an image asks for (its sourceSize times the screen's
    // scale): scaled down from the smallest raster that holds them, so that a scaled screen gets a
    // sharp mark; the large raster as it is when no size is asked for. The picture is the one
    // Qt's reader makes of that raster at that size (which leaves a faint dark fringe along the
    // transparent edge, from averaging colours that are not premultiplied).
    void brandPicture_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<int>("rasterSide");
        QTest::newRow("title bar") << QSize(50, 50) << 64;
        QTest::newRow("the small raster whole") << QSize(64, 64) << 64;
        QTest::newRow("just beyond it") << QSize(65, 65) << 256;
        QTest::newRow("login") << QSize(116, 116) << 256;
        QTest::newRow("title bar on a screen scaled twice") << QSize(100, 100) << 256;
        QTest::newRow("login on a screen scaled twice") << QSize(232, 232) << 256;
        QTest::newRow("the middle raster whole") << QSize(256, 256) << 256;
        QTest::newRow("a 128 px icon on a screen scaled twice") << QSize(512, 512) << 1254;
        QTest::newRow("width only") << QSize(50, 0) << 64;
        QTest::newRow("no size asked for") << QSize() << 1254;
    }

    void brandPicture()
    {
        QFETCH(QSize, requested);
        QFETCH(int, rasterSide);
        const QSize side = requested.height() > 0 ? requested : QSize(requested.width(), requested.width());
        QCOMPARE(BrandImages::rasterSideFor(side.isValid() ? side.width() : 0), rasterSide);
        const QString raster = rasterSide == 1254 ? QStringLiteral(":/icons/app_brand.png")
                                                  : QStringLiteral(":/icons/app_brand_%1.png").arg(rasterSide);
        QImageReader reader(raster);
        if (side.isValid())
            reader.setScaledSize(side);
        const QImage expected = reader.read();
        QVERIFY(!expected.isNull());
        BrandImageProvider provider;
        QSize original;
        const QImage picture = provider.requestImage(QStringLiteral("mark"), &original, requested);
        QCOMPARE(original, QSize(rasterSide, rasterSide));
        QCOMPARE(picture.size(), expected.size());
        QVERIFY2(meanDifference(picture, expected) < 2.5,
                 qPrintable(QString::number(meanDifference(picture, expected))));
    }

    void brandProviderKnowsOnlyTheMark()
    {
        BrandImageProvider provider;
        QSize original(1, 1);
        QVERIFY(provider.requestImage(QStringLiteral("app_brand_256.png"), &original, QSize(64, 64)).isNull());
        QVERIFY(!original.isValid());
    }

    // A resource's picture through image://resource/ is the one Qt Quick reads from its file for
    // an Image that keeps its aspect, pixel for pixel: a drawing at the size its sourceSize (times
    // the screen's scale) asks for, a side asked as 0 following the other, a raster whole.
    void resourcePicture_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("readAt"); // invalid: the picture's own size
        QTest::newRow("login field icon") << "icons/dark/auth_user.svg" << QSize(36, 36) << QSize(36, 36);
        QTest::newRow("mode button icon") << "icons/auth_key.svg" << QSize(30, 30) << QSize(30, 30);
        QTest::newRow("larger than drawn") << "icons/action_warn.svg" << QSize(52, 52) << QSize(52, 52);
        QTest::newRow("width only") << "icons/action_save.svg" << QSize(40, 0) << QSize(40, 40);
        QTest::newRow("no size asked for") << "icons/action_save.svg" << QSize() << QSize();
        QTest::newRow("raster") << "icons/app_brand_64.png" << QSize() << QSize();
        QTest::newRow("raster at a size") << "icons/app_brand_256.png" << QSize(116, 116) << QSize(116, 116);
    }

    void resourcePicture()
    {
        QFETCH(QString, id);
        QFETCH(QSize, requested);
        QFETCH(QSize, readAt);
        QImageReader reader(QStringLiteral(":/") + id);
        const QSize own = reader.size();
        QVERIFY(own.isValid());
        if (readAt.isValid())
            reader.setScaledSize(readAt);
        const QImage expected = reader.read();
        QVERIFY(!expected.isNull());
        ResourceImageProvider provider;
        QSize original;
        const QImage picture = provider.requestImage(id, &original, requested);
        QCOMPARE(original, own);
        QCOMPARE(picture.size(), readAt.isValid() ? readAt : own);
        QCOMPARE(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    void resourcePictureOfNoResource()
    {
        ResourceImageProvider provider;
        QSize original(1, 1);
        QVERIFY(provider.requestImage(QStringLiteral("icons/no_such_icon.svg"), &original, QSize(36, 36)).isNull());
        QVERIFY(!original.isValid());
    }

    void licencesTravelWithTheAssets_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("marker");
        QTest::newRow("icon set") << ":/icons/LICENSE-material-symbols.txt" << QByteArray("Apache License");
        QTest::newRow("fonts") << ":/fonts/OFL-vazirmatn.txt" << QByteArray("SIL Open Font License");
    }

    void licencesTravelWithTheAssets()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, marker);
        QVERIFY2(read(path).contains(marker), qPrintable(path));
    }
};

QTEST_MAIN(TestIconSet)
#include "tst_iconset.moc"
