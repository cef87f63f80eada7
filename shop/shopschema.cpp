/*
 * Brings the shop tables of one connection up to kSchemaVersion in a single transaction.
 * ensureShopSchema reads the highest recorded version, runs the kSteps lists above it in array
 * order, records each, and then runs the unversioned read indexes and report triggers. A failure
 * on the way undoes the whole run and hands back a text made of the step's own words and the
 * database's. The SQL is put together by the preprocessor from the column macros below, so a
 * change to a macro changes the tables that use it, though only on files where those tables are
 * still to be created.
 */
#include "shopschema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

// The shop's tables move forward in numbered steps recorded in shop_schema_migrations. Tables
// and indexes are created only when missing; column additions are plain and fail when the
// column exists, which rolls the whole run back.

namespace Shop {

namespace {

// Unix seconds taken when a row is written. The brackets are part of the text: SQLite accepts an
// expression after DEFAULT only within them. strftime gives text, which the INTEGER affinity of
// the columns turns into a number as it is stored.
#define NOW "(strftime('%s','now'))"
// The column name comes as a string literal and is joined by adjacency, while def is a bare token
// made text by #def: FLAG("is_active", 1) becomes is_active INTEGER NOT NULL DEFAULT 1
// CHECK(is_active IN (0,1)).
#define FLAG(name, def) name " INTEGER NOT NULL DEFAULT " #def " CHECK(" name " IN (0,1))"
#define CREATED "created_at INTEGER NOT NULL DEFAULT " NOW
// The default acts on insert only; an UPDATE has to set updated_at itself, as the seller
// suspension trigger does.
#define UPDATED "updated_at INTEGER NOT NULL DEFAULT " NOW
// AUTOINCREMENT keeps SQLite from giving a deleted row's id to a later one. Keys built from ids,
// such as the bot's order key with its cart id, could otherwise meet the key of an old order.
#define KEY "id INTEGER PRIMARY KEY AUTOINCREMENT"
// RESTRICT keeps a parent that still has children; CASCADE removes the children with it. SQLite
// applies either only on a connection with foreign_keys on. It does not look for the parent table
// at creation, so shop_stock_reservations may name shop_orders before that table is made.
#define REF(col, table, action) col " INTEGER NOT NULL REFERENCES " table "(id) ON DELETE " action
// NULL has a meaning here: a category without a parent, or a stock row or cart line of the product
// itself and not of a variant. SET NULL needs this form, since the NOT NULL of REF would refuse
// it.
#define NULLREF(col, table, action) col " INTEGER REFERENCES " table "(id) ON DELETE " action
// No default, so an insert that leaves the amount out fails and does not store 0. For the same
// reason it cannot serve in ADD COLUMN, which wants a default for a NOT NULL column.
#define MONEY(col) col " INTEGER NOT NULL CHECK(" col " >= 0)"
// Also used for counts, such as on_hand_qty and download_count. The CHECK refuses a subtraction
// that would go below zero: taking 3 from 2 fails the UPDATE.
#define MONEY0(col) col " INTEGER NOT NULL DEFAULT 0 CHECK(" col " >= 0)"
#define POSITIVE(col) col " INTEGER NOT NULL CHECK(" col " > 0)"
// An absent text is '' and not NULL, so readers need no NULL case; the default also lets the
// column be added to a table that has rows.
#define TEXT0(col) col " TEXT NOT NULL DEFAULT ''"

// Columns that later steps add by ALTER must stay out of these tables: a new file runs those steps
// too, and the ALTER would fail on a column already there. Stock and cart lines have two partial
// unique indexes each, because a UNIQUE over a nullable variant_id counts NULLs as different, and
// product 7 could then stand twice in cart 3 as its base item. Reserved stock cannot exceed
// on_hand_qty: with 5 on hand and 3 reserved, a drop to 2 is refused until the reservation
// shrinks.
const char *const kStep1[] = {
    "CREATE TABLE IF NOT EXISTS shop_sellers (" KEY ", rubika_user_id TEXT NOT NULL UNIQUE, "
    "display_name TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'pending' "
    "CHECK(status IN ('pending','approved','rejected','suspended')), "
    "shipping_mode TEXT NOT NULL DEFAULT 'seller' CHECK(shipping_mode IN ('seller','platform')), " CREATED ", " UPDATED
    ")",

    "CREATE TABLE IF NOT EXISTS shop_categories (" KEY
    ", " NULLREF("parent_id", "shop_categories",
                 "RESTRICT") ", title TEXT NOT NULL, "
                             "slug TEXT NOT NULL UNIQUE, sort_order INTEGER NOT NULL DEFAULT 0, " FLAG(
                                 "is_active", 1) ", " CREATED ")",

    "CREATE TABLE IF NOT EXISTS shop_products (" KEY ", " REF("seller_id", "shop_sellers", "RESTRICT") ", " NULLREF(
        "category_id", "shop_categories",
        "SET NULL") ", "
                    "product_type TEXT NOT NULL CHECK(product_type IN ('physical','digital')), "
                    "sku TEXT NOT NULL UNIQUE, title TEXT NOT NULL, " TEXT0("description") ", " MONEY(
                        "price_amount") ", currency_code TEXT NOT NULL, "
                                        "status TEXT NOT NULL DEFAULT 'draft' "
                                        "CHECK(status IN ('draft','pending_review','published','rejected','archived')), " TEXT0(
                                            "approval_note") ", " CREATED ", " UPDATED ", published_at INTEGER)",

    "CREATE TABLE IF NOT EXISTS shop_product_images (" KEY
    ", " REF("product_id", "shop_products",
             "CASCADE") ", storage_key TEXT NOT NULL, " TEXT0("alt_text") ", sort_order INTEGER NOT NULL DEFAULT 0)",

    "CREATE TABLE IF NOT EXISTS shop_product_variants (" KEY ", " REF(
        "product_id", "shop_products", "CASCADE") ", sku TEXT NOT NULL UNIQUE, "
                                                  "title TEXT NOT NULL, attributes_json TEXT NOT NULL DEFAULT '{}', "
                                                  "price_delta INTEGER NOT NULL DEFAULT 0, " FLAG("is_active", 1) ")",

    "CREATE TABLE IF NOT EXISTS shop_inventory (" KEY ", " REF("product_id", "shop_products", "CASCADE") ", " NULLREF(
        "variant_id", "shop_product_variants",
        "CASCADE") ", "
                   "warehouse_code TEXT NOT NULL DEFAULT 'main', " MONEY0(
                       "on_hand_qty") ", "
                                      "reserved_qty INTEGER NOT NULL DEFAULT 0 CHECK(reserved_qty >= 0 AND reserved_qty <= on_hand_qty), " UPDATED
                                      ")",

    "CREATE TABLE IF NOT EXISTS shop_inventory_movements (" KEY ", " REF(
        "inventory_id", "shop_inventory",
        "RESTRICT") ", movement_type TEXT NOT NULL "
                    "CHECK(movement_type IN ('stock_in','stock_out','adjustment','sale','return','reservation_release')), "
                    "quantity_delta INTEGER NOT NULL, " TEXT0("reference_type") ", reference_id INTEGER, " TEXT0(
                        "note") ", " CREATED ")",

    "CREATE TABLE IF NOT EXISTS shop_stock_reservations (" KEY
    ", " REF("inventory_id", "shop_inventory", "RESTRICT") ", " NULLREF(
        "order_id", "shop_orders",
        "RESTRICT") ", " POSITIVE("quantity") ", "
                                              "status TEXT NOT NULL DEFAULT 'active' "
                                              "CHECK(status IN ('active','consumed','released','expired')), "
                                              "expires_at INTEGER NOT NULL, " CREATED ")",

    "CREATE TABLE IF NOT EXISTS shop_customers (" KEY
    ", rubika_user_id TEXT NOT NULL UNIQUE, " TEXT0("display_name") ", " TEXT0("phone") ", " CREATED ", " UPDATED ")",

    "CREATE TABLE IF NOT EXISTS shop_carts (" KEY
    ", " REF("customer_id", "shop_customers",
             "CASCADE") ", "
                        "status TEXT NOT NULL DEFAULT 'active' CHECK(status IN ('active','converted','abandoned')), "
                        "currency_code TEXT NOT NULL, " CREATED ", " UPDATED ")",

    "CREATE TABLE IF NOT EXISTS shop_cart_items (" KEY
    ", " REF("cart_id", "shop_carts", "CASCADE") ", " REF("product_id", "shop_products", "RESTRICT") ", " NULLREF(
        "variant_id", "shop_product_variants", "SET NULL") ", " POSITIVE("quantity") ", " CREATED ")",

    "CREATE TABLE IF NOT EXISTS shop_addresses (" KEY ", " REF(
        "customer_id", "shop_customers",
        "CASCADE") ", recipient_name TEXT NOT NULL, "
                   "phone TEXT NOT NULL, " TEXT0("province") ", " TEXT0("city") ", address_text TEXT NOT NULL, " TEXT0(
                       "postal_code") ", " FLAG("is_default", 0) ", " CREATED ")",

    "CREATE TABLE IF NOT EXISTS shop_orders (" KEY ", order_number TEXT NOT NULL UNIQUE, " REF(
        "customer_id", "shop_customers",
        "RESTRICT") ", "
                    "status TEXT NOT NULL DEFAULT 'pending_payment', " MONEY("subtotal_amount") ", " MONEY0("discount_amount") ", " MONEY0(
                        "shipping_amount") ", " MONEY("total_amount") ", "
                                                                      "currency_code TEXT NOT NULL, address_snapshot_json TEXT NOT NULL DEFAULT '{}', "
                                                                      "idempotency_key TEXT NOT NULL UNIQUE, " CREATED
                                                                      ", " UPDATED ")",

    "CREATE TABLE IF NOT EXISTS shop_sub_orders (" KEY ", " REF("order_id", "shop_orders", "RESTRICT") ", " REF(
        "seller_id", "shop_sellers",
        "RESTRICT") ", "
                    "status TEXT NOT NULL DEFAULT 'pending_payment', "
                    "shipping_mode TEXT NOT NULL CHECK(shipping_mode IN ('seller','platform')), " MONEY("subtotal_amount") ", " MONEY0(
                        "commission_amount") ", " MONEY0("seller_net_amount") ", " CREATED ", " UPDATED
                                                                              ", UNIQUE(order_id, seller_id))",

    "CREATE TABLE IF NOT EXISTS shop_order_items (" KEY
    ", " REF("sub_order_id", "shop_sub_orders", "RESTRICT") ", " REF("product_id", "shop_products", "RESTRICT") ", " NULLREF(
        "variant_id", "shop_product_variants",
        "SET NULL") ", "
                    "product_title_snapshot TEXT NOT NULL, sku_snapshot TEXT NOT NULL, "
                    "product_type_snapshot TEXT NOT NULL CHECK(product_type_snapshot IN ('physical','digital')), " MONEY("unit_price_amount") ", " POSITIVE(
                        "quantity") ", " MONEY("line_total_amount") ", "
                                                                    "commission_rate_bps INTEGER NOT NULL DEFAULT 0 CHECK(commission_rate_bps BETWEEN 0 AND 10000), " MONEY0(
                                                                        "commission_amount") ")",

    "CREATE TABLE IF NOT EXISTS shop_payments (" KEY ", " REF(
        "order_id", "shop_orders",
        "RESTRICT") ", "
                    "provider TEXT NOT NULL CHECK(provider IN ('manual','gateway')), "
                    "status TEXT NOT NULL DEFAULT 'created' CHECK(status IN "
                    "('created','pending','submitted','verified','failed','expired','refunded')), " POSITIVE(
                        "amount") ", currency_code TEXT NOT NULL, " TEXT0("provider_reference") ", "
                                                                                                "idempotency_key TEXT NOT NULL UNIQUE, verified_at INTEGER, " CREATED
                                                                                                ")",

    "CREATE TABLE IF NOT EXISTS shop_payment_receipts (" KEY
    ", " REF("payment_id", "shop_payments",
             "RESTRICT") ", storage_key TEXT NOT NULL, "
                         "submitted_by TEXT NOT NULL, review_status TEXT NOT NULL DEFAULT 'pending' "
                         "CHECK(review_status IN ('pending','approved','rejected')), " TEXT0("reviewed_by") ", " TEXT0(
                             "review_note") ", submitted_at INTEGER NOT NULL DEFAULT " NOW ", reviewed_at INTEGER)",

    "CREATE TABLE IF NOT EXISTS shop_payment_transactions (" KEY
    ", " REF("payment_id", "shop_payments",
             "RESTRICT") ", transaction_key TEXT NOT NULL UNIQUE, "
                         "event_type TEXT NOT NULL, amount INTEGER NOT NULL DEFAULT 0, " TEXT0("raw_status") ", " FLAG(
                             "verified", 0) ", " TEXT0("payload_hash") ", " CREATED ")",

    "CREATE TABLE IF NOT EXISTS shop_refunds (" KEY ", " REF("payment_id", "shop_payments", "RESTRICT") ", " POSITIVE(
        "amount") ", " TEXT0("reason") ", "
                                       "status TEXT NOT NULL DEFAULT 'requested' "
                                       "CHECK(status IN ('requested','approved','processed','rejected')), " TEXT0(
                                           "provider_reference") ", requested_at INTEGER NOT NULL DEFAULT " NOW ", "
                                                                 "processed_at INTEGER)",

    "CREATE TABLE IF NOT EXISTS shop_commission_rules (" KEY ", "
    "scope TEXT NOT NULL CHECK(scope IN ('global','category','seller')), scope_id INTEGER, "
    "rate_bps INTEGER NOT NULL CHECK(rate_bps BETWEEN 0 AND 10000), "
    "priority INTEGER NOT NULL DEFAULT 0, " FLAG(
        "is_active",
        1) ", valid_from INTEGER, "
           "valid_until INTEGER, " CREATED ", "
           "CHECK((scope = 'global' AND scope_id IS NULL) OR (scope <> 'global' AND scope_id IS NOT NULL)))",

    "CREATE TABLE IF NOT EXISTS shop_payouts (" KEY ", " REF("seller_id", "shop_sellers", "RESTRICT") ", " POSITIVE(
        "amount") ", "
                  "currency_code TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'requested' "
                  "CHECK(status IN ('requested','approved','paid','rejected','cancelled')), " TEXT0(
                      "destination_snapshot") ", " TEXT0("transaction_reference") ", "
                                                                                  "requested_at INTEGER NOT NULL DEFAULT " NOW
                                                                                  ", processed_at INTEGER)",

    "CREATE TABLE IF NOT EXISTS shop_seller_ledger_entries (" KEY
    ", " REF("seller_id", "shop_sellers",
             "RESTRICT") ", entry_type TEXT NOT NULL CHECK(entry_type IN "
                         "('sale_credit','commission_debit','payout_debit','refund_debit','adjustment')), "
                         "amount_delta INTEGER NOT NULL, currency_code TEXT NOT NULL, " TEXT0(
                             "reference_type") ", "
                                               "reference_id INTEGER, idempotency_key TEXT NOT NULL UNIQUE, " TEXT0(
                                                   "note") ", " CREATED ")",

    "CREATE TABLE IF NOT EXISTS shop_shipments (" KEY ", " REF(
        "sub_order_id", "shop_sub_orders",
        "RESTRICT") ", "
                    "handler TEXT NOT NULL CHECK(handler IN ('seller','platform')), " TEXT0("carrier") ", " TEXT0(
                        "tracking_code") ", status TEXT NOT NULL DEFAULT 'pending', " MONEY0("shipping_amount") ", shipped_at INTEGER, delivered_at INTEGER, " CREATED
                                                                                                                ")",

    "CREATE TABLE IF NOT EXISTS shop_digital_assets (" KEY
    ", " REF("product_id", "shop_products", "CASCADE") ", storage_key TEXT NOT NULL, " TEXT0("version_label") ", " FLAG(
        "is_active", 1) ", " CREATED ")",

    "CREATE TABLE IF NOT EXISTS shop_digital_deliveries (" KEY
    ", " REF("order_item_id", "shop_order_items", "RESTRICT") ", " REF(
        "asset_id", "shop_digital_assets",
        "RESTRICT") ", "
                    "download_token_hash TEXT NOT NULL UNIQUE, "
                    "download_limit INTEGER NOT NULL DEFAULT 3 CHECK(download_limit > 0), " MONEY0(
                        "download_count") ", expires_at INTEGER, " CREATED ")",

    "CREATE TABLE IF NOT EXISTS shop_coupons (" KEY ", code TEXT NOT NULL UNIQUE, "
    "discount_type TEXT NOT NULL CHECK(discount_type IN ('fixed','percent')), " POSITIVE(
        "discount_value") ", starts_at INTEGER, expires_at INTEGER, "
                          "usage_limit INTEGER CHECK(usage_limit IS NULL OR usage_limit > 0), " MONEY0(
                              "usage_count") ", " FLAG("is_active", 1) ")",

    "CREATE TABLE IF NOT EXISTS shop_coupon_usages (" KEY
    ", " REF("coupon_id", "shop_coupons", "RESTRICT") ", " REF("customer_id", "shop_customers", "RESTRICT") ", " REF(
        "order_id", "shop_orders", "RESTRICT") ", " MONEY("discount_amount") ", " CREATED ", "
                                                                             "UNIQUE(coupon_id, order_id))",

    "CREATE TABLE IF NOT EXISTS shop_reviews (" KEY
    ", " REF("product_id", "shop_products", "CASCADE") ", " REF("customer_id", "shop_customers", "CASCADE") ", " NULLREF(
        "order_item_id", "shop_order_items",
        "SET NULL") ", "
                    "rating INTEGER NOT NULL CHECK(rating BETWEEN 1 AND 5), " TEXT0(
                        "comment") ", "
                                   "status TEXT NOT NULL DEFAULT 'pending' CHECK(status IN ('pending','approved','rejected')), " CREATED
                                   ", UNIQUE(product_id, customer_id, order_item_id))",

    "CREATE TABLE IF NOT EXISTS shop_audit_logs (" KEY ", actor_type TEXT NOT NULL, "
    "actor_id TEXT NOT NULL, action TEXT NOT NULL, entity_type TEXT NOT NULL, " TEXT0(
        "entity_id") ", details_json TEXT NOT NULL DEFAULT '{}', " CREATED ")",

    "CREATE INDEX IF NOT EXISTS idx_shop_products_catalog ON shop_products(status, category_id, product_type)",
    "CREATE INDEX IF NOT EXISTS idx_shop_products_seller ON shop_products(seller_id, status)",
#define PRODUCTS_PAGE                                                                                                  \
    "CREATE INDEX IF NOT EXISTS idx_shop_products_page ON shop_products(seller_id, created_at DESC, id DESC)"
#define PRODUCTS_CATEGORY_PAGE                                                                                         \
    "CREATE INDEX IF NOT EXISTS idx_shop_products_category_page ON shop_products(seller_id, category_id, created_at DESC, id DESC)"
#define ORDERS_PAGE "CREATE INDEX IF NOT EXISTS idx_shop_orders_page ON shop_orders(created_at DESC, id DESC)"
#define ORDERS_STATUS_PAGE                                                                                             \
    "CREATE INDEX IF NOT EXISTS idx_shop_orders_status_page ON shop_orders(status, created_at DESC, id DESC)"
#define SUBORDERS_SELLER_ORDER                                                                                         \
    "CREATE INDEX IF NOT EXISTS idx_shop_suborders_seller_order ON shop_sub_orders(seller_id, order_id)"
#define RECEIPTS_REVIEW_PAGE                                                                                           \
    "CREATE INDEX IF NOT EXISTS idx_shop_receipts_review_page ON shop_payment_receipts(review_status, id DESC)"
#define RECEIPTS_PAGE "CREATE INDEX IF NOT EXISTS idx_shop_receipts_page ON shop_payment_receipts(id DESC)"
    PRODUCTS_PAGE,
    PRODUCTS_CATEGORY_PAGE,
    "CREATE INDEX IF NOT EXISTS idx_shop_orders_customer ON shop_orders(customer_id, created_at DESC)",
    ORDERS_PAGE,
    ORDERS_STATUS_PAGE,
    SUBORDERS_SELLER_ORDER,
    "CREATE INDEX IF NOT EXISTS idx_shop_suborders_seller ON shop_sub_orders(seller_id, status, created_at DESC)",
    "CREATE INDEX IF NOT EXISTS idx_shop_payments_order ON shop_payments(order_id, status)",
    RECEIPTS_REVIEW_PAGE,
    RECEIPTS_PAGE,
    "CREATE INDEX IF NOT EXISTS idx_shop_inventory_product ON shop_inventory(product_id)",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_shop_inventory_base_unique ON shop_inventory(product_id, warehouse_code) WHERE variant_id IS NULL",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_shop_inventory_variant_unique ON shop_inventory(product_id, variant_id, warehouse_code) WHERE variant_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_shop_reservations_expiry ON shop_stock_reservations(status, expires_at)",
    "CREATE INDEX IF NOT EXISTS idx_shop_commission_rules_scope ON shop_commission_rules(scope, scope_id, is_active, priority DESC)",
    "CREATE INDEX IF NOT EXISTS idx_shop_shipments_suborder ON shop_shipments(sub_order_id, status)",
    "CREATE INDEX IF NOT EXISTS idx_shop_audit_created ON shop_audit_logs(created_at DESC)",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_shop_carts_one_active ON shop_carts(customer_id) WHERE status = 'active'",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_shop_cart_items_base_unique ON shop_cart_items(cart_id, product_id) WHERE variant_id IS NULL",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_shop_cart_items_variant_unique ON shop_cart_items(cart_id, product_id, variant_id) WHERE variant_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_shop_seller_ledger ON shop_seller_ledger_entries(seller_id, created_at DESC)",

    // Publication stays in the administrator's hands: nothing is born published, only a
    // reviewed product of an approved seller becomes published, and a seller who is rejected
    // or suspended takes its published products off the storefront.
    "CREATE TRIGGER IF NOT EXISTS trg_shop_product_insert_requires_review "
    "BEFORE INSERT ON shop_products WHEN NEW.status = 'published' "
    "BEGIN SELECT RAISE(ABORT, 'product_requires_admin_review'); END",
    "CREATE TRIGGER IF NOT EXISTS trg_shop_product_publish_requires_review "
    "BEFORE UPDATE OF status ON shop_products "
    "WHEN NEW.status = 'published' AND OLD.status <> 'pending_review' "
    "BEGIN SELECT RAISE(ABORT, 'product_requires_admin_review'); END",
    "CREATE TRIGGER IF NOT EXISTS trg_shop_product_publish_requires_approved_seller "
    "BEFORE UPDATE OF status ON shop_products WHEN NEW.status = 'published' AND "
    "COALESCE((SELECT s.status FROM shop_sellers s WHERE s.id = NEW.seller_id), '') <> 'approved' "
    "BEGIN SELECT RAISE(ABORT, 'seller_not_approved'); END",
    "CREATE TRIGGER IF NOT EXISTS trg_shop_seller_suspension_archives_products "
    "AFTER UPDATE OF status ON shop_sellers WHEN NEW.status IN ('rejected','suspended') "
    "BEGIN UPDATE shop_products SET status = 'archived', updated_at = " NOW " "
    "WHERE seller_id = NEW.id AND status = 'published'; END",
};

// CHECK(id = 1) lets the table hold one row, and the INSERT supplies it at once so that readers
// find a profile. One already there is left as it is. Columns the INSERT does not name take their
// defaults, so is_enabled starts at 0.
const char *const kStep2[] = {
    "CREATE TABLE IF NOT EXISTS shop_store_profile (id INTEGER PRIMARY KEY CHECK(id = 1), "
    "store_name TEXT NOT NULL DEFAULT 'فروشگاه من', "
    "welcome_text TEXT NOT NULL DEFAULT 'به فروشگاه ما خوش آمدید', " TEXT0("about_text") ", " TEXT0("support_text") ", theme_key TEXT NOT NULL DEFAULT 'midnight', " TEXT0(
        "header_image_path") ", currency_code TEXT NOT NULL DEFAULT 'IRR', " FLAG("is_enabled", 0) ", " UPDATED ")",
    "INSERT INTO shop_store_profile(id, store_name, welcome_text, theme_key, currency_code) "
    "SELECT 1, 'فروشگاه من', 'به فروشگاه ما خوش آمدید', 'midnight', 'IRR' "
    "WHERE NOT EXISTS(SELECT 1 FROM shop_store_profile WHERE id = 1)",
};

// UNIQUE on order_id allows one shipment for an order, where shop_shipments of step 1 hangs on the
// sub-order and sets no such limit. A second insert for an order fails, so a change of carrier or
// tracking code has to update the row. delivered_at is NULL until a time is written.
const char *const kStep3[] = {
    "CREATE TABLE IF NOT EXISTS shop_order_shipments (" KEY ", "
    "order_id INTEGER NOT NULL UNIQUE REFERENCES shop_orders(id) ON DELETE RESTRICT, " REF(
        "seller_id", "shop_sellers",
        "RESTRICT") ", carrier TEXT NOT NULL, "
                    "tracking_code TEXT NOT NULL, shipped_at INTEGER NOT NULL, delivered_at INTEGER, " TEXT0(
                        "notes") ", " UPDATED ")",
    "CREATE INDEX IF NOT EXISTS idx_shop_order_shipments_seller ON shop_order_shipments(seller_id, shipped_at DESC)",
};

// Each addition needs its default: SQLite refuses a NOT NULL column without one, and the profile
// row from step 2 then reads '' for all four. The statements have no existence test, so the
// version row is what keeps them from running twice.
const char *const kStep4[] = {
    "ALTER TABLE shop_store_profile ADD COLUMN " TEXT0("bank_name"),
    "ALTER TABLE shop_store_profile ADD COLUMN " TEXT0("card_number"),
    "ALTER TABLE shop_store_profile ADD COLUMN " TEXT0("card_holder"),
    "ALTER TABLE shop_store_profile ADD COLUMN " TEXT0("sheba_number"),
};

const char *const kStep5[] = {
    "ALTER TABLE shop_customers ADD COLUMN " TEXT0("rubika_chat_id"),
};

// The same macros stand in step 1, so the index text of the two lists cannot drift apart. On a new
// file these statements find the indexes present and do nothing. Changing a macro leaves an index
// of that name on existing files as it was.
const char *const kStep6[] = {
    PRODUCTS_PAGE,          PRODUCTS_CATEGORY_PAGE, ORDERS_PAGE,   ORDERS_STATUS_PAGE,
    SUBORDERS_SELLER_ORDER, RECEIPTS_REVIEW_PAGE,   RECEIPTS_PAGE,
};

// NULL means that no cost is stored and stays apart from a cost of 0. Order lines from before this
// step keep NULL, since nothing is filled in from the products. The line has its own column, so a
// later change of the product's cost does not alter it.
const char *const kStep7[] = {
    "ALTER TABLE shop_products ADD COLUMN cost_amount INTEGER CHECK(cost_amount IS NULL OR cost_amount >= 0)",
    "ALTER TABLE shop_order_items ADD COLUMN unit_cost_snapshot INTEGER "
    "CHECK(unit_cost_snapshot IS NULL OR unit_cost_snapshot >= 0)",
};

// The index holds product_id and is_active first, then sort_order and id, so the active items of a
// product can be read in their order without a sort; id settles equal sort_order values.
const char *const kStep8[] = {
    "CREATE TABLE IF NOT EXISTS shop_digital_delivery_items (" KEY ", " REF(
        "product_id", "shop_products",
        "CASCADE") ", content_type TEXT NOT NULL "
                   "CHECK(content_type IN ('video','file','lesson','link','other')), title TEXT NOT NULL, " TEXT0(
                       "description") ", resource_url TEXT NOT NULL, sort_order INTEGER NOT NULL DEFAULT 0, " FLAG("is_active",
                                                                                                                   1) ", " CREATED
                                                                                                                      ", " UPDATED
                                                                                                                      ")",
    "CREATE INDEX IF NOT EXISTS idx_shop_digital_delivery_product ON shop_digital_delivery_items(product_id, is_active, sort_order, id)",
    "CREATE INDEX IF NOT EXISTS idx_shop_order_items_digital ON shop_order_items(product_type_snapshot, product_id)",
};

// Each row belongs to one order line and holds its own texts and link, so editing a delivery item
// leaves it alone. source_delivery_item_id has no REFERENCES: the item may be deleted and the
// number stays. The UNIQUE stops a second copy of one source: (12, 4) is refused once stored,
// while (12, 5) and (13, 4) pass. NULL sources count as different.
const char *const kStep9[] = {
    "CREATE TABLE IF NOT EXISTS shop_order_item_digital_resources (" KEY
    ", " REF("order_item_id", "shop_order_items",
             "RESTRICT") ", source_delivery_item_id INTEGER, "
                         "content_type TEXT NOT NULL CHECK(content_type IN ('video','file','lesson','link','other')), "
                         "title TEXT NOT NULL, " TEXT0("description") ", resource_url TEXT NOT NULL, "
                                                                      "sort_order INTEGER NOT NULL DEFAULT 0, " CREATED
                                                                      ", "
                                                                      "UNIQUE(order_item_id, source_delivery_item_id))",
    "CREATE INDEX IF NOT EXISTS idx_shop_order_digital_resources ON shop_order_item_digital_resources(order_item_id, sort_order, id)",
};

// shipping_free_threshold may be NULL, kept apart from 0. The closing INSERT names no warehouse,
// so its rows fall to 'main'. With active variants 8 and 9 of product 5 and a stock row for 8
// only, it adds (5, 9, 0, 0) and leaves 8; an inactive variant gets no row. The NOT EXISTS looks
// at all warehouses, so a variant stocked elsewhere gets no second row.
const char *const kStep10[] = {
    "ALTER TABLE shop_store_profile ADD COLUMN " MONEY0("shipping_flat_amount"),
    "ALTER TABLE shop_store_profile ADD COLUMN shipping_free_threshold INTEGER "
    "CHECK(shipping_free_threshold IS NULL OR shipping_free_threshold >= 0)",
    "CREATE INDEX IF NOT EXISTS idx_shop_refunds_payment_status ON shop_refunds(payment_id, status, id)",
    "CREATE INDEX IF NOT EXISTS idx_shop_commission_active ON shop_commission_rules(is_active, scope, scope_id, priority DESC, valid_from, valid_until)",
    "CREATE INDEX IF NOT EXISTS idx_shop_variants_product_active ON shop_product_variants(product_id, is_active, id)",
    // Every active variant gets its stock row; existing rows keep their quantities.
    "INSERT OR IGNORE INTO shop_inventory(product_id, variant_id, on_hand_qty, reserved_qty) "
    "SELECT v.product_id, v.id, 0, 0 FROM shop_product_variants v WHERE v.is_active = 1 "
    "AND NOT EXISTS(SELECT 1 FROM shop_inventory i WHERE i.variant_id = v.id)",
};

// Orders from before this step keep a NULL deadline. A comparison with NULL is not true in SQL, so
// a search for payment_expires_at <= now passes them by. With status first in the index, the
// overdue orders of one status form a single range.
const char *const kStep11[] = {
    "ALTER TABLE shop_orders ADD COLUMN payment_expires_at INTEGER "
    "CHECK(payment_expires_at IS NULL OR payment_expires_at >= 0)",
    "CREATE INDEX IF NOT EXISTS idx_shop_orders_payment_expiry ON shop_orders(status, payment_expires_at)",
};

// The UNIQUE lets a seller record a step once in an order: 'packaging' for order 9 and seller 1 is
// refused the second time but open to seller 2. The table does not enforce the sequence of the
// steps. A further key has to be allowed by the CHECK on existing tables too, which CREATE TABLE
// IF NOT EXISTS does not alter.
const char *const kStep12[] = {
    "CREATE TABLE IF NOT EXISTS shop_order_fulfillment_steps (" KEY
    ", " REF("order_id", "shop_orders", "CASCADE") ", " REF(
        "seller_id", "shop_sellers",
        "RESTRICT") ", "
                    "step_key TEXT NOT NULL CHECK(step_key IN "
                    "('received','preparing','quality_check','packaging','handed_to_carrier')), "
                    "completed_at INTEGER NOT NULL DEFAULT " NOW ", "
                    "updated_by TEXT NOT NULL DEFAULT 'local-admin', UNIQUE(order_id, seller_id, step_key))",
    "CREATE INDEX IF NOT EXISTS idx_shop_fulfillment_order ON shop_order_fulfillment_steps(order_id, seller_id, step_key)",
};

// Columns compared for equality come first, then the sort, so a range is already newest first. A
// list of all categories needs the index without category_id, which would break the order by time.
// id settles equal times: products 7 and 9 created at 1000 come as 9, 7, and a page that ended at
// (1000, 9) can go on with 7.
const char *const kStep13[] = {
    "CREATE INDEX IF NOT EXISTS idx_shop_products_storefront_page ON shop_products(seller_id, status, created_at DESC, id DESC)",
    "CREATE INDEX IF NOT EXISTS idx_shop_products_storefront_category_page ON shop_products(seller_id, status, category_id, created_at DESC, id DESC)",
};

// Indexes that serve reads only, made on every file that lacks them without a version of their
// own, so that a file keeps the version the steps gave it. The dashboard report selects the
// payments of its window by their payment time (verified, else created) and reads every column
// it needs from the index, without a lookup of each payment's row; the index of the payment
// time alone that earlier files have is left out for it.
const char *const kReadIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_shop_payments_paid_window ON shop_payments(COALESCE(verified_at, created_at), "
    "order_id, status, amount, currency_code, verified_at, created_at)",
    "DROP INDEX IF EXISTS idx_shop_payments_paid_time",
    // The lines of one sub-order: the report reads those of its window's orders only, and a
    // sub-order's lines are found without reading every line of the store.
    "CREATE INDEX IF NOT EXISTS idx_shop_order_items_sub_order ON shop_order_items(sub_order_id)",
    // The local seller's sub-orders with their orders, read from the index alone.
    "CREATE INDEX IF NOT EXISTS idx_shop_sub_orders_seller ON shop_sub_orders(seller_id, order_id)",
};

// The dashboard report's change marks: each order whose rows (the order, its sub-orders, lines,
// payments, receipts and refunds) were written gets the next number, and order id 0 stands for
// the catalogue (products and stock). Triggers write them in the writer's transaction, on any
// connection, so a rolled-back write leaves none; a report that kept what it read reads again
// only the orders marked after it. Made on every file that lacks them, as the read indexes are,
// without a version of their own: a file made so starts with no marks, and the first report
// after its opening reads it whole, as after every start.
#define MARK_ONE(expr)                                                                                                 \
    "UPDATE shop_report_changes SET change_number=(SELECT MAX(change_number)+1 FROM shop_report_changes) "             \
    "WHERE order_id=" expr "; INSERT INTO shop_report_changes(order_id,change_number) SELECT " expr                    \
    ",(SELECT COALESCE(MAX(change_number),0)+1 FROM shop_report_changes) WHERE " expr " IS NOT NULL AND NOT "          \
    "EXISTS(SELECT 1 FROM shop_report_changes WHERE order_id=" expr ");"
// Expands to three array elements, one trigger each. With marks 3:7 and 5:8, a write to order 3
// updates its mark to 9 and the INSERT finds it present; a write to order 6 updates nothing and
// inserts 6:10. On an empty table COALESCE makes the first number 1. An expression that gives
// NULL, as when the parent row is gone, marks nothing. An update marks the old order and then the
// new, so a payment moved from 3 to 5 marks both; unmoved, its order is numbered twice, which only
// leaves a gap.
#define MARKS(table, name, newOrder, oldOrder)                                                                         \
    "CREATE TRIGGER IF NOT EXISTS trg_" name "_report_insert AFTER INSERT ON " table                                   \
    " BEGIN " MARK_ONE(newOrder) " END",                                                                               \
        "CREATE TRIGGER IF NOT EXISTS trg_" name "_report_update AFTER UPDATE ON " table " BEGIN " MARK_ONE(oldOrder)  \
            MARK_ONE(newOrder) " END",                                                                                 \
        "CREATE TRIGGER IF NOT EXISTS trg_" name "_report_delete AFTER DELETE ON " table                               \
        " BEGIN " MARK_ONE(oldOrder) " END"

// An order has one row however often it is written, so the table grows with the orders and not
// with the writes. order_id has no REFERENCES, which lets 0 stand in it and lets the mark of a
// deleted order remain. A trigger whose name exists is not replaced, so a changed body needs a
// DROP before it or another name.
const char *const kReportChanges[] = {
    "CREATE TABLE IF NOT EXISTS shop_report_changes (order_id INTEGER PRIMARY KEY, change_number INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_shop_report_changes_number ON shop_report_changes(change_number)",
    MARKS("shop_orders", "shop_orders", "NEW.id", "OLD.id"),
    MARKS("shop_sub_orders", "shop_sub_orders", "NEW.order_id", "OLD.order_id"),
    MARKS("shop_order_items", "shop_order_items", "(SELECT order_id FROM shop_sub_orders WHERE id=NEW.sub_order_id)",
          "(SELECT order_id FROM shop_sub_orders WHERE id=OLD.sub_order_id)"),
    MARKS("shop_payments", "shop_payments", "NEW.order_id", "OLD.order_id"),
    MARKS("shop_payment_receipts", "shop_payment_receipts",
          "(SELECT order_id FROM shop_payments WHERE id=NEW.payment_id)",
          "(SELECT order_id FROM shop_payments WHERE id=OLD.payment_id)"),
    MARKS("shop_refunds", "shop_refunds", "(SELECT order_id FROM shop_payments WHERE id=NEW.payment_id)",
          "(SELECT order_id FROM shop_payments WHERE id=OLD.payment_id)"),
    MARKS("shop_products", "shop_products", "0", "0"),
    MARKS("shop_inventory", "shop_inventory", "0", "0"),
    // A changed order's pending receipts are counted through its payments.
    "CREATE INDEX IF NOT EXISTS idx_shop_payment_receipts_payment ON shop_payment_receipts(payment_id, review_status)",
};

#undef MARKS
#undef MARK_ONE

// statements points into one of the static kStep lists, and since a pointer carries no length,
// statementCount has to come from the same list. Both failure texts end in a colon and a space
// because the database's text is put after them.
struct Step
{
    int version;
    const char *description;
    const char *const *statements;
    int statementCount;
    const char *failure;       // a statement of the step failed
    const char *recordFailure; // its version row could not be written
};

// Takes the array by reference so that its length is deduced at compile time: 4 for kStep4, 7 for
// kStep6. A pointer does not match and fails to compile. A comma left out between two literals
// would join them and make the count one less.
template <int N> constexpr int countOf(const char *const (&)[N])
{
    return N;
}

// n serves as the version and in the name of the list, so the two cannot disagree: STEP(6, ...)
// takes kStep6 and its count of 7. It has to be a plain number, as ## pastes the token as written.
#define STEP(n, description, failure, recordFailure)                                                                   \
    Step                                                                                                               \
    {                                                                                                                  \
        n, description, kStep##n, countOf(kStep##n), failure, recordFailure                                            \
    }

// Run from top to bottom, so versions must ascend; step 10, for one, fills a table that step 1
// made. A new step goes at the end with the next number. Changing an earlier list reaches only
// files still below its version, so a change meant for existing files needs a step of its own.
const Step kSteps[] = {
    STEP(1, "Initial local shop schema baseline",
         "ایجاد ساختار فروشگاه ناموفق بود: ", "ثبت نسخه ساختار فروشگاه ناموفق بود: "),
    STEP(2, "Independent local storefront profile and visual settings",
         "مهاجرت تنظیمات فروشگاه ناموفق بود: ", "ثبت مهاجرت نسخه ۲ ناموفق بود: "),
    STEP(3, "Local physical-order shipment carrier and tracking metadata",
         "مهاجرت رهگیری مرسوله ناموفق بود: ", "ثبت مهاجرت نسخه ۳ ناموفق بود: "),
    STEP(4, "Seller-managed local manual payment account details",
         "مهاجرت اطلاعات کارت فروشنده ناموفق بود: ", "ثبت مهاجرت نسخه ۴ ناموفق بود: "),
    STEP(5, "Persist private Rubika chat id for local order notifications",
         "مهاجرت شناسه گفت\u200cوگوی مشتری ناموفق بود: ", "ثبت مهاجرت نسخه ۵ ناموفق بود: "),
    STEP(6, "Keyset pagination indexes for local shop administration lists",
         "ایجاد شاخص\u200cهای صفحه\u200cبندی فروشگاه ناموفق بود: ", "ثبت مهاجرت نسخه ۶ ناموفق بود: "),
    STEP(7, "Optional product cost and immutable order-line cost snapshots",
         "مهاجرت بهای تمام\u200cشده محصولات ناموفق بود: ", "ثبت مهاجرت نسخه ۷ ناموفق بود: "),
    STEP(8, "Structured digital delivery resources and verified-purchase library",
         "مهاجرت محتوای تحویلی دیجیتال ناموفق بود: ", "ثبت مهاجرت نسخه ۸ ناموفق بود: "),
    STEP(9, "Immutable digital delivery snapshots for verified purchased order items",
         "مهاجرت سابقه تحویل دیجیتال سفارش ناموفق بود: ", "ثبت مهاجرت نسخه ۹ ناموفق بود: "),
    STEP(10, "Configurable shipping policy and financial workflow indexes",
         "مهاجرت سیاست ارسال و مالی فروشگاه ناموفق بود: ", "ثبت مهاجرت نسخه ۱۰ ناموفق بود: "),
    STEP(11, "Payment expiry for all checkouts, including digital-only orders",
         "مهاجرت مهلت پرداخت سفارش ناموفق بود: ", "ثبت مهاجرت نسخه ۱۱ ناموفق بود: "),
    STEP(12, "Persisted physical order fulfillment checklist and customer notifications",
         "مهاجرت مراحل آماده\u200cسازی سفارش ناموفق بود: ", "ثبت مهاجرت نسخه ۱۲ ناموفق بود: "),
    STEP(13, "Composite indexes for public storefront keyset/offset page queries",
         "ایجاد ایندکس\u200cهای صفحه\u200cبندی فروشگاه ناموفق بود: ", "ثبت مهاجرت نسخه ۱۳ ناموفق بود: "),
};

// Ties the number of entries to the version, though not their order. A step 14 added with
// kSchemaVersion left at 13 would run and be recorded on the first opening, and the next would
// find 14 > 13 and refuse the file.
static_assert(sizeof(kSteps) / sizeof(kSteps[0]) == kSchemaVersion);

QString errorOf(const QSqlError &error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

} // namespace

// Can be called at every opening: on a file at the current version no step runs, only the
// unversioned statements. A QSqlDatabase passed by value is still the same connection. No
// transaction may be open on it, since SQLite refuses one inside another. *error is written on
// failure only, and true comes after the commit.
bool ensureShopSchema(QSqlDatabase connection, QString *error)
{
    const auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    if (!connection.isValid() || !connection.isOpen())
        return fail(QStringLiteral("اتصال دیتابیس برای ایجاد ساختار فروشگاه معتبر نیست."));
    if (!connection.transaction())
        return fail(QStringLiteral("شروع تراکنش ساختار فروشگاه ناموفق بود: ") + errorOf(connection.lastError()));

    const auto rollBack = [&](const QString &message) {
        connection.rollback();
        return fail(message);
    };
    // Has rolled back and set the error by the time it gives false, so callers simply return. Each
    // list element is sent as one statement: the semicolons inside a trigger body belong to it,
    // and splitting the text at them would break it.
    const auto exec = [&](const char *sql, const char *failure) -> bool {
        QSqlQuery query(connection);
        if (query.exec(QString::fromUtf8(sql)))
            return true;
        rollBack(QString::fromUtf8(failure) + errorOf(query.lastError()));
        return false;
    };

    if (!exec("CREATE TABLE IF NOT EXISTS shop_schema_migrations (version INTEGER PRIMARY KEY, "
              "applied_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), "
              "description TEXT NOT NULL DEFAULT '')",
              "shop_schema_migrations: "))
        return false;

    qint64 stored = 0;
    {
        // The block ends the query before the steps change tables, so no read stays open across
        // them. MAX over an empty table gives one row of NULL, made 0 by COALESCE, and with 0 all
        // steps run.
        QSqlQuery query(connection);
        if (!query.exec(QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM shop_schema_migrations")) ||
            !query.next())
            return rollBack(QStringLiteral("خواندن نسخه ساختار فروشگاه ناموفق بود: ") + errorOf(query.lastError()));
        stored = query.value(0).toLongLong();
    }
    // Without this check a file of version 14 would pass the loop with each step skipped, and a
    // program of version 13 would work on tables it does not know.
    if (stored > kSchemaVersion)
        return rollBack(QStringLiteral("نسخه ساختار فروشگاه از نسخه این برنامه جدیدتر است؛ "
                                       "از اجرای مهاجرت جلوگیری شد."));

    for (const Step &step : kSteps) {
        // Only the highest recorded version counts: with 10 stored, steps 11, 12 and 13 run, and a
        // gap among lower ones is not looked for.
        if (step.version <= stored)
            continue;
        for (int i = 0; i < step.statementCount; ++i) {
            if (!exec(step.statements[i], step.failure))
                return false;
        }
        // Written after the step's statements and in their transaction, so a version goes on
        // record together with its tables or not at all.
        QSqlQuery record(connection);
        record.prepare(QStringLiteral("INSERT INTO shop_schema_migrations(version, description) VALUES(?, ?)"));
        record.addBindValue(step.version);
        record.addBindValue(QString::fromUtf8(step.description));
        if (!record.exec())
            return rollBack(QString::fromUtf8(step.recordFailure) + errorOf(record.lastError()));
        // The local store's own seller comes with step 1 alone. It starts as approved because the
        // publish trigger refuses products of a seller in another status.
        // Context::localStoreSellerId finds it by the same text, so the two have to change
        // together. NOT EXISTS keeps a seller already there.
        if (step.version == 1 && !exec("INSERT INTO shop_sellers(rubika_user_id, display_name, status, shipping_mode) "
                                       "SELECT '__korvane_system_seller__', 'فروشگاه اصلی', 'approved', 'platform' "
                                       "WHERE NOT EXISTS(SELECT 1 FROM shop_sellers "
                                       "WHERE rubika_user_id = '__korvane_system_seller__')",
                                       "ایجاد فروشنده سیستمی ناموفق بود: "))
            return false;
    }

    // Stands outside the step loop, so a file already at the current version gets a missing index
    // too. As no version is recorded, these statements do not bring a file nearer to the
    // newer-version refusal above.
    for (const char *index : kReadIndexes) {
        if (!exec(index, "ایجاد شاخص\u200cهای گزارش فروشگاه ناموفق بود: "))
            return false;
    }
    // Comes after the steps, as a trigger needs its table to exist when it is made. On a new file
    // the rows inserted by the steps therefore leave no marks.
    for (const char *statement : kReportChanges) {
        if (!exec(statement, "ایجاد نشانه\u200cهای تغییر گزارش فروشگاه ناموفق بود: "))
            return false;
    }

    if (!connection.commit()) {
        // Copied first because the rollback may replace the connection's last error. The rollback
        // is needed since a commit refused for a lock leaves the transaction open, and the next
        // call could not begin its own.
        const QString text = errorOf(connection.lastError());
        return rollBack(QStringLiteral("ثبت ساختار فروشگاه ناموفق بود: ") + text);
    }
    return true;
}

} // namespace Shop
