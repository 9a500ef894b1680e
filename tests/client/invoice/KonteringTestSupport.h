#pragma once

// The coding core on the seeded company: new invoices typed field by field, and the save the
// invoice card does (number drawn, approver lists turned into rows, one unit of work).

#include "TestCompany.h"

#include "AttestSeal.h"
#include "KonteringLogic.h"
#include "vbFunc.h"

#include "appserver/UnitOfWork.h"
#include "db/DbError.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace konteringtest {

// Every row of the invoice tables as text, read on a connection of its own (what other users
// see): a refusal must leave it as it was.
inline QStringList invoiceTables(const fb::Target& company)
{
    const QString name = QStringLiteral("snapshot-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QStringList rows;
    {
        QSqlDatabase db = fb::openConnection(company, {}, name);
        for (const char* sql : {"SELECT * FROM levfakturor ORDER BY systemnr", "SELECT * FROM levtransar ORDER BY sysnr",
                                "SELECT * FROM attest ORDER BY invoiceid, typ, userid", "SELECT * FROM noteringar ORDER BY sysnr",
                                "SELECT guid, faktsystemnr, typ, userid, skickat FROM epost ORDER BY guid"}) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.exec(QString::fromLatin1(sql))) {
                ADD_FAILURE() << q.lastError().text().toStdString();
                continue;
            }
            while (q.next()) {
                QStringList values;
                for (int i = 0; i < q.record().count(); ++i)
                    values << q.value(i).toString();
                rows << QString::fromLatin1(sql).section(u' ', 3, 3) + u':' + values.join(u'|');
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

using norvika::data::TvbnData;
using norvika::invoice::TKonteringLogic;

inline db::Field& F(const db::ClientDataSet& ds, const char* name)
{
    return ds.FieldByName(QString::fromLatin1(name));
}

// A core for a session, set up as the frame does.
inline std::unique_ptr<TKonteringLogic> makeCore(TvbnData& data)
{
    auto core = std::make_unique<TKonteringLogic>(data);
    core->Initiera();
    return core;
}

// Assigns a head or row field as a user would and says whether it was accepted.
inline bool assign(db::ClientDataSet& ds, const char* name, const QVariant& value)
{
    norvika::data::EditIfBrowse(ds);
    try {
        F(ds, name).SetValue(value);
        return true;
    } catch (const db::AbortError&) {
        return false;
    }
}

// The save of the invoice card: a new invoice draws its number and its rows follow it; the lists
// become pending rows; everything goes in one unit of work; the invoice is read anew.
inline int saveAsCard(TKonteringLogic& k)
{
    TvbnData& data = k.Data();
    db::ClientDataSet& head = k.cdsLevFaktura;
    k.cdsLevTransar.CheckBrowseMode();
    norvika::data::EditIfBrowse(head);
    const bool isNew = F(head, "SYSTEMNR").AsInteger() < 0;
    if (isNew) {
        const int nr = data.GetNextNumber(QStringLiteral("SYSLEVFAKTURA"));
        k.FyllerData = true;
        F(head, "SYSTEMNR").SetAsInteger(nr);
        k.FyllerData = false;
        k.AddAttestLog(101);
    }
    k.cdsData.CheckBrowseMode();
    k.TextToAttest(1001, F(k.cdsData, "ATTEST1").AsString());
    k.TextToAttest(1002, F(k.cdsData, "ATTEST2").AsString());
    const int nr = F(head, "SYSTEMNR").AsInteger();
    const struct {
        db::ClientDataSet* ds;
        const char* field;
    } children[] = {{&k.cdsLevTransar, "FAKTURASYSTEM"}, {&k.cdsAttest, "INVOICEID"}, {&k.cdsNoteringar, "FAKTURASYS"}};
    for (const auto& c : children) {
        for (c.ds->First(); !c.ds->Eof(); c.ds->Next()) {
            if (F(*c.ds, c.field).AsInteger() == nr)
                continue;
            c.ds->Edit();
            F(*c.ds, c.field).SetAsInteger(nr);
            c.ds->Post();
        }
    }
    F(head, "STATUS").SetAsString(norvika::data::PictureStatusName(data.GetNyStatus(k.cdsAttest)));
    head.Post();
    server::UnitOfWork work(data.sqlcDataSnap.methods());
    work.apply(head, QStringLiteral("fakturan"));
    work.commit();
    k.Open(nr);
    return nr;
}

class KonteringTest : public companytest::CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        k = makeCore(*data);
        k->Open(-1);
    }
    void TearDown() override
    {
        k.reset();
        QLocale::setDefault(QLocale::c());
        CompanyTest::TearDown();
    }

    // A new invoice of the supplier with amount and VAT, as typed in the head.
    void newInvoice(const QString& lev, double belopp, double moms = -1)
    {
        k->cdsLevFaktura.Append();
        ASSERT_TRUE(assign(k->cdsLevFaktura, "ID", lev));
        ASSERT_TRUE(assign(k->cdsLevFaktura, "BELOPP", belopp));
        if (moms >= 0) {
            ASSERT_TRUE(assign(k->cdsLevFaktura, "MOMS", moms));
        }
    }

    void addRow(const QString& konto, const QVariant& belopp, const char* field = "BELOPP")
    {
        k->cdsLevTransar.Append();
        F(k->cdsLevTransar, "KONTO").SetAsString(konto);
        F(k->cdsLevTransar, field).SetValue(belopp);
        k->cdsLevTransar.Post();
    }

    datatest::MessageBoxes boxes;
    std::unique_ptr<TKonteringLogic> k;
};

} // namespace konteringtest
