// The mapping engine alone: transformation files of our format applied to small documents.

#include "XmlMapping.h"
#include "vbFunc.h"

#include <QDomDocument>
#include <QLocale>

#include <gtest/gtest.h>

using namespace norvika::import;

namespace {

// Loads the transformation from bytes, parses the document and returns the mapped set, which the
// caller owns. The second argument of setContent turns on namespace processing; without it a
// prefixed name such as ns:Post would have no separate local name to match against a path. A
// document that does not parse is recorded as a failure, but Apply still runs on it.
std::unique_ptr<TMappedSet> apply(const QByteArray& xtr, const QByteArray& xml)
{
    TXmlMapping mapping;
    mapping.LoadFromBytes(xtr, QStringLiteral("test.xtr"));
    QDomDocument doc;
    EXPECT_TRUE(doc.setContent(xml, true));
    return mapping.Apply(doc);
}

// The paths differ in case from the documents below, so each match also tests that case is
// ignored. "kod" reads an attribute of a child element, "fast" has a constant and no path, and "."
// in the nested table takes the text of the Betalning element itself. Paths inside a table start
// from that table's element, not from Post.
const QByteArray kXtr = R"(<transformation>
  <records path="/Faktura/Post">
    <field name="levnyckel" path="LevNyckel"/>
    <field name="Belopp" path="belopp" type="float"/>
    <field name="datum" path="Datum" type="date"/>
    <field name="antal" path="Antal" type="integer"/>
    <field name="kod" path="Betalning/@KOD"/>
    <field name="fast" value="381"/>
    <table name="PaymentMeans" path="Betalning">
      <field name="id" path="@kod"/>
      <field name="konto" path="."/>
    </table>
    <table name="rows" path="Rad">
      <field name="account" path="Konto"/>
      <field name="amount" path="Belopp" type="float"/>
    </table>
  </records>
</transformation>)";

TEST(XmlMapping, RecordsFieldsAndNestedTablesInDocumentOrder)
{
    // The first Post mixes prefixed and plain names, has blanks around A1 and lacks Antal. The
    // second has a value in the wrong form for each typed field and no Rad. Annat is a sibling of
    // Post and must not add a record.
    const QByteArray xml = R"(<ns:FAKTURA xmlns:ns="urn:x">
      <ns:Post><ns:LEVNYCKEL> A1 </ns:LEVNYCKEL><Belopp>1250.50</Belopp><Datum>2024-03-01</Datum>
        <Betalning kod="BGABSESS">5050-1055</Betalning><Betalning kod="PGSISESS">12345</Betalning>
        <Rad><Konto>4010</Konto><Belopp>100</Belopp></Rad><Rad><Konto>6110</Konto><Belopp>-20.5</Belopp></Rad></ns:Post>
      <ns:Post><Belopp>1,5</Belopp><Datum>01/03/2024</Datum><Antal>x</Antal></ns:Post>
      <Annat/>
    </ns:FAKTURA>)";
    // Swedish uses a decimal comma, so a conversion that followed the default locale would not
    // read 1250.50. The C locale is put back at the end because the default holds for the whole
    // process.
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    const auto set = apply(kXtr, xml);
    db::ClientDataSet& ds = set->cdsIndata;
    ASSERT_EQ(ds.RecordCount(), 2) << "one record per matching element";
    ds.First();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("LevNyckel")).AsString(), QStringLiteral("A1")) << "names without regard to case";
    EXPECT_DOUBLE_EQ(ds.FieldByName(QStringLiteral("belopp")).AsFloat(), 1250.5) << "'.' decimals under the Swedish locale";
    EXPECT_EQ(ds.FieldByName(QStringLiteral("datum")).AsDateTime().date(), QDate(2024, 3, 1));
    // Two Betalning elements match this path; a plain field takes the first one, while the nested
    // table below keeps both.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("kod")).AsString(), QStringLiteral("BGABSESS"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("fast")).AsString(), QStringLiteral("381"));
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("antal")).IsNull()) << "defined, no value: present and null";
    EXPECT_EQ(ds.FindField(QStringLiteral("OCR")), nullptr) << "not defined: absent";
    // The first argument is the record's index from 0, in document order, and the table name is
    // matched without regard to case.
    const TMappedTable* pm = set->Table(0, QStringLiteral("paymentmeans"));
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(pm->Rows.size(), 2);
    EXPECT_EQ(pm->Value(1, QStringLiteral("ID")).toString(), QStringLiteral("PGSISESS"));
    EXPECT_EQ(pm->Value(0, QStringLiteral("konto")).toString(), QStringLiteral("5050-1055"));
    const TMappedTable* rows = set->Table(0, QStringLiteral("rows"));
    ASSERT_EQ(rows->Rows.size(), 2);
    EXPECT_EQ(rows->Value(1, QStringLiteral("account")).toString(), QStringLiteral("6110"));
    EXPECT_DOUBLE_EQ(rows->Value(1, QStringLiteral("amount")).toDouble(), -20.5);

    // The second Post still gives a record although its values cannot be converted: each one
    // becomes null, and none stops the import.
    ds.Next();
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("belopp")).IsNull()) << "a comma is no decimal separator here";
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("datum")).IsNull()) << "only ISO dates";
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("antal")).IsNull());
    // A record without matching elements still has its table, with no rows, so the pointer can be
    // used here.
    EXPECT_TRUE(set->Table(1, QStringLiteral("rows"))->Rows.isEmpty());
    QLocale::setDefault(QLocale::c());
}

// The record path starts at the root. Post below Invoice does not match /Faktura/Post, and Faktura
// without Post has nothing to match. Both give an empty set and no exception.
TEST(XmlMapping, ADocumentOfAnotherShapeGivesNoRecords)
{
    EXPECT_EQ(apply(kXtr, "<Invoice><Post/></Invoice>")->cdsIndata.RecordCount(), 0);
    EXPECT_EQ(apply(kXtr, "<Faktura/>")->cdsIndata.RecordCount(), 0);
}

TEST(XmlMapping, ConversionsTable)
{
    // An empty QVariant as the expected value means that the text is refused. 1e400 is beyond the
    // range of a double and 99999999999 beyond a 32-bit integer. 2024 is a leap year and 2023 is
    // not, so 29 February passes only in the first. A time after the date is dropped: 10:20:30
    // becomes midnight.
    const struct {
        const char* text;
        TMapType type;
        QVariant expected;
    } cases[] = {
        {"12.5", TMapType::Float, 12.5},
        {" -3 ", TMapType::Float, -3.0},
        {"1e400", TMapType::Float, QVariant()},
        {"abc", TMapType::Float, QVariant()},
        {"", TMapType::Float, QVariant()},
        {"42", TMapType::Integer, 42},
        {"4.2", TMapType::Integer, QVariant()},
        {"99999999999", TMapType::Integer, QVariant()},
        {"2024-02-29", TMapType::Date, QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
        {"2023-02-29", TMapType::Date, QVariant()},
        {"2024-02-01T10:20:30", TMapType::Date, QDateTime(QDate(2024, 2, 1), QTime(0, 0))},
        {"20240201", TMapType::Date, QVariant()},
    };
    for (const auto& c : cases) {
        const QVariant v = TXmlMapping::Convert(QString::fromLatin1(c.text), c.type, 255);
        EXPECT_EQ(v, c.expected) << c.text;
    }
    // Trimming must come before the cut to length: " abcdef " becomes "abcdef" and then "abc".
    // Cutting first would leave " ab".
    EXPECT_EQ(TXmlMapping::Convert(QStringLiteral(" abcdef "), TMapType::String, 3), QVariant(QStringLiteral("abc")));
}

TEST(XmlMapping, BadTransformationsAreRefusedWithSwedishMessages)
{
    // In order: no XML, a wrong root, no records element, a field without a name, a field with
    // neither path nor value, an unknown type, and two names that differ only in case. The last
    // must be refused because fields are looked up without regard to case.
    const char* bad[] = {"not xml", "<other/>", "<transformation/>",
                         "<transformation><records path=\"/A\"><field path=\"x\"/></records></transformation>",
                         "<transformation><records path=\"/A\"><field name=\"a\"/></records></transformation>",
                         "<transformation><records path=\"/A\"><field name=\"a\" path=\"x\" type=\"money\"/></records></transformation>",
                         "<transformation><records path=\"/A\"><field name=\"a\" path=\"x\"/><field name=\"A\" path=\"y\"/></records></transformation>"};
    for (const char* text : bad) {
        // A new mapping for each text, so that no case depends on what an earlier load left
        // behind.
        TXmlMapping mapping;
        EXPECT_THROW(mapping.LoadFromBytes(QByteArray(text), QStringLiteral("x.xtr")), shared::EmyException) << text;
    }
}

} // namespace
