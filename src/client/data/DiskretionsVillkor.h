#pragma once

// The discretion rule of invoice lists: a discreet invoice (AUTHORISED <> 0) is seen only by a
// user who administers, transfers or scans (users.ADMINISTATOR, OVERFORING or SCANNING 'J') or
// who has a done or pending approval of either level on it (attest TYP 1, 2, 1001 or 1002).
//
// Every general invoice list (a supplier's invoices, the general work lists, the distributed
// list, the invoice lists of the cost-object and account registers) and the viewer add the same
// condition to their WHERE clause:
//
//   "SELECT ... FROM levfakturor lf WHERE lf.status = :Status AND " + DiskretionsVillkor()
//   ds.Params().ParamByName(kDiskretionsParam).SetAsString(userId);
//
// The user enters only as the bound parameter :DiskUserId (used twice in the text; the dataset
// layer binds every occurrence). The condition is written with EXISTS, so the list gets no row
// twice and needs no DISTINCT, whatever approval rows the user has.

#include <QString>

namespace norvika::data {

inline const QString kDiskretionsParam = QStringLiteral("DiskUserId");

// The condition, for the invoice table under the alias invoiceAlias (default "lf").
QString DiskretionsVillkor(const QString& invoiceAlias = QStringLiteral("lf"));

} // namespace norvika::data
