// vbFunc: the chores on client datasets.

#include "vbFunc.h"

#include "db/ClientDataSet.h"
#include "log/DiagnosticLog.h"

#include <QApplication>
#include <QStringList>

#include <cfenv>
#include <cmath>

namespace shared {

double RoundDecimals(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    const long double scale = std::pow(10.0L, static_cast<long double>(decimals));
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);   // ties to even
    const long double scaled = std::nearbyint(static_cast<long double>(value) * scale);
    std::fesetround(mode);
    return static_cast<double>(scaled / scale);
}

void ReopenDataSet(db::ClientDataSet& dataSet, bool showHourglass)
{
    dataSet.Close();
    if (!showHourglass) {
        dataSet.Open();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        dataSet.Open();
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

void RefreshDataSet(db::ClientDataSet& dataSet)
{
    ReopenDataSet(dataSet, true);
}

void EditDataSet(db::ClientDataSet& dataSet)
{
    if (dataSet.State() == db::DataSetState::Browse)
        dataSet.Edit();
}

void TrimStringFields(db::ClientDataSet& dataSet)
{
    const db::DataSetState state = dataSet.State();
    if (state != db::DataSetState::Edit && state != db::DataSetState::Insert)
        return;
    for (int i = 0; i < dataSet.FieldCount(); ++i) {
        db::Field& field = dataSet.Fields(i);
        if (field.Kind() != db::FieldKind::Data || field.DataType() != db::FieldType::String || field.IsNull()
            || field.ReadOnly())
            continue;
        const QString value = field.AsString();
        const QString trimmed = TrimBlanks(value);
        if (trimmed != value)
            field.SetAsString(trimmed);
    }
}

namespace {

QString rowsText(db::ClientDataSet& data)
{
    QStringList lines;
    QStringList header;
    for (int i = 0; i < data.FieldCount(); ++i)
        header << data.Fields(i).FieldName();
    lines << header.join(QLatin1Char('\t'));
    for (int row = 0; row < data.RecordCount(); ++row) {
        QStringList values;
        for (int i = 0; i < data.FieldCount(); ++i) {
            const db::Field& field = data.Fields(i);
            if (field.DataType() == db::FieldType::Blob || field.DataType() == db::FieldType::DataSet) {
                values << QStringLiteral("(%1)").arg(db::fieldTypeName(field.DataType()));
                continue;
            }
            values << VarToStrEmpty(data.viewValue(row, field));
        }
        lines << values.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

void LogClientDataSetAs(const QString& name, const db::ClientDataSet* dataSet)
{
    if (!dataSet) {
        diag::value(name, QStringLiteral("Not Assigned"));
        return;
    }
    if (!dataSet->Active()) {
        diag::value(QStringLiteral("Dataset stängt"), dataSet->objectName());
        return;
    }
    if (!diag::isActive())
        return;
    // A clone shares the rows and leaves the dataset's own cursor and events alone.
    db::ClientDataSet clone;
    clone.setObjectName(name);
    clone.CloneCursor(const_cast<db::ClientDataSet&>(*dataSet));
    if (!clone.Active()) {
        diag::value(name, QStringLiteral("Closed"));
        return;
    }
    diag::value(name, rowsText(clone));
}

void LogClientDataSet(const db::ClientDataSet* dataSet)
{
    if (!dataSet) {
        diag::message(QStringLiteral("Okänt dataset är nil "));
        return;
    }
    LogClientDataSetAs(dataSet->objectName(), dataSet);
}

} // namespace shared
