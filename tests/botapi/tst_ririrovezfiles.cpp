// File sending: the checks, the three legs against the fake server and how each ends.
#include "base/clock.h"
#include "botapi/ririrovez.h"
#include "ririrovezrecorder.h"
#include "support/botapi/fakebotapiserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <unistd.h>

// Registers the reply type with Qt's meta-type system, which the data tables below need in order
// to hold it in a column and hand it back through QFETCH.
Q_DECLARE_METATYPE(FakeBotApiReply)

namespace {

// The first two are prefixes: a test appends the expected detail, or matches the prefix alone
// where the detail varies. kTokenChanged is a detail itself and is joined to either of them or to
// "CANCELLED: ", depending on the leg that was cut short.
const QString kUploadFailed = QStringLiteral("بارگذاری فایل ناموفق بود: ");
const QString kUrlFailed = QStringLiteral("دریافت نشانی آپلود ناموفق بود: ");
const QString kTokenChanged = QStringLiteral("درخواست به‌دلیل تغییر توکن لغو شد.");

// The smallest PNG there is: content sniffing must find image/png.
const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");

// Malformed text or a top-level array gives an empty object instead of an error, so a typo in an
// expected literal shows up as a comparison with {}.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

// Drives a real client against a local fake server and judges it from both ends: the recorder
// holds the signals the client emitted, the server holds the requests it received. A send takes
// three legs: requestSendFile for an address, the upload for a file id, then sendFile to post it.
// Most tests disturb one leg by replacing or holding its reply, then check the final signal and
// that later legs did not run.
class TestRiriroVezFiles : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test and again for every data row, so requests, events and
    // replies set by one row never reach the next. The server is listening and its address
    // override is in place before the client is built. The image is rewritten each time, which
    // also brings it back after fileGoneBeforeUpload deletes it.
    void init()
    {
        QVERIFY(dir.isValid());
        server = std::make_unique<FakeBotApiServer>();
        QVERIFY(server->start());
        server->installBaseUrlOverride();
        client = std::make_unique<RiriroVez>();
        client->setBotToken(QStringLiteral("tk"));
        recorder = std::make_unique<RiriroVezRecorder>(client.get());
        png = write(QStringLiteral("photo.png"), kPng);
    }
    void cleanup()
    {
        // The recorder was built on the client and the client talks to the server, so they go in
        // reverse order of creation. The time factor is global rather than part of these objects;
        // resetting it here restores normal timing even when uploadTimesOut stops at a failed
        // check.
        recorder.reset();
        client.reset();
        server.reset();
        TimeScale::setFactor(1.0);
    }

    void refusedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QString>("chatId");
        // Markers are needed because Qt Test calls a data function before init(), and png gets its
        // value only in init().
        QTest::addColumn<QString>("path"); // "@png" is the test file, "@dir" a folder
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        const QString noFile = QStringLiteral(
            "فایل انتخاب‌شده وجود ندارد یا مسیر آن معتبر نیست.");
        const QString badType = QStringLiteral("نوع فایل انتخاب‌شده معتبر نیست.");
        QTest::newRow("no chat") << "  "
                                 << "@png"
                                 << "Image" << QStringLiteral("شناسه مقصد وارد نشده است.");
        QTest::newRow("empty path") << "c"
                                    << " "
                                    << "Image" << noFile;
        QTest::newRow("missing file") << "c"
                                      << "/nonexistent/x.png"
                                      << "Image" << noFile;
        QTest::newRow("directory") << "c"
                                   << "@dir"
                                   << "Image" << noFile;
        // All three arguments are bad here, so the expected text proves that the destination is
        // checked before the path and the type.
        QTest::newRow("chat checked first") << ""
                                            << ""
                                            << "bad" << QStringLiteral("شناسه مقصد وارد نشده است.");
        // The type must match exactly, in case and in spacing. The chat id and path are trimmed
        // instead, as untrackedSendGoesThroughAllThreeLegs shows.
        QTest::newRow("type in lower case") << "c"
                                            << "@png"
                                            << "image" << badType;
        QTest::newRow("type with spaces") << "c"
                                          << "@png"
                                          << " Image" << badType;
        QTest::newRow("unknown type") << "c"
                                      << "@png"
                                      << "Document" << badType;
    }
    void refusedBeforeAnythingIsSent()
    {
        QFETCH(QString, chatId);
        QFETCH(QString, path);
        QFETCH(QString, type);
        QFETCH(QString, text);
        if (path == QLatin1String("@png"))
            path = png;
        else if (path == QLatin1String("@dir"))
            path = dir.path();
        client->sendFile(chatId, path, type);
        // Compared with no waiting, so the refusal has to be emitted before sendFile returns.
        QCOMPARE(recorder->names(), QStringList({"fileSent"}));
        QCOMPARE(recorder->events[0].args, QVariantList({false, text}));
        client->sendFileWithRequestId(chatId, path, type, QString(), QStringLiteral("r1"));
        // The list covers both calls. The second adds only fileSentTracked, so an early refusal of
        // a tracked send is not repeated on the untracked signal.
        QCOMPARE(recorder->names(), QStringList({"fileSent", "fileSentTracked"}));
        QCOMPARE(recorder->events[1].args, QVariantList({"r1", false, text}));
        QCOMPARE(server->requestCount(), 0);
    }

    void unreadableFileIsRefused()
    {
        // The superuser can read a file whatever its mode says, so the refusal could not be
        // provoked when running as root.
        if (::geteuid() == 0)
            QSKIP("file permissions do not bind the superuser");
        QFile::setPermissions(png, QFileDevice::WriteOwner);
        client->sendFile(QStringLiteral("c"), png, QStringLiteral("Image"));
        QCOMPARE(
            recorder->events.value(0).args,
            QVariantList({false, QStringLiteral("فایل انتخاب‌شده قابل خواندن نیست.")}));
    }

    void blankRequestIdIsRefused()
    {
        client->sendFileWithRequestId(QStringLiteral("c"), png, QStringLiteral("Image"), QString(),
                                      QStringLiteral("   "));
        // With no usable id to report under, the refusal arrives on the untracked signal although
        // the tracked method was called.
        QCOMPARE(recorder->names(), QStringList({"fileSent"}));
        QCOMPARE(recorder->events[0].args,
                 QVariantList({false, QStringLiteral("شناسه درخواست ارسال فایل معتبر نیست.")}));
        QCOMPARE(server->requestCount(), 0);
    }

    void untrackedSendGoesThroughAllThreeLegs()
    {
        // The spaces around the chat id, path and caption are deliberate: all three must be
        // trimmed before use. The caption's digits must also turn Persian, so "  عکس 12  " is sent
        // as "عکس ۱۲".
        client->sendFile(QStringLiteral(" g1 "), QStringLiteral(" ") + png + QStringLiteral(" "),
                         QStringLiteral("Image"), QStringLiteral("  عکس 12  "));
        QTRY_COMPARE(recorder->count(QStringLiteral("fileSent")), 1);
        // Only the last leg shows up as apiResponse; requestSendFile and the upload complete
        // without a signal of their own.
        QCOMPARE(recorder->names(), QStringList({"apiResponse", "fileSent"}));
        QCOMPARE(recorder->last(QStringLiteral("apiResponse")).args[0].toString(), QStringLiteral("sendFile"));
        QCOMPARE(recorder->last(QStringLiteral("fileSent")).args.value(0).toBool(), true);
        QVERIFY(!recorder->last(QStringLiteral("fileSent")).args.value(1).toString().isEmpty());

        QCOMPARE(server->lastRequest(QStringLiteral("requestSendFile")).json, parse(R"({"type":"Image"})"));
        const QList<FakeBotApiRequest> uploads = server->uploads();
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(uploads[0].uploadDisposition, QByteArray(R"(form-data; name="file"; filename="photo.png")"));
        QCOMPARE(uploads[0].uploadContentType, QByteArray("image/png"));
        QCOMPARE(uploads[0].uploadData, kPng);
        QCOMPARE(uploads[0].token, QString()); // no token goes to the upload address
        QVERIFY(!uploads[0].path.contains("tk"));
        // The file_id here is the one the fake server's standard upload reply hands out, which
        // ties the last leg to the result of the upload.
        QCOMPARE(server->lastRequest(QStringLiteral("sendFile")).json,
                 parse(R"({"chat_id":"g1","file_id":"file-1","type":"Image","text":"عکس ۱۲"})"));
    }

    void trackedSendSignalsInOrder()
    {
        client->sendFileWithRequestId(QStringLiteral("g1"), png, QStringLiteral("File"), QStringLiteral("   "),
                                      QStringLiteral(" c-7 "));
        QTRY_COMPARE(recorder->count(QStringLiteral("fileSentTracked")), 1);
        // Once the last leg has answered, a tracked send reports on the plain signals as well,
        // each plain one just ahead of its tracked twin. Waiting for fileSentTracked, the last of
        // the four, means the whole list is there to compare.
        QCOMPARE(recorder->names(), QStringList({"apiResponse", "apiResponseTracked", "fileSent", "fileSentTracked"}));
        // The request id comes back exactly as given, spaces included, so a caller can match it by
        // plain comparison.
        QCOMPARE(recorder->last(QStringLiteral("fileSentTracked")).args[0].toString(), QStringLiteral(" c-7 "));
        // A caption of spaces sends no text member.
        QVERIFY(!server->lastRequest(QStringLiteral("sendFile")).json.contains(QStringLiteral("text")));
    }

    void sendFileWithoutMessageId()
    {
        // Replaces the standard answer with a bare OK that carries no message id. The send still
        // counts as a success, and a general text stands where the id would be.
        server->setReply(QStringLiteral("sendFile"), FakeBotApiReply::ok());
        client->sendFile(QStringLiteral("g1"), png, QStringLiteral("Image"));
        QTRY_COMPARE(recorder->count(QStringLiteral("fileSent")), 1);
        QCOMPARE(recorder->last(QStringLiteral("fileSent")).args,
                 QVariantList({true, QStringLiteral("درخواست ارسال فایل با موفقیت ثبت شد")}));
    }

    void lastLegRefused()
    {
        server->setReply(QStringLiteral("sendFile"),
                         FakeBotApiReply::serviceError(QStringLiteral("INVALID_INPUT"), QStringLiteral("no chat")));
        client->sendFileWithRequestId(QStringLiteral("g1"), png, QStringLiteral("Image"), QString(),
                                      QStringLiteral("r"));
        QTRY_COMPARE(recorder->count(QStringLiteral("fileSentTracked")), 1);
        QCOMPARE(recorder->last(QStringLiteral("fileSentTracked")).args,
                 QVariantList({"r", false, "INVALID_INPUT: no chat"}));
        // A refusal in the last leg reaches both signals, unlike a failure in the first leg, which
        // a tracked send reports on fileSentTracked alone.
        QCOMPARE(recorder->last(QStringLiteral("fileSent")).args, QVariantList({false, "INVALID_INPUT: no chat"}));
    }

    // The rows set the order in which a text is picked for this leg: dev_message, then error, then
    // the status itself, then a fixed text. With all three present, " d " wins and is trimmed to
    // "d".
    void uploadAddressFailures_data()
    {
        QTest::addColumn<FakeBotApiReply>("reply");
        QTest::addColumn<QString>("text");
        QTest::newRow("dev_message first")
            << FakeBotApiReply::json(parse(R"({"status":"NO","dev_message":" d ","error":"e"})")) << kUrlFailed + "d";
        QTest::newRow("error next") << FakeBotApiReply::json(parse(R"({"status":"NO","error":" e "})"))
                                    << kUrlFailed + "e";
        QTest::newRow("status alone") << FakeBotApiReply::json(parse(R"({"status":"NO"})")) << kUrlFailed + "NO";
        QTest::newRow("no status at all")
            << FakeBotApiReply::json(QJsonObject()) << kUrlFailed + QStringLiteral("پاسخ نامعتبر از requestSendFile");
        // An address made only of spaces counts as none, even with status OK, and its text comes
        // without the usual prefix.
        QTest::newRow("no address") << FakeBotApiReply::ok(parse(R"({"upload_url":"  "})"))
                                    << QStringLiteral("سرور نشانی آپلود (upload_url) را برنگرداند.");
        QTest::newRow("HTTP failure") << FakeBotApiReply::httpError(502) << kUrlFailed + "HTTP_STATUS_502|DETAIL=";
    }
    void uploadAddressFailures()
    {
        QFETCH(FakeBotApiReply, reply);
        QFETCH(QString, text);
        server->setReply(QStringLiteral("requestSendFile"), reply);
        client->sendFileWithRequestId(QStringLiteral("g1"), png, QStringLiteral("Image"), QString(),
                                      QStringLiteral("r"));
        QTRY_COMPARE(recorder->events.size(), 1);
        // A tracked send that fails before its last leg emits this one signal: no apiResponse and
        // no untracked fileSent.
        QCOMPARE(recorder->names(), QStringList({"fileSentTracked"}));
        const QString got = recorder->events[0].args[2].toString();
        // Matched as a prefix because the HTTP row goes on after "DETAIL=" with wording the test
        // does not fix.
        QVERIFY2(got.startsWith(text), qPrintable(got));
        QCOMPARE(server->uploads().size(), 0);
    }

    void uploadOutcomes_data()
    {
        QTest::addColumn<FakeBotApiReply>("reply");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("text"); // prefix of the fileSent text
        // A reply without a status is accepted here as long as data.file_id is present, whereas
        // requestSendFile treats a missing status as a failure.
        QTest::newRow("no status but a file id")
            << FakeBotApiReply::json(parse(R"({"data":{"file_id":"f9"}})")) << true << "";
        // The upload leg prefers error to dev_message, the reverse of the order used for
        // requestSendFile. With "d" and " e " both given, the result ends in "e".
        QTest::newRow("refused: error before dev_message")
            << FakeBotApiReply::json(parse(R"({"status":"TOO_BIG","dev_message":"d","error":" e "})")) << false
            << kUploadFailed + "e";
        QTest::newRow("refused: dev_message")
            << FakeBotApiReply::json(parse(R"({"status":"TOO_BIG","dev_message":" d "})")) << false
            << kUploadFailed + "d";
        QTest::newRow("refused: status") << FakeBotApiReply::json(parse(R"({"status":"TOO_BIG"})")) << false
                                         << kUploadFailed + "TOO_BIG";
        // This status gets the same LOCAL_FILE_ERROR prefix as a file that could not be read on
        // this side, in place of the usual upload prefix.
        QTest::newRow("service says FILE_ERROR")
            << FakeBotApiReply::json(parse(R"({"status":"FILE_ERROR","error":"x"})")) << false
            << QStringLiteral("LOCAL_FILE_ERROR: خطای محلی در خواندن فایل: ") + "x";
        QTest::newRow("OK without file id")
            << FakeBotApiReply::ok() << false
            << QStringLiteral("بارگذاری انجام شد، اما شناسه فایل (file_id) دریافت نشد.");
        QTest::newRow("not JSON") << FakeBotApiReply::raw("nope") << false << kUploadFailed;
        QTest::newRow("array") << FakeBotApiReply::json(QJsonArray()) << false
                               << kUploadFailed + QStringLiteral("پاسخ سرویس آپلود یک شیء JSON معتبر نیست");
        // The expected text stops at the colon because the port that follows depends on where the
        // fake server listens.
        QTest::newRow("HTTP error") << FakeBotApiReply::httpError(500) << false
                                    << kUploadFailed + "Error transferring http://127.0.0.1:";
        QTest::newRow("dropped") << FakeBotApiReply::dropConnection() << false << kUploadFailed;
    }
    void uploadOutcomes()
    {
        QFETCH(FakeBotApiReply, reply);
        QFETCH(bool, success);
        QFETCH(QString, text);
        server->setUploadReply(reply);
        client->sendFile(QStringLiteral("g1"), png, QStringLiteral("Video"));
        QTRY_COMPARE(recorder->count(QStringLiteral("fileSent")), 1);
        const QVariantList args = recorder->last(QStringLiteral("fileSent")).args;
        QCOMPARE(args[0].toBool(), success);
        QVERIFY2(args[1].toString().startsWith(text), qPrintable(args[1].toString()));
        QVERIFY(args[1].toString().size() > text.size() || !success || text.isEmpty());
        // Shows whether the chain went on: a failed upload must stop it before anything is posted
        // to the chat, and a good one must post exactly once.
        QCOMPARE(server->requestCount(QStringLiteral("sendFile")), success ? 1 : 0);
        if (success)
            QCOMPARE(server->lastRequest(QStringLiteral("sendFile")).json.value(QStringLiteral("file_id")).toString(),
                     QStringLiteral("f9"));
    }

    void uploadTimesOut()
    {
        server->setUploadReply(FakeBotApiReply::ok().hold());
        // The custom reply has to carry upload_url itself, since it takes the place of the
        // standard one. Holding it gives the test a pause between the first leg and the upload.
        server->setReply(QStringLiteral("requestSendFile"),
                         FakeBotApiReply::ok({{"upload_url", server->uploadUrl()}}).hold());
        client->sendFile(QStringLiteral("g1"), png, QStringLiteral("Image"));
        // Only the upload's own timer is shortened; the call before it keeps its full time.
        QTRY_COMPARE(server->heldCount(), 1);
        // Set after the first call has started and before the upload begins. The upload limit of
        // 120 seconds shrinks to 120 × 0.005 = 0.6 seconds, well inside the time QTRY_COMPARE
        // waits. The message still names the full 120 seconds.
        TimeScale::setFactor(0.005);
        // Frees only the address reply. The upload it sets off arrives afterwards and is held in
        // turn, so nothing but the timer can end it.
        server->releaseAllHeld();
        QTRY_COMPARE(recorder->count(QStringLiteral("fileSent")), 1);
        QCOMPARE(recorder->last(QStringLiteral("fileSent")).args,
                 QVariantList({false, kUploadFailed + QStringLiteral("مهلت آپلود فایل به پایان رسید (۱۲۰ ثانیه)")}));
    }

    void uploadCountsAsInFlight()
    {
        server->setUploadReply(FakeBotApiReply::ok({{"file_id", "f"}}).hold());
        client->sendFile(QStringLiteral("g1"), png, QStringLiteral("Image"));
        QTRY_COMPARE(server->heldCount(), 1);
        // The held request is the upload, and the first leg is over by now. A count of 1 therefore
        // shows that uploads are included and that the finished call has been taken off.
        QCOMPARE(client->activeRequestCount(), 1);
        server->releaseAllHeld();
        QTRY_COMPARE(recorder->count(QStringLiteral("fileSent")), 1);
        QCOMPARE(client->activeRequestCount(), 0);
    }

    void fileGoneBeforeUpload()
    {
        server->setReply(QStringLiteral("requestSendFile"),
                         FakeBotApiReply::ok({{"upload_url", server->uploadUrl()}}).hold());
        client->sendFile(QStringLiteral("g1"), png, QStringLiteral("Image"));
        QTRY_COMPARE(server->heldCount(), 1);
        // The file was there for the checks in sendFile and vanishes while the address reply is
        // held. The upload leg must notice this itself and report a local file error without
        // contacting the upload address.
        QVERIFY(QFile::remove(png));
        server->releaseAllHeld();
        QTRY_COMPARE(recorder->count(QStringLiteral("fileSent")), 1);
        const QString text = recorder->last(QStringLiteral("fileSent")).args[1].toString();
        QVERIFY2(text.startsWith(QStringLiteral("LOCAL_FILE_ERROR: خطای محلی در خواندن فایل: ")), qPrintable(text));
        QCOMPARE(server->uploads().size(), 0);
    }

    // The same cancellation text is wrapped differently by leg: the first two use their own
    // failure prefixes, while the last gives "CANCELLED: " as an ordinary refused call would give
    // its status.
    void tokenChangeDuringEachLeg_data()
    {
        QTest::addColumn<QString>("leg");
        QTest::addColumn<QString>("text");
        QTest::newRow("upload address") << "requestSendFile" << kUrlFailed + kTokenChanged;
        QTest::newRow("upload") << "upload" << kUploadFailed + kTokenChanged;
        QTest::newRow("send") << "sendFile" << QStringLiteral("CANCELLED: ") + kTokenChanged;
    }
    void tokenChangeDuringEachLeg()
    {
        QFETCH(QString, leg);
        QFETCH(QString, text);
        if (leg == QLatin1String("upload"))
            server->setUploadReply(FakeBotApiReply::ok({{"file_id", "f"}}).hold());
        else if (leg == QLatin1String("requestSendFile"))
            server->setReply(leg, FakeBotApiReply::ok({{"upload_url", server->uploadUrl()}}).hold());
        else
            server->setReply(leg, FakeBotApiReply::ok().hold());
        client->sendFile(QStringLiteral("g1"), png, QStringLiteral("Image"));
        QTRY_COMPARE(server->heldCount(), 1);
        client->setBotToken(QStringLiteral("other"));
        // Read straight after setBotToken with no waiting, so the cancelled send must be reported
        // from inside that call.
        const QVariantList args = recorder->last(QStringLiteral("fileSent")).args;
        QCOMPARE(args, QVariantList({false, text}));
        // Taken after the cancellation signals, so that the one answer to getMe is the only growth
        // allowed once the old replies are let go.
        const int events = int(recorder->events.size());
        server->releaseAllHeld();
        // A later call's round trip shows the old chain says nothing more.
        client->callApi(QStringLiteral("getMe"));
        QTRY_COMPARE(recorder->events.size(), events + 1);
        QCOMPARE(recorder->events.constLast().name, QStringLiteral("apiResponse"));
        QCOMPARE(recorder->count(QStringLiteral("fileSent")), 1);
    }

    // Quotes, CR and LF are percent-encoded, so a file name can neither close the quoted value nor
    // start a new header line. The percent sign is encoded too, which keeps a literal "%22" in a
    // name distinct from an encoded quote. Persian letters stay as raw UTF-8.
    void fileNameCannotBreakTheHeader_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("filename");
        QTest::newRow("quote") << QStringLiteral("a\"b.txt") << QByteArray("\"a%22b.txt\"");
        QTest::newRow("CR LF and a header") << QStringLiteral("x\r\nX-Evil: 1\r\n\r\nevil.txt")
                                            << QByteArray("\"x%0D%0AX-Evil: 1%0D%0A%0D%0Aevil.txt\"");
        QTest::newRow("percent") << QStringLiteral("100%.txt") << QByteArray("\"100%25.txt\"");
        QTest::newRow("persian") << QStringLiteral("گزارش.txt") << QStringLiteral("\"گزارش.txt\"").toUtf8();
    }
    void fileNameCannotBreakTheHeader()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, filename);
        const QString path = write(name, "plain text\n");
        // write() returns an empty path when the file cannot be created, so a file system that
        // rejects such a name fails here and not in a confusing way later.
        QVERIFY(QFileInfo::exists(path));
        client->sendFile(QStringLiteral("g1"), path, QStringLiteral("File"));
        QTRY_COMPARE(recorder->count(QStringLiteral("fileSent")), 1);
        QCOMPARE(recorder->last(QStringLiteral("fileSent")).args.value(0).toBool(), true);
        const FakeBotApiRequest upload = server->uploads().value(0);
        QCOMPARE(upload.uploadDisposition, "form-data; name=\"file\"; filename=" + filename);
        QCOMPARE(upload.uploadData, QByteArray("plain text\n"));
        const QList<QByteArray> headerLines = upload.uploadPartHeaders.split('\n');
        QCOMPARE(headerLines.size(), 2); // disposition and the detected text type
        QVERIFY(upload.uploadContentType.startsWith("text/plain"));
    }

private:
    // Creates or overwrites a file in the shared folder and returns its full path, or an empty
    // string if it cannot be opened. The data is flushed when the QFile goes out of scope, before
    // the caller can use the path.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(bytes);
        return path;
    }

    // Lives as long as the test object, not one test, so files written by one test are still there
    // in the next. The folder is deleted with the object.
    QTemporaryDir dir;
    QString png;
    std::unique_ptr<FakeBotApiServer> server;
    std::unique_ptr<RiriroVez> client;
    std::unique_ptr<RiriroVezRecorder> recorder;
};

// Supplies a main() with a QCoreApplication, enough for the event loop that sockets and timers
// need, without a display. The .moc include after it is required because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestRiriroVezFiles)
#include "tst_ririrovezfiles.moc"
