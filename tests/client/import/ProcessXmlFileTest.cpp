// One interpreted XML file turned into invoices by the shipped transformation of the service's
// dialect, against the seeded company.

#include "FailedImportMemory.h"
#include "ImportModel.h"
#include "ImportTestSupport.h"

#include "HostileXml.h"

#include "DataCache.h"
#include "Funkp.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace importtest;
using norvika::import::TImportModel;

namespace {

// One <Post> of the dialect; every element given is written.
struct Post {
    // QMap keeps its keys sorted, so the elements are written in key order and not in the order
    // they were set, and a name can occur once at most. Elements that repeat have their own lists
    // below.
    QMap<QString, QString> fields;
    QList<QStringList> rows;               // Konto, Objekt1, Objekt2, Belopp
    // The code of the payment means comes first and the account second; the code becomes the kod
    // attribute.
    QList<QPair<QString, QString>> betalning;
    // Writes the fields, then the payment means, then the rows. The field values are escaped, but
    // codes, accounts and row values go out as they are and must hold no markup. A row with fewer
    // than four values gives empty elements, since value() returns an empty string past the end.
    QByteArray xml() const
    {
        QByteArray out = "<Post>";
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            out += "<" + it.key().toUtf8() + ">" + it.value().toHtmlEscaped().toUtf8() + "</" + it.key().toUtf8() + ">";
        for (const auto& [kod, konto] : betalning)
            out += "<Betalning kod=\"" + kod.toUtf8() + "\">" + konto.toUtf8() + "</Betalning>";
        for (const QStringList& r : rows)
            out += "<Rad><Konto>" + r.value(0).toUtf8() + "</Konto><Objekt1>" + r.value(1).toUtf8() + "</Objekt1><Objekt2>"
                + r.value(2).toUtf8() + "</Objekt2><Belopp>" + r.value(3).toUtf8() + "</Belopp></Rad>";
        return out + "</Post>";
    }
};

// An empty lev still writes an empty LevNr element, so tests that want none remove the field
// afterwards. The date lies two days back, which makes a due date counted from the invoice differ
// from one counted from today.
Post post(const QString& lev, const QString& nr, const QString& belopp = QStringLiteral("1250.00"))
{
    Post p;
    p.fields[QStringLiteral("LevNr")] = lev;
    p.fields[QStringLiteral("FakturaNr")] = nr;
    p.fields[QStringLiteral("FakturaTyp")] = QStringLiteral("380");
    p.fields[QStringLiteral("Datum")] = QDate::currentDate().addDays(-2).toString(Qt::ISODate);
    p.fields[QStringLiteral("Belopp")] = belopp;
    p.fields[QStringLiteral("Moms")] = QStringLiteral("250.00");
    return p;
}

// Calls ProcessXmlFile directly on files written by write() and reads the datasets it leaves in
// the model: cdsLevFaktura with its rows, approvals and pictures, or cdsFelaktiga for records that
// failed. The helpers head() and attest() move the cursor of the heads, and several tests rely on
// where it stands afterwards.
class ProcessXml : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        ASSERT_TRUE(folder.isValid() && trans.isValid());
        // The tests work on a copy in a temporary folder, so two of them can replace the
        // transformation without touching the source tree.
        QFile::copy(QStringLiteral(NORVIKA_SOURCE_DIR "/src/client/import/XMLTransformations/Faktura.xtr"),
                    QDir(trans.path()).filePath(QStringLiteral("Faktura.xtr")));
        model = std::make_unique<TImportModel>(*data);
        model->TransPath = trans.path() + QLatin1Char('/');
        // These tests do not go through bImporteraClick, so the fixture itself sets the guid and
        // opens the supplier dataset.
        model->guid = QUuid::createUuid();
        data->cdsLev.Open();
        // The notes format amounts by the default locale, for example 0,00 with a decimal comma.
        // The default holds for the whole process, so TearDown sets it back to C for the tests
        // that follow.
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        model.reset();
        ImportTest::TearDown();
    }

    // Writes NAME.xml with the posts and NAME.pdf beside it (unless pdf is false).
    QString write(const QString& name, const QList<Post>& posts, bool pdf = true)
    {
        // An empty list of posts gives a well-formed file without records.
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Faktura>";
        for (const Post& p : posts)
            xml += p.xml();
        xml += "</Faktura>";
        const QString path = QDir(folder.path()).filePath(name + QStringLiteral(".xml"));
        writeFile(path, xml);
        if (pdf)
            writeFile(QDir(folder.path()).filePath(name + QStringLiteral(".pdf")), pdfBytes(name));
        return path;
    }

    bool process(const QString& path)
    {
        // The list of files to delete is dropped here. A test that wants to see it calls
        // ProcessXmlFile itself.
        QStringList deleteList;
        return model->ProcessXmlFile(path, deleteList);
    }

    // The built heads, in order, as "field=value" lookups.
    QString head(int row, const char* field)
    {
        // Starts from the first row on every call, so calls may come in any order. The cursor is
        // left on the row asked for, and direct reads of cdsLevFaktura after a head() call depend
        // on that.
        db::ClientDataSet& h = model->cdsLevFaktura;
        h.First();
        for (int i = 0; i < row; ++i)
            h.Next();
        return h.FieldByName(QString::fromLatin1(field)).AsString();
    }
    // "TYP:USER" of the current head's approval rows, sorted.
    QStringList attest(int row)
    {
        // Called for its side effect: it makes the wanted head current, and cdsAttest then shows
        // the approvals of that head.
        head(row, "ID");
        QStringList out;
        for (model->cdsAttest.First(); !model->cdsAttest.Eof(); model->cdsAttest.Next())
            out << QStringLiteral("%1:%2").arg(model->cdsAttest.FieldByName(QStringLiteral("TYP")).AsInteger())
                       .arg(model->cdsAttest.FieldByName(QStringLiteral("USERID")).AsString().trimmed());
        // The sort is by text and not by number: "1001:" and "1002:" come before "102:", and "1:"
        // comes last because the colon sorts after the digits. Expected lists must be written in
        // that order.
        out.sort();
        return out;
    }

    QTemporaryDir folder;
    QTemporaryDir trans;
    std::unique_ptr<TImportModel> model;
};

TEST_F(ProcessXml, AnInvoiceIsBuiltWithHeadRowsApprovalsAndPicture)
{
    Post p = post(QString(), QStringLiteral("F-100"));
    // Without a number the supplier must be found by the payment means added below.
    p.fields.remove(QStringLiteral("LevNr"));
    p.betalning << qMakePair(QStringLiteral("BGABSESS"), QStringLiteral("5050-1055"));
    // The last digit is a modulus 10 check digit: with every second digit from the right doubled,
    // the digit sums add up to 50.
    p.fields[QStringLiteral("OCR")] = QStringLiteral("1234567897");
    // The rows add up to 1000, which is the amount 1250 less the tax 250.
    p.rows << QStringList{QStringLiteral("6110"), QStringLiteral("P100"), QString(), QStringLiteral("600")}
           << QStringList{QStringLiteral("4010"), QString(), QString(), QStringLiteral("400")};
    const QString path = write(QStringLiteral("f100"), {p});
    Boxes boxes;
    ASSERT_TRUE(process(path)) << boxes.texts.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(model->cdsLevFaktura.RecordCount(), 1);
    EXPECT_EQ(head(0, "ID"), QStringLiteral("L100")) << "found by the bankgiro of the payment means";
    EXPECT_EQ(head(0, "STATUS"), QStringLiteral("psImporterad"));
    EXPECT_EQ(head(0, "LEVFAKTNR"), QStringLiteral("F-100"));
    EXPECT_EQ(head(0, "OCR"), QStringLiteral("1234567897"));
    EXPECT_EQ(head(0, "FILNAMN"), QStringLiteral("f100.xml"));
    // The invoice is dated two days ago, so 30 days from its date is 28 days from today. The read
    // relies on head(0) having made the first invoice current.
    EXPECT_EQ(model->cdsLevFaktura.FieldByName(QStringLiteral("DUEDATUM")).AsDateTime().date(),
              QDate::currentDate().addDays(28)) << "supplier's terms: 30 days";
    // The number is still negative after ProcessXmlFile. The picture carries the same number as
    // its ID, which is how the two belong together.
    EXPECT_LT(model->cdsLevFaktura.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger(), 0);
    EXPECT_EQ(model->cdsLevTransar.RecordCount(), 2);
    model->cdsLevTransar.First();
    EXPECT_EQ(model->cdsLevTransar.FieldByName(QStringLiteral("OBJEKT1")).AsString(), QStringLiteral("P100"));
    EXPECT_DOUBLE_EQ(model->cdsLevTransar.FieldByName(QStringLiteral("DEBET")).AsFloat(), 600.0);
    // This text is not in the XML, so the import itself must have filled it in.
    EXPECT_EQ(model->cdsLevTransar.FieldByName(QStringLiteral("INFO")).AsString(), QStringLiteral("Kontorsmateriel"));
    // The supplier's approvers, merged with those of the row's object P100.
    EXPECT_EQ(attest(0), (QStringList{QStringLiteral("1001:ANNA"), QStringLiteral("1002:BO"), QStringLiteral("102:ANNA")}));
    ASSERT_EQ(model->cdsBilder.RecordCount(), 1);
    EXPECT_EQ(model->cdsBilder.FieldByName(QStringLiteral("ID")).AsString().trimmed(), head(0, "SYSTEMNR"));
    EXPECT_EQ(model->cdsBilder.FieldByName(QStringLiteral("STATUS")).AsString(), QStringLiteral("psImporterad"));
    EXPECT_EQ(model->cdsBilder.FieldByName(QStringLiteral("LEVNR")).AsString(), QStringLiteral("L100"));
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(ProcessXml, TheEdgeCasesOfOneRecord)
{
    struct Case {
        const char* what;
        // Each entry replaces the element of the same name in the base record or is added to it.
        QMap<QString, QString> set;   // elements to set ("-" removes)
        const char* field;            // head field checked
        QString expected;
    };
    // The letters A to T are 20 characters. The first eight, ABCDEFGH, and the last eight,
    // MNOPQRST, form the key stored with L400 below; IJKL is dropped.
    const QString longKey = QStringLiteral("ABCDEFGHIJKLMNOPQRST");
    // 1234 fails the modulus 10 check, as its digit sums give 14. 12345 67897 has the digits of a
    // valid reference but is refused for the blank. A date that is not in ISO form becomes
    // 1990-01-01, and " eur " must be trimmed and put in upper case before its rate is found.
    const Case cases[] = {
        {"credit 381", {{QStringLiteral("FakturaTyp"), QStringLiteral("381")}}, "KREDIT", QStringLiteral("J")},
        {"credit Kredit", {{QStringLiteral("FakturaTyp"), QStringLiteral("Kredit")}}, "KREDIT", QStringLiteral("J")},
        {"debit 380", {{QStringLiteral("FakturaTyp"), QStringLiteral("380")}}, "KREDIT", QStringLiteral("N")},
        {"wrong OCR", {{QStringLiteral("OCR"), QStringLiteral("1234")}}, "OCR", QString()},
        {"OCR with blank", {{QStringLiteral("OCR"), QStringLiteral("12345 67897")}}, "OCR", QString()},
        {"date no date", {{QStringLiteral("Datum"), QStringLiteral("31/12/2023")}}, "DATUM", QStringLiteral("1990-01-01")},
        {"currency", {{QStringLiteral("Valuta"), QStringLiteral(" eur ")}}, "VALUTAKURS", QStringLiteral("11.5")},
    };
    // One model takes the cases in turn and head(0) must be the invoice just processed. KREDIT
    // goes from J to N between the second and third case, which would fail if the heads of earlier
    // files were kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Post p = post(QStringLiteral("L100"), QStringLiteral("E-1"));
        for (auto it = c.set.cbegin(); it != c.set.cend(); ++it)
            p.fields[it.key()] = it.value();
        Boxes boxes;
        ASSERT_TRUE(process(write(QStringLiteral("edge"), {p})));
        // This also makes the head current for the two typed reads below, so it is needed even
        // when its value is replaced.
        QString v = head(0, c.field);
        // Read as a date and written in ISO form, so that the comparison does not hang on how the
        // dataset turns a date into text.
        if (QString::fromLatin1(c.field) == QLatin1String("DATUM"))
            v = model->cdsLevFaktura.FieldByName(QStringLiteral("DATUM")).AsDateTime().date().toString(Qt::ISODate);
        // QString::number writes a decimal point whatever the default locale is, so 11.5 can be
        // compared although the fixture sets Swedish.
        if (QString::fromLatin1(c.field) == QLatin1String("VALUTAKURS"))
            v = QString::number(model->cdsLevFaktura.FieldByName(QStringLiteral("VALUTAKURS")).AsFloat());
        EXPECT_EQ(v, c.expected);
    }

    // A 20-character search key is shortened to its first and last 8 characters before the search.
    exec(QStringLiteral("UPDATE leverantorer SET levnyckel = 'ABCDEFGHMNOPQRST' WHERE levnr = 'L400'"));
    Post k = post(QString(), QStringLiteral("K-1"));
    k.fields.remove(QStringLiteral("LevNr"));
    k.fields[QStringLiteral("LevNyckel")] = longKey;
    ASSERT_TRUE(process(write(QStringLiteral("key"), {k})));
    EXPECT_EQ(head(0, "ID"), QStringLiteral("L400"));

    // A credit's amounts are positive; a 60-character file name keeps 46 characters and ".xml".
    Post c = post(QStringLiteral("L100"), QStringLiteral("C-1"), QStringLiteral("-500"));
    c.fields[QStringLiteral("FakturaTyp")] = QStringLiteral("381");
    // 56 letters and ".xml" make 60 characters. The stored name is cut to 50 by shortening the
    // part before the extension, so the extension survives.
    const QString name = QString(56, QLatin1Char('n'));
    ASSERT_TRUE(process(write(name, {c})));
    EXPECT_EQ(head(0, "BELOPP"), QStringLiteral("500"));
    EXPECT_EQ(head(0, "FILNAMN"), QString(46, QLatin1Char('n')) + QStringLiteral(".xml"));
}

// A file is imported as a whole or not at all: X-1 and X-3 have known suppliers, yet the call
// returns false because X-2 has none. The same file then succeeds once a supplier is remembered
// for it.
TEST_F(ProcessXml, OneRecordWithoutSupplierFailsTheWholeFile)
{
    Post none = post(QString(), QStringLiteral("X-2"));
    none.fields.remove(QStringLiteral("LevNr"));
    none.fields[QStringLiteral("OrgNr")] = QStringLiteral("556677-8899");
    const QString path = write(QStringLiteral("three"), {post(QStringLiteral("L100"), QStringLiteral("X-1")), none,
                                                         post(QStringLiteral("L200"), QStringLiteral("X-3"))});
    Boxes boxes;
    EXPECT_FALSE(process(path));
    ASSERT_EQ(model->cdsFelaktiga.RecordCount(), 1) << "only the second record is listed";
    model->cdsFelaktiga.First();
    EXPECT_EQ(model->cdsFelaktiga.FieldByName(QStringLiteral("LEVFAKTNR")).AsString(), QStringLiteral("X-2"));
    // The full path is kept here, unlike FILNAMN in a built head, which holds the bare file name.
    // RememberSupplier below is given the same path.
    EXPECT_EQ(model->cdsFelaktiga.FieldByName(QStringLiteral("filename")).AsString(), path);
    EXPECT_TRUE(model->cdsFelaktiga.FieldByName(QStringLiteral("felixml")).AsBoolean());
    EXPECT_EQ(model->cdsFelaktiga.FieldByName(QStringLiteral("levnamn")).AsString(), QStringLiteral("* SAKNAR LEV ID *"));
    EXPECT_EQ(model->cdsFelaktiga.FieldByName(QStringLiteral("orgnr")).AsString(), QStringLiteral("556677-8899"));

    // The supplier the user named for the file is used once by the next import.
    auto* cache = dynamic_cast<norvika::data::TCache*>(&data->Cache());
    // Cache() is seen through a more general type; the memory of named suppliers is a member of
    // TCache, so the cast must succeed before it can be used.
    ASSERT_NE(cache, nullptr);
    // The cache has a cdsFelaktiga of its own, apart from the model's list of failed records: it
    // holds what the user answered. The supplier is given in lower case and comes out as L300 on
    // the second invoice, the one that lacked a number. The entry is gone after use.
    norvika::import::RememberSupplier(cache->cdsFelaktiga, path, QStringLiteral("l300"));
    EXPECT_TRUE(process(path));
    EXPECT_EQ(head(1, "ID"), QStringLiteral("L300"));
    EXPECT_TRUE(cache->cdsFelaktiga.IsEmpty());

    // Without a PDF picture the record fails too.
    EXPECT_FALSE(process(write(QStringLiteral("nopdf"), {post(QStringLiteral("L100"), QStringLiteral("N-1"))}, false)));
}

// Without a usable name in the record the supplier's approvers are ANNA, BO and ANNA on types
// 1001, 1002 and 102. A name in Attest1 takes the place of the first one; the other two stay.
TEST_F(ProcessXml, ApproversFromTheRecordTheSupplierAndTheAutomaticSetting)
{
    struct Case {
        const char* what;
        bool autoattest;
        QString attest1;
        QStringList expected;
        bool note;
    };
    // With the automatic setting on, ANNA, who runs the import, gets type 1 instead of 1001, while
    // CARL in the same place keeps 1001. In the last case neither of the two names can be used, so
    // ANNA of the supplier stands and the invoice gets a note.
    const Case cases[] = {
        {"named approver", false, QStringLiteral("CARL"), {QStringLiteral("1001:CARL"), QStringLiteral("1002:BO"), QStringLiteral("102:ANNA")}, false},
        {"automatic, the importing user", true, QStringLiteral("ANNA"), {QStringLiteral("1002:BO"), QStringLiteral("102:ANNA"), QStringLiteral("1:ANNA")}, false},
        {"automatic, another user", true, QStringLiteral("CARL"), {QStringLiteral("1001:CARL"), QStringLiteral("1002:BO"), QStringLiteral("102:ANNA")}, false},
        {"unknown users only", false, QStringLiteral("NOBODY;DORA"), {QStringLiteral("1001:ANNA"), QStringLiteral("1002:BO"), QStringLiteral("102:ANNA")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exec(QStringLiteral("UPDATE OR INSERT INTO defaults (grupp, id, userid, data) VALUES ('import', 'autoattest', '  ', ?)"
                            " MATCHING (grupp, id, userid)"),
             {c.autoattest ? QStringLiteral("J") : QStringLiteral("N")});
        // The setting was changed directly in the database. Clearing the refresh time makes the
        // defaults be read again, or the case would run with the value of the one before.
        data->UserInformation.Refresh.Default = QDateTime();
        Post p = post(QStringLiteral("L100"), QStringLiteral("A-1"));
        p.fields[QStringLiteral("Attest1")] = c.attest1;
        ASSERT_TRUE(process(write(QStringLiteral("attest"), {p})));
        EXPECT_EQ(attest(0), c.expected);
        const QString notis = head(0, "NOTIS");
        // The heading must open the note when something was wrong and be missing otherwise.
        // Checking both ways catches a note written without cause.
        EXPECT_EQ(notis.startsWith(QStringLiteral("IMPORTFEL\r\n---------------\r\n")), c.note) << notis.toStdString();
        if (c.note) {
            // Attest1 holds two names parted by a semicolon, and both must be named in the note.
            EXPECT_TRUE(notis.contains(QStringLiteral("Godkännare NOBODY")));
            EXPECT_TRUE(notis.contains(QStringLiteral("Godkännare DORA")));
            EXPECT_EQ(head(0, "INFOCODE"), QStringLiteral("1"));
        }
    }
}

// Two invoices lie in one file, and each note may speak only of its own. Notes gathered for the
// first and not cleared would turn up in the second.
TEST_F(ProcessXml, NotesNameUnknownObjectsAndAccountsOfTheirOwnInvoice)
{
    Post a = post(QStringLiteral("L200"), QStringLiteral("O-1"));
    // Set on the invoice itself and not on a row, and reported with the amount 0,00. The unknown
    // account of the row is reported with the row's own amount, -1234.5, in Swedish format.
    a.fields[QStringLiteral("Objekt1")] = QStringLiteral("P999");
    a.rows << QStringList{QStringLiteral("9999"), QString(), QString(), QStringLiteral("-1234.5")};
    Post b = post(QStringLiteral("L200"), QStringLiteral("O-2"));
    b.fields[QStringLiteral("Objekt2")] = QStringLiteral("R77");
    ASSERT_TRUE(process(write(QStringLiteral("objekt"), {a, b})));
    // A copy, so the later head(1) can move the cursor without changing what is compared here.
    const QString first = head(0, "NOTIS");
    EXPECT_TRUE(first.contains(QStringLiteral("Projekt P999 (0,00)"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("Konto 9999 (-1 234,50)"))) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("R77")));
    // The unknown object is named in the note but not kept on the invoice.
    EXPECT_TRUE(head(0, "OBJEKT1").isEmpty());
    const QString second = head(1, "NOTIS");
    EXPECT_TRUE(second.contains(QStringLiteral("R77"))) << second.toStdString();
    EXPECT_FALSE(second.contains(QStringLiteral("P999")));
    EXPECT_FALSE(second.contains(QStringLiteral("9999")));
}

TEST_F(ProcessXml, ValuesTheProgramKeepsAndPicturePathsFromTheDocument)
{
    // A record that maps program columns and a picture path outside its folder.
    const QByteArray xtr = R"(<transformation><records path="/Faktura/Post">
        <field name="id" path="LevNr"/><field name="datum" path="Datum" type="date"/>
        <field name="DOKNR" path="Dok"/><field name="AUTHORISED" path="Auth" type="integer"/>
        <field name="STATUS" path="Status"/><field name="filename" path="Bild"/>
        </records></transformation>)";
    // Replaces the copy made by SetUp. This transformation maps elements straight to DOKNR,
    // AUTHORISED and STATUS, columns whose values the program decides, to show that the document
    // cannot set them.
    writeFile(QDir(trans.path()).filePath(QStringLiteral("Faktura.xtr")), xtr);
    QTemporaryDir outside;
    writeFile(QDir(outside.path()).filePath(QStringLiteral("x.pdf")), pdfBytes(QStringLiteral("utanför")));
    Post p = post(QStringLiteral("L100"), QStringLiteral("D-1"));
    p.fields[QStringLiteral("Dok")] = QStringLiteral("999");
    p.fields[QStringLiteral("Auth")] = QStringLiteral("7");
    p.fields[QStringLiteral("Status")] = QStringLiteral("psUpdated");
    // The path climbs out of the folder. Its last part, x.pdf, is all that fits a file beside the
    // XML.
    p.fields[QStringLiteral("Bild")] = QStringLiteral("../../") + QFileInfo(outside.path()).fileName() + QStringLiteral("/x.pdf");
    // No kept.pdf is written, so X.PDF is the only picture in the folder and cannot be confused
    // with one found by the base name.
    const QString path = write(QStringLiteral("kept"), {p}, false);
    // Named in upper case while the record says x.pdf, so the search must disregard case.
    writeFile(QDir(folder.path()).filePath(QStringLiteral("X.PDF")), pdfBytes(QStringLiteral("egen")));
    QStringList deleteList;
    // Calls the model directly because the path of the picture is seen in deleteList, which
    // process() throws away.
    ASSERT_TRUE(model->ProcessXmlFile(path, deleteList));
    EXPECT_TRUE(head(0, "DOKNR").isEmpty());
    EXPECT_EQ(head(0, "AUTHORISED"), QStringLiteral("0"));
    EXPECT_EQ(head(0, "STATUS"), QStringLiteral("psImporterad"));
    // The list must hold a single file and it must lie in the folder of the XML. A picture taken
    // from elsewhere would also be up for deletion there.
    ASSERT_EQ(deleteList.size(), 1);
    EXPECT_EQ(QFileInfo(deleteList.first()).absolutePath(), QFileInfo(path).absolutePath()) << deleteList.first().toStdString();
    EXPECT_TRUE(deleteList.first().endsWith(QStringLiteral("X.PDF"), Qt::CaseInsensitive));
}

// The same seven digits belong to two suppliers, and the code of the payment means decides which
// is meant. A search on bare digits could return L200 for the first invoice.
TEST_F(ProcessXml, APlusgiroKeyIsNotTakenForABankgiroOfTheSameDigits)
{
    // L200's bankgiro 123-4567 has the digits of L300's plusgiro 1234567.
    Post p = post(QString(), QStringLiteral("PG-1"));
    p.fields.remove(QStringLiteral("LevNr"));
    p.betalning << qMakePair(QStringLiteral("PGSISESS"), QStringLiteral("1234567"));
    ASSERT_TRUE(process(write(QStringLiteral("pg"), {p})));
    EXPECT_EQ(head(0, "ID"), QStringLiteral("L300"));

    // A bankgiro-derived key still finds the bankgiro supplier.
    Post b = post(QString(), QStringLiteral("BG-1"));
    b.fields.remove(QStringLiteral("LevNr"));
    // Given without the hyphen, while the register has 123-4567; the digits alone must match once
    // the kind of account is known.
    b.fields[QStringLiteral("Bankgiro")] = QStringLiteral("1234567");
    ASSERT_TRUE(process(write(QStringLiteral("bg"), {b})));
    EXPECT_EQ(head(0, "ID"), QStringLiteral("L200"));
}

TEST_F(ProcessXml, FilesThatCannotBeMappedAreToldAndNotImported)
{
    // The first two files are not XML that can be read, the third has a root element that no
    // transformation in the folder covers, and the fourth finds its transformation but holds no
    // Post.
    const struct {
        const char* what;
        QByteArray content;
        QString message;
    } cases[] = {
        {"unparsable", "<Faktura><Post>", QStringLiteral("Fel i tolkad faktura")},
        {"binary", QByteArray("\x00\x01\x02PDF", 6), QStringLiteral("Fel i tolkad faktura")},
        {"no transformation", "<Okand><Post/></Okand>", QStringLiteral("Finns inge översättning för filen bad.xml (")},
        {"no records", "<Faktura/>", QStringLiteral("Inga fakturor")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = QDir(folder.path()).filePath(QStringLiteral("bad.xml"));
        // The same name is written over in every round, since one of the messages quotes bad.xml.
        writeFile(path, c.content);
        Boxes boxes;
        EXPECT_FALSE(process(path));
        EXPECT_TRUE(boxes.any(c.message)) << boxes.texts.join(QLatin1Char('|')).toStdString();
        // Such a file is told in a message but not put in the list of failed imports, in contrast
        // to the refused files of the next test.
        EXPECT_TRUE(model->cdsFelaktiga.IsEmpty());
        EXPECT_EQ(model->cdsLevFaktura.RecordCount(), 0);
    }
}

TEST_F(ProcessXml, FilesThatCouldBlowUpAreRefusedUnreadAndListedAsFailed)
{
    // Refused before any reading (no memory for the expansion, no transformation run), named in
    // the message and listed among the failed files; the file and its picture stay where they are.
    const struct {
        const char* what;
        QByteArray content;
        const char* reason;
    } cases[] = {
        {"one entity referenced 20 000 times", hostilexml::entityExpansion("Faktura"), "deklarerar entiteter"},
        {"entities of entities", hostilexml::laughs("Faktura"), "deklarerar entiteter"},
        {"nested without end", hostilexml::deeplyNested(100000, "Faktura"), "256 nivåer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Failed records of the previous case are removed, so that the count of 1 below speaks for
        // this file alone.
        model->cdsFelaktiga.EmptyDataSet();
        // Writes bomb.xml together with bomb.pdf; the XML is then replaced by the content of the
        // case. The picture must be there because pictfile is checked.
        const QString path = write(QStringLiteral("bomb"), {});
        writeFile(path, c.content);
        Boxes boxes;
        EXPECT_FALSE(process(path));
        // Exactly one message: a refused file must not go on to give further errors from later
        // steps.
        ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(boxes.texts.first().startsWith(QStringLiteral("Fel i tolkad faktura %1").arg(path)));
        EXPECT_TRUE(boxes.texts.first().contains(QStringLiteral("Filen %1 läses inte").arg(path))) << boxes.texts.first().toStdString();
        // The reasons are plain UTF-8 bytes and one contains å, so they must be decoded as UTF-8
        // and not as Latin-1.
        EXPECT_TRUE(boxes.texts.first().contains(QString::fromUtf8(c.reason))) << boxes.texts.first().toStdString();
        EXPECT_EQ(model->cdsLevFaktura.RecordCount(), 0);
        ASSERT_EQ(model->cdsFelaktiga.RecordCount(), 1);
        model->cdsFelaktiga.First();
        EXPECT_EQ(model->cdsFelaktiga.FieldByName(QStringLiteral("filename")).AsString(), path);
        // Compared in lower case, so the case in which the picture's name is reported does not
        // matter.
        EXPECT_EQ(QFileInfo(model->cdsFelaktiga.FieldByName(QStringLiteral("pictfile")).AsString()).fileName().toLower(),
                  QStringLiteral("bomb.pdf"));
        EXPECT_TRUE(QFileInfo::exists(path));
    }
}

// The invoice is an ordinary one and the transformation is at fault, so the single message must
// name the path of the .xtr file and not leave the user looking at the invoice.
TEST_F(ProcessXml, ATransformationThatCouldBlowUpIsRefusedByName)
{
    const QString xtr = QDir(trans.path()).filePath(QStringLiteral("Faktura.xtr"));
    // The copy from SetUp is removed first, so the file written next is a new one under the same
    // name.
    QFile::remove(xtr);
    writeFile(xtr, hostilexml::entityExpansion("transformation"));
    Boxes boxes;
    EXPECT_FALSE(process(write(QStringLiteral("vanlig"), {post(QStringLiteral("L100"), QStringLiteral("F-1"))})));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts.first().contains(QStringLiteral("Översättningen %1 läses inte").arg(xtr))) << boxes.texts.first().toStdString();
}

} // namespace
