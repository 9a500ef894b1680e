/*
 * Lets the user repair or discard the invoice files that an import run could not place with a
 * supplier. The rules work on a cursor cloned from the run's failed rows, and the window shows
 * that cursor in a grid with the current row's picture beside it. A supplier number typed in the
 * grid is validated against the register and raises a flag, and the flags choose the question put
 * before the changes are stored. Storing remembers the number for the file and may write a search
 * key to the supplier. The free function at the end runs the window and tells the caller whether
 * to import again.
 */
#include "MissadImportF.h"

#include "DataCache.h"
#include "FailedImportMemory.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "Msgdlg.h"
#include "PdfDokumentF.h"
#include "PopupF.h"
#include "VisaXMLF.h"
#include "vbDevExpress.h"
#include "vbFunc.h"

#include "appserver/UnitOfWork.h"
#include "db/DbError.h"
#include "grid/DataGrid.h"
#include "grid/GridColumn.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvika::import {

namespace {

db::Field& F(const db::ClientDataSet& ds, const char* name)
{
    return ds.FieldByName(QString::fromLatin1(name));
}

QString S(const db::ClientDataSet& ds, const char* name)
{
    return ds.FieldByName(QString::fromLatin1(name)).AsString();
}

const QString kFormKey = QStringLiteral("forms/MissadImportForm");
const QString kRegistryKey = QStringLiteral("\\Software\\Vebro\\Norvika");

} // namespace

// ---- the rules ---------------------------------------------------------------------------------

TMissadImport::TMissadImport(data::TvbnData& data, db::ClientDataSet& failed)
    : m_data(data)
{
    cdsFelaktiga.setObjectName(QStringLiteral("cdsFelaktigaClone"));
    cdsFelaktiga.CloneCursor(failed, true);
    cdsFelaktiga.First();
    // A supplier number must be one of the register's.
    F(cdsFelaktiga, "ID").OnValidate = [this](db::Field& f) {
        const QString id = f.AsString().trimmed();
        // A blank number is accepted, so a row can be left unresolved; Ok passes over such rows.
        if (id.isEmpty())
            return;
        if (!m_data.Cache().FindLev(id)) {
            data::ShowErrorMsg(QStringLiteral("Felaktigt leverantörsnummer!"));
            // Must leave the handler here, otherwise an unknown number would go on to be written
            // and raise one of the flags below.
            db::Abort();
        }
        // Brings the number to one form, so " ab12 " becomes "AB12".
        f.SetAsString(id.toUpper());
        // The two flags gather over all edited rows, and OkQuestion words its question from the
        // combination. Rows with felixml set count as temporary because Ok writes no search key
        // for them.
        if (F(*f.DataSet(), "felixml").AsBoolean())
            isTemp = true;
        else
            isAddLevNr = true;
    };
}

// Removes the source of the current row, then the row itself. A source is either a staging row or
// a pair of files on disk, chosen by SYSTEMNR; with a null or 0 key the files are taken.
void TMissadImport::Radera()
{
    if (cdsFelaktiga.IsEmpty())
        return;
    const int staged = F(cdsFelaktiga, "SYSTEMNR").AsInteger();
    if (staged > 0) {
        // Pending in the session's transaction: the next commit makes it permanent, "&Avbryt"
        // undoes it.
        db::ClientDataSet& q = m_data.cdsTemp;
        // cdsTemp belongs to the data module and may still hold another query, so it is closed
        // before its command text is replaced.
        q.Close();
        q.SetCommandText(QStringLiteral("DELETE FROM import WHERE systemnr = :SystemNr"));
        q.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(staged);
        q.Execute();
    } else {
        for (const char* name : {"filename", "pictfile"}) {
            const QString path = S(cdsFelaktiga, name);
            // A blank path or a file that is already gone is passed over. If the XML was removed
            // but the picture could not be, a second try therefore gets past the XML and attempts
            // the picture again.
            if (!path.isEmpty() && QFileInfo::exists(path) && !QFile::remove(path))
                throw shared::EmyException(QStringLiteral("Filen %1 kunde inte raderas.").arg(path));
        }
    }
    // Comes last so that a failed delete above, which throws, leaves the row in the list.
    cdsFelaktiga.Delete();
}

// Gives the text to confirm before Ok, or an empty string when no rows are left, in which case
// okClick asks nothing. The last text serves both when isTemp alone is set and when neither flag
// is.
QString TMissadImport::OkQuestion() const
{
    if (cdsFelaktiga.IsEmpty())
        return {};
    if (isTemp && isAddLevNr)
        return QStringLiteral("Uppdatera leverantörsregistret med söknycklar  och använd\r\n"
                              "tillfällig nyckel för de fakturor som saknar leverantörsid?");
    if (isAddLevNr)
        return QStringLiteral("Uppdatera leverantörsregistret med söknycklar?");
    return QStringLiteral("Använd tillfälliga söknycklar vid nästa import?");
}

// Turns the user's answer into the window's result: yes stores the changes and gives mrOk, no
// gives mrCancel, and anything else gives mrNone, which keeps the window open. An empty list gives
// mrOk before the answer is looked at.
int TMissadImport::Ok(int answer)
{
    if (cdsFelaktiga.IsEmpty())
        return shared::mrOk;
    if (answer == shared::mrNo)
        return shared::mrCancel;
    if (answer != shared::mrYes)
        return shared::mrNone;
    cdsFelaktiga.CheckBrowseMode();
    data::HourGlass hourglass;
    db::ClientDataSet& lev = m_data.cdsLev;
    if (!lev.Active())
        lev.Open();
    // Remembering numbers needs the concrete cache class; with another implementation the cast
    // gives null and that step is skipped.
    auto* cache = dynamic_cast<data::TCache*>(&m_data.Cache());
    for (cdsFelaktiga.First(); !cdsFelaktiga.Eof(); cdsFelaktiga.Next()) {
        const QString id = S(cdsFelaktiga, "ID").trimmed();
        if (id.isEmpty())
            continue;
        // The number is remembered for the file in either case: a search key alone would not
        // bring it back when the file names a supplier number the register does not know.
        if (cache && m_data.Cache().FindLev(id))
            RememberSupplier(cache->cdsFelaktiga, S(cdsFelaktiga, "filename"), id);
        // For these rows the remembered number is all that is kept; the supplier register is not
        // touched.
        if (F(cdsFelaktiga, "felixml").AsBoolean())
            continue;
        // Changes gather in the dataset until the unit of work below sends them. If two rows name
        // the same supplier with keys A and B, the later row wins and LEVNYCKEL ends as B.
        if (lev.Locate(QStringLiteral("LEVNR"), id)) {
            lev.Edit();
            F(lev, "LEVNYCKEL").SetAsString(S(cdsFelaktiga, "levnyckel").trimmed());
            lev.Post();
        }
    }
    // The key changes go in together after the loop. If apply throws, the commit is not reached
    // and the caller gets no mrOk.
    server::UnitOfWork work(m_data.sqlcDataSnap.methods());
    work.apply(lev, QStringLiteral("leverantörerna"));
    work.commit();
    // Reopened and the cache emptied after the commit, so that later lookups see the new search
    // keys.
    lev.Close();
    lev.Open();
    m_data.Cache().ClearCache();
    return shared::mrOk;
}

// The rollback covers the staging rows deleted by Radera; files it removed from disk are not
// brought back.
int TMissadImport::Avbryt()
{
    m_data.Rollback();
    return shared::mrCancel;
}

// ---- the window --------------------------------------------------------------------------------

TMissadImportForm::TMissadImportForm(data::TvbnData& data, db::ClientDataSet& failed, QWidget* owner)
    : QDialog(owner), Logic(data, failed), m_data(data)
{
    setObjectName(QStringLiteral("MissadImportForm"));
    setWindowTitle(QStringLiteral("Misslyckade importer"));
    auto* layout = new QVBoxLayout(this);
    pSplit = new QSplitter(Qt::Horizontal, this);
    pLista = new QWidget(pSplit);
    pLista->setObjectName(QStringLiteral("pLista"));
    auto* left = new QVBoxLayout(pLista);
    left->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QHBoxLayout;
    bRadera = new QPushButton(QStringLiteral("&Radera"), pLista);
    bRadera->setToolTip(QStringLiteral("Radera filen"));
    bVisaXML = new QPushButton(QStringLiteral("&Visa XML"), pLista);
    bVisaXML->setToolTip(QStringLiteral("Visa XML-filen"));
    buttons->addWidget(bRadera);
    buttons->addWidget(bVisaXML);
    buttons->addStretch();
    left->addLayout(buttons);

    cxGrid = new grid::DataGrid(pLista);
    cxGrid->setObjectName(QStringLiteral("cxGridMissadDBTableView1"));
    cxGrid->setDataSet(&Logic.cdsFelaktiga);
    cxGrid->addColumn(QStringLiteral("levnyckel"), QStringLiteral("Nyckel"), 90).setReadOnly(true);
    grid::GridColumn& id = cxGrid->addColumn(QStringLiteral("ID"), QStringLiteral("Leverantör Nummer"), 80);
    id.setEditorKind(grid::CellEditorKind::Popup);
    id.OnEditButtonClick = [this](grid::GridColumn&, QLineEdit& editor) {
        // Created at the first click and then reused for every row.
        if (!m_popup)
            m_popup = new data::TPopupForm(m_data, this);
        m_popup->DropDownLev(editor);
    };
    cxGrid->addColumn(QStringLiteral("levnamn"), QStringLiteral("Leverantör Namn"), 160).setReadOnly(true);
    const struct {
        const char* field;
        const char* caption;
    } columns[] = {{"bankgiro", "Bankgiro"},         {"plusgiro", "PlusGiro"},
                   {"vatno", "Vat No"},              {"orgnr", "Org.Nr."},
                   {"DATUM", "Fakturadatum"},        {"DUEDATUM", "Förfallodatum"},
                   {"VALUTA", "Valuta"}};
    for (const auto& c : columns)
        cxGrid->addColumn(QString::fromLatin1(c.field), QString::fromUtf8(c.caption), 90).setReadOnly(true);
    // ID is the one column not set read-only above, so it is the one the user can edit.
    cxGrid->setEditable(true);
    left->addWidget(cxGrid, 1);

    pBild = new QStackedWidget(pSplit);
    frmPdf = new pages::TPdfDokumentForm(pBild);
    // Makes the PDF form an embedded page instead of a window of its own; its close button is
    // hidden for the same reason.
    frmPdf->setWindowFlags(Qt::Widget);
    if (auto* close = frmPdf->findChild<QWidget*>(QStringLiteral("sbClose")))
        close->hide();
    pBild->addWidget(frmPdf);
    auto* bild = new QLabel(pBild);
    bild->setObjectName(QStringLiteral("enBild"));
    bild->setAlignment(Qt::AlignCenter);
    pBild->addWidget(bild);
    lSaknas = new QLabel(pBild);
    lSaknas->setObjectName(QStringLiteral("lSaknas"));
    lSaknas->setAlignment(Qt::AlignCenter);
    pBild->addWidget(lSaknas);
    pSplit->setStretchFactor(1, 1);
    layout->addWidget(pSplit, 1);

    auto* bottom = new QHBoxLayout;
    bOk = new QPushButton(QStringLiteral("&Ok"), this);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    bottom->addStretch();
    bottom->addWidget(bOk);
    bottom->addWidget(bAvbryt);
    layout->addLayout(bottom);

    connect(bOk, &QPushButton::clicked, this, [this] { okClick(); });
    connect(bAvbryt, &QPushButton::clicked, this, [this] { done(Logic.Avbryt()); });
    connect(bRadera, &QPushButton::clicked, this, [this] { raderaClick(); });
    connect(bVisaXML, &QPushButton::clicked, this, [this] { visaXmlClick(); });
    // Connected once the picture pages exist, since VisaBild uses them. The cursor was placed on
    // its first row before this, hence the direct call at the end of the constructor.
    Logic.cdsFelaktiga.AfterScroll = [this](db::ClientDataSet&) { VisaBild(); };

    // Size and the list's width as the user left them.
    const int reduced = data::LoadFormSize(this, 1100, 700);
    QSettings reg;
    int listWidth = reg.value(kFormKey + QStringLiteral("/pLista/width"), 500).toInt();
    // Keeps room for the picture when the stored list width no longer fits. With a window width of
    // 600 and a list of 500, only 100 would remain, so the list gets 300.
    if (reduced == 2 && width() - listWidth < 200)
        listWidth = width() / 2;
    pSplit->setSizes({listWidth, std::max(width() - listWidth, 200)});
    shared::TvbDevExpress layouts;
    layouts.RegistryKey = kRegistryKey;
    layouts.LoadStoredProperties(*cxGrid);
    VisaBild();
}

TMissadImportForm::~TMissadImportForm() = default;

void TMissadImportForm::saveLayout()
{
    data::SaveFormSize(this);
    QSettings reg;
    reg.setValue(kFormKey + QStringLiteral("/pLista/width"), pSplit->sizes().value(0));
    shared::TvbDevExpress layouts;
    layouts.RegistryKey = kRegistryKey;
    layouts.SaveStoredProperties(*cxGrid);
}

void TMissadImportForm::closeEvent(QCloseEvent* event)
{
    saveLayout();
    QDialog::closeEvent(event);
}

// Shows the current row's picture on one of three pages: the PDF viewer, the image label, or a
// text label for an empty list, a missing file or a PDF that fails to load.
void TMissadImportForm::VisaBild()
{
    data::HourGlass hourglass;
    const db::ClientDataSet& ds = Logic.cdsFelaktiga;
    if (ds.IsEmpty()) {
        lSaknas->clear();
        pBild->setCurrentWidget(lSaknas);
        return;
    }
    const QString pict = S(ds, "pictfile");
    if (!QFileInfo::exists(pict)) {
        lSaknas->setText(QStringLiteral("Bildfilen %1 saknas!").arg(pict));
        pBild->setCurrentWidget(lSaknas);
        return;
    }
    if (pict.contains(QStringLiteral(".PDF"), Qt::CaseInsensitive)) {
        pBild->setCurrentWidget(frmPdf);
        // The viewer keeps its document when the path is the one shown last, which saves a reload
        // when the same row is displayed again.
        if (pict.compare(OpenFileName, Qt::CaseInsensitive) != 0) {
            try {
                frmPdf->LoadPdfFile(pict);
            } catch (const std::exception& e) {
                lSaknas->setText(shared::MessageOf(e));
                pBild->setCurrentWidget(lSaknas);
            }
        }
    } else {
        auto* bild = pBild->findChild<QLabel*>(QStringLiteral("enBild"));
        // Scaled to fit the pane with its proportions kept: a 2000 x 1000 picture in a 500 x 500
        // pane becomes 500 x 250.
        bild->setPixmap(QPixmap(pict).scaled(pBild->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pBild->setCurrentWidget(bild);
    }
    OpenFileName = pict;
}

void TMissadImportForm::okClick()
{
    // An edit still open in the grid must be finished first, because its validation sets the flags
    // that OkQuestion reads.
    Logic.cdsFelaktiga.CheckBrowseMode();
    const QString question = Logic.OkQuestion();
    int answer = shared::mrOk;
    if (!question.isEmpty())
        answer = shared::MessageDlg(question, shared::mtConfirmation, {shared::mbYes, shared::mbNo, shared::mbAbort}, 0);
    const int result = Logic.Ok(answer);
    // mrNone leaves the window open with the rows as they are, so the user can go on editing.
    if (result != shared::mrNone) {
        saveLayout();
        done(result);
    }
}

void TMissadImportForm::raderaClick()
{
    if (Logic.cdsFelaktiga.IsEmpty())
        return;
    if (shared::MessageDlg(QStringLiteral("Radera filerna med fakturainformation?"), shared::mtConfirmation, shared::mbYesNo, 0)
        != shared::mrYes)
        return;
    Logic.Radera();
    // The row that was shown is gone, so the picture is brought in line with the new current row
    // or the empty list.
    VisaBild();
}

void TMissadImportForm::visaXmlClick()
{
    if (Logic.cdsFelaktiga.IsEmpty())
        return;
    pages::TVisaXMLForm xml(this);
    xml.Navigate(S(Logic.cdsFelaktiga, "filename"));
    xml.exec();
}

// True only when the window ended with mrOk, failed rows remain and the user agrees to a new try.
// If every row was deleted, the question is not asked and the result is false.
bool ShowMissadImport(data::TvbnData& data, db::ClientDataSet& failed, QWidget* owner)
{
    int result = 0;
    {
        // The inner scope destroys the window, and with it the cloned cursor and the grid, before
        // the rows are checked and the next question appears.
        TMissadImportForm form(data, failed, owner);
        result = form.exec();
    }
    return result == shared::mrOk && !failed.IsEmpty()
        && shared::MessageDlg(QStringLiteral("Försök importera filerna igen?"), shared::mtConfirmation, shared::mbYesNo, 0)
        == shared::mrYes;
}

} // namespace norvika::import
