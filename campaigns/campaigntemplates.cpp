/*
 * Keeps named message texts in the database and puts a contact's name into a text. Campaigns hold
 * a template's name rather than its id, so a change rewrites the template and those references in
 * one transaction, and a deletion first counts the campaigns that use the name. Audit entries are
 * written once the change itself has succeeded. For many names, CampaignMessageTemplate splits a
 * text once and joins the pieces around each name, handing names that could form a new placeholder
 * to the plain two-pass replacement.
 */
#include "campaigntemplates.h"

#include "campaignaudit.h"
#include "campaigncontext.h"
#include "database/botsupport.h"

#include <QSqlQuery>
#include <algorithm>

namespace {

// SQLite names the broken constraint in its error text, so a duplicate name is recognised by the
// word UNIQUE and gets a readable message; other errors pass through unchanged.
QString saveError(const QSqlQuery &query)
{
    const QString error = BotSql::errorText(query);
    if (error.contains(QLatin1String("UNIQUE"), Qt::CaseInsensitive))
        return QStringLiteral("قالبی با این نام از قبل وجود دارد.");
    return error;
}

} // namespace

QJsonArray CampaignTemplates::list() const
{
    QJsonArray templates;
    QSqlQuery query(m_context.db);
    query.setForwardOnly(true);
    if (!query.exec(
            QStringLiteral("SELECT id,name,body,created_at FROM campaign_templates ORDER BY name COLLATE NOCASE")))
        return templates;
    while (query.next())
        templates.append(QJsonObject{{QStringLiteral("id"), query.value(0).toLongLong()},
                                     {QStringLiteral("name"), query.value(1).toString()},
                                     {QStringLiteral("body"), query.value(2).toString()},
                                     {QStringLiteral("created_at"), query.value(3).toString()}});
    return templates;
}

// The name is matched as given, while save stores names trimmed, so a caller should trim first.
Result<bool> CampaignTemplates::exists(const QString &name) const
{
    QSqlQuery query(m_context.db);
    if (!BotSql::run(query, QStringLiteral("SELECT 1 FROM campaign_templates WHERE name=?"), {name}))
        return Result<bool>::failed(BotSql::errorText(query));
    const bool found = query.next();
    // next() is false both when there is no row and when the step fails; this test keeps a failed
    // read from passing as "no such template".
    if (BotSql::stepFailed(query))
        return Result<bool>::failed(BotSql::errorText(query));
    return found;
}

QJsonObject CampaignTemplates::save(qint64 templateId, const QString &name, const QString &body)
{
    const QString trimmedName = name.trimmed();
    const QString trimmedBody = body.trimmed();
    // Tested after trimming, so a name or body of nothing but spaces is refused too.
    if (trimmedName.isEmpty() || trimmedBody.isEmpty())
        return CampaignResult::failure(QStringLiteral("نام و متن قالب الزامی است."));

    if (templateId < 1) {
        QSqlQuery insert(m_context.db);
        if (!BotSql::run(insert, QStringLiteral("INSERT INTO campaign_templates(name,body,created_at) VALUES(?,?,?)"),
                         {trimmedName, trimmedBody, m_context.now()}))
            return CampaignResult::failure(saveError(insert));
        // Read before the audit write, because SQLite keeps one last row id per connection and a
        // later insert would replace it.
        const qint64 id = insert.lastInsertId().toLongLong();
        CampaignAudit::write(m_context, 0, 0, QStringLiteral("template_created"), trimmedName);
        return {{QStringLiteral("ok"), true}, {QStringLiteral("id"), id}, {QStringLiteral("updated"), false}};
    }

    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return CampaignResult::failure(QStringLiteral("شروع تراکنش به\u200cروزرسانی قالب ناموفق بود."),
                                       transaction.busy());
    // The old name must be read before the UPDATE overwrites it: it is the only link to the
    // campaigns that use this template.
    QSqlQuery old(m_context.db);
    if (!BotSql::run(old, QStringLiteral("SELECT name FROM campaign_templates WHERE id=?"), {templateId}) ||
        !old.next())
        return CampaignResult::failure(QStringLiteral("قالب موردنظر پیدا نشد."));
    const QString oldName = old.value(0).toString();
    // Ends the SELECT, stepped only once, so that it is not still active during the updates and
    // the commit.
    old.finish();

    QSqlQuery update(m_context.db);
    if (!BotSql::run(update, QStringLiteral("UPDATE campaign_templates SET name=?,body=? WHERE id=?"),
                     {trimmedName, trimmedBody, templateId}))
        return CampaignResult::failure(saveError(update));
    // SQLite counts matched rows even when the values stay the same, so saving an unchanged
    // template still gives 1.
    if (update.numRowsAffected() != 1)
        return CampaignResult::failure(QStringLiteral("قالب موردنظر پیدا نشد."));
    const QString linkError = QStringLiteral("ثبت ارتباط قالب با کمپین\u200cها ناموفق بود.");
    // Renaming "A" to "B" moves every campaign from "A" to "B". No matching campaign is fine; only
    // a failed statement stops the save.
    if (!m_context.exec(QStringLiteral("UPDATE campaigns SET template_name=? WHERE template_name=?"),
                        {trimmedName, oldName}))
        return CampaignResult::failure(linkError);
    if (!transaction.commit())
        return CampaignResult::failure(linkError);
    CampaignAudit::write(m_context, 0, 0, QStringLiteral("template_updated"), trimmedName);
    return {{QStringLiteral("ok"), true}, {QStringLiteral("id"), templateId}, {QStringLiteral("updated"), true}};
}

bool CampaignTemplates::remove(qint64 templateId)
{
    // For an unknown id the subquery is NULL, which equals no name, so the count is 0 and the
    // DELETE below decides by changing no row. A count that cannot be read refuses the deletion.
    QSqlQuery count(m_context.db);
    if (!BotSql::run(count,
                     QStringLiteral("SELECT COUNT(*) FROM campaigns WHERE template_name="
                                    "(SELECT name FROM campaign_templates WHERE id=?)"),
                     {templateId}) ||
        !count.next() || count.value(0).toLongLong() > 0)
        return false;
    count.finish();
    if (!m_context.exec(QStringLiteral("DELETE FROM campaign_templates WHERE id=?"), {templateId}) ||
        m_context.changes() != 1)
        return false;
    CampaignAudit::write(m_context, 0, 0, QStringLiteral("template_deleted"), QString::number(templateId));
    return true;
}

QString renderCampaignMessage(const QString &text, const QString &name)
{
    QString rendered = text;
    // The longer placeholder must go first: replacing "{name}" first would turn "{{name}}" into
    // "{Ali}". The second pass also sees names the first one inserted, so "{{name}}" with the name
    // "x{name}" becomes "x{name}" and then "xx{name}".
    rendered.replace(QStringLiteral("{{name}}"), name, Qt::CaseSensitive);
    rendered.replace(QStringLiteral("{name}"), name, Qt::CaseSensitive);
    return rendered;
}

QByteArray renderCampaignMessage(const QByteArray &text, const QByteArray &name)
{
    QByteArray rendered = text;
    // Same order as the QString form; CampaignMessageTemplate::render must give the same bytes as
    // these two passes.
    rendered.replace("{{name}}", name);
    rendered.replace("{name}", name);
    return rendered;
}

namespace {

// The text's pieces around every non-overlapping placeholder, found from the left as
// QByteArray::replace finds them.
QList<QByteArray> splitAt(const QByteArray &text, QByteArrayView placeholder)
{
    QList<QByteArray> pieces;
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(placeholder); at >= 0; at = text.indexOf(placeholder, from)) {
        pieces.append(text.sliced(from, at - from));
        from = at + placeholder.size();
    }
    // The rest is appended even when empty, so there is one piece more than there are
    // placeholders: "{name}" alone gives two empty pieces, and a text without one gives itself.
    pieces.append(text.sliced(from));
    return pieces;
}

} // namespace

// For "Hi {{name}}, {name}!" the first split gives "Hi " and ", {name}!", the second leaves "Hi ",
// ", " and "!", and m_pieceBytes is 3 + 2 + 1 = 6.
CampaignMessageTemplate::CampaignMessageTemplate(const QByteArray &text) : m_text(text)
{
    // The first pass's pieces, each split again by the second placeholder. A name put between
    // them makes no second placeholder with them unless it holds a brace or is a part of the
    // word "name" (render leaves those names to renderCampaignMessage).
    const QList<QByteArray> outer = splitAt(text, "{{name}}");
    for (qsizetype i = 0; i < outer.size(); ++i) {
        const QList<QByteArray> inner = splitAt(outer.at(i), "{name}");
        if (i == 0)
            m_pieces = inner;
        else
            m_pieces.append(inner);
    }
    for (const QByteArray &piece : std::as_const(m_pieces))
        m_pieceBytes += piece.size();
}

QByteArray CampaignMessageTemplate::render(const QByteArray &name) const
{
    if (m_pieces.size() == 1)
        return m_text;
    // Joining pieces cannot see a placeholder that the name itself completes. In "{n{{name}}e}"
    // the name "am" makes "{name}", which the second pass replaces, giving "am", where joining
    // would leave "{name}".
    if (name.isEmpty() || name.contains('{') || name.contains('}') || QByteArrayView("name").contains(name))
        return renderCampaignMessage(m_text, name);
    // Written in place into a text of its final size: one allocation a name.
    QByteArray rendered(m_pieceBytes + name.size() * (m_pieces.size() - 1), Qt::Uninitialized);
    // The buffer starts uninitialised, so the writes below must fill it exactly: all pieces, and
    // the name once per gap. With the 6 piece bytes of "Hi {{name}}, {name}!" and "Ali", that is 6
    // + 3 * 2 = 12 bytes.
    char *out = rendered.data();
    const auto put = [&out](QByteArrayView bytes) {
        if (!bytes.isEmpty())
            out = std::copy(bytes.begin(), bytes.end(), out);
    };
    put(m_pieces.constFirst());
    for (qsizetype i = 1; i < m_pieces.size(); ++i) {
        put(name);
        put(m_pieces.at(i));
    }
    return rendered;
}
