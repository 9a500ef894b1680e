#pragma once

// The reminder's main window "Vebro Norvika": the company list with the counts, the tray icon
// with its hint, balloon and menu, the two timers, the alert window and desktop notifications,
// and the start of the main program. The window lives hidden; the tray is its face. On a desktop
// without a tray the window is minimised to the task bar instead of hidden.

#include "DataM.h"
#include "Notifications.h"

#include "db/ClientDataSet.h"

#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <functional>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;

namespace grid {
class DataGrid;
}

namespace norvika::reminder {

class TPropNASForm;

class TMainForm : public QWidget {
    Q_OBJECT
public:
    // The hooks a test replaces before the window is created.
    struct Hooks {
        // Shows the settings dialog modally; returns its result. exec() when unset.
        std::function<int(TPropNASForm&)> ShowSettings;
        // The notification service; the session bus's when unset.
        TDesktopNotifications* Notifications = nullptr;
        // Whether the desktop has a tray; QSystemTrayIcon::isSystemTrayAvailable() when unset.
        std::function<bool()> TrayAvailable;
    };

    explicit TMainForm(TData& data, QWidget* parent = nullptr);
    TMainForm(TData& data, Hooks hooks, QWidget* parent = nullptr);
    ~TMainForm() override;

    // ---- fields
    int Antal = 0;              // invoices to approve, all companies
    int AttImportera = 0;       // interpreted invoices to import, all companies
    bool IsRunning = false;     // the last refresh succeeded and found a company
    bool ForceUpdate = false;   // refresh even while the window is shown
    bool CloseIt = false;       // the user quits
    QString LastNASError;       // the message of the refresh's failure
    // The counts of the last refresh that failed, one line per company ("Eko AB: ..."): a
    // company or a count that cannot be read is shown as failed, and the others are counted.
    QStringList CountFailures;
    int TempNr = 0;             // the last temporary key given to a company row
    QString RootPath;           // the program's folder, with a trailing delimiter
    // A note on settings that could not be used as stored (shown after each refresh until OK).
    QString SettingsNote;
    // The login is incomplete: the window is shown at start.
    bool ShowAtStart = false;

    db::ClientDataSet cdsForetag;  // NAME, DATABAS, ANTAL, Import, Fel, EXTRA1, GUID, unikid

    // ---- components
    QTimer Timer;    // the refresh
    QTimer Timer1;   // hides the window after the first second
    QSystemTrayIcon* TrayIcon = nullptr;
    int TrayIconIndex = 0;  // 0 normal, 1 error or not running
    QString BalloonHint;    // the balloon's text
    QSystemTrayIcon::MessageIcon BalloonFlags = QSystemTrayIcon::Information;
    QMenu* pmTray = nullptr;
    QAction* aVisa = nullptr;
    QAction* aUppdatera = nullptr;
    QAction* aVebroNorvika = nullptr;
    QAction* aAvsluta = nullptr;
    TAlertWindowManager awmPopUp;

    QPushButton* bUppdatera = nullptr;
    QPushButton* bInstallningar = nullptr;
    QPushButton* bAvsluta = nullptr;
    QPushButton* bVebroNorvika = nullptr;  // hidden
    QLabel* lUser = nullptr;
    QLabel* lVersion = nullptr;
    QFrame* StatusBar = nullptr;      // the message panel above the companies
    QLabel* StatusPanel = nullptr;   // the refresh's message
    QLabel* NoTrayPanel = nullptr;   // says where the window went on a desktop without a tray
    grid::DataGrid* cxGrid = nullptr;

    // ---- operations
    void FormShow();
    // False when the close is refused (the window goes to the tray instead).
    bool FormCloseQuery();
    void TimerTimer();
    int VisaBalloon();
    void GetCompanies();
    int CheckNASFakturor();
    void EditSettings();
    void VisaNotification();
    bool UseNotificationCenter() const;
    void SetButtons();
    // The text of the alert window and the notification.
    QString AlertText() const;
    // "&Uppdatera": refreshes also while the window is shown.
    void Uppdatera();
    // "&Visa": the window in normal state, the refresh timer off, the tray icon hidden.
    void Visa();
    // The main program (PrgmPath + "VebroNorvika"), started on its own; false when it could not be.
    bool StartMainProgram();
    QString MainProgramPath() const;
    // The button "&Avsluta": asks whether to close, minimise or neither.
    void AvslutaClick();
    // The menu "Avsluta": ends the program.
    void AvslutaMenu();
    // The system's minimise: to the tray.
    void WMSysCommandMinimize();
    // Hides the window, or minimises it where there is no tray.
    void HideToTray();
    bool TrayAvailable() const;
    // The window is out of sight (hidden, or minimised on a desktop without a tray).
    bool WindowHidden() const;
    // The message of a failed refresh: with "Ingen kontakt med värden <host>! " and a line break
    // in front when the failure's engine status code says the database server could not be
    // reached (never judged from the text).
    static QString NoContactMessage(const std::exception& e, const QString& host);
    // Whether a row of cdsForetag (its dataset row) has something waiting: drawn in bold.
    bool RowHasCounts(int sourceRow) const;
    // Whether the column "Att importera" is shown.
    bool ImportColumnVisible() const;
    // Whether the column "Fel" is shown: some company's count failed.
    bool FailureColumnVisible() const;

signals:
    // The window accepted a close: the program ends.
    void programEnds();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void buildWidgets();
    void readSettings();
    void ShowMessage(const QString& text);
    void setTrayIcon(int index);
    void ApplyTimers();
    void trayActivated(QSystemTrayIcon::ActivationReason reason);

    TData& Data;
    Hooks m_hooks;
    TDesktopNotifications* m_notifications = nullptr;
    QIcon m_icons[2];
    bool m_passwordUnreadable = false;
    bool m_refreshed = false;
    bool m_ended = false;
};

} // namespace norvika::reminder
