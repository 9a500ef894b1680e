/*
 * Shows one refused row field by field and returns what the user wants done with it. The
 * constructor builds the widgets, with a radio button for each action that suits the kind of
 * change; toggling a button or a filter box leads to fillTable(), which rebuilds the table from
 * m_error. run() shows the dialog modally and, for Correct, copies the edited values into the
 * caller's error. The table itself holds the edits, as the text of column 1 with the underlying
 * value in Qt::UserRole, so they must be read out before the table is emptied.
 */
#include "ReconcileErrorDialog.h"

#include "ClientDataSet.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace db {

namespace {

// corrected() recognises an untouched cell by comparing its text with what this returns for the
// stored value, so the cell text and that comparison must keep using the same form.
QString shown(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("<null>");
    if (v.typeId() == QMetaType::QByteArray)
        return QStringLiteral("(BLOB)");
    return v.toString();
}

// Two nulls count as equal whatever their types, and a null differs from an empty string.
bool differs(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() != b.isNull();
    return a != b;
}

} // namespace

ReconcileErrorDialog::ReconcileErrorDialog(const QString& dataSetName, const ReconcileError& error, QWidget* parent)
    : QDialog(parent), m_error(error)
{
    setWindowTitle(QStringLiteral("Uppdateringsfel – %1").arg(dataSetName));
    auto* layout = new QVBoxLayout(this);

    QString heading = changeKindText(error.kind);
    if (!error.detailField.isEmpty())
        heading += QStringLiteral(" i %1").arg(error.detailField);
    // The label is rich text, so the heading and the message are escaped; a < in either would
    // otherwise be read as markup.
    m_message = new QLabel(QStringLiteral("<b>%1 kunde inte sparas.</b><br>%2").arg(heading.toHtmlEscaped(), error.message.toHtmlEscaped()), this);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_message);

    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("fields"));
    m_table->setColumnCount(4);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Fält"), QStringLiteral("Ändrat värde"), QStringLiteral("Motstridigt värde"),
                                        QStringLiteral("Ursprungligt värde")});
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->verticalHeader()->hide();
    layout->addWidget(m_table, 1);

    auto* filters = new QHBoxLayout;
    m_changedOnly = new QCheckBox(QStringLiteral("Visa bara ändrade fält"), this);
    m_conflictsOnly = new QCheckBox(QStringLiteral("Visa bara motstridiga fält"), this);
    // Set before the signals are connected, so fillTable() does not run while the action buttons
    // are still missing. For inserts and deletes the box filters nothing, since fillTable() then
    // counts each field as changed.
    m_changedOnly->setChecked(error.kind == ChangeKind::Modify);
    filters->addWidget(m_changedOnly);
    filters->addWidget(m_conflictsOnly);
    filters->addStretch();
    layout->addLayout(filters);
    connect(m_changedOnly, &QCheckBox::toggled, this, &ReconcileErrorDialog::fillTable);
    connect(m_conflictsOnly, &QCheckBox::toggled, this, &ReconcileErrorDialog::fillTable);

    auto* box = new QGroupBox(QStringLiteral("Åtgärd"), this);
    auto* actions = new QVBoxLayout(box);
    const ReconcileAction all[] = {ReconcileAction::Skip, ReconcileAction::Abort, ReconcileAction::Merge,
                                   ReconcileAction::Correct, ReconcileAction::Cancel, ReconcileAction::Refresh};
    for (ReconcileAction a : all) {
        // A new row has no row in the database to merge with or read again; a deleted one
        // has no values to correct.
        if (error.kind == ChangeKind::Insert && (a == ReconcileAction::Merge || a == ReconcileAction::Refresh))
            continue;
        if (error.kind == ChangeKind::Delete && a == ReconcileAction::Correct)
            continue;
        auto* button = new QRadioButton(reconcileActionText(a), box);
        actions->addWidget(button);
        m_actions[a] = button;
        // Fires for the button going off as well as for the one coming on, so a switch refills the
        // table twice; the refill carries over typed text.
        connect(button, &QRadioButton::toggled, this, &ReconcileErrorDialog::fillTable);
    }
    m_actions[ReconcileAction::Skip]->setChecked(true);
    layout->addWidget(box);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Avbryt"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    fillTable();
    resize(640, 420);
}

void ReconcileErrorDialog::fillTable()
{
    const bool correcting = action() == ReconcileAction::Correct;
    // Read before the rows are removed, so that what was typed in the visible rows survives the
    // refill. On the first call the table is empty and the values come from m_error.
    const QVariantMap edited = m_table->rowCount() ? corrected() : QVariantMap();
    m_table->setRowCount(0);
    for (const QString& name : m_error.fieldNames) {
        const QVariant newValue = edited.contains(name) ? edited.value(name) : m_error.newValues.value(name);
        const QVariant current = m_error.currentValues.value(name);
        const QVariant old = m_error.oldValues.value(name);
        // Compares the values that were refused, not the edited ones, so typing a correction does
        // not move a row in or out of the filter.
        const bool changed = m_error.kind != ChangeKind::Modify || differs(m_error.newValues.value(name), old);
        // Without current values there is nothing to conflict with, and the conflicts filter then
        // leaves the table empty.
        const bool conflicting = !m_error.currentValues.isEmpty() && differs(current, old);
        if (m_changedOnly->isChecked() && !changed)
            continue;
        if (m_conflictsOnly->isChecked() && !conflicting)
            continue;
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        auto item = [](const QString& text, bool editable) {
            auto* it = new QTableWidgetItem(text);
            it->setFlags(editable ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable) : (Qt::ItemIsEnabled | Qt::ItemIsSelectable));
            return it;
        };
        auto* nameItem = item(name, false);
        nameItem->setData(Qt::UserRole, name);
        m_table->setItem(row, 0, nameItem);
        auto* newItem = item(m_error.kind == ChangeKind::Delete ? QString() : shown(newValue), correcting);
        // The value behind the text, for corrected() to return when the cell is untouched; the
        // text alone could not bring back a type or the bytes of a blob.
        newItem->setData(Qt::UserRole, newValue);
        m_table->setItem(row, 1, newItem);
        m_table->setItem(row, 2, item(m_error.currentValues.isEmpty() ? QString() : shown(current), false));
        m_table->setItem(row, 3, item(m_error.kind == ChangeKind::Insert ? QString() : shown(old), false));
    }
}

ReconcileAction ReconcileErrorDialog::action() const
{
    for (const auto& [a, button] : m_actions)
        if (button->isChecked())
            return a;
    return ReconcileAction::Skip;
}

void ReconcileErrorDialog::setAction(ReconcileAction action)
{
    // An action that was not offered, such as Merge for an insert, has no button and leaves the
    // choice as it was.
    auto it = m_actions.find(action);
    if (it != m_actions.end())
        it->second->setChecked(true);
}

QVariantMap ReconcileErrorDialog::corrected() const
{
    QVariantMap values;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QString name = m_table->item(row, 0)->data(Qt::UserRole).toString();
        const QTableWidgetItem* it = m_table->item(row, 1);
        const QVariant original = it->data(Qt::UserRole);
        const QString text = it->text();
        // Unchanged text gives back the original value with its type, so an integer 5 stays an
        // integer and a blob keeps its bytes. Changing 5 to 6 gives the string "6", and an emptied
        // cell or the null placeholder gives an invalid QVariant.
        if (text == shown(original))
            values.insert(name, original);
        else
            values.insert(name, text == QLatin1String("<null>") || text.isEmpty() ? QVariant() : QVariant(text));
    }
    return values;
}

ReconcileAction ReconcileErrorDialog::run(ClientDataSet& dataSet, ReconcileError& error)
{
    ReconcileErrorDialog dialog(dataSet.objectName(), error);
    if (dialog.exec() != QDialog::Accepted)
        return ReconcileAction::Abort;
    const ReconcileAction a = dialog.action();
    // For the other actions error.corrected is left as the caller had it.
    if (a == ReconcileAction::Correct)
        error.corrected = dialog.corrected();
    return a;
}

void ReconcileErrorDialog::install()
{
    setDefaultReconcileHandler(&ReconcileErrorDialog::run);
}

} // namespace db
