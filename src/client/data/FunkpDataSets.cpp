/*
 * Works on client datasets field by field through their own field lists. The record copy calls
 * itself for nested datasets, so detail rows below detail rows go over in the same call. Edit and
 * Post of the outermost target record stay with the caller.
 */
#include "Funkp.h"

#include "db/ClientDataSet.h"
#include "db/Field.h"

namespace norvika::data {

void ClearRequired(db::ClientDataSet& ds)
{
    for (int i = 0; i < ds.FieldCount(); ++i)
        ds.Fields(i).SetRequired(false);
}

void CopyDataSetFields(db::ClientDataSet& source, db::ClientDataSet& dest)
{
    for (int i = 0; i < source.FieldCount(); ++i) {
        const db::Field& from = source.Fields(i);
        if (from.Kind() != db::FieldKind::Data)
            continue;
        db::Field* to = dest.FindField(from.FieldName());
        if (!to || to->Kind() != db::FieldKind::Data)
            continue;
        if (from.DataType() == db::FieldType::DataSet) {
            db::ClientDataSet* fromRows = from.NestedDataSet();
            db::ClientDataSet* toRows = to->NestedDataSet();
            if (!fromRows || !toRows || !fromRows->Active())
                continue;
            // The loop leaves the nested source past its last row; the bookmark brings its cursor
            // back.
            const db::Bookmark where = fromRows->GetBookmark();
            for (fromRows->First(); !fromRows->Eof(); fromRows->Next()) {
                // Append gives the recursive call the insert state it needs. Rows already in the
                // target stay, so a second copy adds them again.
                toRows->Append();
                CopyDataSetFields(*fromRows, *toRows);
                toRows->Post();
            }
            if (fromRows->BookmarkValid(where))
                fromRows->GotoBookmark(where);
            continue;
        }
        if (to->ReadOnly() || to->DataType() == db::FieldType::DataSet)
            continue;
        to->SetAsVariant(from.AsVariant());
    }
}

QString MemoFieldToStr(const db::ClientDataSet& ds, const QString& fieldName)
{
    const db::Field& field = ds.FieldByName(fieldName);
    return field.IsNull() ? QString() : field.AsVariant().toString();
}

} // namespace norvika::data
