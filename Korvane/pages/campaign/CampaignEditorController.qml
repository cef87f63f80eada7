import QtQuick
import Korvane

// The campaign editor of the page: the wizard's steps, the draft's basics, the readiness check,
// the guard against losing unsaved edits and the editor of an account's sending policy. The
// editor's texts and the policy form are the page state's; the reloads it needs it asks for by
// the state's signals. Only a draft is edited; a changed approved campaign is a copy.
QtObject {
    id: editor

    required property CampaignPageState page

    function ensureReady() {
        if (page.campaignPageReady)
            return true
        let ready = false
        try {
            ready = Campaigns.ensureInitialized()
        } catch (e) {
            console.warn("[Campaign] initialize before opening wizard failed:", String(e))
        }
        if (ready)
            page.campaignPageReady = true
        return ready
    }

    function selectedId() {
        return Number(page.selectedCampaign) || 0
    }

    // The seven values of the editor as they would be stored.
    function content() {
        return {
            title: page.campaignTitle, segment: page.campaignSegment, body: page.campaignBody,
            template_name: page.campaignTemplateName, media_type: page.campaignMediaType,
            media_path: page.campaignMediaPath, media_caption: page.campaignMediaCaption
        }
    }

    function loadDetail(detail, keepEmptyTitle) {
        const title = detail.title ? String(detail.title) : ""
        if (!(keepEmptyTitle && title === ""))
            page.campaignTitle = title
        page.campaignSegment = detail.segment ? String(detail.segment) : "all"
        page.campaignBody = detail.body ? String(detail.body) : ""
        page.campaignTemplateName = detail.template_name ? String(detail.template_name) : ""
        page.campaignMediaType = detail.media_type ? String(detail.media_type) : ""
        page.campaignMediaPath = detail.media_path ? String(detail.media_path) : ""
        page.campaignMediaCaption = detail.media_caption ? String(detail.media_caption) : ""
        page.campaignEditorCampaignId = Number(detail.id) || 0
    }

    function hasUnsavedChanges() {
        const c = content()
        const hasContent = String(c.title).trim() !== "" || String(c.body).trim() !== ""
            || c.template_name !== "" || c.media_path !== ""
        const editing = page.campaignEditorCampaignId
        const selected = selectedId()
        if ((editing <= 0 && selected <= 0) || editing !== selected) {
            const segment = String(c.segment).trim()
            return hasContent || (segment !== "" && segment !== "all")
        }
        const detail = Campaigns.campaignDetails(selected)
        if (!detail || !detail.ok)
            return hasContent
        const stored = {
            title: String(detail.title || ""), segment: detail.segment ? String(detail.segment) : "all",
            body: String(detail.body || ""), template_name: String(detail.template_name || ""),
            media_type: String(detail.media_type || ""), media_path: String(detail.media_path || ""),
            media_caption: String(detail.media_caption || "")
        }
        for (const key in stored)
            if (String(c[key]) !== stored[key])
                return true
        return false
    }

    function confirmReplacement(action, campaignId, wizardStep) {
        page.pendingEditorAction = String(action || "")
        page.pendingEditorCampaignId = Number(campaignId) || 0
        page.pendingEditorWizardStep = Number(wizardStep) || 0
        page.openPageDialog("editorReplacementDialog")
    }

    function cancelReplacement() {
        page.pendingEditorAction = ""
        page.pendingEditorCampaignId = 0
        page.pendingEditorWizardStep = 0
    }

    function continueReplacement() {
        const action = page.pendingEditorAction
        const campaignId = page.pendingEditorCampaignId
        const step = page.pendingEditorWizardStep
        cancelReplacement()
        if (action === "new")
            startWizard(true)
        else if (action === "open")
            openCampaign(campaignId, true)
        else if (action === "step")
            goStep(step, true)
    }

    function startWizard(discardChanges) {
        const wasReady = page.campaignPageReady
        const ready = ensureReady()
        if (ready && !wasReady)
            page.campaignRowsReloadRequested()
        console.log("[Campaign] create wizard requested; campaign manager ready:", ready)
        if (discardChanges !== true && hasUnsavedChanges()) {
            page.setNotice("برای حفظ تغییرات فعلی، ابتدا ادامه یا انصراف را در پنجرهٔ تأیید انتخاب کنید.",
                           Theme.warningText)
            confirmReplacement("new", 0, 0)
            return false
        }
        page.campaignWizardStep = 1
        page.selectedCampaign = 0
        page.campaignTitle = ""
        page.campaignSegment = "all"
        page.campaignBody = ""
        page.campaignTemplateName = ""
        page.campaignMediaType = ""
        page.campaignMediaPath = ""
        page.campaignMediaCaption = ""
        page.campaignConnectionMode = "pool"
        page.campaignFrequencyCapDays = 0
        page.campaignEditorCampaignId = 0
        page.campaignPreflightChecks = []
        page.campaignPreflightReady = false
        page.workspace = "campaign"
        page.activeSection = "create"
        if (ready)
            page.setStepNotice("فرم ساخت کمپین باز شد؛ مرحله ۱ از ۴: عنوان و گروه هدف را مشخص کنید.", Theme.primary, 1)
        else
            page.setNotice("فرم ساخت کمپین باز شد، اما پایگاه‌داده آماده نیست؛ برای ذخیره ابتدا خطای پایگاه‌داده را برطرف کنید.",
                           Theme.dangerText)
        page.scrollRequested()
        return true
    }

    function goStep(stepValue, discardChanges) {
        const step = Number(stepValue)
        const selected = selectedId()
        const status = page.selectedCampaignStatus()
        if (step === 1) {
            if (selected > 0 && status !== "draft") {
                page.setNotice("اطلاعات کمپین تأییدشده قابل ویرایش نیست؛ برای تغییر، از ساخت کپی استفاده کنید.",
                               Theme.warningText)
                return false
            }
            if (selected > 0 && page.campaignEditorCampaignId !== selected) {
                if (discardChanges !== true && hasUnsavedChanges()) {
                    confirmReplacement("step", 0, 1)
                    return false
                }
                const detail = Campaigns.campaignDetails(selected)
                if (!detail || !detail.ok) {
                    page.setNotice(detail && detail.error ? detail.error : "اطلاعات پیش‌نویس بارگذاری نشد.",
                                   Theme.dangerText)
                    return false
                }
                loadDetail(detail, false)
            }
            page.campaignWizardStep = 1
            page.activeSection = "create"
            return true
        }
        if (step < 2 || step > 4)
            return false
        if (selected <= 0) {
            page.setNotice("ابتدا مرحله ۱ را ذخیره کنید؛ تا پیش‌نویس ساخته نشود، مرحله بعدی فعال نیست.",
                           Theme.warningText)
            return false
        }
        if (step === 2) {
            page.campaignWizardStep = 2
            page.activeSection = "audience"
            return true
        }
        if (step === 3) {
            if (status !== "draft") {
                page.setNotice("محتوای کمپین تأییدشده قابل ویرایش نیست؛ برای تغییر، از ساخت کپی استفاده کنید.",
                               Theme.warningText)
                return false
            }
            if (page.campaignEditorCampaignId !== selected && discardChanges !== true && hasUnsavedChanges()) {
                confirmReplacement("step", 0, 3)
                return false
            }
            const stats = Campaigns.campaignAudienceStats(selected)
            if (!stats || !stats.ok || (Number(stats.selected_audience) || 0) < 1) {
                page.setNotice("حداقل یک مخاطب را برای همین کمپین انتخاب یا فعال کنید؛ سپس به مرحله پیام بروید.",
                               Theme.warningText)
                return false
            }
            const detail = Campaigns.campaignDetails(selected)
            if (!detail || !detail.ok) {
                page.setNotice("پیش‌نویس کمپین پیدا نشد.", Theme.dangerText)
                return false
            }
            loadDetail(detail, true)
            page.campaignWizardStep = 3
            page.activeSection = "create"
            return true
        }
        if (status !== "draft") {
            page.setNotice("فقط پیش‌نویس قابل بازبینی و ذخیره است.", Theme.warningText)
            return false
        }
        if (String(page.campaignBody).trim() === "" && page.campaignMediaPath === "") {
            page.setNotice("ابتدا متن پیام یا یک رسانه را آماده و ذخیره کنید.", Theme.warningText)
            return false
        }
        const saved = saveDraft(selected)
        if (!saved.ok) {
            page.setNotice(saved.error ? saved.error : "ذخیره پیام ناموفق بود.", Theme.dangerText)
            return false
        }
        page.campaignEditorCampaignId = selected
        page.campaignWizardStep = 4
        page.activeSection = "create"
        return true
    }

    function saveDraft(id) {
        const answer = Campaigns.updateCampaignDraftRich(id, page.campaignTitle, page.campaignBody,
                                                         page.campaignSegment, page.campaignTemplateName,
                                                         page.campaignMediaType, page.campaignMediaPath,
                                                         page.campaignMediaCaption)
        return answer ? answer : { ok: false }
    }

    function saveBasics() {
        if (!page.campaignPageReady && !Campaigns.ensureInitialized()) {
            page.setNotice("پایگاه‌داده کمپین آماده نیست؛ ساخت پیش‌نویس انجام نشد. گزارش پایگاه‌داده را بررسی کنید.",
                           Theme.dangerText)
            return
        }
        page.campaignPageReady = true
        if (String(page.campaignTitle).trim() === "") {
            page.setNotice("عنوان کمپین را وارد کنید.", Theme.warningText)
            return
        }
        const selected = selectedId()
        if (selected > 0) {
            if (page.selectedCampaignStatus() !== "draft") {
                page.setNotice("فقط پیش‌نویس تأییدنشده قابل ویرایش است.", Theme.warningText)
                return
            }
            if (page.campaignEditorCampaignId !== selected) {
                // The form was not filled from this draft: saving it would write the form's empty
                // message over the draft's. The draft is shown instead, to be saved again.
                const detail = Campaigns.campaignDetails(selected)
                if (!detail || !detail.ok) {
                    page.setNotice(detail && detail.error ? detail.error : "اطلاعات پیش‌نویس بارگذاری نشد.",
                                   Theme.dangerText)
                    return
                }
                loadDetail(detail, false)
                page.setNotice("اطلاعات پیش‌نویس انتخاب‌شده بارگذاری شد؛ آن را بازبینی و دوباره ذخیره کنید.",
                               Theme.warningText)
                return
            }
            const saved = saveDraft(selected)
            if (!saved.ok) {
                page.setNotice(saved.error ? saved.error : "ذخیره اطلاعات پایه کمپین ناموفق بود.", Theme.dangerText)
                return
            }
            page.setNotice("اطلاعات پایه ذخیره شد؛ مخاطبان را بازبینی کنید.", Theme.successText)
            page.campaignEditorCampaignId = selected
            page.campaignWizardStep = 2
            page.activeSection = "audience"
            page.reloadRequested()
            return
        }
        // The draft is made from the basics only; text and media are saved at the review step.
        const id = Number(Campaigns.createCampaign(page.campaignTitle, "", page.campaignSegment,
                                                   page.campaignTemplateName)) || 0
        if (id <= 0) {
            page.setNotice("ساخت پیش‌نویس ناموفق بود.", Theme.dangerText)
            return
        }
        page.selectedCampaign = id
        page.campaignEditorCampaignId = id
        page.campaignWizardStep = 2
        const options = Campaigns.setCampaignDeliveryOptions(id, page.campaignConnectionMode,
                                                             page.campaignFrequencyCapDays)
        if (!options || !options.ok)
            page.setNotice(options && options.error ? options.error
                                                    : "پیش‌نویس ساخته شد، اما تنظیمات ارسال ذخیره نشد.",
                           Theme.warningText)
        else
            page.setNotice("پیش‌نویس ذخیره شد؛ اکنون مخاطبان را انتخاب کنید.", Theme.successText)
        page.reloadRequested()
        page.activeSection = "audience"
    }

    function runPreflight(showNotice) {
        page.campaignPreflightSnapshot = null
        const selected = selectedId()
        if (selected <= 0)
            return false
        const report = Campaigns.campaignPreflight(selected)
        if (!report || !report.ok) {
            page.campaignPreflightChecks = []
            page.campaignPreflightReady = false
            page.setNotice(report && report.error ? report.error : "بررسی آمادگی کمپین ناموفق بود.", Theme.dangerText)
            return false
        }
        page.campaignPreflightSnapshot = report
        page.campaignPreflightChecks = page.toPlainJsArray(report.checks, "campaignPreflight")
        page.campaignPreflightReady = report.ready === true
        if (showNotice !== false) {
            if (page.campaignPreflightReady)
                page.setNotice("همه بررسی‌های ضروری موفق بود؛ کمپین آماده تأیید است.", Theme.successText)
            else
                page.setNotice("کمپین هنوز برای تأیید نهایی آماده نیست؛ موارد قرمز را برطرف کنید.", Theme.warningText)
        }
        return page.campaignPreflightReady
    }

    function openCampaign(idValue, discardChanges) {
        const id = Number(idValue) || 0
        if (id <= 0)
            return
        if (discardChanges !== true && hasUnsavedChanges()) {
            confirmReplacement("open", id, 0)
            return
        }
        page.selectedCampaign = id
        page.reloadRequested()
        const detail = Campaigns.campaignDetails(id)
        if (!detail || !detail.ok) {
            page.setNotice(detail && detail.error ? detail.error : "اطلاعات کمپین بارگذاری نشد.", Theme.dangerText)
            return
        }
        loadDetail(detail, false)
        const editable = String(detail.status) === "draft" && !(Number(detail.approved) > 0 || detail.approved === true)
        page.campaignWizardStep = editable ? 3 : 4
        page.activeSection = "create"
    }

    function textOf(policy, key, fallback, emptyToo) {
        const value = policy[key]
        if (value === undefined || value === null || (emptyToo && (value === "" || Number(value) === 0)))
            return String(fallback)
        return String(value)
    }

    function openPolicy(accountIdValue) {
        const accountId = Number(accountIdValue) || 0
        const policy = Accounts.accountPolicy(accountId)
        if (!policy || !policy.ok) {
            page.setNotice(policy && policy.error ? policy.error : "سیاست اتصال پیدا نشد.", Theme.dangerText)
            return
        }
        page.policyEditorAccountId = accountId
        page.policyForm = {
            daily: textOf(policy, "daily_capacity", 60),
            campaign: textOf(policy, "campaign_capacity", 60),
            delay: textOf(policy, "min_delay_seconds", Accounts.defaultMinDelaySeconds),
            restAfter: textOf(policy, "rest_after_messages", 20),
            restDuration: textOf(policy, "rest_duration_seconds", 900),
            from: policy.active_from ? String(policy.active_from) : "00:00",
            to: policy.active_to ? String(policy.active_to) : "23:59",
            enabled: policy.enabled !== false,
            rateMax: textOf(policy, "rate_limit_max_events", 0, true),
            rateCooldown: textOf(policy, "rate_limit_cooldown_seconds", 300),
            routeFailureCooldown: textOf(policy, "route_failure_cooldown_seconds", 3600)
        }
        page.openPageDialog("policyDialog")
    }

    function savePolicy() {
        const accountId = page.policyEditorAccountId
        if (accountId <= 0)
            return false
        const f = page.policyForm
        const from = String(f.from || "").trim()
        const to = String(f.to || "").trim()
        const answer = Accounts.saveAccountPolicy(accountId, Number(f.daily) || 0, Number(f.campaign) || 0,
                                                  Number(f.delay) || 0, Number(f.restAfter) || 0,
                                                  Number(f.restDuration) || 0, from === "" ? "00:00" : from,
                                                  to === "" ? "23:59" : to, f.enabled !== false,
                                                  Number(f.rateMax) || 0, Number(f.rateCooldown) || 0,
                                                  Number(f.routeFailureCooldown) || 0)
        if (!answer || !answer.ok) {
            page.setNotice(answer && answer.error ? answer.error : "ذخیره سیاست ناموفق بود.", Theme.dangerText)
            return false
        }
        page.setNotice("سیاست اتصال ذخیره شد.", Theme.successText)
        page.closePageDialog("policyDialog")
        page.reloadRequested()
        return true
    }
}
