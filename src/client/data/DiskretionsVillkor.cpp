/*
 * Builds an SQL condition that admits an invoice when its AUTHORISED is 0, when the user holds one
 * of three rights, or when an attest row of the listed types names the user; the query must bind
 * kDiskretionsParam to the user's id.
 */
#include "DiskretionsVillkor.h"

namespace norvika::data {

QString DiskretionsVillkor(const QString& invoiceAlias)
{
    // ADMINISTATOR is the column's real spelling.
    return QStringLiteral(
               "(%1.AUTHORISED = 0"
               " OR EXISTS (SELECT 1 FROM users disku WHERE disku.USERID = :%2"
               " AND (disku.ADMINISTATOR = 'J' OR disku.OVERFORING = 'J' OR disku.SCANNING = 'J'))"
               " OR EXISTS (SELECT 1 FROM attest diska WHERE diska.INVOICEID = %1.SYSTEMNR"
               " AND diska.TYP IN (1, 2, 1001, 1002) AND diska.USERID = :%2))")
        .arg(invoiceAlias, kDiskretionsParam);
}

} // namespace norvika::data
