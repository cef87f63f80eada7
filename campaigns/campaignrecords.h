#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class CampaignContext;
class CampaignTemplates;

// Campaign rows: drafts made, edited while still unapproved drafts, cloned into new drafts,
// listed with the hint whether each may be deleted, and read for the editor. Every change and
// its audit row commit together.
class CampaignRecords
{
public:
    CampaignRecords(const CampaignContext &context, const CampaignTemplates &templates)
        : m_context(context), m_templates(templates)
    {
    }

    // The new draft's id, or 0 for any refusal or failure.
    qint64 create(const QString &title, const QString &body, const QString &segment, const QString &mediaType,
                  const QString &mediaPath, const QString &caption, const QString &templateName);
    QJsonObject updateDraft(qint64 campaignId, const QString &title, const QString &body, const QString &segment,
                            const QString &templateName);
    QJsonObject updateDraftRich(qint64 campaignId, const QString &title, const QString &body, const QString &segment,
                                const QString &templateName, const QString &mediaType, const QString &mediaPath,
                                const QString &caption);
    // A new draft copying text, media, segment, template, delivery options, connections and
    // audience of any campaign; 0 on failure.
    qint64 clone(qint64 campaignId);
    // Newest first; empty when the read fails.
    QJsonArray list() const;
    QJsonObject details(qint64 campaignId) const;

    // The media types a campaign may carry (compared with letter case).
    static bool isMediaType(const QString &type);

private:
    const CampaignContext &m_context;
    const CampaignTemplates &m_templates;
};
