/*
 * Reads account templates from a file, shows them in one grid with the rows of the current one in
 * another, and hands the chosen valid ones to the templates page. LoadFile fills m_templates and
 * showTemplates puts them in the upper grid in the same order, so a grid row number is also an
 * index into the list; sorting the grid alone would break that. CheckTemplate writes its findings
 * to m_errors, which holds the result of the latest check only and which showRows reads to colour
 * cells. TakeOver checks each selected template again before passing it on.
 */
#include "ImportMallarF.h"

#include "AdminMall.h"
#include "ErpSys.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "Msgdlg.h"
#include "PropMallarFrame.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include <QDate>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace norvika::admin {

namespace {

// Needs both braces: "{X}" is a variable, "{X" is not. CheckTemplate does not look up such a text
// as an account.
bool isVariable(const QString& text)
{
    return text.startsWith(QLatin1Char('{')) && text.endsWith(QLatin1Char('}'));
}

QString cell(const QString& text, int width)
{
    // Trimmed before it is cut, so leading blanks do not use up the width.
    return text.trimmed().left(width);
}

QTableWidget* readOnlyGrid(QWidget* parent, const QStringList& captions)
{
    auto* grid = new QTableWidget(0, int(captions.size()), parent);
    grid->setHorizontalHeaderLabels(captions);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->hide();
    return grid;
}

} // namespace

TImportMallar::TImportMallar(TFramePropMallar& page, data::TvbnData& data, QWidget* owner)
    : QDialog(owner)
    , m_page(page)
    , m_data(data)
{
    setObjectName(QStringLiteral("ImportMallar"));
    setWindowTitle(QStringLiteral("Importera konteringsmallar"));
    setModal(true);
    resize(820, 560);
    auto* layout = new QVBoxLayout(this);
    cxgMallar = readOnlyGrid(this, {QStringLiteral("Id"), QStringLiteral("Namn"), QStringLiteral("Beskrivning")});
    cxgMallar->setObjectName(QStringLiteral("cxgMallar"));
    cxgMallar->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cxgMallar->setWordWrap(true);
    // Names and descriptions wrap: the rows in sight take the height of their text. A file may
    // hold thousands of templates, so only those the user sees are measured.
    connect(cxgMallar->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fitVisibleRows(); });
    cxgMallar->viewport()->installEventFilter(this);
    // There may be no accounting system, or one without names for its cost objects; the general
    // captions stand in then.
    erp::TErpSys* erp = data.ErpSystem;
    cxgRader = readOnlyGrid(this, {QStringLiteral("Konto"),
                                   erp && !erp->Objekt1.Name.isEmpty() ? erp->Objekt1.Name : QStringLiteral("Objekt 1"),
                                   erp && !erp->Objekt2.Name.isEmpty() ? erp->Objekt2.Name : QStringLiteral("Objekt 2"),
                                   QStringLiteral("Formel")});
    cxgRader->setObjectName(QStringLiteral("cxgRader"));
    layout->addWidget(cxgMallar, 1);
    layout->addWidget(cxgRader, 1);
    auto* buttons = new QHBoxLayout;
    bKontrollera = new QPushButton(QStringLiteral("&Kontrollera"), this);
    bUppdatera = new QPushButton(QStringLiteral("&Uppdatera"), this);
    bOk = new QPushButton(QStringLiteral("&Ok"), this);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    buttons->addWidget(bKontrollera);
    buttons->addWidget(bUppdatera);
    buttons->addStretch();
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);
    layout->addLayout(buttons);

    // A replaceable function, so that a caller can supply a file name without the file dialog.
    ChooseFile = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("Fil med exporterade konteringsmallar"), QString(),
                                            QStringLiteral("Konteringsmallar (*.kml);;Alla filer (*.*)"));
    };
    // Shared by the OK button and a double click. The dialog closes only when TakeOver returns
    // true, and exceptions are caught here because they must not pass through Qt's event handling.
    auto takeOver = [this] {
        try {
            if (TakeOver(selectedTemplates()))
                accept();
        } catch (const std::exception& e) {
            data::ShowErrorMsg(shared::MessageOf(e));
        }
    };
    connect(bOk, &QPushButton::clicked, this, takeOver);
    connect(cxgMallar, &QTableWidget::cellDoubleClicked, this, takeOver);
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);
    connect(bKontrollera, &QPushButton::clicked, this, &TImportMallar::Kontrollera);
    connect(bUppdatera, &QPushButton::clicked, this, [this] { ReadMallar(); });
    connect(cxgMallar, &QTableWidget::currentCellChanged, this, [this](int row) { showRows(row); });
}

TImportMallar::~TImportMallar()
{
    // The grid goes with the dialog's children, after this part of the dialog is gone.
    cxgMallar->viewport()->removeEventFilter(this);
    // The handler uses m_fitted, which is destroyed before the base class deletes the grid; a
    // scroll signal sent during that deletion must not reach it.
    disconnect(cxgMallar->verticalScrollBar(), nullptr, this, nullptr);
}

bool TImportMallar::eventFilter(QObject* watched, QEvent* event)
{
    // Queued so that the rows are measured after the resize has been dealt with, not in the midst
    // of it.
    if (watched == cxgMallar->viewport() && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, [this] { fitVisibleRows(); }, Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

void TImportMallar::fitVisibleRows()
{
    const int rows = cxgMallar->rowCount();
    // A differing row count means that the marks belong to another filling of the grid.
    if (m_fitted.size() != rows)
        m_fitted.fill(false, rows);
    // rowAt gives -1 when no row lies at the top, as in an empty grid.
    const int first = std::max(cxgMallar->rowAt(0), 0);
    for (int r = first; r < rows; ++r) {
        // The position is asked anew for each row, because a row that has just grown pushes those
        // below it down. The loop ends at the first row that starts below the visible area,
        // however many follow.
        if (cxgMallar->rowViewportPosition(r) > cxgMallar->viewport()->height())
            break;
        if (!m_fitted.testBit(r)) {
            cxgMallar->resizeRowToContents(r);
            m_fitted.setBit(r);
        }
    }
}

bool TImportMallar::ReadMallar()
{
    const QString fileName = ChooseFile ? ChooseFile(this) : QString();
    if (fileName.isEmpty())
        return false;
    try {
        LoadFile(fileName);
    } catch (const std::exception& e) {
        // The user has been told of the failure, and the function still returns true: its result
        // says whether a file was chosen, not whether it could be loaded.
        data::ShowErrorMsg(shared::MessageOf(e));
    }
    return true;
}

void TImportMallar::LoadFile(const QString& fileName)
{
    data::HourGlass hourglass;
    m_templates.clear();
    const TAdminMall reader(fileName);
    std::map<QString, TvbTemplate> templates;
    reader.TemplateList(templates);

    // The identifiers the company has already.
    QSet<QString> known;
    db::ClientDataSet& org = m_page.Mallar();
    if (org.Active()) {
        // The dataset belongs to the templates page, so the walk through it must give the page its
        // current record back.
        const db::Bookmark place = org.GetBookmark();
        // Trimmed and in upper case, to match the upper-case form in which TakeOver hands
        // identifiers over.
        for (org.First(); !org.Eof(); org.Next())
            known.insert(org.FieldByName(QStringLiteral("EXTERNID")).AsString().trimmed().toUpper());
        // A company without templates has no place to go back to.
        if (org.BookmarkValid(place))
            org.GotoBookmark(place);
    }
    for (const auto& [section, t] : templates) {
        Template mall{cell(t.id, 20), cell(t.namn, 30), cell(t.text, 256), {}};
        // The identifier is compared after being cut to 20 characters, the form that would be
        // taken over. Templates with a blank identifier cannot be matched and are always offered.
        if (!mall.ExternId.isEmpty() && known.contains(mall.ExternId.toUpper()))
            continue;
        std::map<TvbTemplateRowKey, TvbTemplateRowData> rows;
        reader.RowList(section, rows);
        for (const auto& [key, row] : rows)
            mall.Rows.append({key.radnr, cell(row.konto, 16), cell(row.projekt, 16), cell(row.resenh, 16), cell(row.formel, 256)});
        m_templates.append(mall);
    }
    // Ignores case, so "a2" comes between "A1" and "A3"; templates with equal identifiers keep the
    // order they were read in.
    std::stable_sort(m_templates.begin(), m_templates.end(), [](const Template& a, const Template& b) {
        return a.ExternId.compare(b.ExternId, Qt::CaseInsensitive) < 0;
    });
    showTemplates();
}

void TImportMallar::showTemplates()
{
    cxgMallar->setRowCount(0);
    for (const Template& t : std::as_const(m_templates)) {
        const int r = cxgMallar->rowCount();
        cxgMallar->insertRow(r);
        cxgMallar->setItem(r, 0, new QTableWidgetItem(t.ExternId));
        cxgMallar->setItem(r, 1, new QTableWidgetItem(t.Benamning));
        cxgMallar->setItem(r, 2, new QTableWidgetItem(t.Beskrivning));
    }
    // Needed even when the new file has as many templates as the last one, since fitVisibleRows
    // notices only a changed count and would keep the old heights.
    m_fitted.fill(false, cxgMallar->rowCount());
    fitVisibleRows();
    // Making the first row current fires currentCellChanged, which fills the lower grid. An empty
    // list has no row to make current, so that grid is emptied directly.
    if (!m_templates.isEmpty())
        cxgMallar->setCurrentCell(0, 0);
    else
        showRows(-1);
}

void TImportMallar::showRows(int index)
{
    cxgRader->setRowCount(0);
    if (index < 0 || index >= m_templates.size())
        return;
    // Must come before the loop, which colours the cells from the errors of this very template.
    CheckTemplate(index);
    for (const Row& row : std::as_const(m_templates[index].Rows)) {
        const int r = cxgRader->rowCount();
        cxgRader->insertRow(r);
        const QString values[] = {row.Konto, row.Objekt1, row.Objekt2, row.Formel};
        for (int c = 0; c < ColumnCount; ++c) {
            auto* item = new QTableWidgetItem(values[c]);
            // Errors are kept by value and not by row, so an account that fails is marked in each
            // row of the template that uses it.
            if (m_errors[c].contains(values[c], Qt::CaseInsensitive)) {
                item->setForeground(Qt::red);
                item->setBackground(QColor(255, 230, 230));
            }
            cxgRader->setItem(r, c, item);
        }
    }
}

bool TImportMallar::CheckTemplate(int index)
{
    // Cleared before the range check, so an invalid index returns false without leaving the errors
    // of an earlier template behind.
    for (QStringList& e : m_errors)
        e.clear();
    if (index < 0 || index >= m_templates.size())
        return false;
    // One date for the whole template, so that its rows are all judged against the same day.
    const QDate today = QDate::currentDate();
    for (const Row& row : std::as_const(m_templates[index].Rows)) {
        QString benamning;
        const QString konto = row.Konto.trimmed();
        if (!isVariable(konto) && !m_data.CheckKonto(QDateTime(today, QTime(0, 0)), konto, benamning))
            m_errors[colKonto] << row.Konto;
        if (!data::IsValidObjekt(row.Objekt1.trimmed(), 1, today))
            m_errors[colObjekt1] << row.Objekt1;
        if (!data::IsValidObjekt(row.Objekt2.trimmed(), 2, today))
            m_errors[colObjekt2] << row.Objekt2;
        if (!data::IsValidExpression(row.Formel))
            m_errors[colFormel] << row.Formel;
    }
    for (const QStringList& e : m_errors)
        if (!e.isEmpty())
            return false;
    return true;
}

void TImportMallar::Kontrollera()
{
    data::HourGlass hourglass;
    const int index = cxgMallar->currentRow();
    // The result is kept because showRows runs the check again for its colouring. A failing
    // template gets no message, only its marked cells; with no current row the index is -1 and
    // nothing is reported.
    const bool valid = CheckTemplate(index);
    showRows(index);
    if (valid)
        shared::MessageDlg(QStringLiteral("Mallen är giltig och kan importeras!"), shared::mtInformation, {shared::mbOK}, 0);
}

QList<int> TImportMallar::selectedTemplates() const
{
    QList<int> rows;
    for (const QModelIndex& index : cxgMallar->selectionModel()->selectedRows())
        rows << index.row();
    return rows;
}

bool TImportMallar::TakeOver(const QList<int>& selected)
{
    if (selected.isEmpty())
        return false;
    QString failures;
    // Each template stands on its own: with three selected and one failing, two are handed to the
    // page and the third is named in a single message after the loop.
    for (int index : selected) {
        if (index < 0 || index >= m_templates.size())
            continue;
        const Template& t = m_templates[index];
        if (!CheckTemplate(index)) {
            failures += QStringLiteral("%1: %2").arg(t.ExternId, t.Benamning) + QStringLiteral("\r\n");
            continue;
        }
        QList<TEditMallForm::Row> rows;
        for (const Row& row : t.Rows)
            rows.append({row.Konto, row.Objekt1, row.Objekt2, row.Formel});
        m_page.StoreTemplate(false, t.Benamning, t.Beskrivning, t.ExternId.toUpper(), rows);
    }
    if (!failures.isEmpty())
        shared::MessageDlg(QStringLiteral("Kunde inte importera:\r\n") + failures, shared::mtError, {shared::mbOK}, 0);
    // Also true when some or all of the selected templates failed, so the dialog closes after the
    // message.
    return true;
}

} // namespace norvika::admin
