/*
 * Runs a tray program that counts the invoices waiting in each of a user's companies and announces
 * them. A refresh goes from TimerTimer to VisaBalloon, which lets GetCompanies fill cdsForetag and
 * CheckNASFakturor add the counts row by row, and then turns the outcome into icon, tooltip,
 * status text and alert. It takes place only while the window is hidden or minimised, or when
 * ForceUpdate is set. LastNASError holds the failure of a whole refresh, CountFailures those of
 * single companies. Opening, minimising and closing the window switch the timer and the tray icon
 * between the two modes.
 */
#include "ReminderMainF.h"

#include "HourGlass.h"
#include "Msgdlg.h"
#include "PropNASF.h"
#include "Tolkat.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "appserver/ServerError.h"
#include "core/Settings.h"
#include "db/DbError.h"
#include "firebird/FbError.h"
#include "grid/DataGrid.h"
#include "log/DiagnosticLog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <ibase.h>

#include <climits>
#include <cmath>

namespace norvika::reminder {

namespace {

const QString kTitle = QStringLiteral("Vebro Norvika");
const QString kNoCompany = QStringLiteral("Användaren har inte behörighet i något bolag");
const QString kNoTray = QStringLiteral("Skrivbordet har ingen meddelandeyta: programmet ligger minimerat i aktivitetsfältet.");
// The longest interval whose milliseconds fit an int: 35791 minutes give 2147460000 ms, and one
// minute more would overflow in ApplyTimers.
const int kMaxMinutes = INT_MAX / 60000;

// Rows with something waiting are drawn in bold.
class CountRowsBold : public QStyledItemDelegate {
public:
    CountRowsBold(const TMainForm* form, grid::DataGrid* grid) : QStyledItemDelegate(grid), m_form(form), m_grid(grid) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base call comes first because it fills in the option, font included; bold set before
        // it could be overwritten.
        QStyledItemDelegate::initStyleOption(option, index);
        // The index belongs to the view, while RowHasCounts expects a row of the source data, so
        // it is mapped first.
        if (m_form->RowHasCounts(m_grid->model().sourceRow(index)))
            option->font.setBold(true);
    }

private:
    const TMainForm* m_form;
    grid::DataGrid* m_grid;
};

// The tray's two pictures, drawn here so that the program carries no image files: 0 normal,
// 1 error or not running.
QIcon trayPicture(int index)
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(index == 0 ? QColor(0x1f, 0x6f, 0xb2) : QColor(0xc6, 0x28, 0x28));
        // The half pixel inset keeps the smoothed edge inside the pixmap: at size 16 the rectangle
        // runs from 0.5 to 15.5, with corners of radius 3.2.
        p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setBold(true);
        font.setPixelSize(std::max(8, size * 11 / 16));
        p.setFont(font);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, index == 0 ? QStringLiteral("N") : QStringLiteral("!"));
        // The painter has to let go of the pixmap before the icon takes its copy.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

int roundHalfEven(double value)
{
    // With the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    // The bounds are tested before the cast, since converting a double outside the range of int is
    // undefined.
    const double rounded = std::nearbyint(value);
    if (rounded > INT_MAX)
        return INT_MAX;
    if (rounded < INT_MIN)
        return INT_MIN;
    return static_cast<int>(rounded);
}

// Turns seconds into milliseconds for the alert window: 5 gives 5000, while 0 and -3 give 10000.
// The cap of one day is applied before the multiplication, so the largest result is 86400000 and
// the product cannot overflow.
int displayTimeMs(int visning)
{
    // The alert stays its seconds; a time that is no time gets the default.
    return visning > 0 ? std::min(visning, 24 * 3600) * 1000 : 10000;
}

// Engine status codes of a database server that could not be reached at all.
bool isNoContactCode(long code)
{
    switch (code) {
    case isc_network_error:
    case isc_net_connect_err:
    case isc_net_connect_listen_err:
    case isc_net_lookup_err:
    case isc_connect_reject:
        return true;
    default:
        return false;
    }
}

} // namespace

TMainForm::TMainForm(TData& data, QWidget* parent)
    : TMainForm(data, Hooks{}, parent)
{
}

TMainForm::TMainForm(TData& data, Hooks hooks, QWidget* parent)
    : QWidget(parent), Data(data), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("MainForm"));
    m_notifications = m_hooks.Notifications ? m_hooks.Notifications : new TDesktopNotifications(this);
    // Must be set before FormCreate, whose first refresh can already send a notification. Since
    // FormCreate may also open message boxes and the settings dialog, constructing the form can
    // wait for the user.
    m_notifications->OnActivated = [this] { StartMainProgram(); };
    FormCreate();
}

TMainForm::~TMainForm()
{
    Timer.stop();
    Timer1.stop();
    awmPopUp.Hide();
    if (TrayIcon)
        TrayIcon->hide();
}

bool TMainForm::TrayAvailable() const
{
    return m_hooks.TrayAvailable ? m_hooks.TrayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

// Minimised counts as hidden because a desktop without a tray keeps the window in the task bar;
// refreshes by timer would otherwise stop there.
bool TMainForm::WindowHidden() const
{
    return isHidden() || isMinimized();
}

// Called once by FormCreate, after cdsForetag has its fields, because the grid is bound to that
// data set and its columns name those fields. The status panel starts hidden and is shown when
// there is a text for it.
void TMainForm::buildWidgets()
{
    setWindowTitle(kTitle);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);

    bUppdatera = new QPushButton(QStringLiteral("&Uppdatera"), this);
    bUppdatera->setObjectName(QStringLiteral("bUppdatera"));
    bInstallningar = new QPushButton(QStringLiteral("Inställningar"), this);
    bInstallningar->setObjectName(QStringLiteral("bInstallningar"));
    bAvsluta = new QPushButton(QStringLiteral("&Avsluta"), this);
    bAvsluta->setObjectName(QStringLiteral("bAvsluta"));
    bVebroNorvika = new QPushButton(kTitle, this);
    bVebroNorvika->setObjectName(QStringLiteral("bVebroNorvika"));
    auto* lAnvandare = new QLabel(QStringLiteral("Användare:"), this);
    lUser = new QLabel(this);
    lUser->setObjectName(QStringLiteral("lUser"));
    QFont bold = lUser->font();
    bold.setBold(true);
    lUser->setFont(bold);
    lVersion = new QLabel(this);
    lVersion->setObjectName(QStringLiteral("lVersion"));
    connect(bUppdatera, &QPushButton::clicked, this, &TMainForm::Uppdatera);
    connect(bInstallningar, &QPushButton::clicked, this, &TMainForm::EditSettings);
    connect(bAvsluta, &QPushButton::clicked, this, &TMainForm::AvslutaClick);
    connect(bVebroNorvika, &QPushButton::clicked, this, &TMainForm::StartMainProgram);

    auto* left = new QVBoxLayout;
    left->addWidget(bUppdatera);
    left->addWidget(bInstallningar);
    left->addWidget(bVebroNorvika);
    left->addSpacing(12);
    left->addWidget(lAnvandare);
    left->addWidget(lUser);
    left->addStretch();
    left->addWidget(bAvsluta);
    left->addWidget(lVersion);

    // A framed panel rather than a status bar: a status bar keeps one line's height and cut off
    // the longer messages (a host's failure with its reason on a second line).
    StatusBar = new QFrame(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setFrameShape(QFrame::StyledPanel);
    auto* status = new QVBoxLayout(StatusBar);
    status->setContentsMargins(6, 4, 6, 4);
    StatusPanel = new QLabel(StatusBar);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    NoTrayPanel = new QLabel(kNoTray, StatusBar);
    NoTrayPanel->setObjectName(QStringLiteral("NoTrayPanel"));
    for (QLabel* label : {StatusPanel, NoTrayPanel}) {
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        status->addWidget(label);
    }
    NoTrayPanel->hide();
    StatusBar->hide();

    cxGrid = new grid::DataGrid(this);
    cxGrid->setObjectName(QStringLiteral("cxGridDBTableView1"));
    cxGrid->setDataSet(&cdsForetag);
    cxGrid->setEditable(false);
    cxGrid->setGroupByBoxVisible(false);
    cxGrid->setFilterRowVisible(false);
    cxGrid->setKeyFieldNames(QStringLiteral("GUID"));
    cxGrid->addColumn(QStringLiteral("NAME"), QStringLiteral("Namn"), 220);
    cxGrid->addColumn(QStringLiteral("DATABAS"), QStringLiteral("Databas"), 160);
    cxGrid->addColumn(QStringLiteral("ANTAL"), QStringLiteral("Att attestera"), 90);
    // This column and the next start hidden. CheckNASFakturor shows the import column when at
    // least one company was asked for its import count, and the failure column when at least one
    // count failed.
    cxGrid->addColumn(QStringLiteral("Import"), QStringLiteral("Att importera"), 90).setVisible(false);
    cxGrid->addColumn(QStringLiteral("Fel"), QStringLiteral("Fel"), 300).setVisible(false);
    cxGrid->view()->setItemDelegate(new CountRowsBold(this, cxGrid));

    auto* right = new QVBoxLayout;
    right->addWidget(StatusBar);
    right->addWidget(cxGrid, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right, 1);

    // The tray and its menu.
    m_icons[0] = trayPicture(0);
    m_icons[1] = trayPicture(1);
    setWindowIcon(m_icons[0]);
    // One menu serves both the tray icon and the caption button of the alert window.
    // QSystemTrayIcon does not take ownership of its context menu, so the form is its parent.
    pmTray = new QMenu(this);
    pmTray->setObjectName(QStringLiteral("pmTray"));
    aVisa = pmTray->addAction(QStringLiteral("&Visa"), this, &TMainForm::Visa);
    aUppdatera = pmTray->addAction(QStringLiteral("&Uppdatera"), this, &TMainForm::Uppdatera);
    pmTray->addSeparator();
    aVebroNorvika = pmTray->addAction(kTitle, this, &TMainForm::StartMainProgram);
    pmTray->addSeparator();
    aAvsluta = pmTray->addAction(QStringLiteral("Avsluta"), this, &TMainForm::AvslutaMenu);
    TrayIcon = new QSystemTrayIcon(this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setContextMenu(pmTray);
    TrayIcon->setToolTip(kTitle);
    setTrayIcon(0);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, &TMainForm::trayActivated);
    awmPopUp.Menu = pmTray;
    connect(&awmPopUp, &TAlertWindowManager::buttonClicked, this, [this](int index) {
        if (index == 0)
            Visa();
    });
}

// Start-up in a fixed order: the data set exists before the grid is bound to it, and the settings
// are read before the login check and the first refresh. The window has not been shown yet, so
// WindowHidden is true and that refresh runs without ForceUpdate.
void TMainForm::FormCreate()
{
    // 1.
    RootPath = shared::AddPathDelimiter(QCoreApplication::applicationDirPath());
    cdsForetag.setObjectName(QStringLiteral("cdsForetag"));
    cdsForetag.AddField(QStringLiteral("NAME"), db::FieldType::String, 30).SetDisplayLabel(QStringLiteral("Namn"));
    cdsForetag.AddField(QStringLiteral("DATABAS"), db::FieldType::String, 30).SetDisplayLabel(QStringLiteral("Databas"));
    cdsForetag.AddField(QStringLiteral("ANTAL"), db::FieldType::Integer).SetDisplayLabel(QStringLiteral("Att attestera"));
    cdsForetag.AddField(QStringLiteral("Import"), db::FieldType::Integer).SetDisplayLabel(QStringLiteral("Att importera"));
    cdsForetag.AddField(QStringLiteral("Fel"), db::FieldType::String, 500).SetDisplayLabel(QStringLiteral("Fel"));
    cdsForetag.AddField(QStringLiteral("EXTRA1"), db::FieldType::String, 128);
    cdsForetag.AddField(QStringLiteral("GUID"), db::FieldType::String, 100);
    cdsForetag.AddField(QStringLiteral("unikid"), db::FieldType::Integer);
    cdsForetag.AddIndex(QStringLiteral("name"), QStringLiteral("NAME"), db::IndexOption::CaseInsensitive);
    cdsForetag.SetIndexName(QStringLiteral("name"));
    cdsForetag.CreateDataSet();
    buildWidgets();
    bVebroNorvika->hide();
    resize(720, 324);
    setMinimumSize(720, 324);

    // 2.
    readSettings();
    TrayIcon->show();

    // 3.
    const TUserInformation& info = Data.UserInformation;
    // A blank host is not counted as missing, since it stands for this computer. A stored password
    // that could not be decoded leaves Password empty and so leads here as well.
    ShowAtStart = info.UserId.trimmed().isEmpty() || info.Password.isEmpty();
    if (ShowAtStart
        && shared::MessageDlg(QStringLiteral("Inloggningsuppgifter saknas! Komplettera!"), shared::mtError, shared::mbYesNo, 0)
            == shared::mrYes)
        EditSettings();

    // 4.
    TimerTimer();

    // 5.
    awmPopUp.DisplayTime = displayTimeMs(info.Visning);
    SetButtons();
    lVersion->setText(QStringLiteral("Version ") + shared::GetFileVersionText());

    // The window stays for one second after start and then goes to the tray. Visa stops this
    // timer, so a window the user has asked for is not taken away again.
    Timer1.setSingleShot(true);
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &TMainForm::HideToTray);
    Timer1.start();
    // The first refresh has already started Timer when the interval is positive. Its shortest
    // period is a minute and its ticks come through the event loop, so connecting it this late
    // loses none.
    connect(&Timer, &QTimer::timeout, this, &TMainForm::TimerTimer);
}

void TMainForm::readSettings()
{
    TUserInformation& info = Data.UserInformation;
    auto reg = platform::registry();
    QStringList notes;
    info.HostName = reg->value(QStringLiteral("config/host")).toString();
    info.UserId = reg->value(QStringLiteral("config/username")).toString();
    info.PrgmPath = reg->value(QStringLiteral("config/prgmpath")).toString();
    const QString password = reg->value(QStringLiteral("config/password")).toString();
    info.Password.clear();
    // A password that cannot be decoded is only remembered here, so that start-up goes on;
    // VisaBalloon turns the flag into an error text before it tries to connect. Saving new
    // settings clears it.
    m_passwordUnreadable = false;
    if (!password.isEmpty()) {
        try {
            info.Password = TData::DecodeString(password);
        } catch (const std::exception&) {
            m_passwordUnreadable = true;
        }
    }
    // A missing or blank value gives the default silently, an unusable one gives the default and a
    // note. "abc" is refused for both times. "0" is accepted for the interval, where it turns the
    // automatic refresh off, but refused for the display time, which must be positive.
    auto readTime = [&](const char* key, int defaultValue, const QString& what, bool positive) {
        const QVariant stored = reg->value(QLatin1String(key));
        if (!stored.isValid() || stored.toString().trimmed().isEmpty())
            return defaultValue;
        bool ok = false;
        const int value = stored.toString().trimmed().toInt(&ok);
        if (ok && (!positive || value > 0))
            return value;
        notes << QStringLiteral("Värdet \"%1\" för %2 går inte att använda; %3 används. Ändra det under Inställningar.")
                     .arg(stored.toString(), what)
                     .arg(defaultValue);
        return defaultValue;
    };
    info.Intervall = readTime("config/intervall", 10, QStringLiteral("intervall (minuter)"), false);
    info.Visning = readTime("config/visning", 10, QStringLiteral("visning (sekunder)"), true);
    // Kept beyond this call: every refresh that finds companies shows the note again until
    // EditSettings saves new values.
    SettingsNote = notes.join(QLatin1Char(' '));
}

void TMainForm::FormShow()
{
    lUser->setText(Data.UserInformation.UserId);
}

void TMainForm::showEvent(QShowEvent* event)
{
    FormShow();
    QWidget::showEvent(event);
}

void TMainForm::setTrayIcon(int index)
{
    TrayIconIndex = index;
    TrayIcon->setIcon(m_icons[index == 0 ? 0 : 1]);
}

// The text goes to the balloon and to the status panel, where it can still be read once the window
// is opened. BalloonHint keeps it so that a click on the tray icon can repeat it. BalloonFlags is
// read here, so callers set it first.
void TMainForm::ShowMessage(const QString& text)
{
    BalloonHint = text;
    TrayIcon->showMessage(kTitle, text, BalloonFlags, 1000);
    StatusPanel->setText(text);
    StatusBar->show();
}

void TMainForm::ApplyTimers()
{
    const int minutes = Data.UserInformation.Intervall;
    // No refresh by itself with an interval of 0 or less: a timer of 0 ms would spin.
    if (minutes > 0) {
        // Starting a running timer begins its period anew, so every call gives a full interval
        // from now: 10 minutes become 600000 ms.
        Timer.start(std::min(minutes, kMaxMinutes) * 60000);
    } else {
        Timer.stop();
    }
}

void TMainForm::TimerTimer()
{
    // Stopped for the length of the refresh and started again by ApplyTimers at the end, also
    // after a caught exception. The interval thus counts from the end of one refresh, and a slow
    // refresh is not overtaken by the next tick.
    Timer.stop();
    try {
        // VisaBalloon returns the old Antal when it skips the refresh. With the window open and 4
        // invoices from last time it returns 4 again, and without this flag each tick would send
        // the same notification.
        m_refreshed = false;
        const int antal = VisaBalloon();
        if (m_refreshed && antal > 0 && UseNotificationCenter())
            VisaNotification();
    } catch (const std::exception& e) {
        diag::error(QStringLiteral("Uppdateringen misslyckades: ") + QString::fromUtf8(e.what()));
    }
    ApplyTimers();
}

// Looks for the engine status code in each of the three error types that can carry one. Code 0,
// which remains for other exceptions, is not a contact failure, so their message passes unchanged.
// For a contact failure a line naming the host is put before it.
QString TMainForm::NoContactMessage(const std::exception& e, const QString& host)
{
    long code = 0;
    if (const auto* server = dynamic_cast<const server::ServerError*>(&e))
        code = server->iscCode();
    else if (const auto* engine = dynamic_cast<const fb::Error*>(&e))
        code = engine->iscCode();
    else if (const auto* data = dynamic_cast<const db::Error*>(&e))
        code = data->iscCode();
    const QString message = QString::fromUtf8(e.what());
    if (!isNoContactCode(code))
        return message;
    return QStringLiteral("Ingen kontakt med värden %1! ").arg(host) + QStringLiteral("\r\n") + message;
}

int TMainForm::VisaBalloon()
{
    Timer.stop();
    StatusPanel->clear();
    // isVisible would be false whenever the window itself is hidden. isVisibleTo tells whether the
    // label would show if the panel did, so the panel stays only for the text about the missing
    // tray.
    StatusBar->setVisible(NoTrayPanel->isVisibleTo(StatusBar));

    if (WindowHidden() || ForceUpdate) {
        m_refreshed = true;
        // A refresh tells its own story: an older failure's text must not outlive it.
        LastNASError.clear();
        CountFailures.clear();
        try {
            // The old rows go first, so a refresh that cannot connect leaves an empty grid rather
            // than counts from an earlier one.
            cdsForetag.EmptyDataSet();
            if (m_passwordUnreadable)
                throw shared::EmyException(
                    QStringLiteral("Det sparade lösenordet går inte att läsa. Ange det på nytt under Inställningar."));
            Data.Connect();
            Data.Login(QString());
            GetCompanies();
            Antal = CheckNASFakturor();
            Data.Disconnect();
            // Decided by the company list, not by the counts: when every count fails the program
            // still counts as running and the failures are told per company. An empty list means
            // not running.
            IsRunning = !cdsForetag.IsEmpty();
        } catch (const std::exception& e) {
            Data.Disconnect();
            LastNASError = NoContactMessage(e, Data.UserInformation.HostName);
            // The text must not stay empty, because an empty LastNASError together with an empty
            // data set is taken further down as a user without any company.
            if (LastNASError.trimmed().isEmpty())
                LastNASError = QStringLiteral("Uppdateringen misslyckades.");
            setTrayIcon(1);
            BalloonFlags = QSystemTrayIcon::Critical;
            IsRunning = false;
            Antal = 0;
            diag::error(LastNASError);
        }

        if (IsRunning) {
            // Counts that failed are told as failures beside the ones that were read.
            setTrayIcon(CountFailures.isEmpty() ? 0 : 1);
            BalloonFlags = QSystemTrayIcon::Information;
            // The alert window is used only without a notification service; with one, TimerTimer
            // sends the notification after this method returns. The user therefore gets one of the
            // two for a refresh, not both.
            if (Antal > 0 && !UseNotificationCenter())
                awmPopUp.Show(kTitle + QLatin1Char(' '), AlertText());
            QString hint = QStringLiteral("Vebro Norvika (%1 fakturor)").arg(Antal);
            if (!CountFailures.isEmpty())
                hint += QLatin1Char('\n') + CountFailures.join(QLatin1Char('\n'));
            TrayIcon->setToolTip(hint);
            QStringList notes = CountFailures;
            if (!SettingsNote.isEmpty())
                notes << SettingsNote;
            if (!notes.isEmpty()) {
                // A failed count outweighs a note about settings: one of each gives Critical, a
                // settings note alone gives Warning.
                BalloonFlags = CountFailures.isEmpty() ? QSystemTrayIcon::Warning : QSystemTrayIcon::Critical;
                ShowMessage(notes.join(QStringLiteral("\r\n")));
            }
        } else {
            setTrayIcon(1);
            BalloonFlags = QSystemTrayIcon::Critical;
            if (LastNASError.isEmpty() && cdsForetag.IsEmpty()) {
                TrayIcon->setToolTip(kNoCompany);
                ShowMessage(kNoCompany);
            } else if (!LastNASError.isEmpty()) {
                TrayIcon->setToolTip(LastNASError);
                ShowMessage(LastNASError);
            }
        }
        SetButtons();
    }
    return Antal;
}

// Copies the user's companies into cdsForetag, which VisaBalloon has emptied. The count and
// failure fields stay unset until CheckNASFakturor fills them. A failure in the list is passed on
// and ends the refresh, whereas one in reading the customer number is only logged.
void TMainForm::GetCompanies()
{
    db::ClientDataSet& companies = Data.cdsCompanies;
    companies.Close();
    companies.Params().ParamByName(QStringLiteral("UserId")).SetAsString(Data.UserInformation.UserId);
    companies.Open();
    try {
        companies.First();
        while (!companies.Eof()) {
            cdsForetag.Append();
            for (const char* name : {"NAME", "DATABAS", "EXTRA1", "GUID"})
                cdsForetag.FieldByName(QLatin1String(name)).SetValue(companies.FieldByName(QLatin1String(name)).Value());
            // Counts down by one for each row and is not reset here, so a later refresh continues
            // with new numbers.
            cdsForetag.FieldByName(QStringLiteral("unikid")).SetAsInteger(--TempNr);
            cdsForetag.Post();
            companies.Next();
        }
        cdsForetag.First();
    } catch (...) {
        // Drops a row that was appended but not posted, so that the data set is not left in the
        // middle of an insert.
        if (cdsForetag.State() != db::DataSetState::Browse)
            cdsForetag.Cancel();
        companies.Close();
        throw;
    }
    companies.Close();

    // The customer number is only needed for the import counts; a failure to read it keeps the
    // one read before.
    try {
        Data.cdsInstans.Close();
        Data.cdsInstans.Open();
        Data.UserInformation.SerialNo =
            Data.cdsInstans.IsEmpty() ? QString() : Data.cdsInstans.FieldByName(QStringLiteral("SERIALNO")).AsString().trimmed();
    } catch (const std::exception& e) {
        diag::warning(QStringLiteral("Kundnumret kunde inte läsas: ") + QString::fromUtf8(e.what()));
    }
    Data.cdsInstans.Close();
}

// Signs in to one company at a time, counts, and signs out before the next. Returns the sum of the
// invoices to approve that could be read and leaves the import sum in AttImportera. With 3 in the
// first company, a failure in the second and 2 in the third, it returns 5 and CountFailures has
// one entry.
int TMainForm::CheckNASFakturor()
{
    AttImportera = 0;
    CountFailures.clear();
    int total = 0;
    bool asked = false;
    cxGrid->beginUpdate();
    data::TTolkat tolkat;
    const QString host = Data.UserInformation.HostName;
    // Runs on the normal path and before an exception is passed on, because beginUpdate needs its
    // endUpdate in both cases. The columns are shown or hidden inside the update.
    auto finish = [&] {
        cxGrid->columnByField(QStringLiteral("Import"))->setVisible(asked);
        cxGrid->columnByField(QStringLiteral("Fel"))->setVisible(!CountFailures.isEmpty());
        cdsForetag.First();
        cxGrid->endUpdate();
    };
    auto field = [this](const char* name) -> db::Field& { return cdsForetag.FieldByName(QLatin1String(name)); };
    try {
        cdsForetag.First();
        while (!cdsForetag.Eof()) {
            const QString guid = field("GUID").AsString();
            // Each company and each of its counts stands alone: one that cannot be read is shown
            // as failed (its count left empty), and the others are counted all the same.
            QStringList failures;
            cdsForetag.Edit();
            field("ANTAL").Clear();
            field("Import").Clear();
            // Separates a failed login from a failed count. After a failed login there is no
            // import count and no logout for that company, and the failure text gets no prefix
            // naming a count.
            bool signedIn = false;
            try {
                Data.Login(guid);
                signedIn = true;
                Data.OpenAntal();
                const int antal = Data.cdsTemp.FieldByName(QStringLiteral("ANTAL")).AsInteger();
                field("ANTAL").SetAsInteger(antal);
                total += antal;
            } catch (const std::exception& e) {
                failures << (signedIn ? QStringLiteral("att attestera kunde inte räknas: ") : QString()) + NoContactMessage(e, host);
            }
            Data.cdsTemp.Close();
            if (signedIn) {
                try {
                    Data.cdsUsers.Close();
                    Data.cdsUsers.Open();
                    const bool found = Data.cdsUsers.Locate(QStringLiteral("USERID"), Data.UserInformation.UserId.trimmed(),
                                                            db::LocateOption::CaseInsensitive);
                    const QString tolkId = Data.GetTolkId();
                    diag::value(QStringLiteral("TolkdId"), tolkId);
                    const bool rights = found
                        && (data::IsJa(Data.cdsUsers.FieldByName(QStringLiteral("ADMINISTATOR")).Value())
                            || data::IsJa(Data.cdsUsers.FieldByName(QStringLiteral("SCANNING")).Value()));
                    // The import count is asked for only when the company has an id for it and the
                    // user's row has one of the two rights. The flag is raised before the call, so
                    // the import column also shows when the call fails.
                    if (!tolkId.isEmpty() && rights) {
                        asked = true;
                        const int import = tolkat.GetAntal(Data.UserInformation.SerialNo, tolkId);
                        field("Import").SetAsInteger(import);
                        AttImportera += import;
                    } else {
                        // Zero means there was nothing to ask for; an empty field is kept for a
                        // count that failed.
                        field("Import").SetAsInteger(0);
                    }
                } catch (const std::exception& e) {
                    failures << QStringLiteral("att importera kunde inte räknas: ") + NoContactMessage(e, host);
                }
                Data.cdsUsers.Close();
                try {
                    // The counts have been read by now, so a failed logout is logged and does not
                    // mark the company as failed.
                    Data.LogOut(guid);
                } catch (const std::exception& e) {
                    diag::warning(QStringLiteral("Utloggningen ur %1 misslyckades: %2").arg(guid, QString::fromUtf8(e.what())));
                }
            }
            // Cut to the 500 characters the field was created with; the status text and the log
            // get the full failure.
            field("Fel").SetAsString(failures.join(QStringLiteral("; ")).left(500));
            cdsForetag.Post();
            if (!failures.isEmpty()) {
                CountFailures << field("NAME").AsString().trimmed() + QStringLiteral(": ") + failures.join(QStringLiteral("; "));
                diag::error(CountFailures.last());
            }
            cdsForetag.Next();
        }
    } catch (...) {
        if (cdsForetag.State() != db::DataSetState::Browse)
            cdsForetag.Cancel();
        finish();
        throw;
    }
    finish();
    return total;
}

// With 3 to approve and 2 to import the text has two lines, with 0 to import just the first. Both
// callers ask only when Antal is above 0, so imports alone raise no alert.
QString TMainForm::AlertText() const
{
    if (Antal > 0 && AttImportera > 0)
        return QStringLiteral("Det finns %1 fakturor att attestera").arg(Antal) + QStringLiteral("\r\n")
            + QStringLiteral("samt %1 att imporera!").arg(AttImportera);
    return QStringLiteral("Det finns %1 fakturor att attestera!").arg(Antal);
}

bool TMainForm::RowHasCounts(int sourceRow) const
{
    if (sourceRow < 0)
        return false;
    // The values are read through the grid's model, which also works while the import column is
    // hidden. An empty count converts to 0, so a failed count does not make its row bold.
    const grid::GridModel& model = cxGrid->model();
    for (const char* field : {"ANTAL", "Import"}) {
        const grid::GridColumn* column = cxGrid->columnByField(QLatin1String(field));
        if (column && model.value(sourceRow, *column).toInt() > 0)
            return true;
    }
    return false;
}

bool TMainForm::FailureColumnVisible() const
{
    const grid::GridColumn* column = cxGrid->columnByField(QStringLiteral("Fel"));
    return column && column->visible();
}

bool TMainForm::ImportColumnVisible() const
{
    const grid::GridColumn* column = cxGrid->columnByField(QStringLiteral("Import"));
    return column && column->visible();
}

void TMainForm::VisaNotification()
{
    m_notifications->Show(QStringLiteral("VEBRO Norvika"), QString(AlertText()).replace(QLatin1String("\r\n"), QLatin1String("\n")));
}

bool TMainForm::UseNotificationCenter() const
{
    return m_notifications->Available();
}

// An empty result means that no program folder is set. SetButtons and StartMainProgram both test
// for it before they use the path.
QString TMainForm::MainProgramPath() const
{
    const QString folder = Data.UserInformation.PrgmPath.trimmed();
    if (folder.isEmpty())
        return {};
    return shared::AddPathDelimiter(folder) + QStringLiteral("VebroNorvika");
}

void TMainForm::SetButtons()
{
    const QFileInfo program(MainProgramPath());
    // isFile is needed beside isExecutable, because a folder can carry the execute permission too.
    // VisaBalloon calls this after each refresh, so a program installed or removed meanwhile is
    // noticed.
    const bool present = !program.filePath().isEmpty() && program.isFile() && program.isExecutable();
    aVebroNorvika->setEnabled(present);
    bVebroNorvika->setEnabled(present);
}

bool TMainForm::StartMainProgram()
{
    const QString program = MainProgramPath();
    // Checked again here because a click on a notification arrives without passing the button that
    // SetButtons disables, and the file may have gone since then.
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        return false;
    // Started detached, so the main program lives on when the reminder ends, with its own folder
    // as working directory.
    return QProcess::startDetached(program, {}, QFileInfo(program).absolutePath());
}

void TMainForm::EditSettings()
{
    IsRunning = false;
    TUserInformation& info = Data.UserInformation;
    TPropNASForm form(this);
    form.eHost->setText(info.HostName);
    form.eUser->setText(info.UserId);
    form.ePassword->setText(info.Password);
    form.eIntervall->setValue(info.Intervall);
    form.eVisning->setValue(info.Visning);
    const int result = m_hooks.ShowSettings ? m_hooks.ShowSettings(form) : form.exec();
    if (result == QDialog::Accepted) {
        const QString host = form.eHost->text();
        const QString user = form.eUser->text().trimmed().toUpper();
        const QString password = form.ePassword->text();
        QString encoded;
        // The password is encoded before anything is assigned, so a failure leaves the old
        // settings untouched both in memory and in the store.
        try {
            encoded = TData::EncodeString(password);
        } catch (const std::exception& e) {
            shared::MessageDlg(QString::fromUtf8(e.what()), shared::mtError, {shared::mbOK}, 0);
            SetButtons();
            return;
        }
        info.HostName = host;
        info.Password = password;
        info.UserId = user;
        // An interval of 0.4 becomes 0 and stops the automatic refresh; a display time of 0.4
        // becomes 0 and gives the default of 10 seconds.
        info.Intervall = roundHalfEven(form.eIntervall->value());
        info.Visning = roundHalfEven(form.eVisning->value());
        m_passwordUnreadable = false;
        SettingsNote.clear();
        ApplyTimers();
        awmPopUp.DisplayTime = displayTimeMs(info.Visning);
        {
            auto reg = platform::registry();
            reg->setValue(QStringLiteral("config/host"), host);
            reg->setValue(QStringLiteral("config/username"), user);
            reg->setValue(QStringLiteral("config/password"), encoded);
            reg->setValue(QStringLiteral("config/intervall"), info.Intervall);
            reg->setValue(QStringLiteral("config/visning"), info.Visning);
        }
        IsRunning = true;
        lUser->setText(user);
        data::HourGlass wait;
        // Forces the refresh even if the window is open, so that the new login is tried at once.
        // TimerTimer handles the refresh's standard exceptions itself, so the flag is reset
        // afterwards.
        ForceUpdate = true;
        TimerTimer();
        ForceUpdate = false;
    }
    SetButtons();
}

void TMainForm::Uppdatera()
{
    data::HourGlass wait;
    ForceUpdate = true;
    TimerTimer();
    ForceUpdate = false;
}

void TMainForm::Visa()
{
    // Asked for, the window stays: the first second's hiding no longer applies.
    Timer1.stop();
    awmPopUp.Hide();
    showNormal();
    raise();
    activateWindow();
    // An open window is refreshed on request, not by the timer. The hidden tray icon is also how
    // FormCloseQuery recognises this state, so the two lines belong together; minimising or
    // closing the window brings both back.
    Timer.stop();
    TrayIcon->hide();
}

// With a tray the window disappears completely. Without one it must stay reachable, so it is
// minimised to the task bar and the panel explains why; a window already minimised there is left
// alone.
void TMainForm::HideToTray()
{
    Timer1.stop();
    if (TrayAvailable()) {
        NoTrayPanel->hide();
        hide();
        return;
    }
    NoTrayPanel->show();
    StatusBar->show();
    if (!isMinimized() || isHidden())
        showMinimized();
}

void TMainForm::WMSysCommandMinimize()
{
    TrayIcon->show();
    // Visa stopped the timer, so the automatic refresh has to be started again here.
    ApplyTimers();
    if (TrayAvailable()) {
        // Hidden once the minimise has run its course.
        QTimer::singleShot(0, this, [this] {
            // Tested again because the window may have been restored before this deferred call
            // runs.
            if (isMinimized())
                hide();
        });
    } else {
        NoTrayPanel->show();
        StatusBar->show();
    }
}

void TMainForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    // Only a change into or out of the minimised state matters; the old state keeps other window
    // state changes from starting the timer anew.
    const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
    if (isMinimized() && !wasMinimized)
        WMSysCommandMinimize();
    else if (!isMinimized() && wasMinimized && !TrayAvailable() && isVisible()) {
        // Without a tray, the task bar is the way back: as "&Visa".
        Timer.stop();
        TrayIcon->hide();
    }
}

// Decides whether closing ends the program. It does after AvslutaMenu has set CloseIt, or when the
// tray icon is showing. Otherwise the window was opened with Visa, and closing it merely sends it
// back to the tray or the task bar.
bool TMainForm::FormCloseQuery()
{
    if (CloseIt)
        return true;
    if (TrayIcon->isVisible())
        return true;
    if (!IsRunning)
        setTrayIcon(1);
    TrayIcon->show();
    if (TrayAvailable()) {
        showMinimized();
        hide();
    } else {
        HideToTray();
    }
    ApplyTimers();
    // Comes after the hiding, since VisaBalloon would skip the refresh while the window is still
    // open.
    TimerTimer();
    return false;
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    Timer.stop();
    Timer1.stop();
    awmPopUp.Hide();
    TrayIcon->hide();
    // closeEvent and AvslutaMenu can both reach the end of the program; the flag makes programEnds
    // go out once.
    if (!m_ended) {
        m_ended = true;
        emit programEnds();
    }
}

void TMainForm::AvslutaClick()
{
    const QString question = QStringLiteral("Stäng programmet?\r\n\r\nFör att stänga välj \"Ja\"\r\nFör att minimera välj \"Nej\"\r\nAnnars \"Avbryt");
    const int answer = shared::MessageDlg(question, shared::mtConfirmation, shared::mbYesNoCancel, 0);
    if (answer == shared::mrYes) {
        // Showing the tray icon is what makes FormCloseQuery let the close through. The answer
        // "Nej" calls the same close() without it, and with the icon hidden the window is
        // minimised instead.
        TrayIcon->show();
        close();
    } else if (answer == shared::mrNo) {
        close();
    }
}

void TMainForm::AvslutaMenu()
{
    Timer.stop();
    Timer1.stop();
    // Set before close(), so that FormCloseQuery agrees whatever state the tray icon is in.
    CloseIt = true;
    close();
    // closeEvent has normally announced the end by now; this covers a close() that did not get
    // that far.
    if (!m_ended) {
        m_ended = true;
        TrayIcon->hide();
        emit programEnds();
    }
}

void TMainForm::trayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick) {
        Visa();
        return;
    }
    // Trigger is a plain click. Other reasons end here, among them the request for the context
    // menu, which the tray icon opens itself.
    if (reason != QSystemTrayIcon::Trigger)
        return;
    if (IsRunning)
        pmTray->popup(QCursor::pos());
    // Repeats the latest message with the current BalloonFlags; before the first message there is
    // nothing to repeat.
    if (!BalloonHint.isEmpty())
        TrayIcon->showMessage(kTitle, BalloonHint, BalloonFlags, 1000);
}

} // namespace norvika::reminder
