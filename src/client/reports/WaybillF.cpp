#include "WaybillF.h"

#include "Funkp.h"
#include "Msgdlg.h"

#include "db/Field.h"
#include "db/Format.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QGroupBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace norvika::reports {

namespace {

QString amount(const QVariant& v)
{
    return v.isValid() && !v.isNull() ? db::formatFloat(QStringLiteral("###,###,##0.00"), v.toDouble()) : QString();
}

enum RowColumn { cBestallning, cArtikelnr, cLevArtikelnr, cKommentar, cEnhet, cLevererat, cPrelBelopp, cPrelPris, cBelopp, cPris,
                 cKonto, cResenh, cProjekt, cTotal, cCount };

} // namespace

TWaybillForm::TWaybillForm(data::TvbnData& data, TWaybillSource& source, QWidget* parent) : QDialog(parent), Logic(data, source)
{
    setObjectName(QStringLiteral("WaybillForm"));
    setWindowTitle(QStringLiteral("Inkommande följesedlar"));
    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    lHeading = new QLabel(QStringLiteral("[Leverantör]"), this);
    lHeading->setObjectName(QStringLiteral("lHeading"));
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    lHeading->setFont(bold);
    lLoepNr = new QLabel(this);
    lLoepNr->setObjectName(QStringLiteral("lLoepNr"));
    lLoepNr->setFont(bold);
    head->addWidget(lHeading, 1);
    head->addWidget(lLoepNr);
    layout->addLayout(head);

    auto* split = new QSplitter(Qt::Vertical, this);
    auto* group = new QGroupBox(QStringLiteral("Följesedlar"), split);
    auto* g = new QVBoxLayout(group);
    cxgWaybill = new QTableWidget(0, 5, group);
    cxgWaybill->setObjectName(QStringLiteral("cxgWaybill"));
    cxgWaybill->setHorizontalHeaderLabels({QStringLiteral("Löpnr"), QStringLiteral("Följesedelsnummer"), QStringLiteral("Ankomstdatum"),
                                           QStringLiteral("Leverantör"), QStringLiteral("Finns på")});
    cxgWaybill->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxgWaybill->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxgWaybill->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cxgWaybill->verticalHeader()->hide();
    g->addWidget(cxgWaybill);
    cxgRows = new QTableWidget(0, cCount, split);
    cxgRows->setObjectName(QStringLiteral("cxgRows"));
    cxgRows->setHorizontalHeaderLabels({QStringLiteral("Beställning"), QStringLiteral("Artikelnr"), QStringLiteral("Lev Artikelnr"),
                                        QStringLiteral("Kommentar"), QStringLiteral("Enhet"), QStringLiteral("Leverarat"),
                                        QStringLiteral("Prel. Belopp"), QStringLiteral("Prel. Pris/st"), QStringLiteral("Belopp"),
                                        QStringLiteral("Pris/st"), QStringLiteral("Konto"), QStringLiteral("Resenh"), QStringLiteral("Projekt"),
                                        QStringLiteral("Total")});
    cxgRows->verticalHeader()->hide();
    split->addWidget(group);
    split->addWidget(cxgRows);
    layout->addWidget(split, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bOk = new QPushButton(QStringLiteral("&Ok"), this);
    bOk->setObjectName(QStringLiteral("bOk"));
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    bAvbryt->setObjectName(QStringLiteral("bAvbryt"));
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);
    layout->addLayout(buttons);
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, bOk, &QPushButton::click);

    connect(bOk, &QPushButton::clicked, this, [this] {
        if (bOk->isHidden() || !bOk->isEnabled())
            return;
        Logic.TakeOver(Checked());
        accept();
    });
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);
    connect(cxgWaybill, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (m_filling || row < 0)
            return;
        Logic.cdsWaybill.Locate(QStringLiteral("LOEPNR"), cxgWaybill->item(row, 0)->data(Qt::UserRole).toDouble());
        ShowRows();
    });
    connect(cxgWaybill, &QTableWidget::itemChanged, this, [this] { updateButtons(); });
    connect(cxgRows, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (m_filling || item->column() != cBelopp)
            return;
        double v = 0;
        if (db::strToFloat(item->text(), v))
            SetBelopp(item->row(), v);
        else
            ShowRows();
    });
    data::InitForm(this);
    resize(900, 600);
    updateButtons();
}

void TWaybillForm::SetViewMode(bool view)
{
    Logic.ViewMode = view;
    bOk->setVisible(!view);
    cxgRows->setEditTriggers(view ? QAbstractItemView::NoEditTriggers : QAbstractItemView::AllEditTriggers);
}

void TWaybillForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    lHeading->setText(Logic.Heading);
    QTimer::singleShot(100, this, [this] { LoadWaybills(); });
}

void TWaybillForm::LoadWaybills()
{
    if (!Logic.Load()) {
        done(shared::mrAbort);
        return;
    }
    m_filling = true;
    const QVariant current = Logic.cdsWaybill.RecordCount() ? Logic.cdsWaybill.FieldByName(QStringLiteral("LOEPNR")).AsVariant() : QVariant();
    cxgWaybill->setRowCount(0);
    int currentRow = 0;
    for (Logic.cdsWaybill.First(); !Logic.cdsWaybill.Eof(); Logic.cdsWaybill.Next()) {
        const int r = cxgWaybill->rowCount();
        cxgWaybill->insertRow(r);
        const QVariant loepNr = Logic.cdsWaybill.FieldByName(QStringLiteral("LOEPNR")).AsVariant();
        auto* first = new QTableWidgetItem(QString::number(loepNr.toLongLong()));
        first->setData(Qt::UserRole, loepNr);
        first->setFlags(first->flags() | Qt::ItemIsUserCheckable);
        first->setCheckState(Qt::Unchecked);
        cxgWaybill->setItem(r, 0, first);
        cxgWaybill->setItem(r, 1, new QTableWidgetItem(Logic.cdsWaybill.FieldByName(QStringLiteral("FOELJ_NR")).AsString()));
        cxgWaybill->setItem(r, 2, new QTableWidgetItem(db::dateToStr(Logic.cdsWaybill.FieldByName(QStringLiteral("ANKDATUM")).AsVariant().toDate())));
        cxgWaybill->setItem(r, 3, new QTableWidgetItem(Logic.cdsWaybill.FieldByName(QStringLiteral("LevNamn")).AsString()));
        cxgWaybill->setItem(r, 4, new QTableWidgetItem(Logic.cdsWaybill.FieldByName(QStringLiteral("finnson")).AsString()));
        if (loepNr == current)
            currentRow = r;
    }
    m_filling = false;
    if (cxgWaybill->rowCount() > 0) {
        cxgWaybill->setCurrentCell(currentRow, 0);
        Logic.cdsWaybill.Locate(QStringLiteral("LOEPNR"), cxgWaybill->item(currentRow, 0)->data(Qt::UserRole).toDouble());
    }
    ShowRows();
    cxgWaybill->setFocus();
    updateButtons();
}

void TWaybillForm::ShowRows()
{
    m_filling = true;
    cxgRows->setRowCount(0);
    lLoepNr->setText(Logic.cdsWaybill.RecordCount() ? QString::number(Logic.cdsWaybill.FieldByName(QStringLiteral("LOEPNR")).AsVariant().toLongLong())
                                                    : QString());
    if (Logic.cdsWaybill.RecordCount()) {
        for (Logic.cdsWayRows.First(); !Logic.cdsWayRows.Eof(); Logic.cdsWayRows.Next()) {
            const db::ClientDataSet& w = Logic.cdsWayRows;
            const int r = cxgRows->rowCount();
            cxgRows->insertRow(r);
            auto text = [&](const char* field) { return w.FieldByName(QString::fromLatin1(field)).AsString(); };
            auto number = [&](const char* field) { return amount(w.FieldByName(QString::fromLatin1(field)).AsVariant()); };
            const QStringList cells{text("KOPPL_DOK"), text("ARTNR"), text("LEVARTNR"), text("TXT"), text("ENHET"), number("ANTAL1"),
                                    number("BELOPP_V"), amount(Logic.PrelPrisSt()), number("belopp"), amount(Logic.PrisPerStyck()),
                                    text("KONTO"), text("RESENH"), text("PROJEKT"), amount(Logic.BeloppUniversal())};
            for (int c = 0; c < cCount; ++c) {
                auto* item = new QTableWidgetItem(cells[c]);
                if (c != cBelopp)
                    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                if (c >= cLevererat && c <= cPris)
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                if (c == cBelopp) {
                    QFont f = item->font();
                    f.setBold(true);
                    item->setFont(f);
                }
                if (c == cPris && Logic.PrisAvviker()) {
                    item->setForeground(Qt::red);
                    item->setData(Qt::UserRole, QStringLiteral("error"));
                }
                cxgRows->setItem(r, c, item);
            }
        }
    }
    m_filling = false;
}

void TWaybillForm::SetBelopp(int row, double value)
{
    Logic.cdsWayRows.First();
    Logic.cdsWayRows.MoveBy(row);
    Logic.cdsWayRows.Edit();
    Logic.cdsWayRows.FieldByName(QStringLiteral("belopp")).SetAsFloat(value);
    Logic.cdsWayRows.Post();
    ShowRows();
}

QList<QVariant> TWaybillForm::Checked() const
{
    QList<QVariant> out;
    for (int r = 0; r < cxgWaybill->rowCount(); ++r)
        if (cxgWaybill->item(r, 0)->checkState() == Qt::Checked)
            out << cxgWaybill->item(r, 0)->data(Qt::UserRole);
    return out;
}

void TWaybillForm::SetChecked(int row, bool checked)
{
    cxgWaybill->item(row, 0)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TWaybillForm::updateButtons()
{
    bOk->setEnabled(!Logic.isLoading && !Checked().isEmpty());
    bAvbryt->setEnabled(!Logic.isLoading);
}

} // namespace norvika::reports
