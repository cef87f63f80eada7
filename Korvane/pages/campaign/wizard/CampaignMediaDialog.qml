import QtQuick
import Korvane
import "CampaignWizard.js" as Wizard

// The chooser of the campaign message's media file. It sets the page's media path and a type
// guessed from the file's name, and saves nothing: the wizard saves the media with the draft.
AppFileDialog {
    id: dialog

    property CampaignPageState page: null

    objectName: "campaignMediaDialog"
    title: "انتخاب رسانه کمپین"
    fileMode: AppFileDialog.OpenFile
    nameFilters: ["Images (*.jpg *.jpeg *.png *.webp)", "Videos (*.mp4 *.mov *.mkv *.webm)",
                  "Audio (*.mp3 *.wav *.ogg *.m4a)", "GIF (*.gif)", "All Files (*)"]
    onAccepted: acceptFile(selectedFile)

    function acceptFile(url) {
        const path = page.localPathFromUrl(url)
        if (String(path) === "") {
            page.notice = "مسیر فایل رسانه قابل تشخیص نیست."
            page.noticeColor = Theme.dangerText
            return
        }
        page.campaignMediaPath = path
        page.campaignMediaType = Wizard.mediaTypeForPath(path)
        page.notice = "رسانه انتخاب شد؛ نوع آن را در صورت نیاز بازبینی کنید."
        page.noticeColor = Theme.successText
    }
}
