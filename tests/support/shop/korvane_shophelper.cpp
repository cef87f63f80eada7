// Helper program of the shop tests: a second copy of the shop on the same database file.
//   order <file> <productId> <count> <prefix>
//       prints "ready", waits for one line on its standard input, then for each of count
//       customers named prefix + number puts one unit of the product in the cart and places
//       the order through the real service; prints "placed <orderId>" or "refused <text>"
//       per customer and ends with "done".
#include "database/database.h"
#include "shop/shopschema.h"
#include "shop/shopservice.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

int placeOrders(const QStringList &args)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvane"));
    Database::setShopSchemaStep(&Shop::ensureShopSchema);
    Database database;
    if (!database.initStorage(args.value(0))) {
        std::printf("init failed\n");
        return 2;
    }
    const int productId = args.value(1).toInt();
    const int count = args.value(2).toInt();
    const QString prefix = args.value(3);
    int result = 0;
    {
        ShopService shop(database.sqlDatabase());
        std::printf("ready\n");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        const QJsonObject address{{QStringLiteral("recipientName"), QStringLiteral("گیرنده")},
                                  {QStringLiteral("phone"), QStringLiteral("09120000000")},
                                  {QStringLiteral("addressText"), QStringLiteral("نشانی")}};
        for (int i = 0; i < count; ++i) {
            const QString user = prefix + QString::number(i);
            QJsonObject answer = shop.addToCart(user, QString(), productId, 1);
            if (answer.value(QStringLiteral("ok")).toBool())
                answer = shop.createOrder(user, QStringLiteral("key-") + user, address);
            if (answer.value(QStringLiteral("ok")).toBool())
                std::printf("placed %lld\n", answer.value(QStringLiteral("orderId")).toInteger());
            else
                std::printf("refused %s\n", answer.value(QStringLiteral("error")).toString().toUtf8().constData());
            std::fflush(stdout);
        }
        shop.shutdown();
    }
    std::printf("done\n");
    std::fflush(stdout);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString command = args.value(0);
    args.removeFirst();
    if (command == QLatin1String("order"))
        return placeOrders(args);
    std::printf("unknown command\n");
    return 1;
}
