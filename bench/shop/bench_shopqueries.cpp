// The shop bot's storefront queries and the sales dashboard report on a store of 10,000
// products with 3 variants each and 100,000 orders, through ShopService beside the very
// statements it ran (caught with SQLite's trace with their bound values) run raw through the
// sqlite3 API on the same connection, each prepared once before the timing and stepped to its
// end reading every column. Prints the median time of each and their ratio; the goal is a
// ratio of at most 1.5, storefront pages under 10 ms and the dashboard report under 50 ms. The
// categories and the report are timed twice: repeated calls, which the service answers from
// what it kept, and first calls after a write changed the file (the categories read afresh;
// the report after an order was placed, which reads again the orders changed); the raw side
// of both replays the statements of a first call.
//
// BENCH_RUNS=n times each operation n times; BENCH_PROFILE=1 prints each statement's time of one
// call (BENCH_FULLSQL=1 with the whole statement and its values); BENCH_KEEP=path keeps a copy of
// the filled file there.

#include "replay/statementreplay.h"
#include "support/shop/shopfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDriver>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <sqlite3.h>

namespace {

const int kRuns = qEnvironmentVariableIntValue("BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_RUNS") : 15;

sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
               ? *static_cast<sqlite3 *const *>(handle.data())
               : nullptr;
}

bool execRaw(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        QTextStream(stderr) << "fill failed: " << error << "\n";
        sqlite3_free(error);
        return false;
    }
    return true;
}

int printProfile(unsigned, void *, void *statement, void *nanos)
{
    QTextStream(stdout) << "    " << QString::number(*static_cast<qint64 *>(nanos) / 1e6, 'f', 2) << " ms  "
                        << (qEnvironmentVariableIsSet("BENCH_FULLSQL")
                                ? QString::fromUtf8(sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(statement)))
                                : QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(statement))).left(90))
                        << "\n";
    return 0;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The median time of run; prepare, when given, runs untimed before each run.
double timeMs(const std::function<void()> &run, const std::function<void()> &prepare = {})
{
    QList<double> times;
    for (int i = 0; i < kRuns; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer timer;
        timer.start();
        run();
        times.append(timer.nsecsElapsed() / 1e6);
    }
    return median(times);
}

const char *const kFill[] = {
    "BEGIN",
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<50) "
    "INSERT INTO shop_categories(title,slug,sort_order) SELECT 'دسته '||i,'cat-'||i,i FROM n",
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<10000) "
    "INSERT INTO shop_products(seller_id,category_id,product_type,sku,title,description,price_amount,"
    "currency_code,status,created_at,cost_amount) SELECT 1,(i%50)+1,CASE WHEN i%10=0 THEN 'digital' "
    "ELSE 'physical' END,'SKU-'||i,'محصول شماره '||i,'توضیح کوتاه محصول '||i,10000+i*7,'IRR',"
    "'pending_review',strftime('%s','now')-(10000-i)*600,i*3 FROM n",
    "UPDATE shop_products SET status='published' WHERE id%10<>3",
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<30000) "
    "INSERT INTO shop_product_variants(product_id,sku,title,price_delta) "
    "SELECT ((i-1)/3)+1,'VAR-'||i,'تنوع '||i,(i%3)*500 FROM n",
    "INSERT INTO shop_inventory(product_id,variant_id,on_hand_qty) "
    "SELECT product_id,id,abs(random()%40) FROM shop_product_variants",
    "INSERT INTO shop_inventory(product_id,on_hand_qty) SELECT id,abs(random()%40) FROM shop_products "
    "WHERE product_type='physical'",
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5000) "
    "INSERT INTO shop_customers(rubika_user_id) SELECT 'u0customer'||i FROM n",
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000) "
    "INSERT INTO shop_orders(order_number,customer_id,status,subtotal_amount,discount_amount,"
    "total_amount,currency_code,idempotency_key,created_at) SELECT 'ORD-'||i,(i%5000)+1,"
    "CASE i%7 WHEN 0 THEN 'pending_payment' WHEN 1 THEN 'expired' WHEN 2 THEN 'processing' "
    "WHEN 3 THEN 'shipped' ELSE 'completed' END,20000,CASE WHEN i%11=0 THEN 1000 ELSE 0 END,"
    "20000-CASE WHEN i%11=0 THEN 1000 ELSE 0 END,CASE WHEN i%13=0 THEN 'USD' ELSE 'IRR' END,"
    "'idem-'||i,strftime('%s','now')-(100000-i)*300 FROM n",
    "INSERT INTO shop_sub_orders(order_id,seller_id,status,shipping_mode,subtotal_amount,created_at) "
    "SELECT id,1,status,'platform',subtotal_amount,created_at FROM shop_orders",
    "INSERT INTO shop_order_items(sub_order_id,product_id,product_title_snapshot,sku_snapshot,"
    "product_type_snapshot,unit_price_amount,quantity,line_total_amount,commission_amount,"
    "unit_cost_snapshot) SELECT s.id,(s.id%10000)+1,'محصول شماره '||((s.id%10000)+1),"
    "'SKU-'||((s.id%10000)+1),'physical',10000,2,20000,200,CASE WHEN s.id%17=0 THEN NULL ELSE 3000 END "
    "FROM shop_sub_orders s",
    "INSERT INTO shop_payments(order_id,provider,status,amount,currency_code,idempotency_key,"
    "verified_at,created_at) SELECT id,'manual',CASE WHEN status='pending_payment' THEN 'submitted' "
    "WHEN status='expired' THEN 'expired' ELSE 'verified' END,total_amount,currency_code,'pay-'||id,"
    "CASE WHEN status IN ('processing','shipped','completed') THEN created_at+600 END,created_at "
    "FROM shop_orders",
    "INSERT INTO shop_payment_receipts(payment_id,storage_key,submitted_by,review_status) "
    "SELECT id,'r/'||id,'u0buyer',CASE WHEN status='submitted' THEN 'pending' ELSE 'approved' END "
    "FROM shop_payments WHERE id%2=0",
    "INSERT INTO shop_refunds(payment_id,amount,status) SELECT id,500,'processed' FROM shop_payments "
    "WHERE status='verified' AND id%50=0",
    "COMMIT",
    "ANALYZE",
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    ShopFixture shop;
    if (!shop.isReady())
        return 1;
    sqlite3 *raw = handleOf(shop.db().sqlDatabase());
    if (!raw)
        return 1;
    QElapsedTimer fill;
    fill.start();
    for (const char *sql : kFill) {
        if (!execRaw(raw, sql))
            return 1;
    }
    if (qEnvironmentVariableIsSet("BENCH_KEEP"))
        execRaw(raw, QByteArray("VACUUM INTO '" + qgetenv("BENCH_KEEP") + "'").constData());
    out << "filled 10,000 products, 30,000 variants, 100,000 orders in " << fill.elapsed() << " ms\n";
    out << "raw: the statements each call ran, with their values, on the same connection, each prepared once\n";

    // A row written on the service's connection changes the file it kept its categories for, so
    // that its next call reads them afresh.
    const auto changeTheFile = [raw] {
        execRaw(raw, "UPDATE shop_store_profile SET updated_at=updated_at WHERE id=1");
    };
    // A customer's order placed and paid (its line, payment and stock taken), and an older
    // order shipped: what changes the report's figures between two looks at it.
    const auto orderPlaced = [raw] {
        static int n = 0;
        const QByteArray i = QByteArray::number(++n);
        for (const QByteArray &sql : QList<QByteArray>{
                 "BEGIN",
                 "INSERT INTO shop_orders(order_number,customer_id,status,subtotal_amount,discount_amount,total_amount,"
                 "currency_code,idempotency_key,created_at) VALUES('BENCH-" +
                     i + "'," + i +
                     ",'paid',20000,0,20000,"
                     "'IRR','bench-" +
                     i + "',strftime('%s','now')-60)",
                 "INSERT INTO shop_sub_orders(order_id,seller_id,status,shipping_mode,subtotal_amount,created_at) "
                 "SELECT MAX(id),1,'paid','platform',20000,strftime('%s','now')-60 FROM shop_orders",
                 "INSERT INTO shop_order_items(sub_order_id,product_id,product_title_snapshot,sku_snapshot,"
                 "product_type_snapshot,unit_price_amount,quantity,line_total_amount,commission_amount,"
                 "unit_cost_snapshot) SELECT MAX(id),7,'محصول شماره 7','SKU-7','physical',10000,2,20000,200,3000 "
                 "FROM shop_sub_orders",
                 "INSERT INTO shop_payments(order_id,provider,status,amount,currency_code,idempotency_key,verified_at,"
                 "created_at) SELECT MAX(id),'manual','verified',20000,'IRR','bench-pay-" +
                     i +
                     "',strftime('%s','now')"
                     "-30,strftime('%s','now')-60 FROM shop_orders",
                 "UPDATE shop_inventory SET on_hand_qty=on_hand_qty-1 WHERE id=(SELECT MIN(id) FROM shop_inventory "
                 "WHERE on_hand_qty>0)",
                 "UPDATE shop_orders SET status='shipped' WHERE id=99000+" + i, "COMMIT"})
            execRaw(raw, sql.constData());
    };

    const auto manyOrdersChanged = [raw] {
        execRaw(raw, "UPDATE shop_orders SET updated_at=updated_at+1 WHERE id>99000 AND id<=99600");
    };

    struct Operation
    {
        const char *name;
        std::function<void()> run;
        bool storefront;
        std::function<void()> prepare; // untimed, before each timed call
        // Untimed, before the recorded call only: a call that reuses what an earlier one read
        // is recorded as a first call, so that the raw side replays all that it reads.
        std::function<void()> beforeRecording = {};
    };
    const QList<Operation> operations = {
        {"storefrontPage first page", [&] { shop->storefrontPage(0, 0, 8); }, true},
        {"storefrontPage offset 4000", [&] { shop->storefrontPage(0, 4000, 8); }, true},
        {"storefrontPage category 7", [&] { shop->storefrontPage(7, 0, 8); }, true},
        {"storefrontPage category 7, offset 96", [&] { shop->storefrontPage(7, 96, 8); }, true},
        {"storefrontProduct", [&] { shop->storefrontProduct(5001); }, true},
        {"categories, repeated (kept copy)", [&] { shop->categories(true); }, true},
        {"categories, first call (read afresh)", [&] { shop->categories(true); }, true, changeTheFile},
        {"productsPage (admin, 50)", [&] { shop->productsPage("", 0, 0, 0, 0, 50); }, false},
        {"inventoryPage (admin, 50)", [&] { shop->inventoryPage(5000, 0, 50); }, false},
        // The recorded call reads again what changed since a report before it, as the timed ones do.
        {"dashboardReport 30 days, after an order was placed", [&] { shop->dashboardReport(30); }, false, orderPlaced,
         [&] {
             shop->dashboardReport(365);
             orderPlaced();
         }},
        {"dashboardReport 365 days, after an order was placed", [&] { shop->dashboardReport(365); }, false, orderPlaced,
         [&] {
             shop->dashboardReport(365);
             orderPlaced();
         }},
        // More orders changed than the report reads again one by one: it reads the file whole.
        {"dashboardReport 30 days, after 600 orders changed", [&] { shop->dashboardReport(30); }, false,
         manyOrdersChanged,
         [&] {
             shop->dashboardReport(30);
             manyOrdersChanged();
         }},
        {"dashboardReport 365 days, after 600 orders changed", [&] { shop->dashboardReport(365); }, false,
         manyOrdersChanged,
         [&] {
             shop->dashboardReport(365);
             manyOrdersChanged();
         }},
        {"dashboardReport 30 days, repeated (kept reading)",
         [&] { shop->dashboardReport(30); },
         false,
         {},
         changeTheFile},
        {"dashboardReport 365 days, repeated (kept reading)",
         [&] { shop->dashboardReport(365); },
         false,
         {},
         changeTheFile},
    };

    int goalsMissed = 0;
    // With an argument only the operations whose names begin with it run (to profile one).
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    for (const Operation &operation : operations) {
        if (!QString::fromLatin1(operation.name).startsWith(only))
            continue;
        StatementRecording recording;
        if (operation.prepare)
            operation.prepare();
        if (operation.beforeRecording)
            operation.beforeRecording();
        recording.start(raw);
        operation.run();
        recording.stop();
        // What a call right after it runs, where the service keeps an answer between calls.
        StatementRecording repeated;
        repeated.start(raw);
        operation.run();
        repeated.stop();
        if (qEnvironmentVariableIsSet("BENCH_PROFILE")) {
            if (operation.prepare)
                operation.prepare();
            sqlite3_trace_v2(raw, SQLITE_TRACE_PROFILE, printProfile, nullptr);
            operation.run();
            sqlite3_trace_v2(raw, 0, nullptr, nullptr);
        }
        const double service = timeMs(operation.run, operation.prepare);
        StatementReplay replay(recording, raw);
        const double direct = timeMs([&] { replay.runAll(); });
        const double ratio = direct > 0 ? service / direct : 0;
        const bool ratioMet = ratio <= 1.5;
        const bool pageMet = !operation.storefront || service < 10.0;
        const bool report = QByteArrayView(operation.name).startsWith("dashboardReport");
        const bool reportMet = !report || service < 50.0;
        goalsMissed += (ratioMet ? 0 : 1) + (pageMet ? 0 : 1) + (reportMet ? 0 : 1);
        out << QString::fromLatin1(operation.name).leftJustified(50) << " service " << QString::number(service, 'f', 3)
            << " ms, raw " << QString::number(direct, 'f', 3) << " ms (" << recording.statementCount()
            << " statements), ratio " << QString::number(ratio, 'f', 2) << (ratioMet ? "" : "  <-- above 1.5")
            << (operation.storefront ? (pageMet ? ", under 10 ms" : "  <-- not under 10 ms") : "")
            << (report ? (reportMet ? ", under 50 ms" : "  <-- not under 50 ms") : "");
        if (!operation.prepare && repeated.statementCount() != recording.statementCount())
            out << " (the answer is kept: a repeated call in an unchanged file runs " << repeated.statementCount()
                << " statements, the raw side the first call's)";
        out << "\n";
        out.flush();
    }
    out << "goals missed: " << goalsMissed << "\n";
    return 0;
}
