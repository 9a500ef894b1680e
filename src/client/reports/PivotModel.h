#pragma once

// The pivot grid's table: the row fields' labels on the left, one column per column group and
// data field; totals in bold; amounts in the display format "###,###,###,###".

#include "pivot/PivotEngine.h"

#include <QAbstractTableModel>

#include <memory>

namespace norvika::reports {

class TPivotModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TPivotModel(QObject* parent = nullptr);

    // Takes a new result (nullptr: empty) with the layout it was computed for.
    void setEngine(std::shared_ptr<const pivot::PivotEngine> engine, const pivot::PivotLayout& layout);
    const pivot::PivotEngine* engine() const { return m_engine.get(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int labelColumns() const { return m_labelColumns; }
    // The engine's (row, column) cell of a data index; (-1, -1) for a label.
    std::pair<int, int> cellOf(const QModelIndex& index) const;
    // The row field whose label is at the index (for expand and collapse); empty when none.
    QString rowFieldAt(const QModelIndex& index) const;
    // The table as texts and values, headers first (the Excel export).
    std::vector<QVariantList> table() const;

private:
    QString columnCaption(int column) const;
    std::shared_ptr<const pivot::PivotEngine> m_engine;
    QStringList m_rowCaptions, m_rowFields, m_dataCaptions, m_columnCaptions;
    int m_labelColumns = 1;
};

} // namespace norvika::reports
