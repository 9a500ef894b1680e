// Seals of approval rows: what is sealed, what breaks a seal, hashes of the old kind, and seals
// made and checked on computers with different regional settings.

#include "AttestSeal.h"

#include "Twofish.h"

#include <QCryptographicHash>
#include <QLocale>

#include <gtest/gtest.h>

using namespace norvika::invoice;

namespace {

// Hour, minute and second all differ, so a format that swapped two of them would show in the
// sealed text.
const QDateTime kTime(QDate(2018, 5, 4), QTime(10, 11, 12));

TEST(AttestSeal, TheSealedTextHasAFixedForm)
{
    EXPECT_EQ(AttestSealText(12, 1, QStringLiteral("ANNA"), kTime), QStringLiteral("12;1;ANNA;2018-05-04 10:11:12"));
    // A seal can be decoded back to its text, which is why the parts and their order are part of
    // the format: invoice, type, user and time, separated by semicolons. A change here would make
    // stored seals fail the check.
    EXPECT_EQ(shared::DecodeString(AttestSeal(12, 2, QStringLiteral("ANNA"), kTime)), QStringLiteral("12;2;ANNA;2018-05-04 10:11:12"));
}

TEST(AttestSeal, OnlyASealOfExactlyTheRowsValuesIsValid)
{
    const QString seal = AttestSeal(12, 2, QStringLiteral("ANNA"), kTime);
    // The hash is taken of exactly the text that a seal of this row holds, so it is refused for
    // its kind and not for its content.
    const QString md5 = QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayLiteral("12;2;ANNA;2018-05-04 10:11:12"), QCryptographicHash::Md5).toHex());
    struct Case {
        const char* what;
        QString keyCode;
        int invoice;
        int typ;
        QString user;
        QDateTime time;
        int expected;
    };
    // The expected result is 1 for a valid seal and 0 otherwise. Adding 400 ms leaves the text at
    // 10:11:12, one second more gives 10:11:13. The damaged seal keeps its length, and the seal of
    // other text decodes well but lacks the type and time that follow from the row.
    const Case cases[] = {
        {"the row as sealed", seal, 12, 2, QStringLiteral("ANNA"), kTime, 1},
        {"user id in another case", seal, 12, 2, QStringLiteral("anna"), kTime, 1},
        {"milliseconds are not sealed", seal, 12, 2, QStringLiteral("ANNA"), kTime.addMSecs(400), 1},
        {"one second later", seal, 12, 2, QStringLiteral("ANNA"), kTime.addSecs(1), 0},
        {"another invoice", seal, 13, 2, QStringLiteral("ANNA"), kTime, 0},
        {"another type", seal, 12, 1, QStringLiteral("ANNA"), kTime, 0},
        {"another user", seal, 12, 2, QStringLiteral("BO"), kTime, 0},
        {"a plain MD5 of the text", md5, 12, 2, QStringLiteral("ANNA"), kTime, 0},
        {"the MD5 in capitals", md5.toUpper(), 12, 2, QStringLiteral("ANNA"), kTime, 0},
        {"a damaged seal", seal.left(seal.size() - 3) + QStringLiteral("zz!"), 12, 2, QStringLiteral("ANNA"), kTime, 0},
        {"a seal of other text", shared::EncodeString(QStringLiteral("12;2;ANNA")), 12, 2, QStringLiteral("ANNA"), kTime, 0},
        {"no seal", QString(), 12, 2, QStringLiteral("ANNA"), kTime, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CheckAttestSeal(c.keyCode, c.invoice, c.typ, c.user, c.time), c.expected);
    }
}

TEST(AttestSeal, ASealMadeUnderOneLocaleIsValidUnderAnother)
{
    const QLocale locales[] = {QLocale(QLocale::Swedish, QLocale::Sweden), QLocale(QLocale::English, QLocale::UnitedStates),
                               QLocale(QLocale::Finnish, QLocale::Finland)};   // Finnish writes times as 10.11.12
    // All nine pairs of locales are tried. If the time followed the default locale, a seal made
    // with 10.11.12 would not match a check that writes 10:11:12.
    for (const QLocale& sealedUnder : locales) {
        QLocale::setDefault(sealedUnder);
        const QString seal = AttestSeal(7, 1, QStringLiteral("BO"), kTime);
        for (const QLocale& checkedUnder : locales) {
            SCOPED_TRACE((sealedUnder.name() + QStringLiteral(" -> ") + checkedUnder.name()).toStdString());
            QLocale::setDefault(checkedUnder);
            EXPECT_EQ(CheckAttestSeal(seal, 7, 1, QStringLiteral("BO"), kTime), 1);
        }
    }
    QLocale::setDefault(QLocale::c());
}

} // namespace
