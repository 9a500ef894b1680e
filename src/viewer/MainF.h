#pragma once

// The viewer's main window: one invoice with its pages (thumbnails and the page view of the page
// core, the note drawn on the page exactly where the main program draws it), its approvals with
// the state of their seals and its notes, print and export of all its pages, and the about box.
// It also runs the start-up: arguments, login, company, invoice.

#include "PageDocument.h"

#include <QMainWindow>
#include <QString>

#include <functional>

class QAction;
class QActionGroup;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QGroupBox;
class QSplitter;
class QTabWidget;

namespace grid {
class DataGrid;
}
namespace shared {
class TvbSkinController;
}

namespace norvika::pages {
class TPageView;
}

namespace norvika::viewer {

class TDataNv;
class TLoginForm;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(TDataNv& data, QWidget* parent = nullptr);
    ~TMainForm() override;

    int SystemNr = 0;
    int DokNr = 0;
    QString RootPath;
    pages::TPageDocument Document;
    pages::TNotisData& NotisData = Document.NotisData;
    TLoginForm* frmLogin = nullptr;
    shared::TvbSkinController* vbSkinController = nullptr;

    // Runs once when the window is first shown: the registry into the session, the skin, then the
    // start-up. Arguments are the program's, without its name.
    QStringList Arguments;
    // The start-up: false when the viewer closes (a message was shown, or the login cancelled).
    bool ApplicationEventsActivate();
    // Set when the program runs without a user: instead of the login dialog (which is then
    // cancelled) this is called; and after the first page is shown, FirstPageShown.
    std::function<void()> LoginShown;
    std::function<void()> FirstPageShown;

    // Shows the page of thumbnail index (the start-up shows index 0).
    void SelectThumbnail(int index);
    int ThumbnailCount() const;

    // The note actions (public for the tests).
    void aNotisExecute();
    void aNotisDeleteExecute();
    void aNotisSaveExecute();
    // The memo dialog's text for a new or edited note; the dialog unless set.
    std::function<bool(QString& text)> EditNotisText;

    // Actions.
    QAction* aWhole = nullptr;
    QAction* aWidth = nullptr;
    QAction* a100Percent = nullptr;
    QAction* aMagnifier = nullptr;
    QAction* aPrint = nullptr;
    QAction* aExport = nullptr;
    QAction* aAvsluta = nullptr;
    QAction* aAbout = nullptr;
    QAction* aNotis = nullptr;
    QAction* aNotisDelete = nullptr;
    QAction* aNotisSave = nullptr;

    QTabWidget* pcSidor = nullptr;
    QListWidget* enmSidor = nullptr;
    pages::TPageView* EnView = nullptr;
    grid::DataGrid* cxgAttest = nullptr;
    grid::DataGrid* cxgNoteringar = nullptr;
    QPlainTextEdit* mNoteringBody = nullptr;
    QGroupBox* gbNoteringar = nullptr;
    QLabel* lSystemNr = nullptr;
    QLabel* lDokNr = nullptr;
    QLabel* lLevNamn = nullptr;
    QLabel* lVersion = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildWindow();
    QWidget* buildBilderTab();
    QWidget* buildSparningTab();
    void LoginLoop();
    void ShowNotis(const QString& Text, const QString& Pos);
    void RemoveLayer();
    void Reset();
    void updateActions();
    void fillThumbnails();
    void showIdentity();
    void showAbout();

    TDataNv& m_data;
    bool m_started = false;
    bool m_sparningSeen = false;
    int m_notesHeight = 336;
    int m_noteBodyHeight = 146;
    QSplitter* m_notesSplit = nullptr;
    QSplitter* m_sparningSplit = nullptr;
};

} // namespace norvika::viewer
