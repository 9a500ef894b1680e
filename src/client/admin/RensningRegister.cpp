/*
 * Two pick-and-delete pages over one shared base: a page reads its candidates with RegisterSql
 * into m_register, the user moves rows to m_list, and Rensa deletes the listed rows and commits
 * once. Rows are plain value lists in the order of Columns(), with the key in position 0, and both
 * grids are redrawn from the two lists rather than being a source of data. The derived pages
 * supply the query, the columns and the delete of one row. The user page also needs the
 * administrator password before a run and removes server logins after the commit.
 */
#include "RensningRegister.h"

#include "RunAction.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "Msgdlg.h"
#include "SessionStatement.h"
#include "WaitF.h"
#include "vbFunc.h"
#include "vbnDataM.h"
#include "vbnLicenserM.h"

#include "appserver/ServerConnection.h"
#include "appserver/ServerMethods.h"
#include "log/DiagnosticLog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace norvika::admin {

namespace {

// Whole-row selection matters to selectedKeys, because Qt's selectedRows() returns only rows in
// which every column is selected. Sorting is left off, so a grid row number is also the index into
// the list the grid was filled from.
QTableWidget* makeGrid(QWidget* parent, const char* name)
{
    auto* grid = new QTableWidget(parent);
    grid->setObjectName(QLatin1String(name));
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

} // namespace

// Builds only what the pages share. The column headers wait for init(), since Columns() is pure
// virtual and can't be called while the base is being constructed.
TRensningGrundForm::TRensningGrundForm(data::TvbnData& data, QWidget* parent) : QWidget(parent), m_data(data)
{
    auto* registerBox = new QGroupBox(QStringLiteral("Rensningsbara"), this);
    gRegister = makeGrid(registerBox, "gRegister");
    (new QVBoxLayout(registerBox))->addWidget(gRegister);
    auto* listBox = new QGroupBox(QStringLiteral("Valda för radering"), this);
    gRensning = makeGrid(listBox, "gRensning");
    (new QVBoxLayout(listBox))->addWidget(gRensning);

    bAdd = new QPushButton(QStringLiteral("L&ägg till"), this);
    bRemove = new QPushButton(QStringLiteral("&Ta bort"), this);
    bRensa = new QPushButton(QStringLiteral("&Rensa"), this);
    bUppdatera = new QPushButton(QStringLiteral("&Uppdatera"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bAdd);
    buttons->addWidget(bRemove);
    buttons->addStretch(1);
    buttons->addWidget(bUppdatera);
    buttons->addWidget(bRensa);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(registerBox, 1);
    layout->addLayout(buttons);
    layout->addWidget(listBox, 1);

    // The keys are collected before Add or Remove changes the lists and redraws the grids, so the
    // row numbers still fit the list they are looked up in. A double click acts on the selection,
    // not on the clicked cell, and so takes the same path as the button.
    connect(bAdd, &QPushButton::clicked, this, [this] { Add(selectedKeys(gRegister, visibleRegister())); });
    connect(gRegister, &QTableWidget::cellDoubleClicked, this, [this] { Add(selectedKeys(gRegister, visibleRegister())); });
    connect(bRemove, &QPushButton::clicked, this, [this] { Remove(selectedKeys(gRensning, m_list)); });
    connect(gRensning, &QTableWidget::cellDoubleClicked, this, [this] { Remove(selectedKeys(gRensning, m_list)); });
    connect(bUppdatera, &QPushButton::clicked, this, [this] { data::RunAction([this] { OpenRegister(); }); });
    connect(bRensa, &QPushButton::clicked, this, [this] { data::RunAction([this] { Rensa(); }); });
    connect(gRegister, &QTableWidget::itemSelectionChanged, this, [this] { bAdd->setEnabled(!gRegister->selectedItems().isEmpty()); });
    connect(gRensning, &QTableWidget::itemSelectionChanged, this, [this] { bRemove->setEnabled(!gRensning->selectedItems().isEmpty()); });
}

// Must run from the derived constructor, when the overrides of Columns() and Grey() are in place.
// The register grid gets every column, the cleanup grid only those marked Listed: for suppliers
// that is 11 and 10.
void TRensningGrundForm::init()
{
    QStringList registerCaptions;
    QStringList listCaptions;
    for (const Column& column : Columns()) {
        registerCaptions << column.Caption;
        if (column.Listed)
            listCaptions << column.Caption;
    }
    gRegister->setColumnCount(int(registerCaptions.size()));
    gRegister->setHorizontalHeaderLabels(registerCaptions);
    gRensning->setColumnCount(int(listCaptions.size()));
    gRensning->setHorizontalHeaderLabels(listCaptions);
    refreshGrids();
}

int TRensningGrundForm::keyOf(const QVariantList& row) const
{
    Q_UNUSED(row);
    return 0;   // the first column is the key of every page
}

// Reads the candidates afresh and leaves m_list alone, so rows already picked stay picked with the
// values they had then. If the query fails to open, the exception leaves before m_register is
// cleared and the old rows remain.
void TRensningGrundForm::OpenRegister()
{
    data::HourGlass hourGlass;
    SessionStatement read(m_data, RegisterSql());
    read.ds.Open();
    const QList<Column> columns = Columns();
    m_register.clear();
    for (read.ds.First(); !read.ds.Eof(); read.ds.Next()) {
        QVariantList row;
        for (const Column& column : columns) {
            const db::Field* field = read.ds.FindField(column.Field);
            // A field missing from the result still takes its place as an empty value. Otherwise
            // later values would shift and the fixed positions, such as 10 in Grey, would point at
            // the wrong column.
            row << (field ? field->AsVariant() : QVariant());
        }
        m_register << row;
    }
    read.ds.Close();
    m_open = true;
    refreshGrids();
}

// Drops the rows read but not the cleanup list, which stays on screen and can still be run.
void TRensningGrundForm::CloseRegister()
{
    m_register.clear();
    m_open = false;
    refreshGrids();
}

// The register minus the picked rows, compared by trimmed, case-folded key: with "ab1 " in the
// list, a register row "AB1" is hidden. The order of m_register is kept, and refreshGrids draws
// exactly this result, which is what lets selectedKeys map grid rows back to keys.
QList<QVariantList> TRensningGrundForm::visibleRegister() const
{
    QStringList listed;
    for (const QVariantList& row : m_list)
        listed << row.value(0).toString().trimmed().toCaseFolded();
    QList<QVariantList> visible;
    for (const QVariantList& row : m_register) {
        if (!listed.contains(row.value(0).toString().trimmed().toCaseFolded()))
            visible << row;
    }
    return visible;
}

QStringList TRensningGrundForm::RegisterKeys() const
{
    QStringList keys;
    for (const QVariantList& row : visibleRegister())
        keys << row.value(0).toString().trimmed();
    return keys;
}

QStringList TRensningGrundForm::ListKeys() const
{
    QStringList keys;
    for (const QVariantList& row : m_list)
        keys << row.value(0).toString().trimmed();
    return keys;
}

// The rows passed in must be the ones the grid was last drawn from, in the same order. A grid row
// beyond the end of that list is skipped.
QStringList TRensningGrundForm::selectedKeys(QTableWidget* grid, const QList<QVariantList>& rows) const
{
    QStringList keys;
    for (const QModelIndex& index : grid->selectionModel()->selectedRows()) {
        if (index.row() < rows.size())
            keys << rows[index.row()].value(0).toString().trimmed();
    }
    return keys;
}

// Keys not in the register are ignored, and a key already listed is not added twice: Add({"A1",
// "a1"}) with one register row "A1" lists it once. The row is copied, not moved; it leaves the
// register grid because visibleRegister filters it out.
void TRensningGrundForm::Add(const QStringList& keys)
{
    for (const QString& key : keys) {
        for (const QVariantList& row : std::as_const(m_register)) {
            if (row.value(0).toString().trimmed().compare(key, Qt::CaseInsensitive) == 0
                && !ListKeys().contains(row.value(0).toString().trimmed(), Qt::CaseInsensitive)) {
                m_list << row;
                break;
            }
        }
    }
    refreshGrids();
}

// Dropping the first match is enough, as Add lets no key in twice. The row shows up in the
// register again only if m_register still holds it.
void TRensningGrundForm::Remove(const QStringList& keys)
{
    for (const QString& key : keys) {
        for (qsizetype i = 0; i < m_list.size(); ++i) {
            if (m_list[i].value(0).toString().trimmed().compare(key, Qt::CaseInsensitive) == 0) {
                m_list.removeAt(i);
                break;
            }
        }
    }
    refreshGrids();
}

// Has to follow every change of m_register or m_list, since the grids hold copies of the text.
// setItem hands each new item to the grid, which deletes the one it replaces.
void TRensningGrundForm::refreshGrids()
{
    const QList<Column> columns = Columns();
    const QList<QVariantList> visible = visibleRegister();
    gRegister->setRowCount(int(visible.size()));
    for (int r = 0; r < visible.size(); ++r) {
        const bool grey = Grey(visible[r]);
        for (int c = 0; c < columns.size(); ++c) {
            auto* item = new QTableWidgetItem(visible[r].value(c).toString().trimmed());
            if (grey)
                item->setForeground(Qt::gray);
            gRegister->setItem(r, c, item);
        }
    }
    gRensning->setRowCount(int(m_list.size()));
    for (int r = 0; r < m_list.size(); ++r) {
        // Counts grid columns separately from row positions, so an unlisted column leaves no gap
        // and the values stay under the headers set in init().
        int listColumn = 0;
        for (int c = 0; c < columns.size(); ++c) {
            if (columns[c].Listed)
                gRensning->setItem(r, listColumn++, new QTableWidgetItem(m_list[r].value(c).toString().trimmed()));
        }
    }
    bAdd->setEnabled(!gRegister->selectedItems().isEmpty());
    bRemove->setEnabled(!gRensning->selectedItems().isEmpty());
    // No grid signal covers this button: it depends on the list having rows, not on a selection.
    bRensa->setEnabled(!m_list.isEmpty());
}

// The steps that can stop a run come before the first delete: empty list, backup confirmation, the
// page's own check, then the question. From there all deletes share one transaction, and false
// means that no commit was completed and the list is kept.
bool TRensningGrundForm::Rensa()
{
    if (m_list.isEmpty())
        return false;
    // An unset callback counts as consent; calling an empty std::function would throw.
    if (AskForBackup && !AskForBackup())
        return false;
    if (!BeforeRun())
        return false;
    if (shared::MessageDlg(QStringLiteral("Rensa bort valda poster?"), shared::mtConfirmation, {shared::mbYes, shared::mbNo}, 0)
        != shared::mrYes)
        return false;
    data::HourGlass hourGlass;
    data::TWaitForm wait(this);
    wait.SetMax(int(m_list.size()));
    wait.SetMeddelande(QStringLiteral("Rensar register"));
    wait.bAvbryt->show();
    wait.show();
    try {
        for (const QVariantList& row : std::as_const(m_list)) {
            wait.StepIt();
            RensaValda(row);
            // Looked at after the row's delete, so a cancel during the last row still stops the
            // commit. Any answer but No cancels, including closing the question, and the rollback
            // takes back the rows already deleted: cancelling at row 3 of 5 restores all three.
            if (wait.Avbryt) {
                if (shared::MessageDlg(QStringLiteral("Avbryt rensningen?"), shared::mtConfirmation, {shared::mbYes, shared::mbNo}, 0)
                    != shared::mrNo) {
                    m_data.Rollback();
                    return false;
                }
            }
        }
        // Inside the try, so that a failing commit is rolled back and reported just like a failing
        // delete.
        m_data.Commit();
    } catch (const std::exception& e) {
        // A rollback that throws is only logged; otherwise it would replace the first error, which
        // is the one the user needs to see.
        try {
            m_data.Rollback();
        } catch (...) {
            diag::caught(QStringLiteral("Rensningens transaktion kunde inte återställas"));
        }
        wait.hide();
        // Nothing of the run stays; the list is kept to try again.
        data::ShowErrorMsg(QStringLiteral("Rensningen misslyckades och inget har raderats.\r\n\r\n%1").arg(shared::MessageOf(e)));
        return false;
    }
    wait.hide();
    // The list is emptied before AfterCommit and OpenRegister, which run outside the try. Should
    // either throw, the rows already gone can't be run a second time.
    const QList<QVariantList> removed = m_list;
    m_list.clear();
    AfterCommit(removed);
    OpenRegister();
    return true;
}

// =============================================================================================

TRensningLevForm::TRensningLevForm(data::TvbnData& data, QWidget* parent) : TRensningGrundForm(data, parent)
{
    setObjectName(QStringLiteral("RensningLevForm"));
    init();
}

// Suppliers with no invoice pointing at them. ISAKTIV is 0 only when raderad is "J" or "j"; any
// other value, NULL included, falls to ELSE and gives 1.
QString TRensningLevForm::RegisterSql() const
{
    return QStringLiteral("SELECT l.levnr, l.namn, l.adress1, l.adress2, l.adress3, l.postnr, l.ort, l.land, l.bankgiro, l.plusgiro, "
                          "l.raderad, CASE WHEN UPPER(l.raderad) = 'J' THEN 0 ELSE 1 END AS isaktiv FROM leverantorer l "
                          "WHERE NOT EXISTS (SELECT 1 FROM levfakturor f WHERE f.id = l.levnr) ORDER BY l.levnr");
}

// The order fixes the positions in a row: LEVNR must stay first as the key, and ISAKTIV must stay
// at 10, where Grey reads it. ISAKTIV is shown in the register only.
QList<TRensningGrundForm::Column> TRensningLevForm::Columns() const
{
    return {{QStringLiteral("LEVNR"), QStringLiteral("Nummer")},     {QStringLiteral("NAMN"), QStringLiteral("Namn")},
            {QStringLiteral("ADRESS1"), QStringLiteral("Adress 1")}, {QStringLiteral("ADRESS2"), QStringLiteral("Adress 2")},
            {QStringLiteral("ADRESS3"), QStringLiteral("Adress 3")}, {QStringLiteral("POSTNR"), QStringLiteral("Post Nr")},
            {QStringLiteral("ORT"), QStringLiteral("Ort")},          {QStringLiteral("LAND"), QStringLiteral("Land")},
            {QStringLiteral("BANKGIRO"), QStringLiteral("Bankgiro")}, {QStringLiteral("PLUSGIRO"), QStringLiteral("PlusGiro")},
            {QStringLiteral("ISAKTIV"), QStringLiteral("Aktiv"), false}};
}

// Position 10 is ISAKTIV, so suppliers marked as deleted are grey. An empty value also converts to
// 0 and is drawn grey.
bool TRensningLevForm::Grey(const QVariantList& row) const
{
    return row.value(10).toInt() == 0;
}

// Binds the key as it was read, untrimmed, so it equals the stored value. Nothing is committed
// here; Rensa does that after the last row.
void TRensningLevForm::RensaValda(const QVariantList& row)
{
    SessionStatement remove(m_data, QStringLiteral("DELETE FROM leverantorer WHERE levnr = ?"), {row.value(0)});
    remove.ds.Execute();
}

// =============================================================================================

TRensningUserForm::TRensningUserForm(data::TvbnData& data, QWidget* parent) : TRensningGrundForm(data, parent)
{
    setObjectName(QStringLiteral("RensningUserForm"));
    auto* note = new QPlainTextEdit(this);
    note->setReadOnly(true);
    note->setMaximumHeight(64);
    note->setPlainText(QStringLiteral("För att en avnädare ska vara möljig att\nradera måste den vara markerad som\ninatkiv i användarregistret."));
    cbFbUser = new QCheckBox(QStringLiteral("Radera även användarkonton i Firebirdservern"), this);
    cbFbUser->setObjectName(QStringLiteral("cbFbUser"));
    cbFbUser->setChecked(true);
    // The base constructor has already filled this layout, so inserting at 0 and 1 puts the note
    // and the check box above the register.
    if (auto* layout = qobject_cast<QVBoxLayout*>(this->layout())) {
        layout->insertWidget(0, note);
        layout->insertWidget(1, cbFbUser);
    }
    init();
}

// Only users whose aktiv is "N" or "n" and who have no row in attest. A NULL aktiv compares as
// unknown, so such a user is not offered.
QString TRensningUserForm::RegisterSql() const
{
    return QStringLiteral("SELECT u.userid, u.namn, u.epost FROM users u WHERE UPPER(u.aktiv) = 'N' "
                          "AND NOT EXISTS (SELECT 1 FROM attest a WHERE a.userid = u.userid) ORDER BY u.userid");
}

QList<TRensningGrundForm::Column> TRensningUserForm::Columns() const
{
    return {{QStringLiteral("USERID"), QStringLiteral("Id")}, {QStringLiteral("NAMN"), QStringLiteral("Namn")},
            {QStringLiteral("EPOST"), QStringLiteral("E-post")}};
}

// Runs as administrator, unlike the supplier delete, which is why BeforeRun asks for that password
// first.
void TRensningUserForm::RensaValda(const QVariantList& row)
{
    SessionStatement remove(m_data, QStringLiteral("DELETE FROM users WHERE userid = ?"), {row.value(0)},
                            SessionStatement::As::Administrator);
    remove.ds.Execute();
}

bool TRensningUserForm::BeforeRun()
{
    // The users table, like the logins, is written by the database administrator alone: without
    // that password nothing is run.
    return m_data.CheckSysDba();
}

// Logins go only after the commit, so a cancelled or failed run leaves them untouched. The rows
// come as a parameter because Rensa has already emptied the list.
void TRensningUserForm::AfterCommit(const QList<QVariantList>& rows)
{
    // Cleared before the check box is tested, so a run that leaves the logins alone does not keep
    // the names of an earlier one.
    RemovedLogins.clear();
    if (!cbFbUser->isChecked())
        return;
    data::TvbnLicenser* licenser = Licenser ? Licenser : data::vbnLicenser;
    data::HourGlass hourGlass;
    for (const QVariantList& row : rows) {
        const QString userId = row.value(0).toString().trimmed();
        try {
            // A login another company still gives active rights to stays.
            if (licenser) {
                // This query object belongs to the licenser and is reused for each user, so it is
                // closed before the text changes and again after the count is read.
                db::ClientDataSet& query = licenser->cdsUserQuery;
                query.Close();
                query.SetCommandText(QStringLiteral("SELECT COUNT(*) AS ANTAL FROM usersettings WHERE UPPER(userid) = UPPER(:userid) "
                                                    "AND guid <> :guid AND UPPER(aktiv) = 'J'"));
                query.Params().ParamByName(QStringLiteral("userid")).SetAsString(userId);
                query.Params().ParamByName(QStringLiteral("guid")).SetAsString(m_data.UserInformation.CompanyGuid);
                query.Open();
                // Counts active rights in companies other than the open one, whose own row the
                // guid condition leaves out. A user active in two others gives 2 and keeps the
                // login; 0 lets it go. If the query throws, the catch below is reached before the
                // delete, so the login stays.
                const int elsewhere = query.Fields(0).AsInteger();
                query.Close();
                if (elsewhere > 0)
                    continue;
            }
            m_data.sqlcDataSnap.methods().DeleteUserLogin(m_data.UserInformation.SysDba, userId);
            // Reached only when the delete call returned without throwing, so logins that were
            // kept or failed are not listed.
            RemovedLogins << userId;
        } catch (const std::exception&) {
            // One login that cannot go does not stop the others.
            diag::caught(QStringLiteral("En inloggning kunde inte tas bort"));
        }
    }
    shared::MessageDlg(QStringLiteral("Användarna raderade i Firebirdservern!"), shared::mtInformation, {shared::mbOK}, 0);
}

} // namespace norvika::admin
