/*
 * Purges old data from the company database, either by date or by whole accounting years, behind a
 * confirmation that a backup exists. TRensningsForm turns the choice of date or years into calls
 * to TdmRensning, whose Calculate overloads count what would go and whose Rensa overloads delete
 * it. The counts land in cdsCounter, which the form shows after each change of the choice. A purge
 * runs as one transaction that also clears pictures left without an invoice. The supplier and user
 * tabs borrow the form's backup question, so one confirmation serves the whole window.
 */
#include "RensningF.h"

#include "Funkp.h"
#include "HourGlass.h"
#include "Msgdlg.h"
#include "RensningRegister.h"
#include "SessionStatement.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "db/ClientDataSet.h"
#include "log/DiagnosticLog.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QUuid>
#include <QVBoxLayout>

namespace norvika::admin {

namespace {

using Statement = SessionStatement;

// Pictures of the invoices the condition picks (on alias f).
QString picturesOf(const QString& condition)
{
    // The invoice number is cast to text and not the picture id to a number, since an id that is
    // no number would make the cast fail. The condition is pasted in as it is and must use the
    // alias f; its values are bound by the caller.
    return QStringLiteral("SELECT COUNT(*) FROM levfakturor f JOIN bilder b ON b.id = CAST(f.systemnr AS VARCHAR(16)) WHERE %1")
        .arg(condition);
}

// Pictures whose invoice is gone. Unregistered pages (blank or no id) are never touched; an id
// that is no number can belong to no invoice.
const QString kDeleteOrphans = QStringLiteral(
    "DELETE FROM bilder b WHERE b.id IS NOT NULL AND TRIM(b.id) <> '' AND NOT EXISTS ("
    "SELECT 1 FROM levfakturor f WHERE f.systemnr = CASE WHEN TRIM(b.id) SIMILAR TO '[0-9]{1,9}' THEN CAST(TRIM(b.id) AS INTEGER) END "
    "AND CAST(f.systemnr AS VARCHAR(16)) = b.id)");

} // namespace

// =============================================================================================

TdmRensning::TdmRensning(data::TvbnData& data) : m_data(data)
{
    ReadYears();
}

// Reads the years in order of their start. The list is the source of the date ranges in
// yearRanges(), so it has to be read again after a purge has removed years.
void TdmRensning::ReadYears()
{
    cdsYear.clear();
    Statement years(m_data, QStringLiteral("SELECT id, starttid, sluttid FROM bokyear ORDER BY starttid"), {});
    years.ds.Open();
    for (years.ds.First(); !years.ds.Eof(); years.ds.Next()) {
        cdsYear << Year{years.ds.FieldByName(QStringLiteral("ID")).AsString().trimmed(),
                        years.ds.FieldByName(QStringLiteral("STARTTID")).AsDateTime().date(),
                        years.ds.FieldByName(QStringLiteral("SLUTTID")).AsDateTime().date()};
    }
    years.ds.Close();
}

// Runs a query for a single number and takes the first column of the first row; no row gives 0.
int TdmRensning::count(const QString& sql, const QVariantList& values)
{
    Statement query(m_data, sql, values);
    query.ds.Open();
    const int result = query.ds.IsEmpty() ? 0 : query.ds.Fields(0).AsInteger();
    query.ds.Close();
    return result;
}

void TdmRensning::execute(const QString& sql, const QVariantList& values)
{
    Statement command(m_data, sql, values);
    command.ds.Execute();
}

// Builds a condition on the column for the chosen years and appends two values per year in the
// order of the question marks, so values must go to the statement in the same order. The bounds
// are half open: a year ending 2023-12-31 gives "< 2024-01-01 00:00", which takes in 2023-12-31
// 15:30. Ids not in cdsYear are skipped. An empty string means that no year matched, and the
// caller must then leave the statement out, since an empty WHERE is no valid SQL.
QString TdmRensning::yearRanges(const QStringList& yearIds, QVariantList& values, const QString& column) const
{
    QStringList ranges;
    for (const Year& year : cdsYear) {
        if (!yearIds.contains(year.Id))
            continue;
        // Whole days: an invoice dated at any time of the last day belongs to the year.
        ranges << QStringLiteral("(%1 >= ? AND %1 < ?)").arg(column);
        values << QDateTime(year.Start, QTime(0, 0)) << QDateTime(year.End.addDays(1), QTime(0, 0));
    }
    return ranges.isEmpty() ? QString() : QLatin1Char('(') + ranges.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

// One question mark for each id, with the ids appended to values. An empty list gives an empty
// string, and "IN ()" is no valid SQL, so both callers return early when no year is chosen.
QString TdmRensning::idList(const QStringList& yearIds, QVariantList& values) const
{
    QStringList marks;
    for (const QString& id : yearIds) {
        marks << QStringLiteral("?");
        values << id;
    }
    return marks.join(QStringLiteral(", "));
}

// Counts what the purge by date would remove. The chosen day is included: 2016-12-31 becomes the
// limit 2017-01-01 00:00, the same limit Rensa uses, so the figures match the deletion.
void TdmRensning::Calculate(const QDate& date)
{
    data::HourGlass hourGlass;
    const QDateTime before(date.addDays(1), QTime(0, 0));
    cdsCounter = Counter{};
    cdsCounter.Invoices = count(QStringLiteral("SELECT COUNT(*) FROM levfakturor WHERE datum < ?"), {before});
    cdsCounter.Images = count(picturesOf(QStringLiteral("f.datum < ?")), {before});
}

// Counts accounts and objects by year id but invoices and their pictures by date. The counter is
// cleared first, so an empty choice shows zeros and a count that fails does not leave old figures
// behind.
void TdmRensning::Calculate(const QStringList& yearIds)
{
    data::HourGlass hourGlass;
    cdsCounter = Counter{};
    if (yearIds.isEmpty())
        return;
    QVariantList ids;
    const QString in = idList(yearIds, ids);
    cdsCounter.Konto = count(QStringLiteral("SELECT COUNT(*) FROM konto WHERE yearid IN (%1)").arg(in), ids);
    cdsCounter.Object = count(QStringLiteral("SELECT COUNT(*) FROM objekt WHERE yearid IN (%1)").arg(in), ids);
    QVariantList rangeValues;
    const QString ranges = yearRanges(yearIds, rangeValues, QStringLiteral("f.datum"));
    if (ranges.isEmpty())
        return;
    cdsCounter.Invoices = count(QStringLiteral("SELECT COUNT(*) FROM levfakturor f WHERE %1").arg(ranges), rangeValues);
    cdsCounter.Images = count(picturesOf(ranges), rangeValues);
}

// Runs the given deletions and the clearing of orphaned pictures as one transaction. The pictures
// go after the work, because they only become orphans once their invoices are deleted. On any
// failure all of it is rolled back and the original exception goes on to the caller; a rollback
// that fails too is only logged, so that it does not hide the first error.
template <typename Work>
void TdmRensning::inOneRun(Work&& work)
{
    try {
        work();
        execute(kDeleteOrphans, {});
        m_data.Commit();
    } catch (...) {
        try {
            m_data.Rollback();
        } catch (...) {
            diag::caught(QStringLiteral("Rensningens transaktion kunde inte återställas"));
        }
        throw;
    }
}

void TdmRensning::Rensa(const QDate& date)
{
    data::HourGlass hourGlass;
    inOneRun([&] { execute(QStringLiteral("DELETE FROM levfakturor WHERE datum < ?"), {QDateTime(date.addDays(1), QTime(0, 0))}); });
}

// Deletes everything belonging to the chosen years and then reads the years again. If the run
// fails, the exception skips that reading and cdsYear still matches the database, where the years
// remain after the rollback.
void TdmRensning::Rensa(const QStringList& yearIds)
{
    if (yearIds.isEmpty())
        return;
    data::HourGlass hourGlass;
    inOneRun([&] {
        QVariantList ids;
        const QString in = idList(yearIds, ids);
        // The same ids are bound to each of the three statements that pick by year; the invoices
        // are picked by date and need their own values.
        execute(QStringLiteral("DELETE FROM objekt WHERE yearid IN (%1)").arg(in), ids);
        execute(QStringLiteral("DELETE FROM konto WHERE yearid IN (%1)").arg(in), ids);
        QVariantList rangeValues;
        // The ranges as read before the run, before their years go.
        const QString ranges = yearRanges(yearIds, rangeValues, QStringLiteral("datum"));
        execute(QStringLiteral("DELETE FROM bokyear WHERE id IN (%1)").arg(in), ids);
        if (!ranges.isEmpty())
            execute(QStringLiteral("DELETE FROM levfakturor WHERE %1").arg(ranges), rangeValues);
    });
    ReadYears();
}

// =============================================================================================

TConfirmRensningForm::TConfirmRensningForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("ConfirmRensningForm"));
    setWindowTitle(QStringLiteral("VEBRO Norvika"));
    // The code is taken from the second and third groups of a new UUID, so it differs each time
    // the dialog opens. These groups have four characters each and no brace, which gives a code of
    // the form "1A2B-4C3D".
    const QStringList groups = QUuid::createUuid().toString(QUuid::WithBraces).toUpper().split(QLatin1Char('-'));
    ConfirmCode = groups.value(1) + QLatin1Char('-') + groups.value(2);

    auto* text = new QPlainTextEdit(this);
    text->setReadOnly(true);
    text->setPlainText(QStringLiteral("Rensningen går INTE att ångra!\nSe till att göra en backup INNAN arbetet börjar!\n\n"
                                      "Jag har gjort backup och vill fortsätta och det bekräftar jag genom "
                                      "att i rutan nedan skriva in bekräftelsekoden."));
    auto* code = new QLabel(ConfirmCode, this);
    code->setObjectName(QStringLiteral("lCode"));
    code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    eCode = new QLineEdit(this);
    eCode->setObjectName(QStringLiteral("eCode"));
    bOk = new QPushButton(QStringLiteral("&OK"), this);
    bOk->setDefault(true);
    // Stays off until the typed text equals the code; the textChanged handler below is what turns
    // it on.
    bOk->setEnabled(false);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Bekräftelsekod:"), code);
    form->addRow(QString(), eCode);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(form);
    layout->addLayout(buttons);
    connect(eCode, &QLineEdit::textEdited, this, [this](const QString& typed) {
        // Replacing the text moves the cursor to the end, so its place is remembered and restored;
        // without that, typing in the middle of the code would jump. setText does not emit
        // textEdited, so the handler does not call itself.
        const int at = eCode->cursorPosition();
        eCode->setText(typed.toUpper());
        eCode->setCursorPosition(at);
    });
    connect(eCode, &QLineEdit::textChanged, this,
            [this](const QString& typed) { bOk->setEnabled(typed.compare(ConfirmCode, Qt::CaseInsensitive) == 0); });
    connect(bOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);
    eCode->setFocus();
}

// =============================================================================================

TRensningsForm::TRensningsForm(data::TvbnData& data, bool useYear, QWidget* owner)
    : QDialog(owner), dmRensning(data), m_data(data), m_useYear(useYear)
{
    setObjectName(QStringLiteral("RensningsForm"));
    setWindowTitle(QStringLiteral("Databasrensning"));
    ExecConfirm = [](TConfirmRensningForm& form) { return form.exec() == QDialog::Accepted; };

    pcRensning = new QTabWidget(this);
    auto* period = new QWidget;
    gbPeriod = new QGroupBox(QStringLiteral("Period"), period);
    dtPeriod = new QDateEdit(gbPeriod);
    dtPeriod->setObjectName(QStringLiteral("dtPeriod"));
    dtPeriod->setCalendarPopup(true);
    (new QFormLayout(gbPeriod))->addRow(QStringLiteral("Rensa t om:"), dtPeriod);

    gbYear = new QGroupBox(QStringLiteral("Bokföringsår"), period);
    gYears = new QTableWidget(0, 3, gbYear);
    gYears->setObjectName(QStringLiteral("gYears"));
    gYears->setHorizontalHeaderLabels({QStringLiteral("Från datum"), QStringLiteral("Ordning"), QStringLiteral("Till datum")});
    gYears->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gYears->verticalHeader()->hide();
    (new QVBoxLayout(gbYear))->addWidget(gYears);
    const QLocale locale;
    for (const TdmRensning::Year& year : dmRensning.cdsYear) {
        const int row = gYears->rowCount();
        gYears->insertRow(row);
        auto* from = new QTableWidgetItem(locale.toString(year.Start, QLocale::ShortFormat));
        // The year's id travels with the first cell, which also carries the check box.
        // SelectYears, selectionChanged and RensaClick find the year through it, so the displayed
        // dates are never parsed.
        from->setData(Qt::UserRole, year.Id);
        from->setFlags(from->flags() | Qt::ItemIsUserCheckable);
        from->setCheckState(Qt::Unchecked);
        gYears->setItem(row, 0, from);
        gYears->setItem(row, 1, new QTableWidgetItem(QString::number(row + 1)));
        gYears->setItem(row, 2, new QTableWidgetItem(locale.toString(year.End, QLocale::ShortFormat)));
    }

    auto* counts = new QGroupBox(QStringLiteral("Antal markerade för rensning"), period);
    lKonto = new QLabel(counts);
    lObjekt = new QLabel(counts);
    lFakturor = new QLabel(counts);
    lBilder = new QLabel(counts);
    auto* countForm = new QFormLayout(counts);
    countForm->addRow(QStringLiteral("Konto:"), lKonto);
    countForm->addRow(QStringLiteral("Objekt:"), lObjekt);
    countForm->addRow(QStringLiteral("Fakturor:"), lFakturor);
    countForm->addRow(QStringLiteral("Bilder:"), lBilder);
    bRensa = new QPushButton(QStringLiteral("&Rensa"), period);
    bRensa->setObjectName(QStringLiteral("bRensa"));
    auto* periodLayout = new QVBoxLayout(period);
    periodLayout->addWidget(gbPeriod);
    periodLayout->addWidget(gbYear, 1);
    periodLayout->addWidget(counts);
    periodLayout->addWidget(bRensa, 0, Qt::AlignRight);
    pcRensning->addTab(period, QStringLiteral("Period"));
    frmRensaLev = new TRensningLevForm(data);
    // Both register pages ask through the form, so a confirmation given on one tab also holds for
    // the others.
    frmRensaLev->AskForBackup = [this] { return askForBackup(); };
    pcRensning->addTab(frmRensaLev, QStringLiteral("Leverantörer"));
    frmRensaUser = new TRensningUserForm(data);
    frmRensaUser->AskForBackup = [this] { return askForBackup(); };
    pcRensning->addTab(frmRensaUser, QStringLiteral("Användare"));
    // A register is read only while its tab is shown.
    connect(pcRensning, &QTabWidget::currentChanged, this, [this] {
        try {
            // Goes through both pages at each change of tab, closing the one left as well as
            // opening the one entered.
            for (TRensningGrundForm* page : {static_cast<TRensningGrundForm*>(frmRensaLev), static_cast<TRensningGrundForm*>(frmRensaUser)}) {
                if (pcRensning->currentWidget() == page)
                    page->OpenRegister();
                else
                    page->CloseRegister();
            }
        } catch (const std::exception& e) {
            data::ShowErrorMsg(shared::MessageOf(e));
        }
    });

    bStang = new QPushButton(QStringLiteral("Stäng"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcRensning, 1);
    layout->addWidget(bStang, 0, Qt::AlignRight);

    gbYear->setVisible(m_useYear);
    gbPeriod->setVisible(!m_useYear);
    connect(bStang, &QPushButton::clicked, this, &QDialog::accept);
    connect(bRensa, &QPushButton::clicked, this, [this] {
        try {
            RensaClick();
        } catch (const std::exception& e) {
            data::ShowErrorMsg(shared::MessageOf(e));
        }
    });
    // Connected after the rows were filled in, so building the grid does not start a count for
    // every cell.
    connect(gYears, &QTableWidget::itemChanged, this, [this] { selectionChanged(); });
    // The counter is shown even after a failed count. Calculate clears it first, so figures not
    // reached read zero.
    connect(dtPeriod, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        try {
            dmRensning.Calculate(date);
        } catch (const std::exception& e) {
            data::ShowErrorMsg(shared::MessageOf(e));
        }
        showCounter();
    });
    // Set after the connection above, so that the change of date also runs the first count.
    if (!m_useYear)
        dtPeriod->setDate(DefaultDate(QDate::currentDate()));
    showCounter();
}

TRensningsForm::~TRensningsForm() = default;

// Gives the last day of the year before the one seven years back, so that only whole years are
// suggested. For 2024-05-15, 84 months back is 2017-05-15, the first of January that year is
// 2017-01-01, and the day before is 2016-12-31.
QDate TRensningsForm::DefaultDate(const QDate& today)
{
    return QDate(today.addMonths(-84).year(), 1, 1).addDays(-1);
}

void TRensningsForm::showCounter()
{
    const QLocale locale;
    lKonto->setText(locale.toString(dmRensning.cdsCounter.Konto));
    lObjekt->setText(locale.toString(dmRensning.cdsCounter.Object));
    lFakturor->setText(locale.toString(dmRensning.cdsCounter.Invoices));
    lBilder->setText(locale.toString(dmRensning.cdsCounter.Images));
    // With years the button needs at least one ticked; with a date there is always a choice to
    // purge by.
    bRensa->setEnabled(!m_useYear || !AYearList.isEmpty());
}

// Ticks exactly the years given and clears the others. Each box that changes emits itemChanged, so
// selectionChanged() keeps AYearList and the counts in step without a call from here.
void TRensningsForm::SelectYears(const QStringList& ids)
{
    for (int row = 0; row < gYears->rowCount(); ++row) {
        QTableWidgetItem* item = gYears->item(row, 0);
        item->setCheckState(ids.contains(item->data(Qt::UserRole).toString()) ? Qt::Checked : Qt::Unchecked);
    }
}

// Collects the ticked years from the grid. itemChanged is also sent for changes that leave the
// ticks alone, so the costly count is skipped when the list is the same as before.
void TRensningsForm::selectionChanged()
{
    QStringList ids;
    for (int row = 0; row < gYears->rowCount(); ++row) {
        QTableWidgetItem* item = gYears->item(row, 0);
        if (item && item->checkState() == Qt::Checked)
            ids << item->data(Qt::UserRole).toString();
    }
    if (ids == AYearList)
        return;
    AYearList = ids;
    try {
        dmRensning.Calculate(AYearList);
    } catch (const std::exception& e) {
        data::ShowErrorMsg(shared::MessageOf(e));
    }
    showCounter();
}

// Asks for the confirmation code once per window and remembers a yes; a refusal is not remembered,
// so the next attempt asks again. Each confirmation adds its time to a text setting of the user.
bool TRensningsForm::askForBackup()
{
    if (AskedForBackup)
        return true;
    TConfirmRensningForm confirm(this);
    if (!ExecConfirm(confirm))
        return false;
    // Set before the stamp is saved, so an error in saving does not bring the question back.
    AskedForBackup = true;
    QString stamps = m_data.GetUserDefaultText(m_data.UserInformation.UserId, QStringLiteral("system"), QStringLiteral("rensning"), QString());
    if (!shared::IsBlank(stamps))
        stamps += QStringLiteral(" ;");
    stamps += QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    // The right end is kept, so the oldest stamps go first. A stamp is 16 characters and the
    // separator 2, so 57 stamps make 57 * 16 + 56 * 2 = 1024 and just fit.
    m_data.SaveUserDefaultText(m_data.UserInformation.UserId, QStringLiteral("system"), QStringLiteral("rensning"), stamps.right(1024));
    return true;
}

// Purges after two questions, the backup code and a yes or no naming the choice. Returns false
// when nothing was chosen or a question was refused. Errors from the purge pass on to the caller
// before the grid is touched, so the years stay listed and ticked.
bool TRensningsForm::RensaClick()
{
    if (m_useYear && AYearList.isEmpty())
        return false;
    if (!askForBackup())
        return false;
    const QString question = m_useYear ? QStringLiteral("Rensa bort allt för valda bokföringsår?")
                                       : QStringLiteral("Rensa bort fakturor t om %1?").arg(QLocale().toString(dtPeriod->date(), QLocale::ShortFormat));
    if (shared::MessageDlg(question, shared::mtConfirmation, {shared::mbYes, shared::mbNo}, 0) != shared::mrYes)
        return false;
    if (m_useYear)
        dmRensning.Rensa(AYearList);
    else
        dmRensning.Rensa(dtPeriod->date());
    if (m_useYear) {
        // The years removed leave the grid.
        for (int row = gYears->rowCount() - 1; row >= 0; --row) {
            if (AYearList.contains(gYears->item(row, 0)->data(Qt::UserRole).toString()))
                gYears->removeRow(row);
        }
        // Cleared by hand, since removing rows does not emit itemChanged and selectionChanged()
        // would not run.
        AYearList.clear();
    }
    // AYearList is empty here in both modes, as it is only filled from ticked years, so this call
    // resets every count to zero without a query.
    dmRensning.Calculate(AYearList);
    showCounter();
    return true;
}

} // namespace norvika::admin
