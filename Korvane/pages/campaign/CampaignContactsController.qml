import QtQuick
import Korvane

// Saved contacts and contact groups as the page drives them: the paged lists (answered on the
// store's worker threads, the newest request winning), the ticked contacts of group membership,
// the group editor and the audience selection of the selected campaign.
QtObject {
    id: contacts

    required property CampaignPageState page

    function campaignId() {
        return Number(page.selectedCampaign) || 0
    }

    function refreshGroups() {
        const requestId = page.contactGroupRequestSerial + 1
        page.contactGroupRequestSerial = requestId
        page.contactGroupListLoading = true
        try {
            Campaigns.requestContactGroupsPage(page.contactGroupSearch, campaignId(), requestId)
            return true
        } catch (e) {
            if (requestId === page.contactGroupRequestSerial) {
                page.contactGroupListLoading = false
                page.contactGroupRows = []
                page.setNotice("شروع بارگذاری گروه‌های مخاطبان ناموفق بود: " + String(e), Theme.dangerText)
            }
            console.warn("[Campaign] async contact groups request failed", String(e))
            return false
        }
    }

    function hasGroup(rows, id) {
        for (let i = 0; i < rows.length; ++i)
            if ((Number(rows[i].id) || 0) === id)
                return true
        return false
    }

    function handleGroups(requestId, json) {
        if (Number(requestId) !== page.contactGroupRequestSerial)
            return
        page.contactGroupListLoading = false
        let answer
        try {
            answer = JSON.parse(String(json || "") === "" ? "{}" : String(json))
        } catch (e) {
            page.contactGroupRows = []
            page.setNotice("پاسخ بارگذاری گروه‌های مخاطبان قابل‌خواندن نیست: " + String(e), Theme.dangerText)
            console.warn("[Campaign] contact groups result parse failed", String(e))
            return
        }
        if (!answer || !answer.ok) {
            page.contactGroupRows = []
            page.setNotice(answer && answer.error ? answer.error : "بارگذاری گروه‌های مخاطبان ناموفق بود.",
                           Theme.dangerText)
            return
        }
        const rows = Array.isArray(answer.rows) ? answer.rows : []
        page.contactGroupRows = rows
        if (!hasGroup(rows, page.selectedContactGroupId))
            page.selectedContactGroupId = 0
        if (!hasGroup(rows, page.contactGroupFilterId))
            page.contactGroupFilterId = 0
    }

    function effectiveMode() {
        const mode = page.contactAudienceMode === "" ? "all" : page.contactAudienceMode
        return page.contactGroupFilterId > 0 ? "group:" + page.contactGroupFilterId + "|" + mode : mode
    }

    function currentFilterText() {
        try {
            return page.contactFilter ? String(page.contactFilter).trim() : ""
        } catch (e) {
            console.warn("[Campaign] contact filter is not ready; using an empty filter")
            return ""
        }
    }

    function refreshPage() {
        const requestId = page.contactPageRequestSerial + 1
        page.contactPageRequestSerial = requestId
        page.contactListLoading = true
        try {
            Campaigns.requestContactsPageAdvanced(currentFilterText(), effectiveMode(),
                                                  page.contactPage * page.pageSize, page.pageSize,
                                                  campaignId(), requestId)
            return true
        } catch (e) {
            if (requestId === page.contactPageRequestSerial) {
                page.contactListLoading = false
                page.contactRows = []
                page.contactTotal = 0
                page.setNotice("شروع بارگذاری مخاطبان ناموفق بود: " + String(e), Theme.dangerText)
            }
            console.warn("[Campaign] async contacts page request failed", String(e))
            return false
        }
    }

    function handlePage(requestId, json) {
        if (Number(requestId) !== page.contactPageRequestSerial)
            return
        page.contactListLoading = false
        try {
            const answer = JSON.parse(String(json || "") === "" ? "{}" : String(json))
            if (!answer || !answer.ok) {
                page.contactRows = []
                page.contactTotal = 0
                page.setNotice(answer && answer.error ? answer.error : "بارگذاری مخاطبان ناموفق بود.", Theme.dangerText)
                return
            }
            page.contactTotal = Number(answer.total) || 0
            page.contactPage = Math.floor(Math.max(0, Number(answer.offset) || 0) / Math.max(1, page.pageSize))
            const mode = page.contactAudienceMode === "" ? "all" : page.contactAudienceMode
            if (currentFilterText() === "" && mode === "all" && page.contactGroupFilterId <= 0)
                page.allContactTotal = page.contactTotal
            page.contactRows = Array.isArray(answer.rows) ? answer.rows : []
        } catch (e) {
            page.contactRows = []
            page.contactTotal = 0
            page.setNotice("پاسخ بارگذاری مخاطبان قابل‌خواندن نیست: " + String(e), Theme.dangerText)
            console.warn("[Campaign] contacts page result handling failed", String(e))
        }
    }

    function saveGroup() {
        const name = String(page.contactGroupName).trim()
        if (name === "") {
            page.contactGroupSaveError = "نام گروه را وارد کنید."
            page.setNotice(page.contactGroupSaveError, Theme.dangerText)
            return false
        }
        page.contactGroupSaveError = ""
        const editing = page.editingContactGroupId
        let result
        try {
            result = editing > 0
                ? Campaigns.updateContactGroup(editing, name, page.contactGroupDescription, page.contactGroupTags)
                : Campaigns.createContactGroup(name, page.contactGroupDescription, page.contactGroupTags)
        } catch (e) {
            result = { ok: false, error: String(e) }
        }
        if (!result || !result.ok) {
            page.contactGroupSaveError = result && result.error
                ? result.error : "ذخیره گروه ناموفق بود؛ جزئیات خطا در گزارش برنامه ثبت می‌شود."
            page.setNotice(page.contactGroupSaveError, Theme.dangerText)
            return false
        }
        page.setNotice(editing > 0 ? "گروه به‌روزرسانی شد." : "گروه جدید با موفقیت ایجاد شد.", Theme.successText)
        page.selectedContactGroupId = Number(result.id) || page.selectedContactGroupId || 0
        page.closePageDialog("groupEditorDialog")
        refreshGroups()
        return true
    }

    function openNewGroup() {
        page.editingContactGroupId = 0
        page.contactGroupSaveError = ""
        page.contactGroupName = ""
        page.contactGroupDescription = ""
        page.contactGroupTags = ""
        page.openPageDialog("groupEditorDialog")
    }

    function openEditGroup(row) {
        page.editingContactGroupId = row ? Number(row.id) || 0 : 0
        page.contactGroupSaveError = ""
        page.contactGroupName = row && row.name ? String(row.name) : ""
        page.contactGroupDescription = row && row.description ? String(row.description) : ""
        page.contactGroupTags = row && row.tags ? String(row.tags) : ""
        page.openPageDialog("groupEditorDialog")
    }

    function refreshBothLists() {
        refreshGroups()
        refreshPage()
    }

    function activateGroup(row) {
        if (campaignId() <= 0) {
            page.setNotice("ابتدا یک کمپین پیش‌نویس انتخاب کنید.", Theme.dangerText)
            return
        }
        const result = Campaigns.activateContactGroupForCampaign(campaignId(), Number(row.id) || 0)
        if (result && result.ok)
            page.setNotice("گروه «" + String(row.name || "") + "» فعال شد؛ " + page.faNumber(Number(result.changed) || 0)
                           + " مخاطب در فهرست کمپین قرار گرفت. آمادگی ارسال فقط برای شماره‌های دارای مقصد معتبر روبیکا محاسبه می‌شود.",
                           Theme.successText)
        else
            page.setNotice(result && result.error ? result.error : "فعال‌سازی گروه ناموفق بود.", Theme.dangerText)
        refreshBothLists()
    }

    function deactivateGroup(row) {
        if (campaignId() <= 0)
            return
        const result = Campaigns.deactivateContactGroupForCampaign(campaignId(), Number(row.id) || 0)
        if (result && result.ok)
            page.setNotice("انتخاب گروه لغو شد؛ " + page.faNumber(Number(result.changed) || 0)
                           + " مخاطب از این کمپین خارج شد.", Theme.successText)
        else
            page.setNotice(result && result.error ? result.error : "لغو انتخاب گروه ناموفق بود.", Theme.dangerText)
        refreshBothLists()
    }

    function deleteGroup(row) {
        const result = Campaigns.deleteContactGroup(Number(row.id) || 0)
        if (!result || !result.ok) {
            page.setNotice(result && result.error ? result.error : "حذف گروه ناموفق بود.", Theme.dangerText)
            return
        }
        page.setNotice("گروه حذف شد؛ خود مخاطبان حذف نشده‌اند.", Theme.successText)
        page.selectedContactGroupId = 0
        refreshBothLists()
    }

    function assignChecked() {
        if (page.selectedContactIds.length === 0) {
            page.setNotice("ابتدا یک یا چند مخاطب را انتخاب کنید.", Theme.dangerText)
            return
        }
        if (page.selectedContactGroupId <= 0) {
            page.setNotice("ابتدا گروه مقصد را انتخاب کنید.", Theme.dangerText)
            return
        }
        page.contactGroupAssignBusy = true
        const result = Campaigns.addContactsToGroup(page.selectedContactGroupId, page.selectedContactIds)
        page.contactGroupAssignBusy = false
        if (!result || !result.ok) {
            page.setNotice(result && result.error ? result.error : "افزودن مخاطبان به گروه ناموفق بود.", Theme.dangerText)
            return
        }
        page.setNotice(page.faNumber(Number(result.changed) || 0) + " مخاطب به گروه اضافه شد؛ "
                       + page.faNumber(Number(result.duplicates) || 0) + " مورد از قبل عضو گروه بود.", Theme.successText)
        page.clearContactChecked()
        refreshGroups()
    }

    function removeChecked() {
        if (page.selectedContactIds.length === 0 || page.selectedContactGroupId <= 0)
            return
        page.contactGroupAssignBusy = true
        const result = Campaigns.removeContactsFromGroup(page.selectedContactGroupId, page.selectedContactIds)
        page.contactGroupAssignBusy = false
        if (!result || !result.ok) {
            page.setNotice(result && result.error ? result.error : "حذف مخاطبان از گروه ناموفق بود.", Theme.dangerText)
            return
        }
        page.setNotice(page.faNumber(Number(result.changed) || 0) + " مخاطب از گروه حذف شد.", Theme.successText)
        page.clearContactChecked()
        refreshGroups()
    }

    function selectAllResults() {
        const ids = page.toPlainJsArray(Campaigns.contactIdsForSelection(currentFilterText(), effectiveMode(), campaignId()),
                                        "contactIdsForSelection")
            .map(Number).filter(function(id) { return id > 0 })
        page.selectedContactIds = ids
        if (ids.length > 0)
            page.setNotice(page.faNumber(ids.length) + " مخاطب انتخاب شد.", Theme.successText)
        else
            page.setNotice("موردی برای انتخاب وجود ندارد.", Theme.warningText)
    }

    function addToGroup(filter, sourceGroupId, successText, failureText) {
        if (page.selectedContactGroupId <= 0) {
            page.setNotice("ابتدا گروه مقصد را انتخاب کنید.", Theme.warningText)
            return
        }
        page.contactGroupAssignBusy = true
        const result = Campaigns.addAllContactsToGroup(page.selectedContactGroupId, filter, sourceGroupId)
        page.contactGroupAssignBusy = false
        if (!result || !result.ok) {
            page.setNotice(result && result.error ? result.error : failureText, Theme.dangerText)
            return
        }
        page.setNotice(page.faNumber(Number(result.changed) || 0) + successText, Theme.successText)
        refreshBothLists()
    }

    function addAllResultsToGroup() {
        addToGroup(currentFilterText(), page.contactGroupFilterId, " مخاطب به گروه اضافه شد.",
                   "افزودن گروهی مخاطبان ناموفق بود.")
    }

    function addAllToGroup() {
        addToGroup("", 0, " مخاطب از کل فهرست به گروه اضافه شد.", "افزودن کل مخاطبان ناموفق بود.")
    }

    function toggleCampaignContact(row) {
        if (campaignId() <= 0) {
            page.setNotice("ابتدا کمپین موردنظر را انتخاب کنید.", Theme.warningText)
            return
        }
        const enable = !(Number(row.campaign_enabled) || 0)
        const result = Campaigns.setCampaignContactEnabled(campaignId(), Number(row.id) || 0, enable)
        if (result && result.ok)
            page.setNotice(enable ? "مخاطب برای کمپین انتخاب شد." : "مخاطب از کمپین خارج شد.", Theme.successText)
        else
            page.setNotice(result && result.error ? result.error : "تغییر انتخاب مخاطب ناموفق بود.", Theme.dangerText)
        page.reloadRequested()
    }

    // Select-all and clear-all run on the manager's worker, where the progress popup can cancel
    // them (nothing of either is then kept); the answer comes with contactWorkFinished.
    function bulkSelect(select) {
        if (campaignId() <= 0) {
            page.setNotice("ابتدا کمپین را انتخاب کنید.", Theme.warningText)
            return
        }
        if (page.bulkSelectionBusy)
            return
        page.bulkSelectionBusy = true
        page.bulkSelectionStatus = select ? "در حال انتخاب همه مخاطبان واجد مسیر ارسال..."
                                          : "در حال لغو انتخاب همه مخاطبان..."
        let result
        try {
            result = select ? Campaigns.requestBulkActivateCampaignAudience(campaignId())
                            : Campaigns.requestBulkDeactivateCampaignAudience(campaignId())
        } finally {
            if (!(result && result.started))
                page.bulkSelectionBusy = false
        }
        if (!(result && result.started))
            showBulkSelect(select, result)
    }

    function leftOutReason(leftOut, withoutChatId) {
        let text = page.faNumber(leftOut) + " مخاطب کنار گذاشته شد، چون مسیر ارسالی برای آن‌ها نیست"
        if (withoutChatId >= leftOut)
            text += ": هیچ‌کدام شناسه گفت‌وگو ندارند."
        else if (withoutChatId > 0)
            text += "؛ " + page.faNumber(withoutChatId) + " مخاطب شناسه گفت‌وگو ندارد و بقیه از اتصالات این کمپین در دسترس نیستند."
        else
            text += "؛ اتصالات این کمپین به شناسه گفت‌وگوی آن‌ها دسترسی ندارند."
        return text
    }

    function showBulkSelect(select, result) {
        if (result && result.ok) {
            page.bulkSelectionChanged = Number(result.changed) || 0
            const changed = page.faNumber(page.bulkSelectionChanged)
            page.bulkSelectionStatus = select ? "انتخاب همه انجام شد." : "لغو انتخاب همه انجام شد."
            if (!select) {
                page.setNotice("انتخاب کمپین برای " + changed + " مخاطب لغو شد.", Theme.successText)
            } else {
                // Contacts without a route stay out of the selection; saying "done" alone reads
                // as if the whole book was chosen.
                const leftOut = Number(result.unreachable) || 0
                page.setNotice("انتخاب همه انجام شد؛ " + changed + " مخاطب برای کمپین انتخاب شد."
                               + (leftOut > 0 ? " " + leftOutReason(leftOut, Number(result.without_chat_id) || 0) : ""),
                               leftOut > 0 ? Theme.warningText : Theme.successText)
            }
        } else if (result && result.cancelled) {
            page.bulkSelectionStatus = String(result.error)
            page.setNotice(String(result.error), Theme.warningText)
        } else {
            page.bulkSelectionStatus = "عملیات ناموفق بود."
            page.setNotice(result && result.error ? result.error
                                                  : (select ? "انتخاب همه مخاطبان ناموفق بود." : "لغو انتخاب همه ناموفق بود."),
                           Theme.dangerText)
        }
        page.reloadRequested()
    }

    property Connections selectAllWatch: Connections {
        target: Campaigns
        function onContactWorkFinished(kind, result) {
            if ((kind !== "activate" && kind !== "deactivate") || !contacts.page)
                return
            contacts.page.bulkSelectionBusy = false
            contacts.showBulkSelect(kind === "activate", result)
        }
    }
}
