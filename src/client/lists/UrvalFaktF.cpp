/*
 * Shows the invoice selection as controls and hands the host the query made from them. Val and
 * SetVal translate between the controls and a TUrvalVal; the SQL and the reading of stored values
 * are left to the functions on that struct. The stored settings are loaded once, at the first show
 * or the first query, whichever comes first, and later queries use whatever the controls hold
 * then. The host must set UrvalTyp before that, since it picks the settings group. Filtering
 * itself is the host's work, reached through OnFiltrera.
 */
#include "UrvalFaktF.h"

#include "Funkp.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "db/ClientDataSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvika::lists {

using data::vbnData;

// Gives the controls only neutral start values: all states ticked, no date choice and no limit.
// Stored settings cannot be read here, because the owner sets UrvalTyp after construction.
TUrvalFakturaForm::TUrvalFakturaForm(QWidget* owner)
    : QWidget(owner)
{
    setObjectName(QStringLiteral("UrvalFakturaForm"));
    setWindowTitle(QStringLiteral("Urval fakturor"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);

    gbStatus = new QGroupBox(QStringLiteral("Status"), this);
    auto* statusGrid = new QGridLayout(gbStatus);
    statusGrid->setVerticalSpacing(1);
    for (int i = 0; i < UrvalStatusCount; ++i) {
        cbStatus[i] = new QCheckBox(UrvalStatusCaption(i), gbStatus);
        cbStatus[i]->setProperty("status", int(UrvalStatuses()[i]));
        cbStatus[i]->setChecked(true);
        // Fills downwards, four to a column: boxes 0 to 3 in the first, 4 to 6 in the second, so
        // box 5 lands in row 1, column 1.
        statusGrid->addWidget(cbStatus[i], i % 4, i / 4);
    }
    pmStatus = new QMenu(gbStatus);
    connect(pmStatus->addAction(QStringLiteral("&Markera alla")), &QAction::triggered, this, [this] { MarkeraAlla(true); });
    connect(pmStatus->addAction(QStringLiteral("&Avmarkera alla")), &QAction::triggered, this, [this] { MarkeraAlla(false); });
    // Without this policy Qt does not emit customContextMenuRequested, and the menu would not
    // open.
    gbStatus->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(gbStatus, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmStatus->popup(gbStatus->mapToGlobal(pos)); });
    layout->addWidget(gbStatus);

    auto* dates = new QVBoxLayout;
    gbFakturadatum = new QGroupBox(QStringLiteral("Fakturadatum"), this);
    gbFakturadatum->setCheckable(true);
    gbFakturadatum->setChecked(false);
    auto* datumRow = new QHBoxLayout(gbFakturadatum);
    deFran = new QDateEdit(gbFakturadatum);
    deTill = new QDateEdit(gbFakturadatum);
    for (QDateEdit* de : {deFran, deTill}) {
        de->setCalendarPopup(true);
        de->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        de->setDate(QDate::currentDate());
        datumRow->addWidget(de);
    }
    dates->addWidget(gbFakturadatum);

    gbPeriod = new QGroupBox(QStringLiteral("Period"), this);
    gbPeriod->setCheckable(true);
    gbPeriod->setChecked(false);
    auto* periodRow = new QHBoxLayout(gbPeriod);
    periodRow->addWidget(new QLabel(QStringLiteral("Visa senaste:"), gbPeriod));
    cbPeriod = new QComboBox(gbPeriod);
    const char* periods[] = {"Månaden", "3 månaderna", "6 månaderna", "12 månaderna"};
    // The captions must stand in the same order as UrvalPeriodMonths, because Val passes on the
    // index of the choice and the query looks the months up by it.
    for (size_t i = 0; i < UrvalPeriodMonths.size(); ++i)
        cbPeriod->addItem(QString::fromUtf8(periods[i]), UrvalPeriodMonths[i]);
    cbPeriod->setCurrentIndex(3);
    periodRow->addWidget(cbPeriod, 1);
    dates->addWidget(gbPeriod);
    layout->addLayout(dates);

    // Only one of the two date choices applies at a time.
    connect(gbFakturadatum, &QGroupBox::toggled, this, [this](bool on) {
        // Unticking the other group makes it emit toggled(false), which its handler ignores, so
        // the two do not keep triggering each other. Both may be unticked, which means no date
        // condition.
        if (on)
            gbPeriod->setChecked(false);
    });
    connect(gbPeriod, &QGroupBox::toggled, this, [this](bool on) {
        if (on)
            gbFakturadatum->setChecked(false);
    });

    auto* right = new QVBoxLayout;
    gbBegransa = new QGroupBox(QStringLiteral("Begränsa antalet"), this);
    gbBegransa->setCheckable(true);
    gbBegransa->setChecked(false);
    auto* antalRow = new QHBoxLayout(gbBegransa);
    antalRow->addWidget(new QLabel(QStringLiteral("Visa senaste:"), gbBegransa));
    seAntal = new QSpinBox(gbBegransa);
    seAntal->setRange(1, 10000);
    seAntal->setSingleStep(1);
    seAntal->setValue(1000);
    antalRow->addWidget(seAntal, 1);
    bSparaAntal = new QToolButton(gbBegransa);
    bSparaAntal->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    bSparaAntal->setToolTip(QStringLiteral("Antal"));
    bSparaAntal->setStatusTip(QStringLiteral("Spara som ursprungsvärde"));
    connect(bSparaAntal, &QToolButton::clicked, this, [this] {
        // Qt does not support exceptions that leave a slot, so a failed save has to end here as a
        // message.
        try {
            SaveSettings();
        } catch (const std::exception& e) {
            data::ShowErrorMsg(shared::MessageOf(e));
        }
    });
    antalRow->addWidget(bSparaAntal);
    right->addWidget(gbBegransa);

    auto* buttons = new QHBoxLayout;
    bFiltrera = new QPushButton(QStringLiteral("&Filtrera"), this);
    bAterstall = new QPushButton(QStringLiteral("&Återställ"), this);
    buttons->addWidget(bFiltrera);
    buttons->addWidget(bAterstall);
    buttons->addStretch(1);
    right->addLayout(buttons);
    right->addStretch(1);
    layout->addLayout(right);
    layout->addStretch(1);

    connect(bFiltrera, &QPushButton::clicked, this, [this] {
        if (OnFiltrera)
            OnFiltrera();
    });
    connect(bAterstall, &QPushButton::clicked, this, [this] {
        try {
            Aterstall();
        } catch (const std::exception& e) {
            data::ShowErrorMsg(shared::MessageOf(e));
        }
    });

    data::InitForm(this);
}

// Today, when set, replaces the system clock as the end of the period in the queries. The start
// values of the date fields do not go through it.
QDate TUrvalFakturaForm::today() const
{
    return Today ? Today() : QDate::currentDate();
}

QString TUrvalFakturaForm::userId() const
{
    return vbnData ? vbnData->UserInformation.UserId : QString();
}

// Every show comes here, but LoadSettings does its work only once, so hiding and showing the form
// keeps what the user has chosen. After a failed load the next show tries again.
void TUrvalFakturaForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    try {
        LoadSettings();
    } catch (const std::exception& e) {
        data::ShowErrorMsg(shared::MessageOf(e));
    }
}

// Dates, period index and row count are copied even when their group is unticked; the three flags
// decide whether they count.
TUrvalVal TUrvalFakturaForm::Val() const
{
    TUrvalVal val;
    for (int i = 0; i < UrvalStatusCount; ++i)
        val.Status[i] = cbStatus[i]->isChecked();
    val.Fakturadatum = gbFakturadatum->isChecked();
    val.Fran = deFran->date();
    val.Till = deTill->date();
    val.Period = gbPeriod->isChecked();
    val.PeriodIndex = cbPeriod->currentIndex();
    val.Begransa = gbBegransa->isChecked();
    val.Antal = seAntal->value();
    return val;
}

void TUrvalFakturaForm::SetVal(const TUrvalVal& val)
{
    for (int i = 0; i < UrvalStatusCount; ++i)
        cbStatus[i]->setChecked(val.Status[i]);
    if (val.Fran.isValid())
        deFran->setDate(val.Fran);
    if (val.Till.isValid())
        deTill->setDate(val.Till);
    // Untick before ticking, so that the exclusive pair ends as asked.
    if (!val.Fakturadatum)
        gbFakturadatum->setChecked(false);
    if (!val.Period)
        gbPeriod->setChecked(false);
    // If both flags are set the period wins: ticking it last makes its handler untick the date
    // group.
    gbFakturadatum->setChecked(val.Fakturadatum);
    gbPeriod->setChecked(val.Period);
    cbPeriod->setCurrentIndex(val.PeriodIndex);
    gbBegransa->setChecked(val.Begransa);
    seAntal->setValue(val.Antal);
}

// Returns 0 for no limit, the same meaning as in StoredRadgrans.
int TUrvalFakturaForm::RadGrans() const
{
    return gbBegransa->isChecked() ? seAntal->value() : 0;
}

void TUrvalFakturaForm::LoadSettings()
{
    if (SettingsLoaded)
        return;
    const TUrvalSettings stored = ReadUrvalSettings(userId(), UrvalTyp);
    // Proposes the dates of the accounting year that starts last, without ticking the date group.
    // With no connection or no year, the fields keep their present dates.
    if (vbnData && vbnData->Connected()) {
        db::ClientDataSet year;
        year.SetRemoteServer(&vbnData->dspcNorvika);
        year.SetProviderName(QStringLiteral("dspTemp"));
        year.SetCommandText(QStringLiteral("SELECT FIRST 1 starttid, sluttid FROM bokyear ORDER BY starttid DESC"));
        year.Open();
        if (!year.IsEmpty()) {
            deFran->setDate(year.Fields(0).AsDateTime().date());
            deTill->setDate(year.Fields(1).AsDateTime().date());
        }
    }
    // Taken after the year's dates are in the fields, since SetVal writes all values back; an
    // earlier copy would overwrite them with the old dates.
    TUrvalVal val = Val();
    ApplyUrvalSettings(val, stored);
    SetVal(val);
    // Set last, so that an exception above leaves the loading to be tried again.
    SettingsLoaded = true;
}

void TUrvalFakturaForm::SaveSettings()
{
    SaveUrvalSettings(userId(), UrvalTyp, UrvalSettingsOf(Val()));
}

// Returns to the stored row limit but not to the stored period: both date groups end unticked,
// while their dates and the period choice remain for the next time. It then filters at once.
// Controls already changed stay changed if reading a setting throws.
void TUrvalFakturaForm::Aterstall()
{
    const QString group = GetUrvalTypText();
    for (QCheckBox* cb : cbStatus)
        cb->setChecked(true);
    gbFakturadatum->setChecked(false);
    gbPeriod->setChecked(false);
    TUrvalVal val = Val();
    // The fallback for "visaalla" is "J" and the period is fixed at "N", so the first-use rule
    // cannot turn the period on. Stored "N" and "200" tick the limit at 200; with nothing stored
    // the limit is off and shows 1000.
    ApplyUrvalSettings(val, TUrvalSettings{
                                data::GetUserDefault(userId(), group, QStringLiteral("visaalla"), QStringLiteral("J")),
                                data::GetUserDefault(userId(), group, QStringLiteral("antal"), QStringLiteral("1000")),
                                QStringLiteral("N"), QString::number(val.PeriodIndex)});
    gbBegransa->setChecked(val.Begransa);
    seAntal->setValue(val.Antal);
    if (OnFiltrera)
        OnFiltrera();
}

void TUrvalFakturaForm::MarkeraAlla(bool tick)
{
    for (int i = 0; i < 5; ++i)
        cbStatus[i]->setChecked(tick);
}

// A list may ask for its query before the form has been shown, so the settings are loaded here
// too. Errors from loading go to the caller, not to a message as in showEvent.
TUrvalQuery TUrvalFakturaForm::MakeQuery(const QString& AFirstString)
{
    LoadSettings();
    return MakeUrvalQuery(Val(), AFirstString, today());
}

// Here the row limit is already in the statement, so the host must not add RadGrans to it.
TUrvalQuery TUrvalFakturaForm::MakeLevQuery(const QString& LevNr)
{
    LoadSettings();
    return MakeUrvalLevQuery(Val(), LevNr, userId(), today());
}

} // namespace norvika::lists
