// The client dataset in memory: fields, cursor, states, indexes, filters, clones, the change log
// as the provider sees it, and nested details.
#include "DbTestSupport.h"
#include "db/ClientDataSet.h"
#include "db/Format.h"
#include "db/SwedishOrder.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <functional>

namespace {

using db::ClientDataSet;
using db::DataPacket;
using db::DataPacketPtr;
using db::FieldDef;
using db::FieldType;

// The locale is process-wide state, so it is set before each test body and put back afterwards.
// Expected texts such as 12,5 and tisdag 5 mars depend on it. Each suite below is an alias of this
// one class, because GoogleTest takes the suite name from the name given to TEST_F. That gives the
// groups separate names without separate fixtures.
class SwedishLocale : public ::testing::Test {
protected:
    SwedishLocale() { QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden)); }
    // Ends on the C locale, not on whatever was set before the test. The default reconcile handler
    // is shared by the whole process as well, so it is emptied here to keep a handler installed by
    // one test from answering in the next.
    ~SwedishLocale() override
    {
        QLocale::setDefault(QLocale::c());
        db::setDefaultReconcileHandler({});
    }
};

// Names go through Latin-1, so plain ASCII is expected here. A field is optional and outside the
// key unless the caller says otherwise.
FieldDef def(const char* name, FieldType type, int size = 0, bool required = false, bool key = false)
{
    FieldDef d;
    d.name = QString::fromLatin1(name);
    d.type = type;
    d.size = size;
    d.required = required;
    d.key = key;
    return d;
}

// NR, NAMN, BELOPP, DATUM: the shape most cases use.
DataPacket people(const QList<QVariantList>& rows)
{
    // Each row lists its values in the order of these four fields. NR is both required and the
    // key, so a new record cannot be posted until NR has a value.
    DataPacket p;
    p.fields = {def("NR", FieldType::Integer, 0, true, true), def("NAMN", FieldType::String, 20),
                def("BELOPP", FieldType::Float), def("DATUM", FieldType::Date)};
    p.rows = rows;
    return p;
}

// The expected lists throughout the tests are worked out from these rows, so changing one value
// can upset many of them. NR follows the natural order 1 to 8. NAMN, BELOPP and DATUM each have
// exactly one null, in records 5, 4 and 3, and the names mix upper and lower case, Å, Ä, Ö and É
// to exercise the sorting.
QList<QVariantList> sampleRows()
{
    return {
        {1, QStringLiteral("Östen"), 100.0, QDate(2024, 1, 10)},
        {2, QStringLiteral("Åsa"), 250.5, QDate(2024, 2, 1)},
        {3, QStringLiteral("adam"), 99.0, QVariant()},
        {4, QStringLiteral("Zorro"), QVariant(), QDate(2023, 12, 24)},
        {5, QVariant(), 10.0, QDate(2024, 3, 3)},
        {6, QStringLiteral("Ärla"), 500.0, QDate(2024, 1, 1)},
        {7, QStringLiteral("bertil"), 75.0, QDate(2024, 1, 31)},
        {8, QStringLiteral("Émile"), 1.0, QDate(2024, 1, 15)},
    };
}

// Walks the records in the order and through the filter that apply right now, so the result shows
// both. It moves the cursor: afterwards the dataset stands at Eof, and a test that needs a certain
// record has to go there again. Starting with First also leaves any record being edited.
QList<int> numbers(ClientDataSet& ds)
{
    QList<int> out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out << ds.FieldByName(QStringLiteral("NR")).AsInteger();
    return out;
}

// A provider that answers with a fixed packet and keeps the delta it was handed.
class CaptureProvider : public db::Provider, public db::ProviderResolver {
public:
    QString name() const override { return QStringLiteral("dspCapture"); }
    // Parameters and command text are ignored, so a Refresh gets the same rows as the first Open,
    // whatever was applied in between.
    DataPacket getRecords(const QVariantMap&, const QString&) override { return packet; }
    // Answers with `answer`; unless it is undone, every row it does not refuse counts as written.
    db::ApplyResult applyUpdates(const db::Delta& d, int maxErrors) override
    {
        // The delta, the error limit and the call count are noted before the answer is formed, so
        // a test can look at them even when the delta is undone.
        delta = d;
        lastMaxErrors = maxErrors;
        ++calls;
        db::ApplyResult result = answer;
        // An undone answer goes back with no written entries added.
        if (result.undone)
            return result;
        auto refused = [&](int i, const QString& field, int j) {
            // An empty field name asks about the master row and matches an error without a detail
            // field. Otherwise both the detail field and the row's index within it must match, so
            // a refused detail row does not count as a refusal of its master.
            for (const db::UpdateError& e : answer.errors)
                if (e.changeIndex == i && (field.isEmpty() ? e.detailField.isEmpty() : e.detailField == field && e.detailIndex == j))
                    return true;
            return false;
        };
        for (int i = 0; i < d.changes.size(); ++i) {
            // A refused master skips its details too, so they are not listed as written either.
            // With three changes and errors for 1 and 2, the written list holds just change 0.
            if (refused(i, {}, -1))
                continue;
            result.written.append({i, {}, -1});
            for (const db::DetailDelta& dd : d.changes[i].details)
                for (int j = 0; j < dd.changes.size(); ++j)
                    if (!refused(i, dd.fieldName, j))
                        result.written.append({i, dd.fieldName, j});
        }
        return result;
    }
    // The class is its own resolver: a dataset given this object as server and name() as provider
    // name gets the object back, and another name gets a null pointer.
    db::Provider* provider(const QString& n) override { return n == name() ? this : nullptr; }

    DataPacket packet;
    db::Delta delta;
    db::ApplyResult answer;
    int lastMaxErrors = 0;
    int calls = 0;
};

using DataSetFields = SwedishLocale;

TEST_F(DataSetFields, TypedAccessConvertsLikeTheClassLibrary)
{
    ClientDataSet ds;
    // The fields are declared directly and CreateDataSet opens an empty dataset from them, with no
    // provider or packet involved. S is five characters wide, which the length check further down
    // relies on.
    ds.FieldDefs() = {def("S", FieldType::String, 5), def("I", FieldType::Integer), def("F", FieldType::Float),
                      def("D", FieldType::Date), def("T", FieldType::DateTime), def("B", FieldType::Boolean),
                      def("L", FieldType::LargeInt)};
    ds.CreateDataSet();
    ds.Append();
    auto f = [&](const char* n) -> db::Field& { return ds.FieldByName(QString::fromLatin1(n)); };

    // A null reads as the empty or zero value of the type asked for, whichever type the field has,
    // and no conversion throws. A null date reads as an invalid QDateTime.
    for (const char* n : {"S", "I", "F", "D", "T", "B", "L"}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(f(n).IsNull());
        EXPECT_EQ(f(n).AsString(), QString());
        EXPECT_EQ(f(n).AsInteger(), 0);
        EXPECT_EQ(f(n).AsFloat(), 0.0);
        EXPECT_FALSE(f(n).AsBoolean());
        EXPECT_FALSE(f(n).AsDateTime().isValid());
    }

    struct Case {
        const char* field;
        std::function<void(db::Field&)> set;
        QString asString;
        int asInteger;
        double asFloat;
    };
    // Floats read as integers round halves to the even neighbour: 12.5 gives 12 and 13.5 gives 14.
    // A DateTime set from a bare date shows no time part. The zeros given for dates and for the
    // LargeInt's integer are fillers that the loop does not compare.
    const Case cases[] = {
        {"F", [](db::Field& x) { x.SetAsString(QStringLiteral("1 234,5")); }, QStringLiteral("1234,5"), 1234, 1234.5},
        {"F", [](db::Field& x) { x.SetAsFloat(12.5); }, QStringLiteral("12,5"), 12, 12.5},
        {"F", [](db::Field& x) { x.SetAsFloat(13.5); }, QStringLiteral("13,5"), 14, 13.5},
        {"I", [](db::Field& x) { x.SetAsString(QStringLiteral(" 42 ")); }, QStringLiteral("42"), 42, 42.0},
        {"I", [](db::Field& x) { x.SetAsFloat(7.0); }, QStringLiteral("7"), 7, 7.0},
        {"L", [](db::Field& x) { x.SetAsString(QStringLiteral("123456789012")); }, QStringLiteral("123456789012"), 0, 123456789012.0},
        {"S", [](db::Field& x) { x.SetAsInteger(12); }, QStringLiteral("12"), 12, 12.0},
        {"D", [](db::Field& x) { x.SetAsString(QStringLiteral("2024-03-05")); }, QStringLiteral("2024-03-05"), 0, 0},
        {"T", [](db::Field& x) { x.SetAsDateTime(QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30))); }, QStringLiteral("2024-03-05 10:20:30"), 0, 0},
        {"T", [](db::Field& x) { x.SetAsDate(QDate(2024, 3, 5)); }, QStringLiteral("2024-03-05"), 0, 0},
        {"B", [](db::Field& x) { x.SetAsString(QStringLiteral("J")); }, QStringLiteral("True"), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asString.toStdString());
        db::Field& field = f(c.field);
        c.set(field);
        EXPECT_EQ(field.AsString(), c.asString);
        // Dates have no integer to compare here, and 123456789012 does not fit a 32-bit int, so
        // these types are left out. The float check below is limited in the same way to the three
        // numeric types.
        if (field.DataType() != FieldType::Date && field.DataType() != FieldType::DateTime && field.DataType() != FieldType::LargeInt) {
            EXPECT_EQ(field.AsInteger(), c.asInteger);
        }
        if (field.DataType() == FieldType::Integer || field.DataType() == FieldType::Float || field.DataType() == FieldType::LargeInt) {
            EXPECT_DOUBLE_EQ(field.AsFloat(), c.asFloat);
        }
    }
    EXPECT_EQ(f("D").AsDate(), QDate(2024, 3, 5));

    f("S").SetAsString(QStringLiteral("Åsa"));
    EXPECT_EQ(f("S").AsString(), QStringLiteral("Åsa"));
    f("S").SetAsString(QString());
    EXPECT_TRUE(f("S").IsNull()) << "an empty text is null";

    // A known value goes in first, so that the refusal of the six-character text can be told apart
    // from a cut or a cleared field.
    f("S").SetAsString(QStringLiteral("abc"));
    try {
        f("S").SetAsString(QStringLiteral("123456"));
        ADD_FAILURE() << "a text longer than the width must be refused";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("för lång"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("högst 5"))) << e.what();
    }
    EXPECT_EQ(f("S").AsString(), QStringLiteral("abc")) << "not silently cut";

    try {
        f("I").SetAsString(QStringLiteral("tolv"));
        ADD_FAILURE();
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("'tolv' är inte ett giltigt heltal"))) << e.what();
    }
    EXPECT_EQ(f("I").AsInteger(), 7);
}

TEST_F(DataSetFields, RequiredReadOnlyValidateAndChange)
{
    // An empty packet still opens the dataset with its fields. Field references taken now stay
    // usable through the inserts, posts and edits below.
    ClientDataSet ds;
    ds.SetData(people({}));
    db::Field& nr = ds.FieldByName(QStringLiteral("NR"));
    nr.SetDisplayLabel(QStringLiteral("Löp Nr"));
    db::Field& belopp = ds.FieldByName(QStringLiteral("BELOPP"));
    int changes = 0;
    double seenInValidate = 0;
    // The handler reads the new value through the field itself, before it is accepted. Throwing
    // refuses it, and the field then goes back to its former value.
    belopp.OnValidate = [&](db::Field& f) {
        seenInValidate = f.AsFloat();
        if (f.AsFloat() > 1000)
            throw db::Error(QStringLiteral("För stort belopp"));
    };
    belopp.OnChange = [&](db::Field&) { ++changes; };

    // In Browse state a field takes no values, so the write fails until Append or Edit has been
    // called.
    EXPECT_THROW(belopp.SetAsFloat(1), db::Error) << "not in edit mode";
    ds.Append();
    belopp.SetAsFloat(50);
    EXPECT_EQ(seenInValidate, 50) << "OnValidate sees the new value";
    EXPECT_THROW(belopp.SetAsFloat(5000), db::Error);
    EXPECT_EQ(belopp.AsFloat(), 50) << "a refused value leaves the old one";
    // One change, for the 50 that was accepted: the refused 5000 did not reach OnChange.
    EXPECT_EQ(changes, 1);

    // Required fields are checked at Post, not while typing. The message names the field by its
    // display label, and the dataset stays in Insert with the other values kept, so filling in NR
    // is enough for the second Post.
    try {
        ds.Post();
        ADD_FAILURE() << "NR is required";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Fältet 'Löp Nr' måste ha ett värde"));
    }
    EXPECT_EQ(ds.State(), db::DataSetState::Insert);
    nr.SetAsInteger(1);
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 1);

    // Edit comes first so that the refusal is due to the read-only flag and not to the Browse
    // state tested above.
    nr.SetReadOnly(true);
    ds.Edit();
    EXPECT_THROW(nr.SetAsInteger(2), db::Error);
    ds.Cancel();
}

TEST_F(DataSetFields, FormatsFollowTheClassLibrary)
{
    struct Case {
        const char* format;
        double value;
        const char* expected;
    };
    // The comma asks for grouping and the point for decimals; the output uses the locale's own
    // marks, a no-break space and a comma. 2.675 is stored slightly below its decimal value, yet
    // must become 2,68, so rounding goes by the decimal digits. The section is picked after
    // rounding: 0.001 becomes 0.00 and takes the third one, and -0.4 loses its minus.
    const Case numbers[] = {
        {"###,###,##0.00", 1234567.891, "1\u00a0234\u00a0567,89"},
        {"###,###,##0.00", 0.5, "0,50"},
        {"###,###,###,##0", 4000, "4\u00a0000"},
        {",0.00;-,0.00", -1234.5, "-1\u00a0234,50"},
        {"0.##", 2.675, "2,68"},
        {"#.##", 0.5, ",5"},
        {"0.00;(0.00);noll", 0.001, "noll"},
        {"", 1234.5, "1234,5"},
        {"0", -0.4, "0"},
    };
    for (const Case& c : numbers)
        EXPECT_EQ(db::formatFloat(QString::fromLatin1(c.format), c.value), QString::fromUtf8(c.expected)) << c.format;
    const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 3));
    // mm means the month after yyyy- but minutes straight after hh, while nn gives minutes by
    // itself. The slash stands for the locale's date separator, hence 5-3. Day and month names
    // come out in Swedish.
    EXPECT_EQ(db::formatDateTime(QStringLiteral("yyyy-mm-dd hh:mm:ss"), t), QStringLiteral("2024-03-05 09:07:03"));
    EXPECT_EQ(db::formatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), t), QStringLiteral("2024-03-05 09:07"));
    EXPECT_EQ(db::formatDateTime(QStringLiteral("d/m yy"), t), QStringLiteral("5-3 24"));
    EXPECT_EQ(db::formatDateTime(QStringLiteral("dddd d mmmm"), t), QStringLiteral("tisdag 5 mars"));
}

using DataSetCursor = SwedishLocale;

TEST_F(DataSetCursor, NavigatesWithBofEofAndRecNo)
{
    ClientDataSet ds;
    ds.SetData(people(sampleRows().mid(0, 3)));
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.RecNo(), 1);
    // Walking past record 3 sets Eof but leaves the cursor on that record.
    EXPECT_EQ(numbers(ds), (QList<int>{1, 2, 3}));
    EXPECT_TRUE(ds.Eof());
    ds.Last();
    EXPECT_TRUE(ds.Eof());
    ds.Prior();
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_FALSE(ds.Bof());
    // MoveBy returns the distance actually moved: from record 2 a request for -5 stops at the
    // first record and gives -1.
    EXPECT_EQ(ds.MoveBy(-5), -1);
    EXPECT_TRUE(ds.Bof());
    ds.SetRecNo(3);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NR")).AsInteger(), 3);

    // With no records both Bof and Eof hold and RecNo is 0. Next does nothing, but Delete has no
    // record to work on and throws.
    ClientDataSet empty;
    empty.SetData(people({}));
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.Bof());
    EXPECT_TRUE(empty.Eof());
    empty.Next();
    EXPECT_EQ(empty.RecNo(), 0);
    EXPECT_THROW(empty.Delete(), db::Error);
}

TEST_F(DataSetCursor, EventsComeInTheClassLibrarysOrder)
{
    ClientDataSet ds;
    QStringList log;
    // Builds a handler that appends its event's name to the log. The log is captured by reference
    // and the name by value, since the inner lambda is called long after hook has returned.
    auto hook = [&log](const char* name) { return [&log, name](ClientDataSet&) { log << QString::fromLatin1(name); }; };
    ds.BeforeOpen = hook("BeforeOpen");
    ds.AfterOpen = hook("AfterOpen");
    ds.BeforeClose = hook("BeforeClose");
    ds.AfterClose = hook("AfterClose");
    ds.OnNewRecord = hook("OnNewRecord");
    ds.BeforeInsert = hook("BeforeInsert");
    ds.AfterInsert = hook("AfterInsert");
    ds.BeforeEdit = hook("BeforeEdit");
    ds.AfterEdit = hook("AfterEdit");
    ds.BeforePost = hook("BeforePost");
    ds.AfterPost = hook("AfterPost");
    ds.BeforeCancel = hook("BeforeCancel");
    ds.AfterCancel = hook("AfterCancel");
    ds.BeforeDelete = hook("BeforeDelete");
    ds.AfterDelete = hook("AfterDelete");
    ds.BeforeScroll = hook("BeforeScroll");
    ds.AfterScroll = hook("AfterScroll");

    struct Step {
        const char* name;
        std::function<void()> run;
        QStringList expected;
    };
    // The steps share one dataset and depend on their order. Appending leaves the cursor on the
    // new third record, which is why First has somewhere to scroll, and Delete then removes the
    // first record. Inserting and deleting change the current record and so include the scroll
    // events; editing, cancelling and closing do not.
    const Step steps[] = {
        {"open", [&] { ds.SetData(people(sampleRows().mid(0, 2))); }, {"BeforeOpen", "AfterOpen", "AfterScroll"}},
        {"append and post",
         [&] {
             ds.Append();
             ds.FieldByName(QStringLiteral("NR")).SetAsInteger(9);
             ds.Post();
         },
         {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll", "BeforePost", "AfterPost"}},
        {"edit and cancel",
         [&] {
             ds.Edit();
             ds.Cancel();
         },
         {"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel"}},
        {"next", [&] { ds.First(); }, {"BeforeScroll", "AfterScroll"}},
        {"delete", [&] { ds.Delete(); }, {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
        {"close", [&] { ds.Close(); }, {"BeforeClose", "AfterClose"}},
    };
    for (const Step& s : steps) {
        // Cleared before each step, so that every expected list holds that step's events alone.
        log.clear();
        s.run();
        EXPECT_EQ(log, s.expected) << s.name;
    }
}

TEST_F(DataSetCursor, MovingAwayPostsAnEditedRecordAndDropsAnUntouchedNewOne)
{
    ClientDataSet ds;
    ds.SetData(people(sampleRows().mid(0, 2)));
    // Values set in OnNewRecord count as defaults and do not mark the record as modified. First
    // therefore drops the new record, while the later one, where NR is set by hand, is posted by
    // the same move and logged as one insert.
    ds.OnNewRecord = [](ClientDataSet& d) { d.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(1); };
    ds.Append();
    ds.First();
    EXPECT_EQ(ds.RecordCount(), 2) << "only defaults: the new record is dropped";
    ds.Append();
    ds.FieldByName(QStringLiteral("NR")).SetAsInteger(3);
    ds.First();
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.ChangeCount(), 1);
    EXPECT_EQ(ds.State(), db::DataSetState::Browse);
}

TEST_F(DataSetCursor, CalculatedFieldsAreKeptWithTheRow)
{
    ClientDataSet ds;
    // Both fields are declared before the data arrives and have no counterpart in the packet.
    // Their values come from OnCalcFields alone.
    ds.AddField(QStringLiteral("DUBBEL"), FieldType::Float, 0, db::FieldKind::Calculated);
    ds.AddField(QStringLiteral("SORTNAMN"), FieldType::String, 20, db::FieldKind::InternalCalc);
    int calls = 0;
    // The handler runs in the CalcFields state, which is what allows it to write to calculated
    // fields. It reads the other fields of the row being calculated, not of some current record.
    ds.OnCalcFields = [&calls](ClientDataSet& d) {
        ++calls;
        EXPECT_EQ(d.State(), db::DataSetState::CalcFields);
        d.FieldByName(QStringLiteral("DUBBEL")).SetAsFloat(d.FieldByName(QStringLiteral("BELOPP")).AsFloat() * 2);
        d.FieldByName(QStringLiteral("SORTNAMN")).SetAsString(d.FieldByName(QStringLiteral("NAMN")).AsString().toUpper());
    };
    ds.SetData(people(sampleRows()));
    // One call for each of the eight rows at load, before the cursor has visited them.
    EXPECT_EQ(calls, 8);
    ds.First();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("DUBBEL")).AsFloat(), 200.0);
    ds.Edit();
    ds.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(7);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("DUBBEL")).AsFloat(), 14.0) << "recalculated while editing";
    ds.Post();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("DUBBEL")).AsFloat(), 14.0);
    // Edit makes ordinary fields writable, so the refusal is due to the field being calculated.
    ds.Edit();
    EXPECT_THROW(ds.FieldByName(QStringLiteral("DUBBEL")).SetAsFloat(1), db::Error) << "only OnCalcFields sets it";
    ds.Cancel();

    // An index can use this field because its values are stored with the rows. Record 5 has no
    // name, its upper-case text is empty and so null, and nulls sort first; ADAM from record 3
    // follows.
    ds.SetIndexFieldNames(QStringLiteral("SORTNAMN"));
    ds.First();
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("SORTNAMN")).IsNull());
    ds.Next();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("SORTNAMN")).AsString(), QStringLiteral("ADAM"));
}

using DataSetIndexes = SwedishLocale;

TEST_F(DataSetIndexes, SwedishOrderTable)
{
    struct Case {
        const char* a;
        const char* b;
        int ci;
        int cs;
    };
    // ci is the result when case is ignored, cs when it counts, and the results must be exactly
    // -1, 0 or 1. Accents and case only settle ties: é comes after e, yet éa comes before eb
    // because a and b decide first. ü sorts as a variant of y, so after y and before z, and æ
    // comes just after ä.
    const Case cases[] = {
        {"a", "B", -1, -1}, {"z", "å", -1, -1}, {"å", "ä", -1, -1}, {"ä", "ö", -1, -1},
        {"Ö", "z", 1, 1},   {"a", "A", 0, -1},  {"é", "e", 1, 1},   {"éa", "eb", -1, -1},
        {"ü", "y", 1, 1},   {"ü", "z", -1, -1}, {"æ", "ä", 1, 1},   {"9", "a", -1, -1},
        {" x", "x", -1, -1}, {"ab", "abc", -1, -1},
    };
    for (const Case& c : cases) {
        const QString a = QString::fromUtf8(c.a);
        const QString b = QString::fromUtf8(c.b);
        EXPECT_EQ(db::compareSwedish(a, b, true), c.ci) << c.a << " " << c.b;
        EXPECT_EQ(db::compareSwedish(a, b, false), c.cs) << c.a << " " << c.b;
    }
    // In a pattern % stands for a run of characters and _ for one. The last argument ignores case,
    // which is why åker% fails against Åkerlund when it is false.
    EXPECT_TRUE(db::likeSwedish(QStringLiteral("Åkerlund AB"), QStringLiteral("%lund%"), false));
    EXPECT_TRUE(db::likeSwedish(QStringLiteral("Åkerlund AB"), QStringLiteral("åker_und%"), true));
    EXPECT_FALSE(db::likeSwedish(QStringLiteral("Åkerlund AB"), QStringLiteral("åker%"), false));
}

TEST_F(DataSetIndexes, GridSortIndexesOrderNullsAndSwedishLetters)
{
    ClientDataSet ds;
    ds.SetData(people(sampleRows()));
    ds.Locate(QStringLiteral("NR"), 6);
    // Names of the form A_ or D_ followed by a field name are not declared beforehand: asking for
    // one creates an ascending or descending index on that field. IndexDefs holds three after the
    // three names used here.
    ds.SetIndexName(QStringLiteral("A_NAMN"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NR")).AsInteger(), 6) << "the current record stays current";
    // null, adam, bertil, Émile, Zorro, Åsa, Ärla, Östen
    EXPECT_EQ(numbers(ds), (QList<int>{5, 3, 7, 8, 4, 2, 6, 1}));
    // The exact reverse of the ascending list, so the null name now comes last.
    ds.SetIndexName(QStringLiteral("D_NAMN"));
    EXPECT_EQ(numbers(ds), (QList<int>{1, 6, 2, 4, 8, 7, 3, 5}));
    ds.SetIndexName(QStringLiteral("A_BELOPP"));
    EXPECT_EQ(numbers(ds), (QList<int>{4, 8, 5, 7, 3, 1, 2, 6}));
    EXPECT_EQ(ds.IndexDefs().size(), 3);
    // SAKNAS is no field, so no index can be made from the name, and the one in use stays active.
    EXPECT_THROW(ds.SetIndexName(QStringLiteral("A_SAKNAS")), db::Error);
    EXPECT_EQ(ds.IndexName(), QStringLiteral("A_BELOPP"));

    // A new record lands in its place.
    ds.Append();
    // Sorted by amount, 80 goes after null, 1, 10 and 75, hence RecNo 5. Raised to 1000 it is the
    // largest of nine, and the cursor follows it to the end.
    ds.FieldByName(QStringLiteral("NR")).SetAsInteger(9);
    ds.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(80);
    ds.Post();
    EXPECT_EQ(ds.RecNo(), 5);
    ds.Edit();
    ds.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(1000);
    ds.Post();
    EXPECT_EQ(ds.RecNo(), 9) << "an edit moves it";

    // The last argument names the fields to sort descending. The latest date, record 5's, comes
    // first, and records without a date end up last.
    ds.AddIndex(QStringLiteral("datumNr"), QStringLiteral("DATUM;NR"), db::IndexOption::Descending, QStringLiteral("DATUM"));
    ds.SetIndexName(QStringLiteral("datumNr"));
    ds.First();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NR")).AsInteger(), 5);
    ds.Last();
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("DATUM")).IsNull());

    // Sorting by field names replaces the named index, so IndexName becomes empty. FindKey takes
    // its values in the order of the active index's fields, here just NR.
    ds.SetIndexFieldNames(QStringLiteral("NR"));
    EXPECT_TRUE(ds.IndexName().isEmpty());
    EXPECT_TRUE(ds.FindKey({7}));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAMN")).AsString(), QStringLiteral("bertil"));
    EXPECT_FALSE(ds.FindKey({42}));
    ds.SetIndexName(QStringLiteral("A_NAMN"));
    // FindNearest stops at the first record that is not below the key. After bertil that is Émile,
    // since É sorts with e.
    ds.FindNearest({QStringLiteral("c")});
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAMN")).AsString(), QStringLiteral("Émile"));
    // Deleting the index in use takes its order away as well. Record 9 comes last in natural
    // order, so the first three are enough to tell.
    ds.DeleteIndex(QStringLiteral("A_NAMN"));
    EXPECT_TRUE(ds.IndexName().isEmpty());
    EXPECT_EQ(numbers(ds).mid(0, 3), (QList<int>{1, 2, 3})) << "back in natural order";
}

TEST_F(DataSetIndexes, SortedViewsAgreeWithTheComparisonsThatPlaceSingleRecords)
{
    // Views are sorted by byte keys; single records are placed by comparing values. Both must
    // give one order, or records would land out of place.
    const QString alphabet = QStringLiteral("aAbBeEéÉzZåÅäÄöÖüü 09-");
    // A small generator of its own with a fixed seed gives the same rows on every run and
    // platform, so a failure can be repeated. The unsigned 32-bit arithmetic wraps by definition.
    quint32 seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    QList<QVariantList> rows;
    // Few distinct values on purpose: texts of 0 to 4 characters, amounts from -1.5 to 1.5 in
    // steps of 0.5, and five dates, so that many records tie. An empty text becomes null, and so
    // does every eleventh amount. NR rises with the natural order, which lets the tie check below
    // compare NR.
    for (int i = 0; i < 400; ++i) {
        QString text;
        const int length = int(next() % 5);
        for (int j = 0; j < length; ++j)
            text += alphabet[int(next() % alphabet.size())];
        const double amount = (int(next() % 7) - 3) * 0.5;
        rows.append({i, text.isEmpty() ? QVariant() : QVariant(text), i % 11 == 0 ? QVariant() : QVariant(amount),
                     QDate(2024, 1, 1).addDays(int(next() % 5))});
    }
    ClientDataSet ds;
    ds.SetData(people(rows));
    // Without options this index is case-sensitive and ascending. The next one ignores case and
    // sorts NAMN and BELOPP descending beneath an ascending DATUM, so it covers a change of
    // direction inside a single key.
    ds.AddIndex(QStringLiteral("cs"), QStringLiteral("NAMN;BELOPP"));
    ds.AddIndex(QStringLiteral("mixed"), QStringLiteral("DATUM;NAMN;BELOPP"), db::IndexOption::CaseInsensitive,
                QStringLiteral("NAMN;BELOPP"));
    // The comparison gives zero or less when two neighbouring records stand in the right order for
    // the index.
    struct Check {
        QString index;
        std::function<int(ClientDataSet&, const QVariantList&)> compare; // previous record against current
    };
    // A null sorts before every value and equals another null. Where a result is negated for a
    // descending field, nulls move to the end along with it.
    auto cmpText = [](const QVariant& a, const QVariant& b, bool ci) {
        if (a.isNull() || b.isNull())
            return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
        return db::compareSwedish(a.toString(), b.toString(), ci);
    };
    auto cmpNumber = [](const QVariant& a, const QVariant& b) {
        if (a.isNull() || b.isNull())
            return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
        return a.toDouble() < b.toDouble() ? -1 : (a.toDouble() > b.toDouble() ? 1 : 0);
    };
    auto values = [](ClientDataSet& d) {
        return QVariantList{d.FieldByName(QStringLiteral("NR")).AsVariant(), d.FieldByName(QStringLiteral("NAMN")).AsVariant(),
                            d.FieldByName(QStringLiteral("BELOPP")).AsVariant(), d.FieldByName(QStringLiteral("DATUM")).AsVariant()};
    };
    // These comparisons restate each index's rule outside the dataset, built on compareSwedish and
    // plain number comparison, so the sorted view is checked against something other than its own
    // keys.
    const std::vector<Check> checks = {
        {QStringLiteral("A_NAMN"), [&](ClientDataSet& d, const QVariantList& p) { return cmpText(p[1], values(d)[1], true); }},
        {QStringLiteral("D_BELOPP"), [&](ClientDataSet& d, const QVariantList& p) { return -cmpNumber(p[2], values(d)[2]); }},
        {QStringLiteral("cs"), [&](ClientDataSet& d, const QVariantList& p) {
             const QVariantList c = values(d);
             const int t = cmpText(p[1], c[1], false);
             return t != 0 ? t : cmpNumber(p[2], c[2]);
         }},
        {QStringLiteral("mixed"), [&](ClientDataSet& d, const QVariantList& p) {
             const QVariantList c = values(d);
             if (p[3].toDate() != c[3].toDate())
                 return p[3].toDate() < c[3].toDate() ? -1 : 1;
             const int t = -cmpText(p[1], c[1], true);
             return t != 0 ? t : -cmpNumber(p[2], c[2]);
         }},
    };
    for (const Check& check : checks) {
        ds.SetIndexName(check.index);
        ds.First();
        QVariantList previous = values(ds);
        int ties = 0;
        // Comparing neighbours is enough to check the whole order. For equal keys NR must rise,
        // since ties keep the natural order in descending indexes too.
        for (ds.Next(); !ds.Eof(); ds.Next()) {
            const int c = check.compare(ds, previous);
            ASSERT_LE(c, 0) << check.index.toStdString() << " at record " << ds.RecNo();
            if (c == 0) {
                ++ties;
                EXPECT_LT(previous[0].toInt(), ds.FieldByName(QStringLiteral("NR")).AsInteger()) << "ties keep their order";
            }
            previous = values(ds);
        }
        EXPECT_GT(ties, 0) << "the data must hold ties for the check to mean something";
        // A record posted later lands where the sorted view would put it.
        ds.Append();
        ds.FieldByName(QStringLiteral("NR")).SetAsInteger(1000);
        ds.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("ÄB"));
        ds.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(0.5);
        ds.FieldByName(QStringLiteral("DATUM")).SetAsDate(QDate(2024, 1, 3));
        ds.Post();
        // The position given by the single insert is kept. Leaving the index and choosing it again
        // makes the view afresh, and the record must turn up at the same place.
        const int placed = ds.RecNo();
        ds.SetIndexName(QString());
        ds.SetIndexName(check.index);
        ASSERT_TRUE(ds.Locate(QStringLiteral("NR"), 1000));
        EXPECT_EQ(ds.RecNo(), placed) << check.index.toStdString();
        // Removed so that the next index starts from the same 400 rows and finds one record
        // numbered 1000.
        ds.Delete();
    }
}

using DataSetFilters = SwedishLocale;

TEST_F(DataSetFilters, ExpressionsSelectRows)
{
    struct Case {
        const char* filter;
        db::FilterOptions options;
        QList<int> expected;
    };
    // Nulls fail ordinary comparisons: BELOPP <> 100 leaves out record 4 as well as record 1.
    // Comparing with an empty text does find the null name, though. A trailing * matches by
    // beginning unless NoPartialCompare is set. Field names ignore case whatever the options say,
    // and a date given as text is compared as a date, so 2024-01-15 includes record 8.
    const Case cases[] = {
        {"BELOPP > 100", {}, {2, 6}},
        {"belopp >= 100 AND belopp <= 250.5", {}, {1, 2}},
        {"NAMN = 'åsa'", {}, {}},
        {"NAMN = 'åsa'", db::FilterOption::CaseInsensitive, {2}},
        {"NAMN = 'Ö*'", {}, {1}},
        {"NAMN = 'Ö*'", db::FilterOption::NoPartialCompare, {}},
        {"NAMN LIKE '%r%'", {}, {4, 6, 7}},
        {"NAMN LIKE '%R%'", db::FilterOption::CaseInsensitive, {4, 6, 7}},
        {"NAMN IS NULL", {}, {5}},
        {"NAMN = ''", {}, {5}},
        {"NOT (NAMN IS NULL) AND (NR = 1 OR NR = 8)", {}, {1, 8}},
        {"DATUM >= '2024-01-15' AND DATUM < '2024-02-02'", {}, {2, 7, 8}},
        {"NR IN (2, 4, 99)", {}, {2, 4}},
        {"NR NOT IN (2, 4)", {}, {1, 3, 5, 6, 7, 8}},
        {"UPPER(NAMN) = 'ADAM'", {}, {3}},
        {"BELOPP <> 100", {}, {2, 3, 5, 6, 7, 8}},
        {"100 < BELOPP", {}, {2, 6}},
        {"", {}, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        // A new dataset for each case, so that no option or filter text is left over from the one
        // before.
        ClientDataSet ds;
        ds.SetData(people(sampleRows()));
        ds.SetFilterOptions(c.options);
        ds.SetFilter(QString::fromUtf8(c.filter));
        ds.SetFiltered(true);
        EXPECT_EQ(numbers(ds), c.expected) << c.filter;
    }
}

TEST_F(DataSetFilters, RecordHandlerBadTextsAndEditsLeavingTheFilter)
{
    ClientDataSet ds;
    ds.SetData(people(sampleRows()));
    // The handler and the filter text must both accept a record. BELOPP > 50 alone gives 1, 2, 3,
    // 6 and 7; the even numbers among them are 2 and 6.
    ds.OnFilterRecord = [](ClientDataSet& d, bool& accept) {
        EXPECT_EQ(d.State(), db::DataSetState::Filter);
        accept = d.FieldByName(QStringLiteral("NR")).AsInteger() % 2 == 0;
    };
    ds.SetFilter(QStringLiteral("BELOPP > 50"));
    ds.SetFiltered(true);
    EXPECT_EQ(numbers(ds), (QList<int>{2, 6}));
    ds.OnFilterRecord = nullptr;
    // Switching the filter off and on makes the view evaluate its records again, now without the
    // handler.
    ds.SetFiltered(false);
    ds.SetFiltered(true);
    EXPECT_EQ(numbers(ds), (QList<int>{1, 2, 3, 6, 7}));

    // The first visible record is number 1 with 100. Lowered to 1 it no longer passes and leaves
    // the view at Post, but it remains in the dataset, which holds eight records once the filter
    // is off.
    ds.First();
    ds.Edit();
    ds.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(1);
    ds.Post();
    EXPECT_EQ(numbers(ds), (QList<int>{2, 3, 6, 7})) << "an edited record that leaves the filter goes";
    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 8);

    // The text is parsed when it is set, even though filtering is off at this point. The cases are
    // a comparison with no right side, an unknown field, an unclosed text, an OR with nothing
    // after it and an unclosed parenthesis.
    const char* bad[] = {"BELOPP >", "SAKNAS = 1", "NAMN = 'öppen", "NR = 1 OR", "(NR = 1"};
    for (const char* text : bad) {
        try {
            ds.SetFilter(QString::fromLatin1(text));
            ADD_FAILURE() << text;
        } catch (const db::Error& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Filtret"))) << e.what();
        }
    }
    EXPECT_EQ(ds.Filter(), QStringLiteral("BELOPP > 50")) << "a bad text leaves the filter as it was";
}

using DataSetSearch = SwedishLocale;

TEST_F(DataSetSearch, LocateAndLookupOptions)
{
    ClientDataSet ds;
    ds.SetData(people(sampleRows()));
    struct Case {
        const char* fields;
        QVariant values;
        db::LocateOptions options;
        int expected; // 0: not found
    };
    // With several fields every value must match, and numbers compare by value: the integer 500
    // finds 500.0. A text given for a float field is read as a number first, so 250,5 works. A
    // null value finds the record whose field is null.
    const Case cases[] = {
        {"NAMN", QStringLiteral("Åsa"), {}, 2},
        {"NAMN", QStringLiteral("åsa"), {}, 0},
        {"NAMN", QStringLiteral("åsa"), db::LocateOption::CaseInsensitive, 2},
        {"NAMN", QStringLiteral("Ber"), db::LocateOption::PartialKey, 0},
        {"NAMN", QStringLiteral("Ber"), db::LocateOption::PartialKey | db::LocateOption::CaseInsensitive, 7},
        {"NR;BELOPP", QVariantList{6, 500}, {}, 6},
        {"NR;BELOPP", QVariantList{6, 501}, {}, 0},
        {"BELOPP", QStringLiteral("250,5"), {}, 2},
        {"NAMN", QVariant(), {}, 5},
        {"DATUM", QDate(2024, 1, 31), {}, 7},
    };
    for (const Case& c : cases) {
        // Each search starts on record 8, which no case expects to find, so a miss that moved the
        // cursor would show.
        ds.Last();
        const bool found = ds.Locate(QString::fromLatin1(c.fields), c.values, c.options);
        EXPECT_EQ(found, c.expected != 0) << c.fields << " " << c.values.toString().toStdString();
        EXPECT_EQ(ds.FieldByName(QStringLiteral("NR")).AsInteger(), found ? c.expected : 8) << "a miss leaves the cursor";
    }
    ds.Last();
    // One result field gives its plain value, several give a list in the order named, and a miss
    // gives an invalid QVariant.
    EXPECT_EQ(ds.Lookup(QStringLiteral("NR"), 3, QStringLiteral("NAMN")).toString(), QStringLiteral("adam"));
    EXPECT_EQ(ds.Lookup(QStringLiteral("NR"), 3, QStringLiteral("NAMN;BELOPP")).toList(), (QVariantList{QStringLiteral("adam"), 99.0}));
    EXPECT_FALSE(ds.Lookup(QStringLiteral("NR"), 42, QStringLiteral("NAMN")).isValid());
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NR")).AsInteger(), 8) << "Lookup does not move";
}

TEST_F(DataSetSearch, BookmarksSurviveSortingButNotDeletion)
{
    ClientDataSet ds;
    ds.SetData(people(sampleRows()));
    ds.Locate(QStringLiteral("NR"), 4);
    // A bookmark follows the record and not its position: record 4 is fourth here, but last once
    // amounts sort descending, because its amount is null.
    const db::Bookmark mark = ds.GetBookmark();
    ds.SetIndexName(QStringLiteral("D_BELOPP"));
    ds.First();
    ds.GotoBookmark(mark);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NR")).AsInteger(), 4);
    ds.Delete();
    EXPECT_FALSE(ds.BookmarkValid(mark));
    EXPECT_THROW(ds.GotoBookmark(mark), db::Error);
}

using DataSetClones = SwedishLocale;

TEST_F(DataSetClones, ShareRowsAndLogButKeepTheirOwnCursorIndexAndFilter)
{
    ClientDataSet source;
    source.SetData(people(sampleRows()));
    source.SetIndexName(QStringLiteral("A_NAMN"));
    source.Locate(QStringLiteral("NR"), 7);

    ClientDataSet keep;
    // Without the second argument the clone takes over the source's index as well as its current
    // record. With true, as below, it starts without an index.
    keep.CloneCursor(source);
    EXPECT_EQ(keep.IndexName(), QStringLiteral("A_NAMN"));
    EXPECT_EQ(keep.FieldByName(QStringLiteral("NR")).AsInteger(), 7) << "starts on the source's record";

    ClientDataSet clone;
    clone.CloneCursor(source, true);
    EXPECT_TRUE(clone.IndexName().isEmpty());
    clone.SetFilter(QStringLiteral("BELOPP >= 100"));
    clone.SetFiltered(true);
    clone.SetIndexName(QStringLiteral("D_BELOPP"));
    EXPECT_EQ(numbers(clone), (QList<int>{6, 2, 1}));
    EXPECT_EQ(source.RecordCount(), 8);
    EXPECT_EQ(source.FieldByName(QStringLiteral("NR")).AsInteger(), 7) << "the source's cursor stays";

    // An edit through the clone is seen by the source and logged once.
    clone.Locate(QStringLiteral("NR"), 1);
    clone.Edit();
    clone.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Aaron"));
    clone.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(300);
    clone.Post();
    EXPECT_EQ(numbers(clone), (QList<int>{6, 1, 2}));
    EXPECT_EQ(numbers(source), (QList<int>{5, 1, 3, 7, 8, 4, 2, 6}));
    EXPECT_EQ(source.ChangeCount(), 1);
    EXPECT_EQ(clone.ChangeCount(), 1);

    // A record appended to the source appears in the clone where its index puts it.
    source.Append();
    source.FieldByName(QStringLiteral("NR")).SetAsInteger(9);
    source.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(400);
    source.Post();
    EXPECT_EQ(numbers(clone), (QList<int>{6, 9, 1, 2}));
    source.Locate(QStringLiteral("NR"), 6);
    source.Delete();
    EXPECT_EQ(numbers(clone), (QList<int>{9, 1, 2}));
    // This clone has no filter and sees one record more and one fewer. The log counts one
    // modified, one inserted and one deleted record, whichever dataset made the change.
    EXPECT_EQ(keep.RecordCount(), 8);
    EXPECT_EQ(clone.ChangeCount(), 3);

    // Cancelling through one dataset undoes the changes made through the others too, because the
    // log is shared.
    source.CancelUpdates();
    EXPECT_EQ(numbers(clone), (QList<int>{6, 2, 1}));
    EXPECT_EQ(keep.RecordCount(), 8);
}

// A clone editing or inserting a record while its source frees or replaces the shared rows: the
// clone's edit is cancelled, so its Post or Cancel afterwards finds nothing freed to touch.
TEST_F(DataSetClones, RowsFreedBeneathAnEditingCloneCancelItsEdit)
{
    struct Operation {
        const char* name;
        std::function<void(ClientDataSet&)> run;
        QList<int> rowsAfter;
    };
    // Each operation takes away the source's posted record 9, on which the clone stands. For
    // Refresh, merging first turns record 9 into an ordinary row without a pending change, and it
    // then disappears because the provider's packet holds just 1 to 3.
    const Operation operations[] = {
        {"CancelUpdates", [](ClientDataSet& ds) { ds.CancelUpdates(); }, {1, 2, 3}},
        {"EmptyDataSet", [](ClientDataSet& ds) { ds.EmptyDataSet(); }, {}},
        {"RevertRecord", [](ClientDataSet& ds) { ds.RevertRecord(); }, {1, 2, 3}},
        {"Refresh",
         [](ClientDataSet& ds) {
             ds.MergeChangeLog();
             ds.Refresh();
         },
         {1, 2, 3}},
    };
    for (const Operation& op : operations) {
        // Four operations, editing or inserting, then Post or Cancel: sixteen runs, each with its
        // own server, source and clone.
        for (const bool inserting : {false, true}) {
            for (const bool post : {true, false}) {
                SCOPED_TRACE(std::string(op.name) + (inserting ? ", clone inserting" : ", clone editing")
                             + (post ? ", then Post" : ", then Cancel"));
                CaptureProvider server;
                server.packet = people(sampleRows().mid(0, 3));
                ClientDataSet source;
                source.SetRemoteServer(&server);
                source.SetProviderName(server.name());
                source.Open();
                source.Append(); // a new row: reverting or cancelling it frees it
                source.FieldByName(QStringLiteral("NR")).SetAsInteger(9);
                source.Post();

                ClientDataSet clone;
                // The clone starts on the source's current record, so its edit is on the very row
                // that is about to go.
                clone.CloneCursor(source);
                ASSERT_EQ(clone.FieldByName(QStringLiteral("NR")).AsInteger(), 9);
                if (inserting) {
                    clone.Append();
                    clone.FieldByName(QStringLiteral("NR")).SetAsInteger(10);
                } else {
                    clone.Edit();
                }
                clone.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Ändrad"));

                op.run(source);
                EXPECT_EQ(clone.State(), db::DataSetState::Browse) << "the clone's edit was cancelled";
                if (post)
                    clone.Post();
                else
                    clone.Cancel();
                EXPECT_EQ(numbers(clone), op.rowsAfter);
                EXPECT_EQ(numbers(source), op.rowsAfter);
                // Neither the name typed in the clone nor its half-made record 10 may have reached
                // the shared rows or the log.
                EXPECT_EQ(source.ChangeCount(), 0);
                EXPECT_FALSE(source.Locate(QStringLiteral("NAMN"), QStringLiteral("Ändrad")));
            }
        }
    }
}

using DataSetChangeLog = SwedishLocale;

TEST_F(DataSetChangeLog, StatusRevertCancelLogSwitchDataCopyAndEmpty)
{
    ClientDataSet ds;
    ds.SetData(people(sampleRows().mid(0, 3)));
    ds.First();
    ds.Edit();
    ds.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Ny"));
    ds.Post();
    EXPECT_EQ(ds.UpdateStatus(), db::UpdateStatus::Modified);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAMN")).OldValue().toString(), QStringLiteral("Östen"));
    // The status comes from comparing with the original values, not from counting edits: writing
    // Östen back takes the record out of the log.
    ds.Edit();
    ds.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Östen"));
    ds.Post();
    EXPECT_EQ(ds.UpdateStatus(), db::UpdateStatus::Unmodified) << "back to the original is no change";
    EXPECT_EQ(ds.ChangeCount(), 0);

    ds.Edit();
    ds.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(1);
    ds.Post();
    // Reverting a modified record restores its original values, while reverting an inserted one,
    // further down, removes the record itself.
    ds.RevertRecord();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("BELOPP")).AsFloat(), 100.0);
    ds.Append();
    ds.FieldByName(QStringLiteral("NR")).SetAsInteger(4);
    ds.Post();
    EXPECT_EQ(ds.UpdateStatus(), db::UpdateStatus::Inserted);
    ds.RevertRecord();
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.ChangeCount(), 0);

    // The last and then the first record are deleted, so that undoing has to put rows back at both
    // ends and not merely append them.
    ds.Last();
    ds.Delete();
    ds.First();
    ds.Delete();
    EXPECT_EQ(ds.ChangeCount(), 2);
    ds.CancelUpdates();
    EXPECT_EQ(numbers(ds), (QList<int>{1, 2, 3})) << "deleted records come back in their places";

    ClientDataSet copy;
    EXPECT_THROW(copy.Edit(), db::Error) << "closed";
    ds.First();
    ds.Edit();
    ds.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Kopierad"));
    ds.Post();
    // Data hands over the current values without the change log: the copy shows the edited name
    // but starts with no changes.
    copy.SetData(ds.Data());
    EXPECT_EQ(numbers(copy), (QList<int>{1, 2, 3}));
    copy.First();
    EXPECT_EQ(copy.FieldByName(QStringLiteral("NAMN")).AsString(), QStringLiteral("Kopierad"));
    EXPECT_EQ(copy.ChangeCount(), 0);

    // With logging off, deletions and edits take effect directly and leave nothing to send or to
    // undo.
    copy.SetLogChanges(false);
    copy.Delete();
    copy.Edit();
    copy.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Utan logg"));
    copy.Post();
    EXPECT_EQ(copy.ChangeCount(), 0);
    EXPECT_EQ(copy.RecordCount(), 2);
    copy.EmptyDataSet();
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.ChangeCount(), 0);
}

// A head with a nested DataSet field of rows, built as a packet.
DataPacket headsWithRows()
{
    // One field list serves as the nested field's definition and as the start of each head's rows.
    // rowsOf copies it before filling in rows, so the definition stays empty and the heads do not
    // share rows.
    auto rowShape = std::make_shared<DataPacket>();
    rowShape->fields = {def("SYSNR", FieldType::Integer, 0, true, true), def("FAKTURASYSTEM", FieldType::Integer),
                        def("BELOPP", FieldType::Float)};
    auto rowsOf = [&](QList<QVariantList> rows) {
        auto p = std::make_shared<DataPacket>(*rowShape);
        p->rows = rows;
        return QVariant::fromValue(DataPacketPtr(p));
    };
    FieldDef nested = def("RADER", FieldType::DataSet);
    nested.nested = rowShape;
    DataPacket p;
    p.fields = {def("SYSTEMNR", FieldType::Integer, 0, true, true), def("NAMN", FieldType::String, 20), nested};
    p.rows = {
        {1, QStringLiteral("Ett"), rowsOf({{11, 1, 10.0}, {12, 1, 20.0}})},
        {2, QStringLiteral("Två"), rowsOf({{21, 2, 5.0}})},
        {3, QStringLiteral("Tre"), rowsOf({})},
    };
    return p;
}

TEST_F(DataSetChangeLog, DeltaCarriesChangedFieldsNestedChangesAndTemporaryKeys)
{
    CaptureProvider server;
    server.packet = headsWithRows();
    ClientDataSet heads;
    heads.SetRemoteServer(&server);
    heads.SetProviderName(server.name());
    // RADER is declared before opening because the detail dataset needs its Field object to attach
    // to. The remaining fields come from the packet at Open.
    heads.AddField(QStringLiteral("RADER"), FieldType::DataSet);
    ClientDataSet rader;
    rader.SetDataSetField(&heads.FieldByName(QStringLiteral("RADER")));
    heads.Open();
    ASSERT_EQ(rader.RecordCount(), 2);

    // 1: a detail change alone; 2: a changed name; 3: deleted with its rows; new: temporary keys.
    rader.Last();
    rader.Edit();
    rader.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(25);
    rader.Post();
    heads.Next();
    EXPECT_EQ(rader.RecordCount(), 1) << "the detail follows the master";
    heads.Edit();
    heads.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Två!"));
    heads.Post();
    heads.Next();
    heads.Delete();
    heads.Append();
    heads.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(-1);
    // Detail rows can be added while the head is still being inserted. FAKTURASYSTEM repeats the
    // head's temporary key -1, which ties the row to a head without a real number yet.
    rader.Append();
    rader.FieldByName(QStringLiteral("SYSNR")).SetAsInteger(-2);
    rader.FieldByName(QStringLiteral("FAKTURASYSTEM")).SetAsInteger(-1);
    rader.Post();
    heads.Post();
    // Detail changes count one by one: the changed row 12, head 2, the deleted head 3, the new
    // head and its row make five. The delta has four entries, since details travel inside their
    // head's entry.
    EXPECT_EQ(heads.ChangeCount(), 5);

    // An entry names the change index, then the detail field and row, with -1 for the head itself.
    // The row needs the head's new number as well as its own, or its FAKTURASYSTEM would still say
    // -1.
    server.answer.assigned = {{3, {}, -1, {{QStringLiteral("SYSTEMNR"), 1001}}},
                              {3, QStringLiteral("RADER"), 0, {{QStringLiteral("SYSNR"), 5001}, {QStringLiteral("FAKTURASYSTEM"), 1001}}}};
    EXPECT_EQ(heads.ApplyUpdates(-1), 0);
    EXPECT_EQ(server.lastMaxErrors, -1);

    const db::Delta& d = server.delta;
    ASSERT_EQ(d.changes.size(), 4);
    // A head with nothing changed but its rows is still sent as Modify, to carry them. New values
    // hold just the changed fields, while old values include the key, so row 12 can be found.
    EXPECT_EQ(d.changes[0].kind, db::ChangeKind::Modify);
    EXPECT_TRUE(d.changes[0].newValues.isEmpty()) << "the head itself did not change";
    ASSERT_EQ(d.changes[0].details.size(), 1);
    EXPECT_EQ(d.changes[0].details[0].fieldName, QStringLiteral("RADER"));
    ASSERT_EQ(d.changes[0].details[0].changes.size(), 1);
    EXPECT_EQ(d.changes[0].details[0].changes[0].newValues, (QVariantMap{{QStringLiteral("BELOPP"), 25.0}}));
    EXPECT_EQ(d.changes[0].details[0].changes[0].oldValues.value(QStringLiteral("SYSNR")).toInt(), 12);

    EXPECT_EQ(d.changes[1].newValues, (QVariantMap{{QStringLiteral("NAMN"), QStringLiteral("Två!")}}));
    EXPECT_EQ(d.changes[1].oldValues.value(QStringLiteral("NAMN")).toString(), QStringLiteral("Två"));

    EXPECT_EQ(d.changes[2].kind, db::ChangeKind::Delete);
    EXPECT_EQ(d.changes[2].oldValues.value(QStringLiteral("SYSTEMNR")).toInt(), 3);

    EXPECT_EQ(d.changes[3].kind, db::ChangeKind::Insert);
    EXPECT_EQ(d.changes[3].newValues.value(QStringLiteral("SYSTEMNR")).toInt(), -1) << "the temporary key travels";
    ASSERT_EQ(d.changes[3].details.size(), 1);
    EXPECT_EQ(d.changes[3].details[0].changes[0].newValues.value(QStringLiteral("FAKTURASYSTEM")).toInt(), -1);

    // Everything was written, so the log is empty. Heads 1 and 2 and the new one remain.
    EXPECT_EQ(heads.ChangeCount(), 0);
    EXPECT_EQ(heads.RecordCount(), 3);
    ASSERT_TRUE(heads.Locate(QStringLiteral("SYSTEMNR"), 1001)) << "the real key was written back";
    ASSERT_EQ(rader.RecordCount(), 1);
    EXPECT_EQ(rader.FieldByName(QStringLiteral("SYSNR")).AsInteger(), 5001);
    EXPECT_EQ(rader.FieldByName(QStringLiteral("FAKTURASYSTEM")).AsInteger(), 1001);
}

TEST_F(DataSetChangeLog, RefusedRowsStayAndAnUndoneDeltaKeepsEverything)
{
    CaptureProvider server;
    server.packet = people(sampleRows().mid(0, 3));
    ClientDataSet ds;
    ds.SetRemoteServer(&server);
    ds.SetProviderName(server.name());
    ds.Open();
    for (int i = 0; i < 3; ++i) {
        ds.SetRecNo(i + 1);
        ds.Edit();
        ds.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(i);
        ds.Post();
    }
    // Changes 1 and 2 are records 2 and 3; change 0 is accepted.
    db::UpdateError refused;
    refused.changeIndex = 1;
    refused.message = QStringLiteral("motorns text");
    server.answer.errors = {refused, refused};
    server.answer.errors[1].changeIndex = 2;
    server.answer.errorCount = 2;

    std::vector<QString> handled;
    ds.OnReconcileError = [&](ClientDataSet&, db::ReconcileError& e) {
        handled.push_back(e.message + u' ' + e.newValues.value(QStringLiteral("NR")).toString());
        return db::ReconcileAction::Abort;
    };
    // Abort stops at the first error, so the handler hears nothing of record 3. What was written
    // still leaves the log, and both refused records stay in it.
    EXPECT_EQ(ds.ApplyUpdates(-1), 2);
    EXPECT_EQ(handled, std::vector<QString>{QStringLiteral("motorns text 2")}) << "Abort ends the reconciling";
    EXPECT_EQ(ds.ChangeCount(), 2) << "the written row left the log";

    // The one remaining error refers to the second logged record. Although the other one was not
    // refused, an undone delta stored nothing, so both must be sent again.
    server.answer.undone = true;
    server.answer.errors.resize(1);
    server.answer.errorCount = 1;
    ds.OnReconcileError = [](ClientDataSet&, db::ReconcileError&) { return db::ReconcileAction::Skip; };
    EXPECT_EQ(ds.ApplyUpdates(0), 1);
    EXPECT_EQ(ds.ChangeCount(), 2) << "nothing of an undone delta leaves the log";

    // Correct puts the handler's values into the row and keeps it for the next try.
    server.answer = {};
    server.answer.errors = {refused};
    server.answer.errors[0].changeIndex = 0;
    server.answer.errorCount = 1;
    ds.OnReconcileError = [](ClientDataSet&, db::ReconcileError& e) {
        e.corrected.insert(QStringLiteral("BELOPP"), 42.0);
        return db::ReconcileAction::Correct;
    };
    EXPECT_EQ(ds.ApplyUpdates(-1), 1);
    EXPECT_EQ(ds.ChangeCount(), 1);
    ds.Locate(QStringLiteral("NR"), 2);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("BELOPP")).AsFloat(), 42.0);
    EXPECT_EQ(ds.UpdateStatus(), db::UpdateStatus::Modified);
}

TEST_F(DataSetChangeLog, NestedRowsBelongToTheirMasterRecord)
{
    ClientDataSet heads;
    heads.AddField(QStringLiteral("RADER"), FieldType::DataSet);
    ClientDataSet rader;
    rader.SetDataSetField(&heads.FieldByName(QStringLiteral("RADER")));
    // The detail has no source of its own and cannot open ahead of its master. It opens by itself
    // once the master has data.
    EXPECT_THROW(rader.Open(), db::Error) << "the master is closed";
    heads.SetData(headsWithRows());
    EXPECT_TRUE(rader.Active());

    heads.Append();
    heads.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(-1);
    EXPECT_TRUE(rader.IsEmpty());
    rader.Append();
    rader.FieldByName(QStringLiteral("SYSNR")).SetAsInteger(-2);
    rader.Post();
    heads.Cancel();
    EXPECT_EQ(heads.RecordCount(), 3);
    EXPECT_EQ(heads.ChangeCount(), 0) << "the rows of a cancelled new head go with it";

    // Only detail rows added to an otherwise untouched new head still keep it.
    heads.Append();
    rader.Append();
    rader.FieldByName(QStringLiteral("SYSNR")).SetAsInteger(-3);
    rader.Post();
    heads.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(-4);
    // Moving away posts the new head together with its row, giving four heads; going back to it
    // finds the row again.
    heads.First();
    EXPECT_EQ(heads.RecordCount(), 4);
    heads.Last();
    EXPECT_EQ(rader.RecordCount(), 1);

    heads.First();
    heads.Delete();
    EXPECT_EQ(heads.ChangeCount(), 5) << "new head, its row, the deleted head and its two rows";
    // Undoing removes the new head along with its row and brings the deleted head back with both
    // of its rows.
    heads.CancelUpdates();
    EXPECT_EQ(heads.RecordCount(), 3);
    heads.First();
    EXPECT_EQ(rader.RecordCount(), 2);
}

TEST_F(DataSetChangeLog, DisabledControlsSendOneResetAtTheEnd)
{
    ClientDataSet ds;
    ds.SetData(people(sampleRows()));
    int resets = 0;
    int rows = 0;
    QObject::connect(&ds, &ClientDataSet::resetDone, [&] { ++resets; });
    QObject::connect(&ds, &ClientDataSet::rowChanged, [&] { ++rows; });
    // Eight edits and all the cursor moves pass without a signal. Views are told once, by the
    // reset on EnableControls, and not row by row.
    ds.DisableControls();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        ds.Edit();
        ds.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(1);
        ds.Post();
    }
    EXPECT_EQ(resets + rows, 0);
    ds.EnableControls();
    EXPECT_EQ(resets, 1);
}

} // namespace

// A plain TEST without the fixture, so it runs in whatever locale is set; none of the values here
// depend on it.
TEST(DataSetChanges, FieldsKnowWhetherTheCurrentChangeSetThem)
{
    ClientDataSet ds;
    ds.AddField(QStringLiteral("A"), db::FieldType::String, 10);
    ds.AddField(QStringLiteral("B"), db::FieldType::Integer);
    ds.CreateDataSet();
    db::Field& a = ds.FieldByName(QStringLiteral("A"));
    db::Field& b = ds.FieldByName(QStringLiteral("B"));
    // Gives one digit per field, A first: 10 means that A was set by the change and B was not.
    auto assigned = [&] { return QString::fromLatin1("%1%2").arg(a.AssignedInCurrentChange()).arg(b.AssignedInCurrentChange()); };

    ds.Append();
    EXPECT_EQ(assigned(), QStringLiteral("00")) << "a new record sets nothing by itself";
    a.SetAsString(QStringLiteral("x"));
    EXPECT_EQ(assigned(), QStringLiteral("10"));
    ds.Post();
    EXPECT_EQ(assigned(), QStringLiteral("10")) << "the change the record was posted with";
    // Edit starts a new, empty set of assigned fields. Posting without a change discards it and
    // brings back the marks of the last real change, which is A's.
    ds.Edit();
    EXPECT_EQ(assigned(), QStringLiteral("00"));
    ds.Post();
    EXPECT_EQ(assigned(), QStringLiteral("10")) << "an edit that changed nothing leaves the last change";
    ds.Edit();
    b.SetAsInteger(5);
    ds.Post();
    EXPECT_EQ(assigned(), QStringLiteral("01")) << "a value that was set before but not now is not part of the change";
    a.Tag = 99;
    EXPECT_EQ(a.Tag, 99);
    // Merging makes the logged changes part of the base data, so the marks go too. A cancelled
    // edit then adds none, even though A had been written to.
    ds.MergeChangeLog();
    EXPECT_EQ(assigned(), QStringLiteral("00"));
    ds.Edit();
    a.SetAsString(QStringLiteral("y"));
    ds.Cancel();
    EXPECT_EQ(assigned(), QStringLiteral("00"));
}
