#pragma once

#include "GridTypes.h"

#include <QIcon>
#include <QStringList>
#include <QVariant>

#include <functional>

class QLineEdit;

namespace db {
class Field;
}

namespace grid {

class GridModel;

// One column of a grid: a field of the dataset with the grid's caption, display format, place,
// visibility and width. Sorting and grouping are the model's; a column only reports them.
class GridColumn {
public:
    using FilterValuesEvent = std::function<void(GridColumn&, FilterValueList&)>;
    using UserFilteringEvent = std::function<void(GridColumn&, const QVariant& value, const QString& displayText)>;

    GridColumn(GridModel* model, const QString& fieldName);
    GridColumn(const GridColumn&) = delete;
    GridColumn& operator=(const GridColumn&) = delete;

    GridModel* model() const { return m_model; }
    const QString& fieldName() const { return m_fieldName; }
    // The bound field of the dataset; nullptr without a dataset or when it lacks the field.
    // Looked up on every call: a dataset rebuilds its fields when it opens.
    db::Field* field() const;

    // The column's own caption, else the field's display label, else the field name.
    QString caption() const;
    const QString& ownCaption() const { return m_caption; }
    void setCaption(const QString& caption);
    // A display format of the column's own ("###,###,##0.00", "yyyy-mm-dd"); empty: the field's.
    const QString& displayFormat() const { return m_displayFormat; }
    void setDisplayFormat(const QString& format);

    bool visible() const { return m_visible; }
    void setVisible(bool visible);
    int width() const { return m_width; }
    void setWidth(int width);
    // Place among all columns, hidden ones included.
    int index() const;
    void setIndex(int index);
    // Offered in the column customisation.
    bool customizable() const { return m_customizable; }
    void setCustomizable(bool customizable) { m_customizable = customizable; }

    // Shown, but its cells are never edited.
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    // Never takes the focus: the arrow keys, Tab and clicks land on the neighbouring column, and
    // its cells are never edited.
    bool focusable() const { return m_focusable; }
    void setFocusable(bool focusable);
    // An image column: the value is an index into these images, drawn centred at the top of the
    // cell instead of a text (nothing for a null or an index out of range).
    const QList<QIcon>& images() const { return m_images; }
    void setImages(const QList<QIcon>& images);
    bool isImageColumn() const { return !m_images.isEmpty(); }
    // What each image says in words, where it is written as text (an export): blank for an image
    // without one, and for a cell that shows no image.
    const QStringList& imageTexts() const { return m_imageTexts; }
    void setImageTexts(const QStringList& texts) { m_imageTexts = texts; }
    // The words of the image a value shows; blank when it shows none.
    QString imageText(const QVariant& value) const;

    // ---- footer
    SummaryKind summaryKind() const { return m_summaryKind; }
    // The format of the summary's value ("###,###,##0.00"); blank: the column's display format.
    const QString& summaryFormat() const { return m_summaryFormat; }
    void setSummary(SummaryKind kind, const QString& format = {});

    // ---- cell editor
    CellEditorKind editorKind() const { return m_editorKind; }
    void setEditorKind(CellEditorKind kind) { m_editorKind = kind; }
    // Combo editors: the values offered; with comboTextEditable a text outside them may be typed.
    QList<ComboItem> comboItems;
    bool comboTextEditable = false;
    // Popup and ellipsis editors: what the button (for a popup also Alt+Down and F4) does. The
    // handler gets the editor's line edit; what it leaves there goes into the cell.
    std::function<void(GridColumn&, QLineEdit& editor)> OnEditButtonClick;

    // The operator a value typed into the filter row is compared with.
    FilterOperator filterRowOperator() const { return m_filterRowOperator; }
    void setFilterRowOperator(FilterOperator op) { m_filterRowOperator = op; }

    SortOrder sortOrder() const;
    int sortIndex() const;    // place among the sorted columns, -1 when not sorted
    int groupIndex() const;   // 0 when the grid is grouped by this column, else -1

    // The column's filter list and what choosing a user entry of it does.
    FilterValuesEvent OnGetFilterValues;
    UserFilteringEvent OnUserFiltering;

private:
    friend class GridModel;
    GridModel* m_model;
    QString m_fieldName;
    QString m_caption;
    QString m_displayFormat;
    bool m_visible = true;
    bool m_customizable = true;
    bool m_readOnly = false;
    bool m_focusable = true;
    QList<QIcon> m_images;
    QStringList m_imageTexts;
    SummaryKind m_summaryKind = SummaryKind::None;
    QString m_summaryFormat;
    CellEditorKind m_editorKind = CellEditorKind::Default;
    int m_width = 100;
    FilterOperator m_filterRowOperator = FilterOperator::Equal;
};

} // namespace grid
