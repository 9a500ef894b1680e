/*
 * Copies a record with nested rows between two in-memory datasets, and posts a record whose
 * required field is empty. The packets have a head record whose field RADER holds a packet of
 * rows, and a second dataset attached to that field shows the rows of the current head record. The
 * nested dataset is attached before the data is set. The destination must be in an appended record
 * before the copy and is posted after it.
 */
#include "Funkp.h"

#include "db/ClientDataSet.h"
#include "db/Field.h"

#include <gtest/gtest.h>

namespace {

using db::DataPacket;
using db::FieldDef;
using db::FieldType;

// Returns a shared pointer because a nested packet is used both as the layout of a field and as
// the value in a record.
db::DataPacketPtr rowsPacket(const QList<QVariantList>& rows)
{
    auto p = std::make_shared<DataPacket>();
    p->fields = {FieldDef{.name = QStringLiteral("KONTO"), .type = FieldType::String, .size = 16}, FieldDef{.name = QStringLiteral("BELOPP"), .type = FieldType::Float}};
    p->rows = rows;
    return p;
}

DataPacket headPacket(const QList<QVariantList>& rows)
{
    DataPacket p;
    FieldDef nested{.name = QStringLiteral("RADER"), .type = FieldType::DataSet};
    // The empty packet gives the nested field its columns; the rows themselves come with each
    // record.
    nested.nested = rowsPacket({});
    p.fields = {FieldDef{.name = QStringLiteral("SYSTEMNR"), .type = FieldType::Integer}, FieldDef{.name = QStringLiteral("NOTERING"), .type = FieldType::Memo},
                FieldDef{.name = QStringLiteral("LEVNR"), .type = FieldType::String, .size = 16}, nested};
    for (const QVariantList& r : rows)
        p.rows << r;
    return p;
}

TEST(FunkpDataSets, CopyDataSetFieldsCopiesWritableDataFieldsAndNestedRows)
{
    db::ClientDataSet source;
    source.AddField(QStringLiteral("RADER"), FieldType::DataSet);
    db::ClientDataSet sourceRows;
    sourceRows.SetDataSetField(&source.FieldByName(QStringLiteral("RADER")));
    // Blanks at both ends and a CR LF in the middle would reveal trimming or converted line
    // breaks.
    const QString memo = QStringLiteral("  två rader\r\nmed blanka  ");
    source.SetData(headPacket({{7, memo, QStringLiteral("L1"),
                                QVariant::fromValue(rowsPacket({{QStringLiteral("4010"), 100.5}, {QStringLiteral("2640"), 25.0}}))}}));
    ASSERT_EQ(sourceRows.RecordCount(), 2);
    // The source stands on its second row when the copy starts. Both rows must still be copied,
    // from the first one on, and the position must be 2 afterwards.
    sourceRows.Last();

    db::ClientDataSet dest;
    dest.AddField(QStringLiteral("RADER"), FieldType::DataSet);
    db::ClientDataSet destRows;
    destRows.SetDataSetField(&dest.FieldByName(QStringLiteral("RADER")));
    dest.SetData(headPacket({}));
    // LEVNR has the value L1 in the source, so a null in the destination proves that the field was
    // skipped.
    dest.FieldByName(QStringLiteral("LEVNR")).SetReadOnly(true);
    dest.Append();
    norvika::data::CopyDataSetFields(source, dest);
    dest.Post();

    EXPECT_EQ(dest.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger(), 7);
    EXPECT_TRUE(dest.FieldByName(QStringLiteral("LEVNR")).IsNull()) << "a read-only field is left alone";
    EXPECT_EQ(norvika::data::MemoFieldToStr(dest, QStringLiteral("NOTERING")), memo) << "memo text exactly as stored";
    ASSERT_EQ(destRows.RecordCount(), 2);
    destRows.First();
    EXPECT_EQ(destRows.FieldByName(QStringLiteral("KONTO")).AsString(), QStringLiteral("4010"));
    destRows.Next();
    EXPECT_DOUBLE_EQ(destRows.FieldByName(QStringLiteral("BELOPP")).AsFloat(), 25.0);
    EXPECT_EQ(sourceRows.RecNo(), 2) << "the source's rows keep their position";
}

TEST(FunkpDataSets, ClearRequiredLetsARecordWithoutValuesPost)
{
    db::ClientDataSet ds;
    ds.SetData(headPacket({}));
    ds.FieldByName(QStringLiteral("SYSTEMNR")).SetRequired(true);
    ds.Append();
    // The failed Post leaves the appended record open, so the second Post below tries the same
    // record, now without the requirement.
    EXPECT_ANY_THROW(ds.Post());
    norvika::data::ClearRequired(ds);
    EXPECT_NO_THROW(ds.Post());
    // A memo without a value is read as an empty string.
    EXPECT_TRUE(norvika::data::MemoFieldToStr(ds, QStringLiteral("NOTERING")).isEmpty());
}

} // namespace
