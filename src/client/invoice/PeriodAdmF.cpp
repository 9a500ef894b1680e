/*
 * Builds the accrual window and keeps its widgets in step with the one-row record cdsPeriod,
 * leaving the accounting rules to the TPeriodAdm base. Showing the window runs Prepare and then
 * Visa, which copies the record into the widgets. Entries go the other way: a changed widget calls
 * Set on its field and then afterChange, which refreshes the end date and the save button. While
 * code fills the widgets, m_showing stops the date and month signals from writing back to the
 * record. Saving first hands over text still in the edits, then asks Spara for a result and closes
 * through done.
 */
#include "PeriodAdmF.h"

#include "Funkp.h"
#include "Msgdlg.h"
#include "NummerLookup.h"
#include "PopupF.h"
#include "vbnDataM.h"

#include "db/Format.h"
#include "grid/DataGrid.h"
#include "grid/GridColumn.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace norvika::invoice {

namespace {

// Name of the dynamic property that ties an edit to its field in cdsPeriod. build sets it;
// DropDown and bSparaClick read it to tell textEdited where the text belongs.
const char* const kEditField = "periodField";

} // namespace

TPeriodAdmForm::TPeriodAdmForm(data::TvbnData& data, QWidget* owner) : TPeriodAdmForm(data, false, owner) {}

TPeriodAdmForm::TPeriodAdmForm(data::TvbnData& data, bool swapped, QWidget* owner)
    : QDialog(owner), TPeriodAdm(data, swapped), m_data(data)
{
    setObjectName(swapped ? QStringLiteral("PeriodAdmFormEx") : QStringLiteral("PeriodAdmForm"));
    setWindowTitle(QStringLiteral("Periodisering av leverantörsfaktura"));
    build();
    data::InitForm(this, &m_data.dspcNorvika);
}

TPeriodAdmForm::~TPeriodAdmForm() = default;

QWidget* TPeriodAdmForm::lookupEdit(QLineEdit*& edit, const QString& name, int maxLength)
{
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    edit = new QLineEdit(box);
    edit->setObjectName(name);
    edit->setMaxLength(maxLength);
    auto* button = new QToolButton(box);
    button->setArrowType(Qt::DownArrow);
    // Without focus of its own, the button leaves the caret in the edit when clicked, and Tab goes
    // past it to the next field.
    button->setFocusPolicy(Qt::NoFocus);
    row->addWidget(edit, 1);
    row->addWidget(button);
    QLineEdit* target = edit;
    connect(button, &QToolButton::clicked, this, [this, target] { DropDown(*target); });
    return box;
}

void TPeriodAdmForm::build()
{
    resize(860, 640);
    const bool ex = Swapped();
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* left = new QFormLayout;
    auto* right = new QFormLayout;
    top->addLayout(left, 1);
    top->addSpacing(16);
    top->addLayout(right, 1);
    layout->addLayout(top);

    lVisaID = new QLabel(this);
    lDate = new QLabel(this);
    lKonto = new QLabel(this);
    lBelopp = new QLabel(this);
    lEnd = new QLabel(this);
    eNamn = new QLineEdit(this);
    eNamn->setObjectName(QStringLiteral("eNamn"));
    eNamn->setMaxLength(20);
    eTxt = new QLineEdit(this);
    eTxt->setObjectName(QStringLiteral("eTxt"));
    eTxt->setMaxLength(60);
    deStart = new QDateEdit(this);
    deStart->setCalendarPopup(true);
    deStart->setObjectName(QStringLiteral("deStart"));
    seMonths = new QSpinBox(this);
    seMonths->setRange(0, 99);
    seMonths->setObjectName(QStringLiteral("seMonths"));
    cbSerie = new QComboBox(this);
    cbSerie->setObjectName(QStringLiteral("cbSerie"));

    left->addRow(QStringLiteral("Periodisering:"), lVisaID);
    left->addRow(QStringLiteral("Fakturadatum:"), lDate);
    lKontoCaption = new QLabel(ex ? QStringLiteral("Kostnadskonto fakturarad:") : QStringLiteral("Konto förutbetald kostnad:"), this);
    left->addRow(lKontoCaption, lKonto);
    left->addRow(QStringLiteral("Belopp att periodisera:"), lBelopp);
    left->addRow(QStringLiteral("Namn:"), eNamn);
    left->addRow(QStringLiteral("Verfikationstext:"), eTxt);
    right->addRow(QStringLiteral("Första periodiseringsdatum:"), deStart);
    right->addRow(QStringLiteral("Delas på antal månader:"), seMonths);
    right->addRow(QStringLiteral("Sista periodiseringsdatum:"), lEnd);
    right->addRow(QStringLiteral("Verifikationsserie:"), cbSerie);

    gbMotkonto = new QGroupBox(ex ? QStringLiteral("Kontering förutbetald/upplupen kostnad") : QStringLiteral("Motkontering av kostnaden"), this);
    auto* group = new QFormLayout(gbMotkonto);
    lMotKontoCaption = new QLabel(ex ? QStringLiteral("Periodiseringskonto:") : QStringLiteral("Kostnadskonto:"), gbMotkonto);
    // addRow moves the box from the window into gbMotkonto. Visa relies on that when it looks for
    // the drop-down buttons among the group's children.
    group->addRow(lMotKontoCaption, lookupEdit(eMotKonto, QStringLiteral("eMotKonto"), 11));
    group->addRow(QStringLiteral("Resultatenhet:"), lookupEdit(eResEnh, QStringLiteral("eResEnh"), 16));
    group->addRow(QStringLiteral("Projekt:"), lookupEdit(eProjekt, QStringLiteral("eProjekt"), 16));
    layout->addWidget(gbMotkonto);

    layout->addWidget(new QLabel(QStringLiteral("Periodiseringar kommer att föreslås enligt följande:"), this));
    cxgPreview = new grid::DataGrid(this);
    cxgPreview->setObjectName(QStringLiteral("cxgPreviewDBTableView1"));
    cxgPreview->setDataSet(&cdsPreview);
    cxgPreview->addColumn(QStringLiteral("DATUM"), QStringLiteral("Datum"), 90);
    cxgPreview->addColumn(QStringLiteral("STATUS"), QStringLiteral("Status"), 80);
    cxgPreview->addColumn(QStringLiteral("KONTO"), QStringLiteral("Konto"), 70);
    cxgPreview->addColumn(QStringLiteral("RESENHET"), QStringLiteral("Resenh"), 70);
    cxgPreview->addColumn(QStringLiteral("PROJEKT"), QStringLiteral("Projekt"), 70);
    cxgPreview->addColumn(QStringLiteral("BENAMNING"), QStringLiteral("Benämning"), 190);
    cxgPreview->addColumn(QStringLiteral("DEBET"), QStringLiteral("Debet"), 100);
    cxgPreview->addColumn(QStringLiteral("KREDIT"), QStringLiteral("Kredit"), 100);
    cxgPreview->setEditable(false);
    layout->addWidget(cxgPreview, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    bSpara = new QPushButton(QStringLiteral("&Spara"), this);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    // QDialog lets push buttons react to Enter by default, which would clash with Enter moving to
    // the next field.
    for (QPushButton* b : {bSpara, bAvbryt})
        b->setAutoDefault(false);
    buttons->addWidget(bSpara);
    buttons->addWidget(bAvbryt);
    layout->addLayout(buttons);

    const std::pair<QLineEdit*, const char*> edits[] = {
        {eNamn, "NAMN"}, {eTxt, "TXT"}, {eMotKonto, "MOTKONTO"}, {eResEnh, "RESENH"}, {eProjekt, "PROJEKT"},
    };
    for (const auto& [edit, field] : edits) {
        edit->setProperty(kEditField, QString::fromLatin1(field));
        connect(edit, &QLineEdit::editingFinished, this, [this, e = edit, f = field] { textEdited(e, f); });
        edit->installEventFilter(this);
    }
    for (QLineEdit* edit : {eNamn, eTxt}) {
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(edit, &QLineEdit::customContextMenuRequested, this, [this, edit](const QPoint& pos) {
            QMenu menu(this);
            menu.addAction(QStringLiteral("Dok Nr"), this, [edit] { InsertToken(*edit, QStringLiteral("{doknr}")); });
            menu.addAction(QStringLiteral("Löp Nr"), this, [edit] { InsertToken(*edit, QStringLiteral("{löpnr}")); });
            menu.exec(edit->mapToGlobal(pos));
        });
    }
    for (QWidget* w : {static_cast<QWidget*>(deStart), static_cast<QWidget*>(seMonths), static_cast<QWidget*>(cbSerie)})
        w->installEventFilter(this);
    // Visa sets this date too, and without the m_showing test that would write to the record while
    // the widgets are half filled. The field holds a date with a time, so midnight is added.
    connect(deStart, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        if (m_showing || cdsPeriod.IsEmpty())
            return;
        Set("START", QDateTime(date, QTime(0, 0)));
        afterChange();
    });
    connect(seMonths, &QSpinBox::valueChanged, this, [this](int months) {
        if (m_showing || cdsPeriod.IsEmpty())
            return;
        Set("INT_MONTH", months);
        afterChange();
    });
    // The activated signal comes from a choice by the user, not from clear or setCurrentIndex, so
    // Visa can refill the box without an m_showing test here. An item's data is the series code,
    // its text the name.
    connect(cbSerie, &QComboBox::activated, this, [this](int index) {
        if (cdsPeriod.IsEmpty())
            return;
        Set("KOPPL_VSER", cbSerie->itemData(index).toString());
        afterChange();
    });
    connect(bSpara, &QPushButton::clicked, this, &TPeriodAdmForm::bSparaClick);
    connect(bAvbryt, &QPushButton::clicked, this, [this] { done(shared::mrCancel); });
}

// Prepare supplies the default texts, the series and the preview, so it must run before Visa
// copies them to the widgets. The record has to be filled before the window is shown.
void TPeriodAdmForm::showEvent(QShowEvent* event)
{
    Prepare();
    Visa();
    QDialog::showEvent(event);
}

void TPeriodAdmForm::Visa()
{
    m_showing = true;
    const auto date = [this](const char* field) {
        const QDateTime value = cdsPeriod.FieldByName(QString::fromLatin1(field)).AsDateTime();
        return value.isValid() ? db::dateToStr(value.date()) : QString();
    };
    lVisaID->setText(Text("visaID"));
    lDate->setText(date("DATE"));
    lKonto->setText(Text("KONTO"));
    lBelopp->setText(db::formatFloat(QStringLiteral("###,###,###,##0.00"), cdsPeriod.FieldByName(QStringLiteral("BELOPP")).AsFloat()));
    lEnd->setText(date("END"));
    eNamn->setText(Text("NAMN"));
    eTxt->setText(Text("TXT"));
    eMotKonto->setText(Text("MOTKONTO"));
    eResEnh->setText(Text("RESENH"));
    eProjekt->setText(Text("PROJEKT"));
    const QDateTime start = cdsPeriod.FieldByName(QStringLiteral("START")).AsDateTime();
    // A date edit cannot be blank, so a record without a start date leaves the edit on the date it
    // had.
    if (start.isValid())
        deStart->setDate(start.date());
    seMonths->setValue(cdsPeriod.FieldByName(QStringLiteral("INT_MONTH")).AsInteger());

    cbSerie->clear();
    // The loop below moves the dataset's cursor; the bookmark puts it back afterwards.
    const db::Bookmark at = cdsSerier.GetBookmark();
    for (cdsSerier.First(); !cdsSerier.Eof(); cdsSerier.Next())
        cbSerie->addItem(cdsSerier.FieldByName(QStringLiteral("NAMN")).AsString(), cdsSerier.FieldByName(QStringLiteral("SERIE")).AsString());
    if (cdsSerier.BookmarkValid(at))
        cdsSerier.GotoBookmark(at);
    // findData gives -1 for a series that is not in the list, and index -1 leaves the box with
    // nothing chosen.
    cbSerie->setCurrentIndex(cbSerie->findData(Text("KOPPL_VSER")));
    cbSerie->setEnabled(SerierEnabled() && !ReadOnly());

    // A booked accrual is only shown.
    const bool editable = !ReadOnly();
    for (QWidget* w : std::initializer_list<QWidget*>{eNamn, eTxt, deStart, seMonths, eMotKonto, eResEnh, eProjekt})
        w->setEnabled(editable);
    // The drop-down buttons have no members of their own, so they are found as descendants of the
    // group, inside the boxes made by lookupEdit.
    for (QToolButton* b : gbMotkonto->findChildren<QToolButton*>())
        b->setEnabled(editable);
    bSpara->setEnabled(SparaEnabled());
    m_showing = false;
}

// Runs after each Set made from the widgets. Visa would be wrong here, as it rewrites the edits
// and moves the caret. Whether saving is allowed may depend on the new value, so the button is
// asked again.
void TPeriodAdmForm::afterChange()
{
    // END and the preview follow the record; the edits keep what the user is typing.
    m_showing = true;
    lEnd->setText([this] {
        const QDateTime end = cdsPeriod.FieldByName(QStringLiteral("END")).AsDateTime();
        return end.isValid() ? db::dateToStr(end.date()) : QString();
    }());
    m_showing = false;
    bSpara->setEnabled(SparaEnabled());
}

// Hands an edit's text to the record, trimmed. Text equal to the record's is ignored, so the same
// entry may arrive twice: Enter emits editingFinished, and the focus leaving the edit can emit it
// again. With 4010 in the record, " 4010 " trims to the same text and causes no Set.
void TPeriodAdmForm::textEdited(QLineEdit* edit, const char* field)
{
    if (cdsPeriod.IsEmpty() || ReadOnly())
        return;
    const QString text = edit->text().trimmed();
    if (Text(field) == text)
        return;
    Set(field, text);
    afterChange();
}

// insert changes the text but emits no editingFinished, as that signal belongs to the user's own
// editing. Emitting it here makes textEdited store the new text at once.
void TPeriodAdmForm::InsertToken(QLineEdit& edit, const QString& token)
{
    edit.insert(token);
    emit edit.editingFinished();
}

bool TPeriodAdmForm::DropDown(QLineEdit& edit)
{
    if (ReadOnly())
        return false;
    if (!m_popup)
        m_popup = std::make_unique<data::TPopupForm>(m_data, this);
    TNummerKind kind = TNummerKind::Konto;
    if (&edit == eProjekt)
        kind = TNummerKind::Objekt1;
    else if (&edit == eResEnh)
        kind = TNummerKind::Objekt2;
    const QDate datum = cdsPeriod.FieldByName(QStringLiteral("DATE")).AsDateTime().date();
    std::optional<QString> chosen;
    try {
        // A lookup that throws shows its message and leaves the edit and the record as they were;
        // an empty result does the same silently.
        chosen = TNummerLookup(m_data, *m_popup).Run(&edit, kind, datum, edit.text());
    } catch (const std::exception& e) {
        data::ShowErrorMsg(QString::fromUtf8(e.what()));
        return false;
    }
    if (!chosen)
        return false;
    edit.setText(*chosen);
    // setText emits no editingFinished, so the record is updated directly. The temporary byte
    // array behind constData lives until textEdited has returned.
    textEdited(&edit, edit.property(kEditField).toString().toLatin1().constData());
    return true;
}

// Spara works on the record, so text still in the edits must be stored first; an unchanged edit
// costs nothing, as textEdited returns early. A result of mrNone keeps the window open for more
// editing.
void TPeriodAdmForm::bSparaClick()
{
    // A pending entry counts.
    for (QLineEdit* edit : {eNamn, eTxt, eMotKonto, eResEnh, eProjekt})
        textEdited(edit, edit->property(kEditField).toString().toLatin1().constData());
    const int result = Spara();
    if (result != shared::mrNone)
        done(result);
}

// accept, reject and the window's close button end here too, as QDialog routes them through this
// virtual method. Closing with mrYes or mrCancel leaves the remembered settings alone.
void TPeriodAdmForm::done(int result)
{
    if (result == shared::mrOk)
        SaveSettings();
    QDialog::done(result);
}

bool TPeriodAdmForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The key is consumed, so QLineEdit never gets it and cannot emit editingFinished itself;
        // the signal is emitted here before the focus moves. The date, months and series widgets
        // have their own change signals and just pass the focus on.
        if (enter && key->modifiers() == Qt::NoModifier) {
            // Enter moves on, handing the entry over.
            if (auto* edit = qobject_cast<QLineEdit*>(watched))
                emit edit->editingFinished();
            focusNextChild();
            return true;
        }
        auto* edit = qobject_cast<QLineEdit*>(watched);
        // F4 and Alt+Down open the lookup in the three edits that have one. The key is consumed
        // even when DropDown returns false, so it does not reach the edit.
        if (edit && (edit == eMotKonto || edit == eResEnh || edit == eProjekt)
            && (key->key() == Qt::Key_F4 || (key->key() == Qt::Key_Down && key->modifiers() == Qt::AltModifier))) {
            DropDown(*edit);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace norvika::invoice
