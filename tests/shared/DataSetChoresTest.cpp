/*
 * Exercises the dataset helpers against a small in-memory dataset: switching to edit mode,
 * trimming strings, reopening, rounding, dumping rows to the log, and keeping an XML document in a
 * blob field. Most tests start from fill(), which leaves two posted rows behind, and then place
 * the cursor themselves. The log test configures the process-wide diagnostic log on a temporary
 * folder and shuts it down again.
 */
#include "TestSupport.h"
#include "vbDocument.h"
#include "vbFunc.h"

#include "db/ClientDataSet.h"
#include "log/DiagnosticLog.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Only NAMN is given a value, so NR and XML are never set on the two rows. The cursor is left
// where the last Post put it, which is why the tests call First or Last before they rely on a row.
void fill(db::ClientDataSet& ds)
{
    ds.setObjectName(QStringLiteral("cdsLev"));
    ds.AddField(QStringLiteral("NAMN"), db::FieldType::String, 30);
    ds.AddField(QStringLiteral("NR"), db::FieldType::Integer);
    ds.AddField(QStringLiteral("XML"), db::FieldType::Blob);
    ds.AddField(QStringLiteral("calc"), db::FieldType::String, 30, db::FieldKind::Calculated);
    // The blanks around the value are deliberate: if TrimStringFields touched calculated fields,
    // the loss would show in the trim test.
    ds.OnCalcFields = [](db::ClientDataSet& d) { d.FieldByName(QStringLiteral("calc")).SetAsString(QStringLiteral("  c  ")); };
    ds.CreateDataSet();
    for (const char* namn : {"Anna", "Åke"}) {
        ds.Append();
        ds.FieldByName(QStringLiteral("NAMN")).SetAsString(QString::fromUtf8(namn));
        ds.Post();
    }
}

TEST(DataSetChores, TrimEditAndReopen)
{
    db::ClientDataSet ds;
    fill(ds);
    ds.First();
    shared::EditDataSet(ds);
    EXPECT_EQ(ds.State(), db::DataSetState::Edit);
    ds.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral(" \t Anna Ek\t "));
    shared::TrimStringFields(ds);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAMN")).AsString(), QStringLiteral("Anna Ek"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("calc")).AsString(), QStringLiteral("  c  ")) << "calculated fields stay";
    ds.Post();
    shared::TrimStringFields(ds); // browsing: nothing to do
    shared::EditDataSet(ds);
    // A second call while the dataset is already in edit mode has to be harmless and keep the
    // state.
    shared::EditDataSet(ds);
    EXPECT_EQ(ds.State(), db::DataSetState::Edit);
    ds.Cancel();

    // A dataset that cannot open: the failure propagates and the cursor is back.
    db::ClientDataSet unbound;
    // A provider name is all this dataset gets, with no fields and no connection, so opening it
    // has to fail.
    unbound.SetProviderName(QStringLiteral("dspLev"));
    EXPECT_THROW(shared::RefreshDataSet(unbound), db::Error);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_THROW(shared::ReopenDataSet(unbound, false), db::Error);
}

TEST(DataSetChores, RoundingTiesToEven)
{
    struct Case {
        double value;
        int decimals;
        double expected;
    };
    // 0.125, 0.375 and 2.5 are exact in binary and therefore true ties: 0.125 goes to 0.12 and
    // 0.375 to 0.38, each time to the even last digit. 1.2345675 is a tie as written in decimal
    // and goes to the even 8, while 1.23456749 lies just under it and goes down.
    const Case cases[] = {
        {0.125, 2, 0.12}, {0.375, 2, 0.38}, {-0.125, 2, -0.12}, {2.5, 0, 2.0}, {3.5, 0, 4.0},
        {1.23456749, 6, 1.234567}, {1.2345675, 6, 1.234568}, {100.004, 2, 100.0}, {0.0, 2, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(shared::RoundDecimals(c.value, c.decimals), c.expected) << c.value << " " << c.decimals;
}

TEST(DataSetChores, DatasetRowsGoToTheLogAndTheCursorStays)
{
    QTemporaryDir dir;
    diag::LogSettings s;
    s.active = true;
    s.folder = dir.path();
    ASSERT_EQ(diag::configure(s), QString());

    db::ClientDataSet ds;
    fill(ds);
    ds.Last();
    int scrolls = 0;
    ds.AfterScroll = [&](db::ClientDataSet&) { ++scrolls; };
    shared::LogClientDataSet(&ds);
    shared::LogClientDataSet(nullptr);
    shared::LogClientDataSetAs(QStringLiteral("ingen"), nullptr);
    db::ClientDataSet closed;
    closed.setObjectName(QStringLiteral("cdsStangd"));
    shared::LogClientDataSet(&closed);
    // The rows have to be in the file before it is read back, and the file name is asked for while
    // the log is still configured.
    diag::flush();
    // The cursor stood on the second of two rows before logging. The counter shows that no
    // AfterScroll event reached the dataset's owner while the rows were written.
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(scrolls, 0);

    const QString text = QString::fromUtf8(testsupport::readFile(diag::currentFile()));
    diag::shutdown();
    EXPECT_TRUE(text.contains(QStringLiteral("cdsLev"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Åke")));
    EXPECT_TRUE(text.contains(QStringLiteral("Okänt dataset är nil ")));
    EXPECT_TRUE(text.contains(QStringLiteral("Not Assigned")));
    EXPECT_TRUE(text.contains(QStringLiteral("cdsStangd")));
}

TEST(DataSetChores, XmlDocumentInABlobField)
{
    db::ClientDataSet ds;
    fill(ds);
    ds.First();
    ds.Edit();
    shared::TvbXMLDocument doc;
    doc.DocumentElement(QStringLiteral("pivot")).setAttribute(QStringLiteral("namn"), QStringLiteral("Ärenden € och åäö"));
    doc.SaveToField(ds.FieldByName(QStringLiteral("XML")));
    ds.Post();
    // The euro sign does not exist in ISO-8859-1, so it survives the round trip below only if it
    // is written in some other form, such as a character reference.
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("XML")).AsBytes().contains("ISO-8859-1"));

    shared::TvbXMLDocument back;
    back.LoadFromField(ds.FieldByName(QStringLiteral("XML")));
    EXPECT_EQ(back.documentElement().attribute(QStringLiteral("namn")), QStringLiteral("Ärenden € och åäö"));
}

} // namespace
