/*
 * A dialog for coding an invoice from a template: the user picks the template, fills in amounts
 * and account numbers, and has the coding lines calculated. The widgets work directly on the
 * datasets of the caller's TKonteraMall, which also decides what is enabled and calculates in
 * Kalkylera. A change in the head is posted to cdsLevFaktura; OnStateChanged leads to
 * stateChanged, which sets the enabled state that focusAfterChange then relies on to pick the next
 * list. Buttons and function keys end in the same handlers. The form holds the data module and the
 * template object by reference, so both must outlive it.
 */
#include "KonteraMalllF.h"

#include "ErpSys.h"
#include "Funkp.h"
#include "KonteraMall.h"
#include "NummerLookup.h"
#include "PopupF.h"
#include "vbnDataM.h"

#include "db/Format.h"
#include "grid/DataGrid.h"
#include "grid/GridColumn.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace norvika::invoice {

namespace {

const QString kAmountFormat = QStringLiteral(",0.00;-,0.00");

// Gives parent its layout, so it can be used once per group box: Qt refuses a second layout on the
// same widget. The grid and the layout are owned by parent.
grid::DataGrid* list(QWidget* parent, const QString& name, db::ClientDataSet& ds)
{
    auto* g = new grid::DataGrid(parent);
    g->setObjectName(name);
    g->setDataSet(&ds);
    (new QVBoxLayout(parent))->addWidget(g);
    return g;
}

} // namespace

TKonteraMallForm::TKonteraMallForm(data::TvbnData& data, data::TKonteraMall& mall, QWidget* owner)
    : QDialog(owner), m_data(data), m_mall(mall)
{
    setObjectName(QStringLiteral("KonteraMallForm"));
    setWindowTitle(QStringLiteral("Konteringsmall"));
    resize(820, 620);
    // Must come before the widgets are built, since the group title and the column captions below
    // take their text from these names. A blank name in the ERP system leaves the one m_mall
    // already has. The names are written to the caller's object and stay there after the dialog.
    if (m_data.ErpSystem) {
        if (!m_data.ErpSystem->Objekt1.Name.isEmpty())
            m_mall.Objekt1Namn = m_data.ErpSystem->Objekt1.Name;
        if (!m_data.ErpSystem->Objekt2.Name.isEmpty())
            m_mall.Objekt2Namn = m_data.ErpSystem->Objekt2.Name;
    }

    auto* layout = new QVBoxLayout(this);
    auto* head = new QGridLayout;
    eBelopp = new QLineEdit(this);
    eBelopp->setObjectName(QStringLiteral("eBelopp"));
    eMoms = new QLineEdit(this);
    eMoms->setObjectName(QStringLiteral("eMoms"));
    for (QLineEdit* e : {eBelopp, eMoms})
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cbMall = new QComboBox(this);
    cbMall->setObjectName(QStringLiteral("cbMall"));
    const auto label = [this](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    head->addWidget(label(QStringLiteral("Faktura Belopp:"), eBelopp), 0, 0);
    head->addWidget(eBelopp, 0, 1);
    head->addWidget(label(QStringLiteral("Varav moms:"), eMoms), 0, 2);
    head->addWidget(eMoms, 0, 3);
    head->addWidget(label(QStringLiteral("Konteringsmall:"), cbMall), 1, 0);
    head->addWidget(cbMall, 1, 1, 1, 3);
    head->setColumnStretch(1, 1);
    head->setColumnStretch(3, 1);
    layout->addLayout(head);

    auto* variables = new QHBoxLayout;
    gbBelopp = new QGroupBox(QStringLiteral("Belopp"), this);
    cxgBelopp = list(gbBelopp, QStringLiteral("cxgBeloppDBTableView1"), m_mall.cdsBelopp);
    // Not focusable, so the cursor stays in the column the user fills in; the account list does
    // the same with its name columns.
    cxgBelopp->addColumn(QStringLiteral("variabel"), QStringLiteral("Variabel"), 120).setFocusable(false);
    cxgBelopp->addColumn(QStringLiteral("BELOPP"), QStringLiteral("Belopp"), 100).setDisplayFormat(QStringLiteral("###,###,##0.00"));
    gbKonton = new QGroupBox(QStringLiteral("Konto/%1/%2").arg(m_mall.Objekt1Namn, m_mall.Objekt2Namn), this);
    cxgKonton = list(gbKonton, QStringLiteral("cxgKontoDBTableView1"), m_mall.cdsKonto);
    cxgKonton->addColumn(QStringLiteral("variabel"), QStringLiteral("Namn"), 110).setFocusable(false);
    grid::GridColumn& nummer = cxgKonton->addColumn(QStringLiteral("KONTO"), QStringLiteral("Nummer"), 100);
    nummer.setEditorKind(grid::CellEditorKind::Popup);
    nummer.OnEditButtonClick = [this](grid::GridColumn&, QLineEdit& editor) {
        // A failing lookup is told here: nothing may leave an event handler.
        try {
            DropDownNummer(editor);
        } catch (const std::exception& e) {
            data::ShowErrorMsg(QString::fromUtf8(e.what()));
        }
    };
    cxgKonton->addColumn(QStringLiteral("benamning"), QStringLiteral("Benämning"), 160).setFocusable(false);
    gbBelopp->setMinimumWidth(280);
    variables->addWidget(gbBelopp, 2);
    variables->addWidget(gbKonton, 3);
    layout->addLayout(variables, 1);

    auto* rakna = new QHBoxLayout;
    bRakna = new QPushButton(QStringLiteral("&Räkna"), this);
    rakna->addStretch();
    rakna->addWidget(bRakna);
    layout->addLayout(rakna);

    gbKontering = new QGroupBox(QStringLiteral("Kontering"), this);
    cxgKontering = list(gbKontering, QStringLiteral("cxgKonteringDBTableView1"), m_mall.cdsVariabler);
    cxgKontering->addColumn(QStringLiteral("Formel"), QStringLiteral("Formel"), 200);
    grid::GridColumn& belopp = cxgKontering->addColumn(QStringLiteral("belopp"), QStringLiteral("Belopp"), 110);
    belopp.setDisplayFormat(QStringLiteral("###,###,##0.00"));
    belopp.setSummary(grid::SummaryKind::Sum, QStringLiteral("###,###,##0.00"));
    cxgKontering->addColumn(QStringLiteral("konto"), QStringLiteral("Konto"), 90);
    cxgKontering->addColumn(QStringLiteral("objekt1"), m_mall.Objekt1Namn, 110);
    cxgKontering->addColumn(QStringLiteral("objekt2"), m_mall.Objekt2Namn, 110);
    cxgKontering->setEditable(false);
    cxgKontering->setFooterVisible(true);
    layout->addWidget(gbKontering, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    bOk = new QPushButton(QStringLiteral("&Ok"), this);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    // In a QDialog, Enter would otherwise press an auto-default button, and Enter in the head is
    // meant to move to the next field.
    for (QPushButton* b : {bRakna, bOk, bAvbryt})
        b->setAutoDefault(false);
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);
    layout->addLayout(buttons);

    // The templates by number, shown by name.
    db::ClientDataSet& mallar = m_data.cdsMallar;
    // Opened here when needed and closed in done().
    if (!mallar.Active())
        mallar.Open();
    // Copied out so that the names can be sorted for the user's locale without touching the order
    // of the dataset. The number goes along as item data, which is what MALL stores and what
    // showFaktura searches for.
    QList<std::pair<QString, int>> entries;
    for (mallar.First(); !mallar.Eof(); mallar.Next())
        entries.append({mallar.FieldByName(QStringLiteral("BENAMNING")).AsString(), mallar.FieldByName(QStringLiteral("NUMMER")).AsInteger()});
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return QString::localeAwareCompare(a.first, b.first) < 0; });
    for (const auto& [name, number] : entries)
        cbMall->addItem(name, number);

    // activated is sent for the user's choice and not for setCurrentIndex, so showFaktura can set
    // the combo box without writing back to the invoice.
    connect(cbMall, &QComboBox::activated, this, [this](int index) {
        db::ClientDataSet& faktura = m_mall.cdsLevFaktura;
        data::EditIfBrowse(faktura);
        faktura.FieldByName(QStringLiteral("MALL")).SetAsInteger(cbMall->itemData(index).toInt());
        faktura.Post();
        focusAfterChange();
    });
    // editingFinished comes both on Enter and when the field loses focus, so amountEdited may run
    // again for a text that is already stored; it posts just when the value differs.
    connect(eBelopp, &QLineEdit::editingFinished, this, [this] { amountEdited(eBelopp, "BELOPP"); });
    connect(eMoms, &QLineEdit::editingFinished, this, [this] { amountEdited(eMoms, "MOMS"); });
    connect(bRakna, &QPushButton::clicked, this, &TKonteraMallForm::bRaknaClick);
    connect(bOk, &QPushButton::clicked, this, &TKonteraMallForm::bOkClick);
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);
    for (QWidget* w : {static_cast<QWidget*>(eBelopp), static_cast<QWidget*>(eMoms), static_cast<QWidget*>(cbMall)})
        w->installEventFilter(this);
    // Keys and focus arrive at the inner view, not at the grid around it, so the filter has to sit
    // there.
    cxgBelopp->view()->installEventFilter(this);
    cxgKonton->view()->installEventFilter(this);

    // Set after the widgets exist, because stateChanged uses them. The first fill and the first
    // enabled state are then made by hand below.
    m_mall.OnStateChanged = [this] { stateChanged(); };
    data::InitForm(this, &m_data.dspcNorvika);
    showFaktura();
    stateChanged();
}

TKonteraMallForm::~TKonteraMallForm()
{
    // The template object lives on after the form; a callback left in place would call into a
    // destroyed dialog.
    m_mall.OnStateChanged = nullptr;
}

void TKonteraMallForm::showFaktura()
{
    db::ClientDataSet& faktura = m_mall.cdsLevFaktura;
    if (!faktura.Active() || faktura.IsEmpty())
        return;
    eBelopp->setText(db::formatFloat(kAmountFormat, faktura.FieldByName(QStringLiteral("BELOPP")).AsFloat()));
    eMoms->setText(db::formatFloat(kAmountFormat, faktura.FieldByName(QStringLiteral("MOMS")).AsFloat()));
    // findData gives -1 when the invoice's template is not in the list, and the combo box then
    // shows no choice.
    const int at = cbMall->findData(faktura.FieldByName(QStringLiteral("MALL")).AsInteger());
    cbMall->setCurrentIndex(at);
}

void TKonteraMallForm::amountEdited(QLineEdit* editor, const char* field)
{
    db::ClientDataSet& faktura = m_mall.cdsLevFaktura;
    db::Field& target = faktura.FieldByName(QString::fromLatin1(field));
    double value = 0;
    const QString text = editor->text().trimmed();
    // A blank field skips the parsing and counts as 0. Text that is no number is reported, and
    // showFaktura puts the stored amount back.
    if (!text.isEmpty() && !db::strToFloat(text, value)) {
        data::ShowErrorMsg(QStringLiteral("%1 är inget giltigt belopp!").arg(text));
        showFaktura();
        return;
    }
    // With 100 stored, typing "100" again posts nothing and leaves the focus alone; typing "120"
    // edits the row, posts it and moves on.
    if (value != target.AsFloat()) {
        data::EditIfBrowse(faktura);
        target.SetAsFloat(value);
        faktura.Post();
        focusAfterChange();
    }
    // Runs for unchanged values too, so that what was typed is shown in the standard amount
    // format.
    showFaktura();
}

void TKonteraMallForm::stateChanged()
{
    const bool editable = m_mall.BeloppEditable();
    eBelopp->setEnabled(editable);
    eMoms->setEnabled(editable);
    bRakna->setEnabled(m_mall.RaknaEnabled());
    bOk->setEnabled(m_mall.RaknaEnabled());
    gbBelopp->setEnabled(m_mall.BeloppGroupEnabled());
    gbKonton->setEnabled(m_mall.KontonGroupEnabled());
    cxgKontering->refreshFooter();
}

void TKonteraMallForm::focusAfterChange()
{
    // Until the template can be calculated there is nothing further to fill in, so the focus stays
    // where it is.
    if (!m_mall.RaknaEnabled())
        return;
    // The lists are tried in the order they are filled in: amounts, then accounts, then Ok.
    // isEnabled() also covers the group box around the grid, so a list whose box is still disabled
    // is passed over.
    if (m_mall.BeloppGroupEnabled() && cxgBelopp->isEnabled())
        cxgBelopp->setFocus();
    else if (m_mall.KontonGroupEnabled() && cxgKonton->isEnabled())
        cxgKonton->setFocus();
    else
        bOk->setFocus();
}

void TKonteraMallForm::bRaknaClick()
{
    // F9 calls this without going through the button, so the enabled state has to be checked here;
    // bOkClick does the same for F10.
    if (!bRakna->isEnabled())
        return;
    m_mall.Kalkylera();
    cxgKontering->refreshFooter();
}

void TKonteraMallForm::bOkClick()
{
    if (!bOk->isEnabled())
        return;
    // The dialog closes just when the calculation succeeds; otherwise it stays open with the
    // entries as they are.
    if (m_mall.Kalkylera())
        accept();
    cxgKontering->refreshFooter();
}

bool TKonteraMallForm::DropDownNummer(QLineEdit& editor)
{
    db::ClientDataSet& konto = m_mall.cdsKonto;
    // The kind of number is read from the current row, so there must be one.
    if (konto.IsEmpty())
        return false;
    // Created at the first lookup and kept for later ones.
    if (!m_popup)
        m_popup = std::make_unique<data::TPopupForm>(m_data, this);
    const int typ = konto.FieldByName(QStringLiteral("typ")).AsInteger();
    // typ 1 looks up accounts and 2 the first object; other values fall to the second object.
    const TNummerKind kind = typ == 1 ? TNummerKind::Konto : (typ == 2 ? TNummerKind::Objekt1 : TNummerKind::Objekt2);
    const std::optional<QString> chosen = TNummerLookup(m_data, *m_popup).Run(&editor, kind, m_mall.FakturaDatum.date(), editor.text());
    if (!chosen)
        return false;
    // Puts the choice in the cell editor; cdsKonto is not written here. A cancelled lookup returns
    // above and leaves the typed text alone.
    editor.setText(*chosen);
    return true;
}

// Ok, Avbryt and Esc end here, which makes it the one place to close the template list. It is
// closed even if it was open before the form.
void TKonteraMallForm::done(int result)
{
    m_data.cdsMallar.Close();
    QDialog::done(result);
}

void TKonteraMallForm::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_F9) {
        bRaknaClick();
        return;
    }
    if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_F10) {
        // Leaving the field hands a pending entry on before the check.
        focusNextChild();
        // A cell still being edited has to be settled in its dataset before bOkClick, since
        // Kalkylera works on the datasets and not on the editors.
        for (db::ClientDataSet* ds : {&m_mall.cdsBelopp, &m_mall.cdsKonto})
            ds->CheckBrowseMode();
        bOkClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TKonteraMallForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Moves on as Tab does. Returning true keeps the key from the widget and the dialog; an
        // amount is still stored, because losing the focus ends its editing.
        if (enter && key->modifiers() == Qt::NoModifier && (watched == eBelopp || watched == eMoms || watched == cbMall)) {
            focusNextChild();
            return true;
        }
        // Taken before the focused widget can use the key itself. Returning true also stops it
        // from reaching the dialog a second time and running the action twice.
        if (key->modifiers() == Qt::NoModifier && (key->key() == Qt::Key_F9 || key->key() == Qt::Key_F10)) {
            keyPressEvent(key);
            return true;
        }
    } else if (event->type() == QEvent::FocusIn) {
        // Entering a variable list puts the focus on the column to fill in.
        if (watched == cxgBelopp->view())
            cxgBelopp->setFocusedColumn(*cxgBelopp->columnByField(QStringLiteral("BELOPP")));
        else if (watched == cxgKonton->view())
            cxgKonton->setFocusedColumn(*cxgKonton->columnByField(QStringLiteral("KONTO")));
    }
    // FocusIn gets here as well, so the view still does its own focus handling after the column is
    // set.
    return QDialog::eventFilter(watched, event);
}

bool ShowKonteraMallForm(data::TvbnData& data, data::TKonteraMall& mall)
{
    // The active window becomes the owner. Avbryt gives false but undoes nothing in mall: what was
    // posted while the dialog was open remains, so the caller must go by the result.
    TKonteraMallForm form(data, mall, QApplication::activeWindow());
    return form.exec() == QDialog::Accepted;
}

} // namespace norvika::invoice
