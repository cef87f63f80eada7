#pragma once

#include "database/result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

class CampaignContext;

// Stored message texts (campaign_templates) and the personalisation of a text for one contact.
// A campaign refers to its template by name; renaming a template renames that reference in
// every campaign, and a template that a campaign names cannot be deleted.
class CampaignTemplates
{
public:
    explicit CampaignTemplates(const CampaignContext &context) : m_context(context) {}

    // All templates ordered by name (NOCASE); empty when the read fails.
    QJsonArray list() const;
    // A new template when templateId < 1, else a change of that one; {ok, id, updated} or
    // {ok:false, error}.
    QJsonObject save(qint64 templateId, const QString &name, const QString &body);
    // False for a template in use, a missing one and any failure.
    bool remove(qint64 templateId);
    // Whether a template of this name exists; a failed read says so.
    Result<bool> exists(const QString &name) const;

private:
    const CampaignContext &m_context;
};

// The text with every "{{name}}", then every "{name}", replaced by the name as given.
QString renderCampaignMessage(const QString &text, const QString &name);
// The same on UTF-8 texts. The placeholders are ASCII, and UTF-8 holds no ASCII byte inside
// another character, so the bytes change exactly where the text would.
QByteArray renderCampaignMessage(const QByteArray &text, const QByteArray &name);

// One text rendered for many names, as renderCampaignMessage renders it: the text's
// placeholders are found once, and each name's text is its pieces joined around the name.
class CampaignMessageTemplate
{
public:
    explicit CampaignMessageTemplate(const QByteArray &text);

    QByteArray render(const QByteArray &name) const;

private:
    QByteArray m_text;
    // The text between the places the name goes, in order: one piece when it has none.
    QList<QByteArray> m_pieces;
    qsizetype m_pieceBytes = 0;
};
