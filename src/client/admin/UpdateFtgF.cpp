/*
 * Shows the company databases with their schema versions and brings the ticked ones up to the
 * newest version in the update file. The first show queues a survey, which finds the newest
 * version, reads each database and ticks those behind; the update run then works through the
 * ticked rows and ends with a new survey. The company list is the shared state: grid row n stands
 * for list entry n, so the two must keep the same order. Ticks travel from grid to list,
 * everything else from list to grid. A running flag keeps the buttons and closing locked while
 * databases are being changed.
 */
#include "UpdateFtgF.h"

#include "Funkp.h"
#include "HourGlass.h"
#include "IBDatabase.h"
#include "IBUpdateXML.h"
#include "Msgdlg.h"
#include "WaitF.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "log/DiagnosticLog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QSqlQuery>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace norvika::admin {

namespace {

// A company database opened as SYSDBA for the survey and the update.
class CompanyDatabase {
public:
    // Reads the SYSDBA password from the user information, so callers run CheckSysDba() before
    // they build one. A failure to open leaves the constructor as an exception, and no half-open
    // object remains. The connection belongs to the object, so keep it alive while a handle from
    // db() is in use.
    CompanyDatabase(data::TvbnData& data, const QString& databas)
    {
        m_db.Target = data.DirectTarget(databas);
        m_db.Credentials = fb::Credentials{QStringLiteral("SYSDBA"), data.UserInformation.SysDba};
        m_db.Open();
    }
    data::TIBDatabase& db() { return m_db; }

private:
    data::TIBDatabase m_db{QStringLiteral("UpdateFtg")};
};

} // namespace

// Builds the list first and the grid from it; no database is touched here. The reference to data
// is kept, so it must outlive the dialog.
TUpdateFtgForm::TUpdateFtgForm(data::TvbnData& data, const QList<data::TCompanyRow>& companies, QWidget* owner)
    : QDialog(owner), m_data(data)
{
    setObjectName(QStringLiteral("UpdateFtgForm"));
    setWindowTitle(QStringLiteral("Uppdatera företag"));
    for (const data::TCompanyRow& row : companies) {
        Company company;
        company.Name = row.Name.trimmed();
        company.Databas = row.Databas.trimmed();
        company.Guid = row.Guid.trimmed();
        company.logfilename = LogFileName(company.Databas);
        cdsCompanies << company;
    }
    // Sorted once, before the grid is filled. The row number is later used directly as index into
    // this list, so sorting the grid by itself would attach ticks and logs to the wrong company.
    std::sort(cdsCompanies.begin(), cdsCompanies.end(),
              [](const Company& a, const Company& b) { return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0; });
    UpdateFile = data.CompanyUpdateFile();
    ATempPath = QDir(data::GetTempDir()).filePath(QStringLiteral("VebroNorvika")) + QLatin1Char('/');

    gCompanies = new QTableWidget(0, 3, this);
    gCompanies->setObjectName(QStringLiteral("gCompanies"));
    gCompanies->setHorizontalHeaderLabels({QStringLiteral("Företag"), QStringLiteral("Version"), QStringLiteral("Klar")});
    gCompanies->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gCompanies->setSelectionBehavior(QAbstractItemView::SelectRows);
    gCompanies->setSelectionMode(QAbstractItemView::SingleSelection);
    gCompanies->verticalHeader()->hide();
    gCompanies->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    mLog = new QPlainTextEdit(this);
    mLog->setObjectName(QStringLiteral("mLog"));
    mLog->setReadOnly(true);
    bUpdate = new QPushButton(QStringLiteral("&Uppdatera"), this);
    bUpdate->setObjectName(QStringLiteral("bUpdate"));
    bClose = new QPushButton(QStringLiteral("&Stäng"), this);
    bClose->setObjectName(QStringLiteral("bClose"));
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(gCompanies);
    split->addWidget(mLog);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bUpdate);
    buttons->addWidget(bClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    resize(720, 420);

    // A replaceable function, so that the question can be answered without a message box. It
    // returns true to stop the run.
    CancelRequested = [] {
        return shared::MessageDlg(QStringLiteral("Avbryt uppdateringen?"), shared::mtConfirmation, {shared::mbYes, shared::mbNo}, 0)
            == shared::mrYes;
    };
    connect(gCompanies, &QTableWidget::currentCellChanged, this, [this] { showLog(); });
    // Fires when the user changes a tick. fillGrid() blocks the table's signals, so its own item
    // changes do not come back here.
    connect(gCompanies, &QTableWidget::itemChanged, this, [this] {
        readSelection();
        bUpdate->setEnabled(!m_running && std::any_of(cdsCompanies.begin(), cdsCompanies.end(), [](const Company& c) { return c.Selected; }));
    });
    connect(bUpdate, &QPushButton::clicked, this, [this] {
        // An exception must not pass out of a slot into Qt's event loop, so it ends here as a
        // message.
        try {
            UpdateSelected();
        } catch (const std::exception& e) {
            data::ShowErrorMsg(shared::MessageOf(e));
        }
    });
    connect(bClose, &QPushButton::clicked, this, &QDialog::reject);
    fillGrid();
}

QString TUpdateFtgForm::LogFileName(const QString& databas)
{
    return databas.trimmed().section(QLatin1Char('.'), 0, 0) + QStringLiteral(".log");
}

// A failure outranks the version. With newVersion 12, a database at 10 gives -1, one at 12 gives
// 8, and one with isFel set gives 3 whatever its version.
int TUpdateFtgForm::ImageIndex(const Company& company, int newVersion)
{
    if (company.isFel)
        return 3;
    return company.DbVersion < newVersion ? -1 : 8;
}

void TUpdateFtgForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can get several show events; the flag limits the automatic survey to the first one.
    if (m_surveyed)
        return;
    m_surveyed = true;
    // After the window is painted.
    QTimer::singleShot(0, this, [this] {
        try {
            Survey();
        } catch (const std::exception& e) {
            data::ShowErrorMsg(shared::MessageOf(e));
        }
    });
}

void TUpdateFtgForm::fillGrid()
{
    // Without the blocker each new item would fire itemChanged, and readSelection() would copy
    // ticks from a half-filled grid over the list. It also silences currentCellChanged, which is
    // why showLog() is called at the end.
    const QSignalBlocker block(gCompanies);
    gCompanies->setRowCount(int(cdsCompanies.size()));
    for (int row = 0; row < cdsCompanies.size(); ++row) {
        const Company& company = cdsCompanies[row];
        auto* name = new QTableWidgetItem(company.Name);
        name->setFlags(name->flags() | Qt::ItemIsUserCheckable);
        name->setCheckState(company.Selected ? Qt::Checked : Qt::Unchecked);
        gCompanies->setItem(row, 0, name);
        // A version that was not read (-1) is shown as an empty cell, not as a number.
        gCompanies->setItem(row, 1, new QTableWidgetItem(company.DbVersion < 0 ? QString() : QString::number(company.DbVersion)));
        auto* done = new QTableWidgetItem;
        switch (ImageIndex(company, ANewVerNr)) {
        case 3:
            done->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
            done->setToolTip(QStringLiteral("Uppdateringen misslyckades"));
            break;
        case 8:
            if (company.DbVersion >= 0)
                done->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
            break;
        default:
            break;
        }
        gCompanies->setItem(row, 2, done);
    }
    bUpdate->setEnabled(!m_running && std::any_of(cdsCompanies.begin(), cdsCompanies.end(), [](const Company& c) { return c.Selected; }));
    bClose->setEnabled(!m_running);
    showLog();
}

// Copies the ticks into the list. The double bound and the null test let it cope with a grid that
// has fewer rows or items than the list.
void TUpdateFtgForm::readSelection()
{
    for (int row = 0; row < gCompanies->rowCount() && row < cdsCompanies.size(); ++row) {
        if (QTableWidgetItem* item = gCompanies->item(row, 0))
            cdsCompanies[row].Selected = item->checkState() == Qt::Checked;
    }
}

void TUpdateFtgForm::showLog()
{
    // Cleared before anything else, so no selected row, or a company with no log file yet, shows
    // an empty box and not the previous company's log.
    mLog->clear();
    const int row = gCompanies->currentRow();
    if (row < 0 || row >= cdsCompanies.size())
        return;
    QFile file(ATempPath + cdsCompanies[row].logfilename);
    if (file.open(QIODevice::ReadOnly))
        mLog->setPlainText(QString::fromUtf8(file.readAll()));
}

// Returns -1 when the query fails or the table has no row. A null dbversion converts to 0 and so
// counts as behind any higher version.
int TUpdateFtgForm::readVersion(const Company& company)
{
    CompanyDatabase database(m_data, company.Databas);
    QSqlDatabase db = database.db().Database();
    // The query lives in its own block so that it is destroyed, and its result released, before
    // the commit.
    db.transaction();
    int version = -1;
    {
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("SELECT dbversion FROM fast")) && query.next())
            version = query.value(0).toInt();
    }
    db.commit();
    return version;
}

// Works in three passes: newest version, version of each database, selection. It replaces the
// user's ticks. Without the SYSDBA password it returns and leaves list and grid as they were.
void TUpdateFtgForm::Survey()
{
    data::HourGlass hourGlass;
    if (!m_data.CheckSysDba())
        return;
    // The newest version of the update file, read on the first company database that opens; a
    // missing or faulty file stops the survey with its message.
    ANewVerNr = 0;
    for (const Company& company : std::as_const(cdsCompanies)) {
        std::unique_ptr<CompanyDatabase> database;
        // Just the opening is guarded, so an unreachable database moves on to the next company,
        // while an error from the update file leaves Survey() and reaches the caller.
        try {
            database = std::make_unique<CompanyDatabase>(m_data, company.Databas);
        } catch (const std::exception&) {
            diag::caught(QStringLiteral("En företagsdatabas kunde inte öppnas"));
            continue;
        }
        data::TIBUpdateXML update;
        update.setDatabase(database->db().Database());
        update.setVersionField(QStringLiteral("fast"), QStringLiteral("dbversion"));
        update.setUpdateFile(UpdateFile);
        // Called here for the version numbers it loads; its result matters in UpdateSelected().
        update.CheckVersion();
        ANewVerNr = update.NewVersion();
        break;
    }
    for (Company& company : cdsCompanies) {
        try {
            company.DbVersion = readVersion(company);
        } catch (const std::exception& e) {
            company.DbVersion = -1;
            diag::warning(QStringLiteral("Uppdatera företag: %1 (%2) kunde inte läsas: %3")
                              .arg(company.Name, company.Databas, shared::MessageOf(e)));
            continue;
        }
        diag::message(QStringLiteral("Uppdatera företag: %1 (%2) har version %3").arg(company.Name, company.Databas).arg(company.DbVersion));
    }
    // With ANewVerNr 12, version 10 is ticked, while 12 and an unread -1 are not. If no database
    // could be opened, ANewVerNr is still 0 and nothing is ticked.
    for (Company& company : cdsCompanies)
        company.Selected = company.DbVersion >= 0 && company.DbVersion < ANewVerNr;
    fillGrid();
}

// Takes the row numbers up front, then updates one database at a time, each with its own
// connection and log.
void TUpdateFtgForm::UpdateSelected()
{
    readSelection();
    QList<int> chosen;
    for (int row = 0; row < cdsCompanies.size(); ++row) {
        if (cdsCompanies[row].Selected)
            chosen << row;
    }
    if (chosen.isEmpty() || !m_data.CheckSysDba())
        return;
    QDir().mkpath(ATempPath);
    data::HourGlass hourGlass;
    // Set before fillGrid(), which disables both buttons from this flag.
    m_running = true;
    fillGrid();
    data::TWaitForm wait(this);
    wait.SetMax(int(chosen.size()));
    wait.SetMeddelande(QStringLiteral("Uppdaterar företag"));
    wait.bAvbryt->show();
    wait.show();
    // Runs on each way out, exceptions included, so the buttons cannot stay locked. On the normal
    // path the closing Survey() still draws the grid as running, and this second fill unlocks it
    // with the new ticks.
    struct Finish {
        TUpdateFtgForm& form;
        ~Finish()
        {
            form.m_running = false;
            form.fillGrid();
        }
    } finish{*this};

    for (int row : chosen) {
        wait.StepIt();
        // Lets the windows repaint; user input is held back in this call, so no click can reach
        // the dialog from here.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        Company& company = cdsCompanies[row];
        try {
            CompanyDatabase database(m_data, company.Databas);
            data::TIBUpdateXML update;
            update.setDatabase(database.db().Database());
            update.setVersionField(QStringLiteral("fast"), QStringLiteral("dbversion"));
            update.setUpdateFile(UpdateFile);
            update.setUpdateLog(ATempPath + company.logfilename);
            update.setUserName(QStringLiteral("SYSDBA"));
            update.setExclusive(false);
            // Update() runs when CheckVersion() returns false, and a false result from Update()
            // marks the company as failed without stopping the run.
            if (!update.CheckVersion())
                company.isFel = !update.Update();
            // The version the database reached: after a failed script the last one that ran.
            company.DbVersion = update.CurrentVersion();
        } catch (const std::exception& e) {
            // Marked before the throw, so that the refill in Finish shows the failure icon. The
            // throw skips the remaining companies and the closing survey.
            company.isFel = true;
            throw shared::EmyException(shared::MessageOf(e));
        }
        fillGrid();
        // Asked between two companies, so a started database is finished first. With rows 0, 2 and
        // 5 chosen the question can come after 0 and 2, but not after 5, where nothing is left to
        // stop. The flag is reset so that a "no" lets the run go on.
        if (wait.Avbryt && row != chosen.last()) {
            wait.Avbryt = false;
            if (CancelRequested && CancelRequested()) {
                Survey();
                return;
            }
        }
    }
    Survey();
}

// Escape, the window's close button and bClose all end up here. During a run the call is ignored,
// since UpdateSelected() is still using the list and the grid.
void TUpdateFtgForm::reject()
{
    if (m_running)
        return;
    QDialog::reject();
}

} // namespace norvika::admin
