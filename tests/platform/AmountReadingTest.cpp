// Amounts as users type them and outside sources write them: one reading whatever the regional
// settings, and float fields that take only finite numbers within their range.
#include "db/ClientDataSet.h"
#include "db/DbError.h"
#include "db/Format.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

using db::FieldType;

// The program's locale for the length of a test, whatever it was before.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_before); }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

private:
    QLocale m_before;
};

const QLocale kLocales[] = {QLocale(QLocale::Swedish, QLocale::Sweden), QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates)};

struct Reading {
    const char* text;
    std::optional<double> value;   // nullopt: refused
};

// Input text x locale: the same value, or the same refusal, in every locale.
const Reading kReadings[] = {
    {"1250,50", 1250.50},
    {"1250.50", 1250.50},
    {"1 250,50", 1250.50},
    {"1\u00a0250,50", 1250.50},          // no-break space, as Swedish formats group
    {"1\u202f250,50", 1250.50},          // narrow no-break space
    {"12 345 678,9", 12345678.9},
    {"-1 250,50", -1250.50},
    {"\u22121250,5", -1250.5},           // the typographic minus
    {"+17", 17.0},
    {"  42  ", 42.0},
    {"0,125", 0.125},                    // a leading 0 is no thousands group
    {",5", 0.5},
    {"1,5", 1.5},
    {"1,2500", 1.25},
    {"1234,567", 1234.567},              // four digits before: no grouping
    {"1 250,500", 1250.5},               // grouped by blanks: the comma is the decimal mark
    {"11,4832", 11.4832},
    {"1e-5", 0.00001},
    {"1E3", 1000.0},
    {"1,250", std::nullopt},             // 1.25 here, 1250 there
    {"12.500", std::nullopt},
    {"-999,999", std::nullopt},
    {"1.250,50", std::nullopt},          // two marks
    {"1,250.50", std::nullopt},
    {"1.250.000", std::nullopt},
    {"12 50", std::nullopt},             // not a group of three
    {"1 2500", std::nullopt},
    {"1234 567", std::nullopt},
    {"1  250", std::nullopt},
    {"nan", std::nullopt},
    {"NaN", std::nullopt},
    {"inf", std::nullopt},
    {"-infinity", std::nullopt},
    {"1e999", std::nullopt},
    {"0x1A", std::nullopt},
    {"12kr", std::nullopt},
    {"-", std::nullopt},
    {",", std::nullopt},
    {"", std::nullopt},
    {"1e", std::nullopt},
};

TEST(AmountReading, OneReadingWhateverTheLocale)
{
    for (const QLocale& locale : kLocales) {
        LocaleScope scope(locale);
        for (const Reading& r : kReadings) {
            const QString text = QString::fromUtf8(r.text);
            SCOPED_TRACE((locale.name() + QStringLiteral(": \"") + text + u'"').toStdString());
            const std::optional<double> read = db::readNumber(text);
            ASSERT_EQ(read.has_value(), r.value.has_value());
            if (r.value) {
                EXPECT_DOUBLE_EQ(*read, *r.value);
            }
            double value = -1;
            EXPECT_EQ(db::strToFloat(text, value), r.value.has_value());
        }
    }
}

class AmountFields : public ::testing::Test {
protected:
    void SetUp() override
    {
        ds.AddField(QStringLiteral("BELOPP"), FieldType::Float);
        ds.AddField(QStringLiteral("KURS"), FieldType::Float);
        ds.AddField(QStringLiteral("TAL"), FieldType::Float);
        db::Field& belopp = ds.FieldByName(QStringLiteral("BELOPP"));
        belopp.SetCurrency(true);
        belopp.SetRange(-999999999999.99, 999999999999.99);
        belopp.SetDisplayLabel(QStringLiteral("Faktura Belopp"));
        ds.FieldByName(QStringLiteral("KURS")).SetRange(0, 1000000);
        ds.CreateDataSet();
        ds.Append();
        ds.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(100);
        ds.FieldByName(QStringLiteral("KURS")).SetAsFloat(1);
        ds.FieldByName(QStringLiteral("TAL")).SetAsFloat(5);
    }

    // The refusal's text, or blank when the value was taken.
    QString refusal(const char* field, const QVariant& value)
    {
        try {
            ds.FieldByName(QString::fromLatin1(field)).SetValue(value);
            return {};
        } catch (const db::Error& e) {
            return e.message();
        }
    }

    db::ClientDataSet ds;
};

TEST_F(AmountFields, OnlyFiniteAmountsWithinTheColumnAreTaken)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* field;
        QVariant value;
        const char* refusal;   // blank: taken
    };
    const Case cases[] = {
        {"BELOPP", QStringLiteral("nan"), "'nan' är inget giltigt belopp (fältet Faktura Belopp)"},
        {"BELOPP", QStringLiteral("inf"), "'inf' är inget giltigt belopp (fältet Faktura Belopp)"},
        {"BELOPP", QStringLiteral("1e308"), "'1e308' är inget giltigt belopp (fältet Faktura Belopp)"},
        {"BELOPP", QStringLiteral("1,250"), "'1,250' är inget giltigt belopp (fältet Faktura Belopp)"},
        {"BELOPP", nan, "är inget giltigt belopp (fältet Faktura Belopp)"},
        {"BELOPP", -inf, "är inget giltigt belopp (fältet Faktura Belopp)"},
        {"BELOPP", 1e308, "är inget giltigt belopp (fältet Faktura Belopp)"},
        {"BELOPP", 1e12, "är inget giltigt belopp (fältet Faktura Belopp)"},
        {"BELOPP", QStringLiteral("999 999 999 999,99"), ""},
        {"BELOPP", -999999999999.99, ""},
        {"BELOPP", QStringLiteral("1 250,50"), ""},
        {"KURS", -1.0, "är inte ett giltigt tal för fältet KURS, som tar tal från 0 till"},
        {"KURS", QStringLiteral("nan"), "'nan' är inte ett giltigt tal för fältet KURS"},
        {"KURS", QStringLiteral("11,4832"), ""},
        {"TAL", nan, "är inte ett giltigt tal (fältet TAL)"},
        {"TAL", QStringLiteral("inf"), "'inf' är inte ett giltigt tal (fältet TAL)"},
        {"TAL", 1e300, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value.toString().toStdString());
        db::Field& field = ds.FieldByName(QString::fromLatin1(c.field));
        const double before = field.AsFloat();
        const QString text = refusal(c.field, c.value);
        if (*c.refusal == 0) {
            EXPECT_TRUE(text.isEmpty()) << text.toStdString();
            continue;
        }
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.refusal))) << text.toStdString();
        // Nothing half-written: the field keeps what it had.
        EXPECT_DOUBLE_EQ(field.AsFloat(), before);
        EXPECT_TRUE(std::isfinite(field.AsFloat()));
    }
    ds.Post();
    EXPECT_DOUBLE_EQ(ds.FieldByName(QStringLiteral("TAL")).AsFloat(), 1e300);
}

// What a grid cell or an editor hands over as text is read the one way too.
TEST_F(AmountFields, TypedTextIsReadTheSameInEveryLocale)
{
    for (const QLocale& locale : kLocales) {
        LocaleScope scope(locale);
        SCOPED_TRACE(locale.name().toStdString());
        db::Field& belopp = ds.FieldByName(QStringLiteral("BELOPP"));
        belopp.SetText(QStringLiteral("1250,50"));
        EXPECT_DOUBLE_EQ(belopp.AsFloat(), 1250.50);
        belopp.SetText(QStringLiteral("1 250.75"));
        EXPECT_DOUBLE_EQ(belopp.AsFloat(), 1250.75);
        EXPECT_FALSE(refusal("BELOPP", QStringLiteral("1,250")).isEmpty());
        EXPECT_DOUBLE_EQ(belopp.AsFloat(), 1250.75);
        belopp.SetText(QString());
        EXPECT_TRUE(belopp.IsNull()) << "a blank amount is none";
    }
}

} // namespace
