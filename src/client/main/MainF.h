#pragma once

// The main program's only main window: it embeds the login, sets up the session of the chosen
// company (connector, settings, counts, navigation, first work list), hosts the work lists in
// its panels, changes company and, at close, logs out.

#include "FailurePolicy.h"
#include "MainListForm.h"
#include "MainLogic.h"
#include "MainWindowKeys.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStyle>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace shared {
class TvbSkinController;
}

namespace norvika::data {
class TLoginForm;
class TvbHttpCheck;
class TvbnData;
}

namespace norvika::main {

class TNavButton;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Windows of other libraries that the main window opens; an unset door tells the user that the
    // window is not part of this version.
    struct Doors {
        // The settings window (administrators) and the small settings window (other users),
        // shown modally.
        std::function<void(TMainForm& owner)> ControlPanel;
        std::function<void(TMainForm& owner)> PropMini;
        // The support page (F1, "Support").
        std::function<void(TMainForm& owner)> Support;
        // Empties the picture cache at close (its rows own temporary files).
        std::function<void()> ReleasePictureCache;
    };

    // Runs what the program body's creation of the window runs; the data module need not exist yet.
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    Doors doors;
    // The command line's arguments after the program name; the running program's by default.
    QStringList Arguments;

    // ---- fields other parts read
    QString RootPath;       // the program folder with a trailing "/"
    QString TransPath;      // RootPath + "XMLTransformations/"
    bool DebugVersion = false;
    bool InLoggad = false;
    QPointer<QWidget> AktivPanel;
    QPointer<QWidget> AktivForm;
    QList<QWidget*> panelList;                 // the sixteen work-list panels in their fixed order
    QList<QPointer<QWidget>> frmList;          // every list form created so far
    QPointer<QWidget> frmAlla, frmNya, frmLevReg;
    data::TLoginForm* frmLogin = nullptr;
    shared::TvbSkinController* vbSkinController = nullptr;
    QPointer<data::TvbHttpCheck> vbHttpThread;
    int OrgLefTcxGroupBoxWidth = 0;
    int fLockClientUpdateCount = 0;
    TAntalFakturor AntalFakturor;

    // ---- widgets
    QWidget* pLeftControl = nullptr;     // the navigation column
    QTreeWidget* TreeView = nullptr;
    QWidget* NavBar = nullptr;           // the narrow navigation bar
    QToolButton* sbMinimize = nullptr;   // «
    QToolButton* sbMaximize = nullptr;   // »
    QPushButton* bCompanies = nullptr;   // "Välj företag..."
    QPushButton* bNyVersion = nullptr;   // "Ny version", hidden until a new version is offered
    QPushButton* bSupport = nullptr;     // "Support (F1)"
    QPushButton* bAvsluta = nullptr;     // "Avsluta (Alt+F4)"
    QFrame* gbLogin = nullptr;
    QSplitter* Splitter = nullptr;
    QStackedWidget* pClient = nullptr;
    QLabel* Panel0 = nullptr;
    QLabel* pCompanyName = nullptr;
    QLabel* pUserId = nullptr;
    QLabel* pVersion = nullptr;
    QMenu* pmMinaFakturor = nullptr;
    QMenu* pmFakturaflode = nullptr;
    QMenu* pmAlla = nullptr;
    QMenu* pmColumn = nullptr;           // "Återställ"
    QMenu* pmUtskrifter = nullptr;       // the report buttons of the last listing

    // A bar item (nbiMinaFakturor, ...) and a popup entry (bbAttestera, ...) by name.
    TNavButton* BarItem(const QString& name) const;
    QAction* PopupEntry(const QString& name) const;
    QWidget* Panel(const QString& name) const;

    // ---- session
    // After a successful login (the login dialog calls it).
    void InitieraProgrammet();
    // Sets up the session of the open company.
    void InitieraForetag();
    // Frees every list form and forgets the active panel.
    void StangFormular();
    // "Välj företag...": the company chooser, then ChangeCompany.
    void bCompaniesClick();
    // Moves the session to the company of that GUID. Without rights there (or when the company
    // cannot be opened) the session goes back to the company it had, or, when that fails too, is
    // logged out; the failure is then passed on.
    void ChangeCompany(const QString& companyGuid);
    // Ends the session and shows the login again.
    void LoggaUt();
    void UppdateraStatusPanel();
    void LockClientUpdate();
    void UnLockClientUpdate();

    // ---- navigation and panels
    QWidget* CreateMyForm(QWidget* panel);
    // Opens the window inside the available area of its screen: maximised when the state stored
    // at the last close says so, else at the stored size (at most the area less 100 pixels each
    // way), its frame centred in the area. Nothing stored: maximised.
    void PlaceOnScreen(const QRect& available);

    // Shows the panel; false when it is not shown (no such panel, or the user chose to stay on
    // the panel being left).
    bool ChangePanel(const QString& name);
    bool ChangePanel(QWidget* panel);
    void InitTree();
    void UppdateraAntal();
    // The list form in a panel, or none.
    QWidget* FormOf(QWidget* panel) const;

    // Column modes: narrow (bar) and full (tree). pressed: by the user, so the choice is stored.
    void sbMinimizeClick(bool pressed);
    void sbMaximizeClick(bool pressed);
    void Aterstall();
    bool Narrow() const { return m_narrow; }

    // Tree and bar clicks.
    void TreeViewClick(QTreeWidgetItem* item);
    void Installningar(bool fromTree);
    void OmClick();
    // "Avsluta" and "Avsluta (Alt+F4)": closes the window under the hourglass.
    void Avsluta();
    void bHelpClick();
    // The scan action: the scan window modally, then the unregistered pages re-read.
    void SkannaExecute();
    // "Nya" of the unregistered pages: the folder import, and the scan window when the user
    // chose "&Visa" there.
    void NyaBilderExecute();

    // ---- report menu
    // The data of a report node of the tree, freed with its node.
    struct TNodeData {
        int Typ = 0;                 // 0: a report node
        QString FilNamn;             // the template's full path
        bool hasAutoSearch = false;
    };
    // Lists the templates of RootPath + "rapporter/" as children of node, or without a node as
    // report buttons "btn_print_0", "btn_print_1", ... into pmUtskrifter. A file that is no
    // template stops the listing (the error is passed on); what was listed before it stays.
    void LaddaRapporter(QTreeWidgetItem* node = nullptr);
    // "Utskrift": frees the last listing's buttons, lists again and opens the popup, or tells that
    // there is no template.
    void nbiUtskriftClick();
    void RapportKnappClick(QAction* button);
    void VisaRapport(QTreeWidgetItem* node);
    // The report buttons (category "Utskrift") of the last listing, in order.
    QList<QAction*> ReportButtons() const { return m_reportButtons; }
    static TNodeData* NodeData(QTreeWidgetItem* node);

    // The failure policy of the program (both global handlers).
    FailurePolicy* Policy() const { return m_policy.get(); }
    // Hands an exception that escaped an event handler to the policy.
    void HandleEscapedException(const std::exception_ptr& exception, QObject* receiver, QEvent* event);

signals:
    // The session of a company is set up (after login and after every company change).
    void companyReady();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void buildWidgets();
    void buildNavBar();
    void installPolicy();
    void applyPlan(const TNavigationPlan& plan);
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const TNavNode& node);
    void setUpConnector();
    void updateDatabases();
    void moveApproverList(const QString& id);
    void readCounts();
    void showFirstList();
    void startVersionCheck();
    void resolveCompanyGuid();
    void deactivate(QWidget* panel);
    void setNavigationEnabled(bool enabled);
    void setColumnWidth(int width);

    void onSplitterMoved();
    void showPopup(QMenu* menu, QWidget* item);
    void notInThisVersion(const QString& what);
    data::TvbnData& data() const;

    bool m_shown = false;
    bool m_narrow = false;
    bool m_settingMode = false;
    QHash<QString, TNavButton*> m_barItems;
    QHash<QString, QAction*> m_popupEntries;
    QList<QAction*> m_reportButtons;
    QHash<QString, QPointer<QWidget>> m_forms;   // panel name -> its list form
    QHash<QString, QLabel*> m_placeholders;
    QWidget* m_loginPage = nullptr;
    QWidget* m_emptyPage = nullptr;
    std::unique_ptr<FailurePolicy> m_policy;
    std::unique_ptr<FunctionReconnectTarget> m_databaseTarget;
    std::unique_ptr<FunctionReconnectTarget> m_serverTarget;
    MainWindowKeys* m_keys = nullptr;
};

// A button of the narrow navigation bar; a red dot in its image's corner tells that something
// waits behind it.
class TNavButton : public QWidget {
    Q_OBJECT
public:
    // The icon is the style's standard pixmap, looked up after the button is first painted: the
    // style decodes image files for it, which need not delay the login at program start.
    TNavButton(const QString& name, const QString& caption, QStyle::StandardPixmap icon, QWidget* parent);
    QString caption() const { return m_caption; }
    void setDot(bool dot);
    bool dot() const { return m_dot; }
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_caption;
    QStyle::StandardPixmap m_standardIcon;
    QIcon m_icon;
    bool m_iconRequested = false;
    bool m_dot = false;
    bool m_hover = false;
};

// The program's main window once it exists; nullptr before and after.
TMainForm* MainForm();

} // namespace norvika::main
