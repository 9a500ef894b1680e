// The viewer's data module against a real installation: host texts, the choice of company, the
// approval log with its seals, the thumbnails of GetMiniatures, pages, the print document, the
// note and the discretion rule.

#include "ViewerFixture.h"

#include "AttestSeal.h"
#include "PdfUnit.h"
#include "PictureView.h"

using namespace viewertest;
using norvika::data::TImageView;
using norvika::data::TThumbnailStrip;
using norvika::pages::TNotisData;

namespace {

// The order of the members matters: c is initialised from install, so install must be declared
// first, and it is destroyed last. GoogleTest builds a new fixture for each test, so companies,
// users and invoices do not carry over.
class ViewerData : public ::testing::Test {
protected:
    Installation install;
    Company c = install.first();
};

TEST_F(ViewerData, HostTextsGiveHostAndPort)
{
    struct Case {
        QString typed, host, port;
    };
    // Port 8790 fills in when none is typed, also when the whole text is empty. In that case the
    // host stays empty as well.
    for (const Case& k : {Case{QString(), QString(), QStringLiteral("8790")},
                          Case{QStringLiteral("server"), QStringLiteral("server"), QStringLiteral("8790")},
                          Case{QStringLiteral("server:9000"), QStringLiteral("server"), QStringLiteral("9000")}}) {
        SCOPED_TRACE(k.typed.toStdString());
        // A new module for each case, so that no host or port is left over from the case before.
        TDataNv data;
        data.UserInformation.HostName = k.typed;
        data.UserInformation.UserId = kAdmin;
        data.UserInformation.Password = kAdminPassword;
        // Called directly, without opening a connection. It splits the typed text into Host and
        // HostIpPort and prepares the connection's port and password, which the checks below read.
        data.sqlcDataSnapBeforeConnect();
        EXPECT_EQ(data.UserInformation.Host, k.host);
        EXPECT_EQ(data.UserInformation.HostIpPort, k.port);
        EXPECT_EQ(data.sqlcDataSnap.port(), k.port);
        // The credentials travel in the programs' encoded form, never in the clear.
        EXPECT_EQ(TDataNv::DecodeString(data.sqlcDataSnap.dsAuthenticationPassword()), kAdminPassword);
        EXPECT_NE(data.sqlcDataSnap.dsAuthenticationPassword(), kAdminPassword);
    }
    TDataNv data;
    // What follows the colon must be a number. The text fails here and does not fall back to the
    // default port.
    data.UserInformation.HostName = QStringLiteral("server:abc");
    datatest::expectFailure([&] { data.sqlcDataSnapBeforeConnect(); }, QStringLiteral("är inget portnummer"));
}

TEST_F(ViewerData, SetDatabaseFindsTheCompanyByFolderOrGuid)
{
    // The folder is stored with a trailing backslash. SetDatabase compares the paths below with
    // this value.
    install.setExtra1(QStringLiteral("C:\\Företag\\AB 1\\"));
    auto data = viewerData(install, kAdmin, kAdminPassword, false);
    struct Case {
        QString path, guid;
        bool found;
    };
    // Case, also of Ö, the direction of the slashes and a trailing separator make no difference,
    // but the rest must match in full: "AB" is not accepted as the start of "AB 1". The guid is
    // found in lower case too.
    const Case cases[] = {
        {QStringLiteral("C:\\Företag\\AB 1\\"), {}, true},
        {QStringLiteral("c:\\FÖRETAG\\ab 1"), {}, true},
        {QStringLiteral("C:/Företag/AB 1/"), {}, true},
        {QStringLiteral("C:\\Företag\\AB 2"), {}, false},
        {QStringLiteral("C:\\Företag\\AB"), {}, false},
        {{}, c.guid.toLower(), true},
        {{}, QStringLiteral("{00000000-0000-0000-0000-000000000000}"), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE((k.path + k.guid).toStdString());
        // Cleared so that the guid checked below must come from this call.
        data->UserInformation.CompanyGuid.clear();
        if (k.found) {
            data->SetDatabase(k.path, k.guid);
            EXPECT_EQ(data->UserInformation.CompanyGuid, c.guid);
            EXPECT_EQ(data->UserInformation.FtgNamn, QStringLiteral("Demo AB"));
        } else if (k.guid.isEmpty()) {
            // The message shows the path with a backslash at its end. The failing paths are
            // written without one, and the expected text adds it.
            datatest::expectFailure([&] { data->SetDatabase(k.path, k.guid); },
                                    QStringLiteral("Kan inte identifiera sökvägen %1\\ som ett bolag i Vebro Norvika").arg(k.path));
        } else {
            datatest::expectFailure([&] { data->SetDatabase(k.path, k.guid); },
                                    QStringLiteral("Kan inte identifiera företaget %1").arg(k.guid));
        }
    }
}

TEST_F(ViewerData, AnInvoiceOfACompanyWithoutRightsIsRefusedNotReadFromTheOwn)
{
    // The user's one company holds an invoice 5 as well: the server opens it for a login to a
    // company the user has no rights in.
    c.addSupplier();
    c.addInvoice(5, QStringLiteral("1234"));
    c.addPicture(5, 1, jpegPage());
    // The company exists in the installation, but the user gets no rights in it until the grant
    // further down.
    const QString other = install.addCompany(QStringLiteral("Annat AB"), 0);
    // Gives the other company a folder, so that the second case can find it by path instead of by
    // guid.
    execSql(install.system(), QStringLiteral("UPDATE companies SET extra1 = ? WHERE guid = ?"), {QStringLiteral("C:\\Annat AB\\"), other});
    struct Case {
        const char* what;
        QString path, guid;
        QString message;
    };
    const Case cases[] = {
        {"link file", {}, other, QStringLiteral("Kan inte identifiera företaget %1").arg(other)},
        {"accounting program's menu", QStringLiteral("C:\\Annat AB"), {},
         QStringLiteral("Kan inte identifiera sökvägen C:\\Annat AB\\ som ett bolag i Vebro Norvika")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto data = viewerData(install, kAdmin, kAdminPassword, false);
        // Succeeds in spite of the missing rights, as it lies outside the expected failure. The
        // refusal comes first from LoginNAS, with a message that names what was asked for: the
        // guid or the path.
        data->SetDatabase(k.path, k.guid);
        datatest::expectFailure([&] { data->LoginNAS(); }, k.message);
        int systemNr = 5;
        TNotisData notis;
        TThumbnailStrip strip;
        // Invoice 5 exists in the user's own company, so a connection that had fallen back to it
        // would find a picture. The call must throw and leave the strip empty.
        EXPECT_ANY_THROW(data->GetPictures(systemNr, 0, notis, strip)) << "nothing is read from the user's own company";
        EXPECT_EQ(strip.Count(), 0);
    }
    // With rights there, the company asked for is the one opened.
    install.grant(kAdmin, other);
    auto data = viewerData(install, kAdmin, kAdminPassword, false);
    data->SetDatabase(QString(), other);
    data->LoginNAS();
    EXPECT_EQ(data->UserInformation.FtgNamn, QStringLiteral("Annat AB"));
}

TEST_F(ViewerData, ApprovalLogShowsTypesSealsAndMails)
{
    c.addSupplier();
    c.addInvoice(7, QStringLiteral("1234"));
    c.addPicture(7, 1, jpegPage());
    // A fixed moment, because the time is part of the sealed text and must be the same in the row
    // and in its seal.
    const QDateTime t(QDate(2026, 3, 5), QTime(14, 7, 9));
    using norvika::invoice::AttestSeal;
    // A hash over exactly the right text for BERT's row. It must still count as broken, since
    // anyone who knows the text could compute it.
    const QString md5 = QString::fromLatin1(
        QCryptographicHash::hash(norvika::invoice::AttestSealText(7, 2, QStringLiteral("BERT"), t).toUtf8(),
                                 QCryptographicHash::Md5)
            .toHex());
    c.addAttest(7, kAdmin, 1, t, AttestSeal(7, 1, kAdmin, t));                                    // valid
    c.addAttest(7, QStringLiteral("BERT"), 2, t, md5);                                           // a plain hash
    // Sealed for a moment one second later than the row's own time, which is enough to make the
    // seal wrong.
    c.addAttest(7, QStringLiteral("CARL"), 1, t, AttestSeal(7, 1, QStringLiteral("CARL"), t.addSecs(1)));
    c.addAttest(7, QStringLiteral("DORA"), 2, t, AttestSeal(7, 2, QStringLiteral("ERIK"), t));  // other user
    // Encoded in the programs' own form and correct up to the end, but with an extra field after
    // the text. A check that only compared the beginning would let it pass.
    c.addAttest(7, QStringLiteral("ERIK"), 1, t,
                TDataNv::EncodeString(norvika::invoice::AttestSealText(7, 1, QStringLiteral("ERIK"), t) + QStringLiteral(";x")));
    c.addAttest(7, QStringLiteral("FRIDA"), 2, t, QStringLiteral("skräp"));                      // damaged
    // Rows of types 1001 and 103 carry no seal. They are expected to come out as not checked, not
    // as broken.
    c.addAttest(7, kAdmin, 1001, t, {});
    c.addAttest(7, kAdmin, 103, t, {});
    // A mail to the same user, for the same invoice and type as the 1001 row, so only that row may
    // show a mail.
    c.exec(QStringLiteral("INSERT INTO epost (guid, faktsystemnr, typ, userid, subject) VALUES ('g1', 7, 1001, ?, 'Attest')"),
           {kAdmin});

    auto data = viewerData(install);
    int systemNr = 7;
    TNotisData notis;
    TThumbnailStrip strip;
    data->GetPictures(systemNr, 0, notis, strip);
    struct Row {
        QString user;
        int typ;
        QString typnamn;
        int isOk, isEMail;
    };
    // IsOk is 1 for a correct seal, 0 for a wrong one and -1 for the two rows stored without any.
    // IsEMail is -1 where no mail belongs to the row. A type without a name shows its number, as
    // in "Okänd (1001)".
    const Row expected[] = {
        {kAdmin, 1, QStringLiteral("Godkänd"), 1, -1},
        {QStringLiteral("CARL"), 1, QStringLiteral("Godkänd"), 0, -1},
        {QStringLiteral("ERIK"), 1, QStringLiteral("Godkänd"), 0, -1},
        {QStringLiteral("BERT"), 2, QStringLiteral("Attesterad"), 0, -1},
        {QStringLiteral("DORA"), 2, QStringLiteral("Attesterad"), 0, -1},
        {QStringLiteral("FRIDA"), 2, QStringLiteral("Attesterad"), 0, -1},
        {kAdmin, 103, QStringLiteral("Överförd affärssystem"), -1, -1},
        {kAdmin, 1001, QStringLiteral("Okänd (1001)"), -1, 2},
    };
    auto& ds = data->cdsSparaAttest;
    // Together with the lookups below, this shows that the log holds these eight rows and no
    // others.
    ASSERT_EQ(ds.RecordCount(), static_cast<int>(std::size(expected)));
    for (const Row& r : expected) {
        SCOPED_TRACE((r.user + QString::number(r.typ)).toStdString());
        // Needs both fields, because the administrator has three rows that differ in type. Locate
        // also moves the dataset to the row that the checks below read.
        ASSERT_TRUE(ds.Locate(QStringLiteral("USERID;TYP"), QVariantList{r.user, r.typ}));
        EXPECT_EQ(ds.FieldByName(QStringLiteral("typnamn")).AsString(), r.typnamn);
        EXPECT_EQ(ds.FieldByName(QStringLiteral("IsOk")).AsInteger(), r.isOk);
        EXPECT_EQ(ds.FieldByName(QStringLiteral("IsEMail")).AsInteger(), r.isEMail);
        // The key is put together from user, invoice and type, for example BERT-7-2.
        EXPECT_EQ(ds.FieldByName(QStringLiteral("uniknyckel")).AsString(), QStringLiteral("%1-7-%2").arg(r.user).arg(r.typ));
    }
    ASSERT_TRUE(ds.Locate(QStringLiteral("USERID;TYP"), QVariantList{kAdmin, 1}));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("usernamn")).AsString(), QStringLiteral("Anna Andersson"));
}

TEST_F(ViewerData, MiniaturesGiveOneRowPerImageAndPerPdfPage)
{
    c.addSupplier();
    c.addInvoice(11, QStringLiteral("55"));
    const QByteArray stored = encoded(scannedPage(Qt::red, 20), "JPEG", 80);
    // Guards the test data: this miniature must be larger than 100 bytes, unlike the 50-byte one
    // on the next page, which is expected to be replaced.
    ASSERT_GT(stored.size(), 100);
    const int withMiniature = c.addPicture(11, 1, jpegPage(), {}, 0, stored);
    // Fifty bytes that are no picture, so the server has to make a miniature from the page itself.
    const int withoutMiniature = c.addPicture(11, 2, jpegPage(Qt::darkGreen), {}, 0, QByteArray(50, 'x'));
    // One stored picture with a PDF of three pages, which gives three rows that share the same
    // systemnr.
    const int pdf = c.addPicture(11, 3, jpegPage(), pdfOf(3), 3);
    // Bytes that are no image. The page still gets its row, but without a usable miniature.
    const int damaged = c.addPicture(11, 4, QByteArray(500, 'z'));
    c.addPicture(12, 1, jpegPage());  // another invoice's page

    auto data = viewerData(install);
    const db::DataPacket rows = data->sqlcDataSnap.methods().GetMiniatures(11);
    // Pages 1, 2 and 4 give one row each and the PDF on page 3 gives three, so six in all. The
    // picture of invoice 12 must not be among them.
    ASSERT_EQ(rows.rows.size(), 6);
    struct Row {
        int sida, systemnr, pdfsida, pdfsidor;
    };
    const Row expected[] = {{1, withMiniature, 0, 0}, {2, withoutMiniature, 0, 0}, {3, pdf, 1, 3},
                            {3, pdf, 2, 3},           {3, pdf, 3, 3},                {4, damaged, 0, 0}};
    // The columns are read by position: 0 is sida, 1 the miniature, 2 systemnr, 3 pdfsida and 4
    // pdfsidor. Changing their order on the server breaks the checks here.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const QVariantList& row = rows.rows.at(i);
        EXPECT_EQ(row.at(0).toInt(), expected[i].sida);
        EXPECT_EQ(row.at(2).toInt(), expected[i].systemnr);
        EXPECT_EQ(row.at(3).toInt(), expected[i].pdfsida);
        EXPECT_EQ(row.at(4).toInt(), expected[i].pdfsidor);
    }
    // A good stored miniature is handed on byte for byte, while those made on the spot are 200
    // pixels high.
    EXPECT_EQ(rows.rows.at(0).at(1).toByteArray(), stored);
    QImage made;
    ASSERT_TRUE(made.loadFromData(rows.rows.at(1).at(1).toByteArray(), "JPEG"));
    EXPECT_EQ(made.height(), 200);
    ASSERT_TRUE(made.loadFromData(rows.rows.at(3).at(1).toByteArray()));
    EXPECT_EQ(made.height(), 200);
    EXPECT_LE(rows.rows.at(5).at(1).toByteArray().size(), 100);

    // The viewer's strip: the damaged page is left out, the PDF's pages carry their numbers.
    int systemNr = 11;
    TNotisData notis;
    TThumbnailStrip strip;
    EXPECT_EQ(data->GetPictures(systemNr, 0, notis, strip), 55);
    // Six rows less the damaged page. The two images stand at 0 and 1, so page n of the PDF stands
    // at 1 + n.
    ASSERT_EQ(strip.Count(), 5);
    for (int page = 1; page <= 3; ++page) {
        EXPECT_EQ(strip.At(1 + page).ImageId, pdf);
        EXPECT_EQ(strip.At(1 + page).Tag, page);
        EXPECT_EQ(strip.At(1 + page).BottomText, QStringLiteral("Sida %1 av 3").arg(page));
    }
    // Tag 0 marks an ordinary image, which also has no text below it. PDF pages count from 1.
    EXPECT_EQ(strip.At(0).Tag, 0);
    EXPECT_TRUE(strip.At(0).BottomText.isEmpty());
    EXPECT_EQ(data->Caption(), QStringLiteral("Vebro Norvika Viewer - Åkerlund & Söner AB (55)"));

    // Pages: an image as stored, a PDF page rendered, a damaged picture leaves the view as it was.
    TImageView view;
    EXPECT_TRUE(data->GetPicture(withoutMiniature, 0, view));
    // The stored page is dark green, whose green value is 128, so the middle pixel must lie
    // clearly above 60 even after JPEG compression.
    EXPECT_EQ(view.Image().pixelColor(view.Image().width() / 2, view.Image().height() / 2).green() > 60, true);
    EXPECT_TRUE(data->GetPicture(pdf, 2, view));
    EXPECT_GT(view.Image().height(), 1000);
    // One entry for each of the two pictures fetched so far, the image and the PDF page.
    EXPECT_EQ(data->dicPictures().size(), 2);
    // QImage is implicitly shared, so this keeps the present picture even if the view later gets
    // another one.
    const QImage before = view.Image();
    // A picture that cannot be read gives false and leaves the view alone, whereas an id that does
    // not exist raises an error.
    EXPECT_FALSE(data->GetPicture(damaged, 0, view));
    EXPECT_EQ(view.Image(), before);
    datatest::expectFailure([&] { data->GetPicture(999999, 0, view); }, QStringLiteral("Finns ingen fakturabild"));
}

TEST_F(ViewerData, InvoiceByDocumentNumberAndDocumentNumbersThatAreNoNumber)
{
    c.addSupplier();
    struct Case {
        int nr;
        QString dokNr;
        int expected;
    };
    // A document number that is missing or has letters gives 0, but the invoice opens all the same
    // and shows its page.
    const Case cases[] = {{21, QStringLiteral("4711"), 4711}, {22, QString(), 0}, {23, QStringLiteral("A-17"), 0}};
    for (const Case& k : cases) {
        c.addInvoice(k.nr, k.dokNr);
        c.addPicture(k.nr, 1, jpegPage());
    }
    auto data = viewerData(install);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.nr);
        int systemNr = k.nr;
        TNotisData notis;
        TThumbnailStrip strip;
        EXPECT_EQ(data->GetPictures(systemNr, 0, notis, strip), k.expected);
        EXPECT_EQ(strip.Count(), 1);
    }
    int systemNr = 0;
    TNotisData notis;
    TThumbnailStrip strip;
    // With systemNr 0 the invoice is looked up by its document number, and the number found is
    // written back to systemNr, here 21.
    EXPECT_EQ(data->GetPictures(systemNr, 4711, notis, strip), 4711);
    EXPECT_EQ(systemNr, 21);

    // An invoice without pages, and a document number of no invoice.
    c.addInvoice(24, QStringLiteral("9"));
    // An invoice without pages is refused with the same text as one that does not exist.
    systemNr = 24;
    datatest::expectFailure([&] { data->GetPictures(systemNr, 0, notis, strip); }, QStringLiteral("Finns ingen fakturabild"));
    systemNr = 0;
    datatest::expectFailure([&] { data->GetPictures(systemNr, 8888, notis, strip); }, QStringLiteral("Finns ingen fakturabild"));
    // A failed lookup leaves systemNr as it was, so the caller does not end up with the number of
    // another invoice.
    EXPECT_EQ(systemNr, 0);
}

TEST_F(ViewerData, ExportGivesAllPagesInPageOrder)
{
    c.addSupplier();
    c.addInvoice(31, QStringLiteral("77"));
    // Stored before page 1 on purpose: an export in the order of storage would put the PDF first.
    c.addPicture(31, 2, jpegPage(), pdfOf(2, QStringLiteral("Andra")), 2);
    c.addPicture(31, 1, jpegPage(Qt::darkRed));
    auto data = viewerData(install);
    const QByteArray pdf = data->BuildPrnData(31);
    ASSERT_FALSE(pdf.isEmpty());
    shared::TvbPdf document;
    document.OpenStream(pdf);
    // One image page and the two pages of the PDF.
    EXPECT_EQ(document.PageCount(), 3);
    // The image page comes first: its rendering is mostly the page's dark red block.
    TImageView first;
    QByteArray png;
    // A low resolution is enough, since only the colour of one pixel is looked at.
    document.setDPI(30);
    document.RenderByDC(1, -1, -1, png);
    ASSERT_TRUE(first.LoadFromBytes(png));
    // A third of the way down, inside the red block. White or grey has equal red and blue, so a
    // margin of 40 tells the image page from a page of text.
    const QColor middle = first.Image().pixelColor(first.Image().width() / 2, first.Image().height() / 3);
    EXPECT_GT(middle.red(), middle.blue() + 40);
    EXPECT_TRUE(pdf.contains("Vebro Norvika"));

    // An unknown invoice gives empty data here, while GetPictures raises an error for it.
    EXPECT_TRUE(data->BuildPrnData(999).isEmpty());
}

TEST_F(ViewerData, NoteIsStoredCommittedAndReadByAnotherConnection)
{
    c.addSupplier();
    c.addInvoice(41, QStringLiteral("1"));
    c.addPicture(41, 1, jpegPage());
    auto data = viewerData(install);
    int systemNr = 41;
    TNotisData notis;
    TThumbnailStrip strip;
    // Fills notis for the invoice. The same object is then passed to each save below, which
    // updates it.
    data->GetPictures(systemNr, 0, notis, strip);
    EXPECT_TRUE(notis.Empty);

    // Saved twice: the second save finds the row as the first one left it.
    data->SparaNotis(QStringLiteral("Kontrollera momsen, 25 % €"), QStringLiteral("50;60;100;100"), notis);
    data->SparaNotis(QStringLiteral("Ring leverantören"), QStringLiteral("1099;1;400;400"), notis);
    EXPECT_FALSE(notis.Empty);
    // Read through the test's own connection, so the value is only seen if the save was committed.
    EXPECT_EQ(c.value(QStringLiteral("SELECT notis FROM levfakturor WHERE systemnr = 41")).toString(),
              QStringLiteral("Ring leverantören"));
    EXPECT_EQ(c.value(QStringLiteral("SELECT notispos FROM levfakturor WHERE systemnr = 41")).toString(),
              QStringLiteral("1099;1;400;400"));

    // A position longer than the column is refused and nothing is written.
    datatest::expectFailure(
        [&] { data->SparaNotis(QStringLiteral("Ny"), QStringLiteral("10000;10000;400;400"), notis); },
        QStringLiteral("får inte plats"));
    // The refused position has 19 characters, the stored one 14. The note's text would have fitted
    // but must not be written alone, so the earlier one is still there.
    EXPECT_EQ(c.value(QStringLiteral("SELECT notis FROM levfakturor WHERE systemnr = 41")).toString(),
              QStringLiteral("Ring leverantören"));

    // Deleting stores a blank note.
    data->SparaNotis(QString(), QString(), notis);
    EXPECT_TRUE(notis.Empty);
    // COALESCE makes NULL and an empty text look the same, so the test accepts either as a deleted
    // note.
    EXPECT_TRUE(c.value(QStringLiteral("SELECT COALESCE(notis, '') FROM levfakturor WHERE systemnr = 41")).toString().isEmpty());

    // A note another session commits is read by the next opening.
    c.exec(QStringLiteral("UPDATE levfakturor SET notis = 'Från huvudprogrammet', notispos = '10;20;300;200' WHERE systemnr = 41"));
    // The same module as before, so opening the invoice again has to read the note from the
    // database and not reuse what it saved itself.
    data->GetPictures(systemNr, 0, notis, strip);
    EXPECT_EQ(notis.Text, QStringLiteral("Från huvudprogrammet"));
    EXPECT_EQ(notis.Pos, QStringLiteral("10;20;300;200"));
}

TEST_F(ViewerData, DiscreetInvoicesFollowTheListsDiscretionRule)
{
    c.addSupplier();
    struct User {
        QString id, admin, overforing, scanning;
        int ownTyp;  // an approval row of the user on the invoice, 0 none
    };
    // Each user has at most one ground for seeing a discreet invoice: one of the three rights, or
    // an approval row of their own. NONE has neither, and TRANS has only a row of type 103.
    const User users[] = {
        {QStringLiteral("ADM"), QStringLiteral("J"), QStringLiteral("N"), QStringLiteral("N"), 0},
        {QStringLiteral("OVF"), QStringLiteral("N"), QStringLiteral("J"), QStringLiteral("N"), 0},
        {QStringLiteral("SCN"), QStringLiteral("N"), QStringLiteral("N"), QStringLiteral("J"), 0},
        {QStringLiteral("NONE"), QStringLiteral("N"), QStringLiteral("N"), QStringLiteral("N"), 0},
        {QStringLiteral("ATT1"), QStringLiteral("N"), QStringLiteral("N"), QStringLiteral("N"), 1001},
        {QStringLiteral("ATT2"), QStringLiteral("N"), QStringLiteral("N"), QStringLiteral("N"), 2},
        {QStringLiteral("TRANS"), QStringLiteral("N"), QStringLiteral("N"), QStringLiteral("N"), 103},
    };
    for (int authorised : {0, 1}) {
        // Invoice 50 is open to all of these users and 51 is the discreet one. Apart from that
        // flag they are alike.
        const int nr = 50 + authorised;
        c.addInvoice(nr, QStringLiteral("5"), authorised);
        c.addPicture(nr, 1, jpegPage());
    }
    // Adds all users and their approval rows first, so that each viewer below meets the complete
    // data.
    for (const User& u : users) {
        install.addViewerUser(u.id, u.admin, u.overforing, u.scanning);
        for (int nr : {50, 51})
            if (u.ownTyp != 0)
                c.addAttest(nr, u.id, u.ownTyp, QDateTime::currentDateTime(), {});
    }
    for (const User& u : users) {
        auto data = viewerData(install, u.id, kPassword);
        for (int authorised : {0, 1}) {
            SCOPED_TRACE((u.id + QString::number(authorised)).toStdString());
            int systemNr = 50 + authorised;
            TNotisData notis;
            TThumbnailStrip strip;
            // The expected rule, written out independently of the server. A row of one's own
            // counts whatever its type, except 103: on invoice 51, ATT1 with type 1001 is let in,
            // while TRANS with 103 is refused. On invoice 50 the first condition already settles
            // it for everyone.
            const bool seen = authorised == 0 || u.admin == QLatin1String("J") || u.overforing == QLatin1String("J")
                              || u.scanning == QLatin1String("J") || (u.ownTyp != 0 && u.ownTyp != 103);
            if (seen) {
                EXPECT_EQ(data->GetPictures(systemNr, 0, notis, strip), 5);
            } else {
                datatest::expectFailure([&] { data->GetPictures(systemNr, 0, notis, strip); },
                                        QStringLiteral("Du saknar behörighet att se fakturan!"));
                // A refused invoice must not leave thumbnails behind, since they would show the
                // pages the user may not see.
                EXPECT_EQ(strip.Count(), 0);
            }
        }
    }
}

} // namespace
