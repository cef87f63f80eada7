import QtQuick
import Korvane

// Where contacts come from: the personal accounts and managed groups that feed them, the
// connected audience, source activation for a draft, and the page's side of the two phone
// imports (the contact-book sync, the preview, the chunked import and its end). Signals of
// another account, or of another account and group pair, are never acted on.
QtObject {
    id: sources

    required property CampaignPageState page

    function campaignId() {
        return Number(page.selectedCampaign) || 0
    }

    function isDraft() {
        return campaignId() > 0 && page.selectedCampaignStatus() === "draft"
    }

    // Outside refreshSources' try block: on Qt 6.4 a closure over a block's constants makes a
    // block context that a garbage collection can meet half made.
    function _hasAccount(rows, id) {
        return rows.some(function(row) { return (Number(row.id) || 0) === id })
    }

    function refreshSources() {
        try {
            const rows = Accounts.accounts()
            if (!Array.isArray(rows))
                throw new Error("not a list")
            const personal = rows.filter(function(row) { return row.provider_type === "rubika_user_account" })
            page.personalAccountRows = personal
            const chosen = page.selectedAudienceAccountId
            if (chosen <= 0 || !_hasAccount(personal, chosen))
                page.selectedAudienceAccountId = personal.length > 0 ? Number(personal[0].id) || 0 : 0
        } catch (e) {
            page.personalAccountRows = []
            page.selectedAudienceAccountId = 0
        }
        page.managedGroupRows = page.toPlainJsArray(Campaigns.managedGroupSources(), "managedGroupSources")
    }

    function segmentText() {
        const segment = String(page.audienceSegment).trim()
        return segment === "" ? "connected" : segment
    }

    function importConnected() {
        const segment = segmentText()
        const result = Campaigns.importConnectedPersonalAudience(0, segment)
        if (!result || !result.ok) {
            page.setNotice(result && result.error ? result.error : "درون‌ریزی مخاطبان ناموفق بود.", Theme.dangerText)
            page.reloadRequested()
            return
        }
        const selected = campaignId() > 0
        const draft = isDraft()
        let activation = { ok: true, changed: 0 }
        if (draft)
            activation = Campaigns.activateAudienceSourceForCampaign(campaignId(), "connected_account_contact", segment, 0)
        if (!activation || !activation.ok) {
            page.setNotice("درون‌ریزی انجام شد، اما فعال‌سازی برای کمپین کامل نشد: "
                           + (activation && activation.error ? activation.error : "خطای نامشخص"), Theme.warningText)
        } else {
            let text = "از حساب‌های متصل وارد شد: " + page.faNumber(Number(result.added) || 0) + " جدید، "
                + page.faNumber(Number(result.updated) || 0) + " به‌روزشده"
            if (draft) {
                text += " • انتخاب‌شده برای این کمپین: " + page.faNumber(Number(activation.chosen) || 0)
                // The contacts left out, and why: the operator sees none vanish without a word.
                const suppressed = Number(activation.suppressed) || 0
                const unreachable = Number(activation.unreachable) || 0
                if (suppressed + unreachable > 0) {
                    const reasons = []
                    if (suppressed > 0)
                        reasons.push(page.faNumber(suppressed) + " لغو اشتراک یا مسدود")
                    if (unreachable > 0)
                        reasons.push(page.faNumber(unreachable) + " بدون مسیر ارسال آماده برای حالت این کمپین")
                    text += " • انتخاب‌نشده: " + page.faNumber(suppressed + unreachable) + " (" + reasons.join("، ") + ")"
                }
            }
            else if (selected)
                text += " • کمپین تأییدشده تغییر نکرد"
            page.setNotice(text, Theme.successText)
        }
        page.reloadRequested()
        page.activeSection = "list"
    }

    function activateSource(source, segment, accountId) {
        if (campaignId() <= 0) {
            page.setNotice("برای فعال‌سازی فهرست، ابتدا یک کمپین را انتخاب کنید.", Theme.warningText)
            return
        }
        if (!isDraft()) {
            page.setNotice("مخاطبان کمپین تأییدشده ثابت هستند؛ برای تغییر، از ساخت کپی استفاده کنید.", Theme.warningText)
            return
        }
        const result = Campaigns.activateAudienceSourceForCampaign(campaignId(), source ? String(source) : "",
                                                                    segment ? String(segment) : "",
                                                                    Number(accountId) || 0)
        if (result && result.ok)
            page.setNotice("مخاطبان برای همین کمپین فعال شدند: " + page.faNumber(Number(result.changed) || 0) + " رکورد",
                           Theme.successText)
        else
            page.setNotice(result && result.error ? result.error : "فعال‌سازی مخاطبان ناموفق بود.", Theme.dangerText)
        page.reloadRequested()
    }

    function resetContactsProgress() {
        page.phoneContactsImportTotal = 0
        page.phoneContactsImportProcessed = 0
        page.phoneContactsImportMatched = 0
        page.phoneContactsImportAdded = 0
        page.phoneContactsImportUpdated = 0
        page.phoneContactsImportDuplicates = 0
        page.phoneContactsImportUnmatched = 0
        page.phoneContactsImportFailed = 0
        page.phoneContactsImportStatus = ""
    }

    function resetGroupProgress() {
        page.groupPhoneImportTotal = 0
        page.groupPhoneImportProcessed = 0
        page.groupPhoneImportMatched = 0
        page.groupPhoneImportAdded = 0
        page.groupPhoneImportUpdated = 0
        page.groupPhoneImportDuplicates = 0
        page.groupPhoneImportUnmatched = 0
        page.groupPhoneImportRejected = 0
        page.groupPhoneImportStatus = ""
    }

    function clearPendingContactsImport() {
        page.pendingPhoneImportPath = ""
        page.pendingPhoneImportAccountId = 0
        page.pendingPhoneImportCampaignId = 0
        page.pendingPhoneImportCampaignLocked = false
    }

    // The file chosen for the contacts import: the account's contact book is synced first,
    // then the match preview arrives.
    function startContactsImport(pathValue) {
        const path = page.localPathFromUrl(pathValue).trim()
        const accountId = page.selectedAudienceAccountId
        if (accountId <= 0 || path === "" || page.phoneContactsImportBusy || page.groupPhoneImportBusy)
            return false
        return beginContactsPreview(path, accountId)
    }

    // The sync of the account's contact book that ends in the match preview of the file, for
    // the audience segment typed (or "phone-rubika"). False when the registry refuses to start,
    // with nothing left pending.
    function beginContactsPreview(path, accountId) {
        page.pendingPhoneImportPath = path
        page.pendingPhoneImportAccountId = accountId
        page.pendingPhoneImportCampaignId = 0
        page.pendingPhoneImportCampaignLocked = false
        const segment = String(page.audienceSegment).trim()
        page.pendingPhoneImportSegment = segment === "" ? "phone-rubika" : segment
        page.phoneImportPreview = {}
        resetContactsProgress()
        page.phoneContactsImportBusy = true
        page.phoneContactsCanCancel = false
        page.phoneContactsImportStatus = "در حال همگام‌سازی دفترچه مخاطبین حساب روبیکا..."
        if (Accounts.preparePhoneContactsPreview(accountId, path))
            return true
        page.phoneContactsImportBusy = false
        page.phoneContactsCanCancel = false
        clearPendingContactsImport()
        return false
    }

    function confirmContactsImport() {
        if (page.pendingPhoneImportAccountId <= 0 || page.pendingPhoneImportPath === "")
            return false
        // The refusal arrives as the finished signal, which ends the import.
        return beginContactsImport("")
    }

    // The import of the previewed file's matches, with the status shown while it starts. The
    // campaign is fixed now: a draft selected is the one that receives the contacts, any other
    // selected campaign is left unchanged, and a selection changed during the import does not
    // move it. False when the registry refuses to start.
    function beginContactsImport(status) {
        resetContactsProgress()
        page.phoneContactsImportBusy = true
        page.phoneContactsCanCancel = true
        page.pendingPhoneImportCampaignId = isDraft() ? campaignId() : 0
        page.pendingPhoneImportCampaignLocked = campaignId() > 0 && !isDraft()
        if (status !== "")
            page.phoneContactsImportStatus = status
        return Accounts.importPhoneContactsToCampaignFromCache(page.pendingPhoneImportAccountId,
                                                               page.pendingPhoneImportPath,
                                                               page.pendingPhoneImportSegment)
    }

    function cancelContactsImport() {
        const answer = Campaigns.cancelPhoneContactsImport()
        if (answer && answer.ok)
            page.phoneContactsImportStatus = "در حال لغو عملیات..."
    }

    function isPendingAccount(accountId) {
        return page.phoneContactsImportBusy && (Number(accountId) || 0) === page.pendingPhoneImportAccountId
               && page.pendingPhoneImportAccountId > 0
    }

    function handleSyncProgress(accountId, total, processed) {
        if (!isPendingAccount(accountId) || Number(total) > 0)
            return
        const done = Math.max(0, Number(processed) || 0)
        page.phoneContactsImportTotal = 0
        page.phoneContactsImportProcessed = done
        page.phoneContactsImportStatus = done > 0
            ? "در حال دریافت دفترچه روبیکا — " + page.faNumber(done) + " مخاطب دریافت شده"
            : "در حال همگام‌سازی دفترچه مخاطبین روبیکا..."
    }

    function handleImportProgress(accountId, total, processed, matched, added, updated, duplicates, unmatched, failed) {
        if ((Number(accountId) || 0) !== page.pendingPhoneImportAccountId || page.pendingPhoneImportAccountId <= 0)
            return
        page.phoneContactsImportTotal = Math.max(0, Number(total) || 0)
        page.phoneContactsImportProcessed = Math.max(0, Number(processed) || 0)
        page.phoneContactsImportMatched = Math.max(0, Number(matched) || 0)
        page.phoneContactsImportAdded = Math.max(0, Number(added) || 0)
        page.phoneContactsImportUpdated = Math.max(0, Number(updated) || 0)
        page.phoneContactsImportDuplicates = Math.max(0, Number(duplicates) || 0)
        page.phoneContactsImportUnmatched = Math.max(0, Number(unmatched) || 0)
        page.phoneContactsImportFailed = Math.max(0, Number(failed) || 0)
        page.phoneContactsImportStatus = page.phoneContactsImportTotal > 0
            ? "در حال بررسی " + page.faNumber(page.phoneContactsImportProcessed) + " از "
              + page.faNumber(page.phoneContactsImportTotal) + " مخاطب..."
            : "در حال همگام‌سازی دفترچه مخاطبین روبیکا..."
    }

    function handleAccountEvent(accountId, eventType) {
        if (eventType !== "contacts_sync_finished")
            return
        const id = Number(accountId) || 0
        if (isPendingAccount(id))
            page.phoneContactsImportStatus = "همگام‌سازی کامل شد؛ در حال محاسبه پیش‌نمایش تطبیق..."
        if (page.groupPhoneImportBusy && id === page.groupPhoneImportAccountId)
            page.groupPhoneImportStatus = "همگام‌سازی کامل شد؛ در حال آماده‌سازی فایل و تطبیق شماره‌ها..."
    }

    function handlePreview(accountId, path, preview) {
        if ((Number(accountId) || 0) !== page.pendingPhoneImportAccountId || page.pendingPhoneImportAccountId <= 0
                || String(path) !== page.pendingPhoneImportPath)
            return
        page.phoneContactsImportBusy = false
        page.phoneContactsCanCancel = false
        if (!preview || !preview.ok) {
            page.setNotice(preview && preview.error ? preview.error : "پیش‌نمایش تطبیق مخاطبین ناموفق بود.",
                           Theme.dangerText)
            clearPendingContactsImport()
            page.phoneContactsImportStatus = ""
            return
        }
        page.phoneImportPreview = preview
        page.phoneContactsImportStatus = "پیش‌نمایش تطبیق آماده است."
        page.openPageDialog("phoneImportPreviewDialog")
    }

    function handleImportFinished(accountId, ok, message) {
        const id = Number(accountId) || 0
        if (id !== page.pendingPhoneImportAccountId || id <= 0)
            return
        page.phoneContactsImportBusy = false
        page.phoneContactsCanCancel = false
        page.phoneContactsImportProcessed = page.phoneContactsImportTotal
        page.phoneContactsImportStatus = ok ? "عملیات تکمیل شد." : "عملیات با خطا پایان یافت."
        let text = String(message || "")
        let colour = ok ? Theme.successText : Theme.dangerText
        if (ok && page.pendingPhoneImportCampaignId > 0) {
            // The file's own matched contacts: those already in the book (from an earlier
            // campaign's import) keep their first source key, so the key would miss them.
            const activation = Campaigns.activatePhoneImportForCampaign(page.pendingPhoneImportCampaignId, id)
            if (!activation || !activation.ok) {
                text += " — مخاطبان وارد شدند، اما برای کمپین انتخاب نشدند: "
                        + (activation && activation.error ? activation.error : "خطای نامشخص")
                colour = Theme.warningText
            }
        } else if (ok && page.pendingPhoneImportCampaignLocked) {
            text += " — مخاطبان وارد شدند، اما کمپین تأییدشده تغییر نکرد."
            colour = Theme.warningText
        }
        page.setNotice(text, colour)
        clearPendingContactsImport()
        page.reloadRequested()
        if (ok)
            page.activeSection = "list"
    }

    // Numbers are matched through a personal account's Rubika contacts: without a signed-in one
    // nothing can start, and the operator is told which account and what to do.
    function notConnectedReason(accountId) {
        const rows = page.personalAccountRows || []
        let account = null
        for (let i = 0; i < rows.length; ++i)
            if ((Number(rows[i].id) || 0) === accountId)
                account = rows[i]
        // An account the page does not list is not judged here.
        if (!account || String(account.status) === "verified" || String(account.transport_state) === "connected")
            return ""
        const name = String(account.name || account.phone || "")
        return "تطبیق شماره\u200Cها به یک حساب شخصی متصل نیاز دارد"
            + (name !== "" ? "؛ حساب «" + name + "» به روبیکا وارد نشده است" : "")
            + ". در صفحه حساب\u200Cها آن را متصل کنید و دوباره تلاش کنید."
    }

    // Why the numbers of a file cannot go into the group now, said before a file is picked;
    // empty when they can.
    function groupImportRefusal() {
        const accountId = Number(page.selectedAudienceAccountId || 0)
        if (accountId <= 0)
            return "تطبیق شماره\u200Cها به یک حساب شخصی متصل نیاز دارد. در صفحه حساب\u200Cها یک حساب شخصی "
                + "را به روبیکا وارد کنید و دوباره تلاش کنید."
        return notConnectedReason(accountId)
    }

    function startGroupImport(pathValue) {
        const path = page.localPathFromUrl(pathValue).trim()
        const groupId = page.selectedContactGroupId
        const accountId = page.selectedAudienceAccountId
        if (groupId <= 0 || path === "" || accountId <= 0)
            return false
        return beginGroupImport(path, accountId, groupId)
    }

    // The match of the file's numbers through the account's contact book into the group, with
    // the progress shown. False when the registry refuses to start.
    function beginGroupImport(path, accountId, groupId) {
        resetGroupProgress()
        page.groupPhoneImportBusy = true
        page.groupPhoneImportAccountId = accountId
        page.groupPhoneImportGroupId = groupId
        page.groupPhoneImportStatus = "در حال همگام‌سازی دفترچه مخاطبین روبیکا..."
        page.phoneImportPopupSyncRequested()
        if (Accounts.importPhoneContactsToGroup(accountId, path, groupId))
            return true
        page.groupPhoneImportBusy = false
        return false
    }

    function isRunningGroupImport(accountId, groupId) {
        return page.groupPhoneImportBusy && (Number(accountId) || 0) === page.groupPhoneImportAccountId
               && (Number(groupId) || 0) === page.groupPhoneImportGroupId
    }

    function handleGroupProgress(accountId, groupId, total, processed, matched, added, updated, duplicates,
                                 unmatched, rejected) {
        if (!isRunningGroupImport(accountId, groupId))
            return
        page.groupPhoneImportTotal = Math.max(0, Number(total) || 0)
        page.groupPhoneImportProcessed = Math.max(0, Number(processed) || 0)
        page.groupPhoneImportMatched = Math.max(0, Number(matched) || 0)
        page.groupPhoneImportAdded = Math.max(0, Number(added) || 0)
        page.groupPhoneImportUpdated = Math.max(0, Number(updated) || 0)
        page.groupPhoneImportDuplicates = Math.max(0, Number(duplicates) || 0)
        page.groupPhoneImportUnmatched = Math.max(0, Number(unmatched) || 0)
        page.groupPhoneImportRejected = Math.max(0, Number(rejected) || 0)
        const t = page.groupPhoneImportTotal
        const p = page.groupPhoneImportProcessed
        if (t <= 0)
            page.groupPhoneImportStatus = p > 0 ? "در حال دریافت مخاطبین روبیکا — " + page.faNumber(p) + " مورد دریافت شده"
                                                : "در حال همگام‌سازی دفترچه مخاطبین روبیکا..."
        else if (p < t)
            page.groupPhoneImportStatus = "در حال تطبیق شماره‌ها با مخاطبین روبیکا: " + page.faNumber(p) + " از " + page.faNumber(t)
        else
            page.groupPhoneImportStatus = "در حال نهایی‌سازی گروه..."
    }

    function handleGroupFinished(accountId, groupId, ok, message, matched, added, updated, duplicates, unmatched,
                                 rejected) {
        if (!isRunningGroupImport(accountId, groupId))
            return
        page.groupPhoneImportBusy = false
        page.groupPhoneImportMatched = Math.max(0, Number(matched) || 0)
        page.groupPhoneImportAdded = Math.max(0, Number(added) || 0)
        page.groupPhoneImportUpdated = Math.max(0, Number(updated) || 0)
        page.groupPhoneImportDuplicates = Math.max(0, Number(duplicates) || 0)
        page.groupPhoneImportUnmatched = Math.max(0, Number(unmatched) || 0)
        page.groupPhoneImportRejected = Math.max(0, Number(rejected) || 0)
        page.groupPhoneImportProcessed = page.groupPhoneImportTotal
        page.groupPhoneImportStatus = ok ? "تطبیق و ورود مخاطبین کامل شد." : "عملیات ناموفق بود."
        const text = String(message || "") !== "" ? String(message)
                                                  : (ok ? "تطبیق مخاطبین کامل شد." : "بررسی شماره‌های گروه ناموفق بود.")
        page.setNotice(text, ok ? Theme.successText : Theme.dangerText)
        if (ok) {
            page.contactGroupFilterId = Number(groupId) || 0
            page.contactPage = 0
            page.selectedContactIds = []
        }
        page.contactGroupsReloadRequested()
        page.contactPageReloadRequested()
    }
}
