/*
 * Builds an in-memory invoice dataset whose rows stress sorting, filtering and formatting in a
 * grid. The field definitions and the rows go into one packet, the packet is loaded into the
 * caller's dataset, and labels and formats are then set on the fields that loading has made
 * available. The values in a row are matched to the fields by position.
 */
#pragma once

// A small invoice list for grid tests: the columns and kinds of the work lists' rows, with
// Swedish names, nulls and negative amounts.
#include "db/ClientDataSet.h"

#include <QDate>
#include <QString>
#include <QVariant>

namespace gridtest {

// Leaves size at 0 unless given; only the string columns here pass a length.
inline db::FieldDef fieldDef(const char* name, db::FieldType type, int size = 0)
{
    db::FieldDef d;
    d.name = QString::fromLatin1(name);
    d.type = type;
    d.size = size;
    return d;
}

// SYSTEMNR, NAMN, DATUM, BELOPP ("###,###,##0.00"), STATUS; seven rows in SYSTEMNR order.
inline void fillInvoices(db::ClientDataSet& ds)
{
    using db::FieldType;
    db::DataPacket p;
    p.fields = {fieldDef("SYSTEMNR", FieldType::Integer), fieldDef("NAMN", FieldType::String, 50),
                fieldDef("DATUM", FieldType::Date), fieldDef("BELOPP", FieldType::Float),
                fieldDef("STATUS", FieldType::String, 16)};
    // An invalid QVariant stands for null, so row 4 with no amount differs from row 6 with 0.0.
    const QVariant none;
    // Upper and lower case are mixed, and Å, Ä and Ö belong after Z in Swedish order: adam,
    // bertil, Zeta, Åsa, Ärlig, Östen AB.
    p.rows = {
        {1, QStringLiteral("Östen AB"), QDate(2024, 1, 15), 1234.5, QStringLiteral("psNew")},
        {2, QStringLiteral("adam"), QDate(2024, 2, 3), -10.0, QStringLiteral("psReady")},
        {3, QStringLiteral("Zeta"), QDate(2023, 12, 31), 500.0, QStringLiteral("psNew")},
        {4, QStringLiteral("Åsa"), QDate(2024, 1, 1), none, QStringLiteral("psGodkand")},
        {5, QStringLiteral("bertil"), none, 75.25, QStringLiteral("psReady")},
        {6, QStringLiteral("Ärlig"), QDate(2024, 3, 1), 0.0, QStringLiteral("psNew")},
        {7, none, QDate(2024, 1, 7), 12.0, QStringLiteral("psNew")},
    };
    ds.setObjectName(QStringLiteral("cdsLista"));
    ds.SetData(p);
    ds.FieldByName(QStringLiteral("SYSTEMNR")).SetDisplayLabel(QStringLiteral("Löp Nr"));
    ds.FieldByName(QStringLiteral("NAMN")).SetDisplayLabel(QStringLiteral("Leverantörsnamn"));
    ds.FieldByName(QStringLiteral("DATUM")).SetDisplayLabel(QStringLiteral("Fakturadatum"));
    ds.FieldByName(QStringLiteral("BELOPP")).SetDisplayFormat(QStringLiteral("###,###,##0.00"));
    ds.FieldByName(QStringLiteral("STATUS")).SetDisplayLabel(QStringLiteral("Status"));
}

} // namespace gridtest
