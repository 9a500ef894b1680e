#pragma once

// The statements of the invoice work lists, written once: the server's list providers are built
// from them, the main program's general lists reuse the columns, and the reminder counts the list
// of invoices to approve with the very condition its provider uses.
//
// Every list has the same columns (one row per invoice, so no DISTINCT is needed): the head's
// own columns, the supplier's name, the approver lists of both levels, the highest note, the
// mail marker, the number of done approvals per level and the signed-in user's approval row.

#include <QString>

namespace server {

// The list columns over "levfakturor lf" joined with "leverantorer lev". attestid is the SQL
// expression of the column ATTESTID (the user's joined approval row, or a blank text). The
// approver lists come from the approval rows, or with huvudetsAttestlistor from the head's own
// columns ATTEST1 and ATTEST2.
QString FakturaListaKolumner(const QString& attestid, bool huvudetsAttestlistor = false);

// "FROM levfakturor lf JOIN leverantorer lev ON lf.id = lev.levnr"
QString FakturaListaFrom();

// The invoices waiting for the approval of the user in the parameter :<userParam>: registered
// invoices with the user's pending level-1 row, and level-1-approved ones with the user's
// pending level-2 row. Over the alias lf.
QString AttestListaVillkor(const QString& userParam = QStringLiteral("UserId"));

// The statements of the providers dspListaAttesterat, dspListaVilande and dspListaKlara.
QString ListaAttesteratSql();
QString ListaVilandeSql();
QString ListaKlaraSql();
// The columns with no row: dspLista's own statement, which its clients replace (command text).
QString ListaTomSql();
// The list of imported invoices (state psImporterad) with what its checks read: the pending
// approvers, credit, the import's error marker and the sum of the coding rows.
QString ListaImportSql();

} // namespace server
