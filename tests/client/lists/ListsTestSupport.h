#pragma once

// The work lists on the seeded company: invoices made through the card's save, approved by the
// users the company names, and the list core over them.

#include "../invoice/KonteringTestSupport.h"

#include "MottagnaLista.h"
#include "ViewLogic.h"

#include <QImage>
#include <QTemporaryDir>
#include <QUuid>

namespace liststest {

using konteringtest::assign;
using konteringtest::F;
using norvika::invoice::TSidaRef;
using norvika::invoice::TViewLogic;
using norvika::lists::TMottagnaLogic;
using norvika::lists::TUrvalFraga;
namespace nd = norvika::data;

class ListTest : public konteringtest::KonteringTest {
protected:
    void SetUp() override
    {
        KonteringTest::SetUp();
        exec(QStringLiteral("DELETE FROM bilder"));
        v = std::make_unique<TViewLogic>(*k);
        v->OnInformation = [](const QString&) {};
        lista = std::make_unique<TMottagnaLogic>(*v);
    }
    void TearDown() override
    {
        lista.reset();
        v.reset();
        KonteringTest::TearDown();
    }

    // A picture stored as unregistered, as scanning stores it.
    qint64 addPicture()
    {
        const QString file = dir.filePath(QStringLiteral("sida%1.jpg").arg(++m_files));
        QImage image(200, 280, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.save(file, "JPG");
        nd::TPictureInfo info;
        info.Guid = QUuid::createUuid();
        data->AddPictureFile(file, info);
        data->Commit();
        return value(QStringLiteral("SELECT MAX(systemnr) FROM bilder")).toLongLong();
    }

    // A new invoice of L100 (approvers ANNA and BO) with pages, coded in two rows that balance,
    // saved through the card by the session's user. Returns its number.
    int saveNew(int sidor = 1, double belopp = 1250, bool diskret = false)
    {
        k->Open(-1);
        v->Sidor.clear();
        for (int i = 0; i < sidor; ++i)
            v->Sidor << TSidaRef{addPicture(), 0};
        newInvoice(QStringLiteral("L100"), belopp, belopp / 5);
        if (diskret) {
            EXPECT_TRUE(assign(k->cdsLevFaktura, "AUTHORISED", 1));
        }
        addRow(QStringLiteral("4010"), belopp * 0.8 * 0.6);
        addRow(QStringLiteral("5410"), belopp * 0.8 * 0.4);
        EXPECT_TRUE(v->aSparaExecute());
        return F(k->cdsLevFaktura, "SYSTEMNR").AsInteger();
    }

    // The user approves the invoice in the card (the level the invoice waits for).
    void approve(const QString& user, int nr)
    {
        as(user, nr);
        v->aAttest1Execute();
    }

    void as(const QString& user, int nr = -1)
    {
        actAs(*data, user);
        k->Open(nr);
        v->Sidor.clear();
        if (nr > 0)
            for (const QString& b : value(QStringLiteral("SELECT LIST(systemnr, ',') FROM (SELECT systemnr FROM bilder WHERE TRIM(id) = ? ORDER BY sida)"),
                                          {QString::number(nr)})
                                        .toString()
                                        .split(QLatin1Char(','), Qt::SkipEmptyParts))
                v->Sidor << TSidaRef{b.toLongLong(), 0};
    }

    QString stored(int nr, const char* column)
    {
        return value(QStringLiteral("SELECT %1 FROM levfakturor WHERE systemnr = ?").arg(QString::fromLatin1(column)), {nr}).toString().trimmed();
    }
    QString bild(qint64 b)
    {
        return value(QStringLiteral("SELECT TRIM(status) || '/' || TRIM(id) || '/' || sida || '/' || TRIM(COALESCE(levnr, '')) FROM bilder WHERE systemnr = ?"), {b})
            .toString();
    }

    // The numbers the list holds, in its order.
    QList<int> rader(db::ClientDataSet& ds)
    {
        QList<int> nr;
        const db::Field& f = ds.FieldByName(QStringLiteral("SYSTEMNR"));
        for (int i = 0; i < ds.RecordCount(); ++i)
            nr << ds.viewValue(i, f).toInt();
        return nr;
    }

    // The general list of all invoices (every state, no limit) read as the session's user.
    QList<int> allmanLista()
    {
        TUrvalFraga u;
        u.Villkor = QStringLiteral("ORDER BY lf.systemnr");
        lista->Filtrera(u, true);
        return rader(lista->cdsLista);
    }

    // A provider list read as the session's user.
    QList<int> providerLista(const QString& provider)
    {
        lista->cdsLista.Close();
        lista->cdsLista.SetCommandText(QString());
        lista->cdsLista.Params().Clear();
        lista->cdsLista.SetProviderName(provider);
        lista->cdsLista.Open();
        QList<int> nr = rader(lista->cdsLista);
        std::sort(nr.begin(), nr.end());
        return nr;
    }

    QTemporaryDir dir;
    std::unique_ptr<TViewLogic> v;
    std::unique_ptr<TMottagnaLogic> lista;
    int m_files = 0;
};

} // namespace liststest
