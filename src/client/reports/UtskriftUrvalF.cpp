/*
 * Builds the selection part of a print dialog on top of the base form's m_extra area and turns the
 * fields into report criteria. The constructor creates the controls and wires them up: typing an
 * id looks up its name in the data module's cache, and the period box switches the two dates on
 * and off. When the dialog is accepted, CloseOk reads the controls once through Criteria and hands
 * the result to the report in swReport. The status boxes carry their enum value in a property, so
 * reading them back does not depend on captions or positions.
 */
#include "UtskriftUrvalF.h"

#include "LookupCache.h"
#include "PopupF.h"
#include "vbnDataM.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvika::reports {

namespace {

// A state without a case here gives an empty caption, so a state added to the list of shown boxes
// needs its text here too.
QString statusCaption(data::TPictureStatus s)
{
    switch (s) {
    case data::psReceived: return QStringLiteral("Registrerad/Delgodkänd");
    case data::psGodkand: return QStringLiteral("Godkänd/Delattesterad");
    case data::psAttest: return QStringLiteral("Attesterad");
    case data::psUpdated: return QStringLiteral("Överförd");
    case data::psReady: return QStringLiteral("Klar");
    case data::psMakulerad: return QStringLiteral("Makulerad");
    case data::psVilande: return QStringLiteral("Vilande");
    default: return QString();
    }
}

} // namespace

TUtskriftUrvalForm::TUtskriftUrvalForm(QWidget* parent, data::TvbnData* data) : TUtskriftForm(parent, data)
{
    setObjectName(QStringLiteral("UtskriftUrvalForm"));
    setWindowTitle(QStringLiteral("UtskriftUrvalForm"));
    m_extra->show();
    auto* box = new QGroupBox(m_extra);
    m_extra->layout()->addWidget(box);
    auto* grid = new QGridLayout(box);

    eSysNrFrom = new QSpinBox(box);
    eSysNrFrom->setObjectName(QStringLiteral("eSysNrFrom"));
    eSysNrTo = new QSpinBox(box);
    eSysNrTo->setObjectName(QStringLiteral("eSysNrTo"));
    // A QSpinBox stops at 99 by default, so without this range larger serial numbers could not be
    // entered.
    for (QSpinBox* s : {eSysNrFrom, eSysNrTo})
        s->setRange(0, 999999999);
    grid->addWidget(new QLabel(QStringLiteral("Löp Nr:"), box), 0, 0);
    grid->addWidget(eSysNrFrom, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("-"), box), 0, 2);
    grid->addWidget(eSysNrTo, 0, 3);
    // Leaving the lower field pulls the upper one along: with 500 entered and 0 above it, the
    // upper becomes 500. Waiting for editingFinished keeps half-typed numbers from moving it.
    connect(eSysNrFrom, &QSpinBox::editingFinished, this, [this] {
        if (eSysNrTo->value() < eSysNrFrom->value())
            eSysNrTo->setValue(eSysNrFrom->value());
    });

    eTotal = new QSpinBox(box);
    eTotal->setObjectName(QStringLiteral("eTotal"));
    eTotal->setRange(-999999999, 999999999);
    grid->addWidget(new QLabel(QStringLiteral("Total:"), box), 1, 0);
    grid->addWidget(eTotal, 1, 1);

    QFont bold = font();
    bold.setBold(true);
    // The widget parameters are references to the member pointers, so the lambda fills in the
    // form's own fields. The name label spans columns 2 and 3, which the range rows use for the
    // dash and the upper value.
    auto lookupRow = [&](int row, const QString& caption, const QString& name, QLineEdit*& edit, QToolButton*& button,
                         QLabel*& label, const QString& labelName) {
        edit = new QLineEdit(box);
        edit->setObjectName(name);
        button = new QToolButton(box);
        button->setText(QStringLiteral("…"));
        label = new QLabel(box);
        label->setObjectName(labelName);
        label->setFont(bold);
        auto* h = new QHBoxLayout;
        h->setSpacing(0);
        h->addWidget(edit);
        h->addWidget(button);
        grid->addWidget(new QLabel(caption, box), row, 0);
        grid->addLayout(h, row, 1);
        grid->addWidget(label, row, 2, 1, 2);
    };
    lookupRow(2, QStringLiteral("Attesterad av:"), QStringLiteral("popUserId"), popUserId, bUserId, lUserNamn, QStringLiteral("lUserNamn"));
    lookupRow(3, QStringLiteral("Lev Nr:"), QStringLiteral("popLevId"), popLevId, bLevId, lLevNamn, QStringLiteral("lLevNamn"));
    // textEdited fires for typing only, so the setText inside does not bring the handler back in.
    // setText moves the cursor to the end, hence the saved position: inserting "b" in the middle
    // of an id leaves the cursor just behind the "B".
    connect(popUserId, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text != text.toUpper()) {
            const int at = popUserId->cursorPosition();
            popUserId->setText(text.toUpper());
            popUserId->setCursorPosition(at);
        }
    });
    // textChanged also fires when the program sets the text, so an id picked in the popup gets its
    // name shown just as a typed one does.
    connect(popUserId, &QLineEdit::textChanged, this, [this] { userChanged(); });
    connect(popLevId, &QLineEdit::textChanged, this, [this] { levChanged(); });
    connect(bUserId, &QToolButton::clicked, this, [this] {
        if (!m_data)
            return;
        data::TPopupForm popup(*m_data, this);
        // A cancelled popup leaves the field as it is. The id is read from the current record of
        // cdsUsers, which is why the dataset must be active.
        if (popup.DropDownUser(*popUserId) == QDialog::Accepted && m_data->cdsUsers.Active())
            popUserId->setText(m_data->cdsUsers.FieldByName(QStringLiteral("USERID")).AsString().toUpper());
    });
    connect(bLevId, &QToolButton::clicked, this, [this] {
        if (!m_data)
            return;
        data::TPopupForm popup(*m_data, this);
        popup.DropDownLev(*popLevId);
    });

    cbPeriod = new QCheckBox(QStringLiteral("Fakt Datum:"), box);
    cbPeriod->setObjectName(QStringLiteral("cbPeriod"));
    dtpFrom = new QDateEdit(QDate::currentDate(), box);
    dtpFrom->setObjectName(QStringLiteral("dtpFrom"));
    dtpTo = new QDateEdit(QDate::currentDate(), box);
    dtpTo->setObjectName(QStringLiteral("dtpTo"));
    for (QDateEdit* d : {dtpFrom, dtpTo}) {
        d->setCalendarPopup(true);
        d->setEnabled(false);
    }
    // The dates start disabled to match the unticked box; from then on this handler keeps the two
    // in step.
    connect(cbPeriod, &QCheckBox::toggled, this, [this](bool on) {
        dtpFrom->setEnabled(on);
        dtpTo->setEnabled(on);
    });
    grid->addWidget(cbPeriod, 4, 0);
    grid->addWidget(dtpFrom, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("-"), box), 4, 2);
    grid->addWidget(dtpTo, 4, 3);

    auto* gbStatus = new QGroupBox(QStringLiteral("Status"), m_extra);
    gbStatus->setObjectName(QStringLiteral("gbStatus"));
    auto* statusGrid = new QGridLayout(gbStatus);
    const QList<data::TPictureStatus> shown{data::psReceived, data::psGodkand, data::psAttest, data::psUpdated,
                                            data::psReady, data::psMakulerad, data::psVilande};
    // Boxes fill the grid two to a row: index 5 lands in row 2, column 1. Cancelled pictures
    // (psMakulerad) start unticked, the other states ticked.
    for (int i = 0; i < shown.size(); ++i) {
        auto* cb = new QCheckBox(statusCaption(shown[i]), gbStatus);
        cb->setObjectName(QStringLiteral("cbStatus%1").arg(i + 1));
        cb->setProperty("tag", static_cast<int>(shown[i]));
        cb->setChecked(shown[i] != data::psMakulerad);
        statusGrid->addWidget(cb, i / 2, i % 2);
        StatusBoxes << cb;
    }
    m_extra->layout()->addWidget(gbStatus);

    pmStatus = new QMenu(this);
    QAction* alla = pmStatus->addAction(QStringLiteral("&Alla"));
    alla->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    QAction* ingen = pmStatus->addAction(QStringLiteral("&Ingen"));
    ingen->setShortcut(QKeySequence(QStringLiteral("Ctrl+I")));
    // Adding the actions to the form as well as the menu lets their shortcuts work while the menu
    // is closed.
    for (QAction* a : {alla, ingen}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }
    connect(alla, &QAction::triggered, this, [this] { SetAllStatus(true); });
    connect(ingen, &QAction::triggered, this, [this] { SetAllStatus(false); });
    // The requested position is relative to the widget that was clicked, so each connection
    // captures its own widget for the conversion to screen coordinates.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(gbStatus)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& at) { pmStatus->popup(w->mapToGlobal(at)); });
    }

    lUserNamn->clear();
    lLevNamn->clear();
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The size hint is taken last, when the layouts hold their controls; the form is then locked
    // to that size.
    setFixedSize(sizeHint());
}

void TUtskriftUrvalForm::SetAllStatus(bool checked)
{
    for (QCheckBox* cb : StatusBoxes)
        cb->setChecked(checked);
}

// The name is read only after FindUser has succeeded. A blank or unknown id, or a form without
// data, clears the label, so no earlier name stays beside a new id.
void TUtskriftUrvalForm::userChanged()
{
    QString name;
    if (m_data && !popUserId->text().trimmed().isEmpty() && m_data->Cache().FindUser(popUserId->text().trimmed()))
        name = m_data->Cache().UserData().FieldByName(QStringLiteral("NAMN")).AsString();
    lUserNamn->setText(name);
}

void TUtskriftUrvalForm::levChanged()
{
    QString name;
    if (m_data && !popLevId->text().trimmed().isEmpty() && m_data->Cache().FindLev(popLevId->text().trimmed()))
        name = m_data->Cache().LevData().FieldByName(QStringLiteral("NAMN")).AsString();
    lLevNamn->setText(name);
}

// The dates are filled in even when the period box is unticked; Period tells whether they count.
// Checked follows the order of the boxes and is empty when none is ticked.
TUrvalCriteria TUtskriftUrvalForm::Criteria() const
{
    TUrvalCriteria c;
    c.SysNrFrom = eSysNrFrom->value();
    c.SysNrTo = eSysNrTo->value();
    c.Total = eTotal->value();
    c.UserId = popUserId->text();
    c.LevId = popLevId->text();
    c.Period = cbPeriod->isChecked();
    c.From = dtpFrom->date();
    c.To = dtpTo->date();
    for (QCheckBox* cb : StatusBoxes)
        if (cb->isChecked())
            c.Checked << static_cast<data::TPictureStatus>(cb->property("tag").toInt());
    return c;
}

// Requires swReport to be set. The report's own search dialog is switched off because this form
// has already asked for the criteria.
void TUtskriftUrvalForm::CloseOk()
{
    swReport->ShowAutoSearchDialog = false;
    ApplyCriteria(*swReport, Criteria());
}

} // namespace norvika::reports
