/*
 * Shows the record in QR.cdsLevFaktura as an editable form and writes the user's changes back to
 * it. The record is filled by GetQRCode first; Visa then copies it into the controls and finishes
 * through levNrChanged. A change of supplier or of the credit box goes into the record at once,
 * while the remaining fields are written by store when the dialog is accepted. Accepting and
 * rejecting both pass through done, which keeps the dialog open when storing fails or QR.Stang
 * answers 0. m_filling keeps the two change handlers from writing while Visa sets the controls.
 */
#include "QRImportF.h"

#include "Belopp.h"
#include "Msgdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvika::capture {

namespace {

db::Field& F(const db::ClientDataSet& ds, const char* name)
{
    return ds.FieldByName(QString::fromLatin1(name));
}

// An amount as the dialog shows it: blank when the code did not say it clearly.
QString belopp(const db::Field& field)
{
    return field.IsNull() ? QString() : data::BeloppText(field.AsFloat());
}

} // namespace

TQRImportForm::TQRImportForm(data::TvbnData& data, QWidget* parent) : QDialog(parent), QR(data), m_data(data)
{
    setObjectName(QStringLiteral("QRImportForm"));
    setWindowTitle(QStringLiteral("Betalningsuppgifter"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    cbLevNr = new QComboBox(this);
    cbLevNr->setEditable(true);
    cbLevNr->setInsertPolicy(QComboBox::NoInsert);
    lNamn = new QLabel(this);
    QFont bold = lNamn->font();
    bold.setBold(true);
    lNamn->setFont(bold);
    eFakturaNr = new QLineEdit(this);
    eFakturaNr->setMaxLength(QR.cdsLevFaktura.FieldByName(QStringLiteral("LEVFAKTNR")).Size());
    eBelopp = new QLineEdit(this);
    eMoms = new QLineEdit(this);
    eBelopp->setAlignment(Qt::AlignRight);
    eMoms->setAlignment(Qt::AlignRight);
    deDatum = new QDateEdit(this);
    deDueDatum = new QDateEdit(this);
    for (QDateEdit* d : {deDatum, deDueDatum}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    cbValuta = new QComboBox(this);
    cbValuta->setEditable(true);
    cbKredit = new QCheckBox(QStringLiteral("Kredit"), this);
    cbKreditNummer = new QComboBox(this);
    cbKreditNummer->setEditable(true);
    lKreditDokNr = new QLabel(this);
    lKreditDokNr->setFont(bold);
    form->addRow(QStringLiteral("Levnr:"), cbLevNr);
    form->addRow(QStringLiteral("Namn:"), lNamn);
    form->addRow(QStringLiteral("Faktura Nr:"), eFakturaNr);
    form->addRow(QStringLiteral("Faktura Belopp:"), eBelopp);
    form->addRow(QStringLiteral("Varav moms:"), eMoms);
    form->addRow(QStringLiteral("Fakturadatum:"), deDatum);
    form->addRow(QStringLiteral("Förfallodatum:"), deDueDatum);
    form->addRow(QStringLiteral("Valuta:"), cbValuta);
    auto* kredit = new QHBoxLayout;
    kredit->addWidget(cbKredit);
    kredit->addWidget(cbKreditNummer, 1);
    kredit->addWidget(lKreditDokNr);
    form->addRow(QString(), kredit);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bOK = new QPushButton(QStringLiteral("&OK"), this);
    bOK->setDefault(true);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    buttons->addWidget(bOK);
    buttons->addWidget(bAvbryt);
    layout->addLayout(buttons);
    connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);
    connect(cbLevNr, &QComboBox::currentTextChanged, this, &TQRImportForm::levNrChanged);
    connect(cbKredit, &QCheckBox::toggled, this, [this](bool on) {
        // Visa also sets the box; without the m_filling test that would edit and post the record
        // it is just reading from.
        if (m_filling || QR.cdsLevFaktura.IsEmpty())
            return;
        data::EditIfBrowse(QR.cdsLevFaktura);
        F(QR.cdsLevFaktura, "KREDIT").SetAsString(on ? QStringLiteral("J") : QStringLiteral("N"));
        QR.cdsLevFaktura.Post();
    });

    // Suppliers and currencies to choose from.
    const bool levOpen = m_data.cdsLev.Active();
    // The supplier dataset is shared through m_data, so it is closed again below only when it was
    // opened here.
    if (!levOpen)
        m_data.cdsLev.Open();
    // levNrChanged splits typed text at the same " – " that joins number and name here, so the two
    // must be changed together. The bare number is kept as item data, which Visa searches with
    // findData.
    for (m_data.cdsLev.First(); !m_data.cdsLev.Eof(); m_data.cdsLev.Next())
        cbLevNr->addItem(m_data.cdsLev.FieldByName(QStringLiteral("LEVNR")).AsString().trimmed() + QStringLiteral(" – ")
                             + m_data.cdsLev.FieldByName(QStringLiteral("NAMN")).AsString().trimmed(),
                         m_data.cdsLev.FieldByName(QStringLiteral("LEVNR")).AsString().trimmed());
    if (!levOpen)
        m_data.cdsLev.Close();
    m_data.OpenValuta();
    for (m_data.cdsValuta.First(); !m_data.cdsValuta.Eof(); m_data.cdsValuta.Next())
        cbValuta->addItem(m_data.cdsValuta.FieldByName(QStringLiteral("KOD")).AsString().trimmed());
    bOK->setEnabled(false);
}

void TQRImportForm::Visa()
{
    m_filling = true;
    const db::ClientDataSet& r = QR.cdsLevFaktura;
    if (!r.IsEmpty()) {
        const QString id = F(r, "ID").AsString().trimmed();
        // A number missing from the list gives -1, which clears the choice; the text is then set
        // by hand so the user still sees the number from the record.
        const int i = cbLevNr->findData(id);
        cbLevNr->setCurrentIndex(i);
        if (i < 0)
            cbLevNr->setEditText(id);
        eFakturaNr->setText(F(r, "LEVFAKTNR").AsString());
        eBelopp->setText(belopp(F(r, "BELOPP")));
        eMoms->setText(belopp(F(r, "MOMS")));
        if (!F(r, "DATUM").IsNull())
            deDatum->setDate(F(r, "DATUM").AsDateTime().date());
        if (!F(r, "DUEDATUM").IsNull())
            deDueDatum->setDate(F(r, "DUEDATUM").AsDateTime().date());
        cbValuta->setEditText(F(r, "VALUTA").AsString());
        cbKredit->setChecked(F(r, "KREDIT").AsString() == QLatin1String("J"));
        lKreditDokNr->setText(F(r, "KREDITDOKNR").AsString());
    }
    m_filling = false;
    // The handler returned early while the controls were being set, so it is run once here to
    // bring the name, the OK button and the credit list in line.
    levNrChanged();
}

void TQRImportForm::levNrChanged()
{
    if (m_filling)
        return;
    QString id = cbLevNr->currentData().toString();
    // While the user types, the current index can still point at the last chosen item, so its data
    // counts only if the text still matches that item. Otherwise the part before the separator is
    // used: "ab12 – Nord" gives "AB12".
    if (id.isEmpty() || cbLevNr->currentText() != cbLevNr->itemText(cbLevNr->currentIndex()))
        id = cbLevNr->currentText().section(QStringLiteral(" – "), 0, 0).trimmed().toUpper();
    db::ClientDataSet& r = QR.cdsLevFaktura;
    // An empty dataset gets its first row here, so a supplier can be entered even without a
    // record.
    if (r.IsEmpty())
        r.Append();
    else
        data::EditIfBrowse(r);
    F(r, "ID").SetAsString(id);
    r.Post();
    lNamn->setText(QR.LevNamn());
    bOK->setEnabled(QR.OkEnabled());
    fillKreditNummer();
}

// Offers the supplier's invoices with the system number as item data. The query runs on the shared
// cdsTemp, so whatever that dataset held is lost when the supplier changes.
void TQRImportForm::fillKreditNummer()
{
    cbKreditNummer->clear();
    const QString id = QR.cdsLevFaktura.IsEmpty() ? QString() : F(QR.cdsLevFaktura, "ID").AsString().trimmed();
    if (id.isEmpty())
        return;
    db::ClientDataSet& q = m_data.cdsTemp;
    q.Close();
    q.SetCommandText(QStringLiteral("SELECT systemnr, doknr, levfaktnr FROM levfakturor WHERE id = :LevNr AND status <> 'psMakulerad' ORDER BY systemnr"));
    q.Params().ParamByName(QStringLiteral("LevNr")).SetAsString(id);
    q.Open();
    for (q.First(); !q.Eof(); q.Next())
        cbKreditNummer->addItem(QStringLiteral("%1  %2  %3").arg(q.Fields(0).AsString(), q.Fields(1).AsString().trimmed(), q.Fields(2).AsString().trimmed()),
                                q.Fields(0).AsInteger());
    q.Close();
    // A combo box selects the first item added to it. Clearing that makes store write KREDITNUMMER
    // only after a real choice.
    cbKreditNummer->setCurrentIndex(-1);
}

void TQRImportForm::store()
{
    db::ClientDataSet& r = QR.cdsLevFaktura;
    if (r.IsEmpty())
        return;
    data::EditIfBrowse(r);
    F(r, "LEVFAKTNR").SetAsString(eFakturaNr->text().trimmed());
    // The amounts as typed: the fields read them as every amount is read, and refuse what is none.
    try {
        F(r, "BELOPP").SetAsString(eBelopp->text());
        F(r, "MOMS").SetAsString(eMoms->text());
    } catch (...) {
        // Drops the whole unposted edit, the invoice number included; the exception goes on to
        // done, which shows it and leaves the dialog open.
        r.Cancel();
        throw;
    }
    F(r, "DATUM").SetValue(deDatum->date());
    F(r, "DUEDATUM").SetValue(deDueDatum->date());
    F(r, "VALUTA").SetAsString(cbValuta->currentText().left(3).toUpper());
    if (cbKreditNummer->currentIndex() >= 0)
        F(r, "KREDITNUMMER").SetAsInteger(cbKreditNummer->currentData().toInt());
    r.Post();
}

// QDialog's accept and reject both end here, so returning without calling the base method is what
// keeps the window open.
void TQRImportForm::done(int r)
{
    if (r == QDialog::Accepted) {
        try {
            store();
        } catch (const std::exception& e) {
            shared::MessageDlg(QString::fromUtf8(e.what()), shared::mtError, {shared::mbOK}, 0);
            return;
        }
    }
    int result = 0;
    try {
        // Stang is given 1 for OK and 2 for anything else, and its answer decides the outcome, not
        // the button: 0 stays open, 1 closes as accepted, other values close as rejected.
        result = QR.Stang(r == QDialog::Accepted ? 1 : 2, [this] {
        return shared::MessageDlg(QStringLiteral("Ogiltig leverantör angiven! - Stäng i alla fall"), shared::mtWarning, {shared::mbYes, shared::mbNo}, 0)
            == shared::mrYes;
        });
    } catch (const std::exception& e) {
        shared::MessageDlg(QString::fromUtf8(e.what()), shared::mtError, {shared::mbOK}, 0);
        return;
    }
    if (result == 0)
        return;
    QDialog::done(result == 1 ? QDialog::Accepted : QDialog::Rejected);
}

} // namespace norvika::capture
