#pragma once

// The page-image frame TFrameTools: the page view with its toolbar (zoom, magnifier, deskew,
// quarter turn, printing, export, full screen, storing or discarding an edit) and the invoice
// note. The invoice card, the supplier register, the full-screen window and the scanning window
// embed it. It is the one part of the page views that calls the data module: it loads and stores
// pictures through it and prints whole invoices through its print builder.

#include "NotisData.h"
#include "PageDocument.h"

#include <QFrame>

#include <functional>

class QAction;
class QDialog;
class QGroupBox;
class QMenu;
class QPrinter;
class QToolButton;

namespace db {
class ClientDataSet;
}

namespace norvika::data {
struct TImageProperties;
}

namespace norvika::pages {

class TPageView;

class TFrameTools : public QFrame {
    Q_OBJECT
public:
    explicit TFrameTools(QWidget* parent = nullptr);
    ~TFrameTools() override;

    // ---- fields
    db::ClientDataSet* locDataSet = nullptr;
    TNotisData& NotisData;
    TImageProperty ImageProperty;
    qint32 SystemNrBild = 0;
    // Fired (with no sender) after the note's own Spara button stored it.
    std::function<void(QObject* Sender)> DataSynkEvent;
    // Set by the invoice card after a page is shown, cleared by Reset; not read here.
    const data::TImageProperties* ImageProperties = nullptr;

    // ---- components
    TPageDocument Document;
    TPageView* EnView = nullptr;
    QGroupBox* gbBilden = nullptr;
    QGroupBox* gbNotering = nullptr;
    QToolButton* sbMagnyfy = nullptr;
    QToolButton* sbFullScreen = nullptr;
    QToolButton* spbPreviewWhole = nullptr;
    QToolButton* spbPreviewWidth = nullptr;
    QToolButton* spbPreview100Percent = nullptr;
    QToolButton* sbDeskew = nullptr;
    QToolButton* sbTurn = nullptr;
    QToolButton* sbPrint = nullptr;
    QToolButton* sbExport = nullptr;
    // Store and discard an image edit. The scanning window binds its own handlers to them:
    // disconnect their clicked() and connect anew; sbSparaClick and sbAvbrytClick stay callable.
    QToolButton* sbSpara = nullptr;
    QToolButton* sbAvbryt = nullptr;
    QToolButton* sbClose = nullptr;
    QToolButton* sbNotis = nullptr;
    QToolButton* sbNoteringRadera = nullptr;
    QToolButton* sbNoteringSpara = nullptr;
    QMenu* pmBild = nullptr;
    QAction* miVisa = nullptr;
    QAction* miEgenskaper = nullptr;
    QMenu* pmSkrivUt = nullptr;
    QMenu* pmExport = nullptr;
    QAction* bbSkrivAlla = nullptr;
    QAction* bbSkrivAktuell = nullptr;
    QAction* altExportAlla = nullptr;
    QAction* atExportAktuell = nullptr;
    QAction* bbExportAlla = nullptr;
    QAction* bbExportAkuell = nullptr;

    // ---- interface
    void Initiera(db::ClientDataSet* DataSet);
    void LoadPictureEX(int SystemNr, int PageNo, const QString& NotisText, const QString& NotisPos, int FaktSysNr);
    void LoadPicture(int SystemNr, const QString& NotisText, const QString& NotisPos, int FaktSysNr);
    void ReLoadPicture(int SystemNr);
    void RefreshPicture();
    void Reset();
    void RemoveLayer();
    void AddNotis(const QString& AStr, const QString& NotisPos);
    void AddNotis(const QString& AStr, const QString& NotisPos, bool Skapa);
    // Without a note AStr stays as the caller set it and the result is blank.
    QString GetNotis(QString& AStr);
    bool HasDataSet() const { return locDataSet != nullptr; }
    void SetNotisButtons(int State);
    void PrintInvoice(bool PrintIt);
    void SetSkinBackground();

    // ---- handlers
    void sbMagnyfyClick();
    void sbFullScreenClick();
    void spbPreviewWholeClick();
    void spbPreviewWidthClick();
    void spbPreview100PercentClick();
    void sbDeskewClick();
    void sbTurnClick();
    void sbSparaClick();
    void sbAvbrytClick();
    void sbNotisClick();
    void EnViewNotisDblClick();
    void sbNoteringRaderaClick();
    void sbNoteringSparaClick();
    void bbSkrivAllaClick();
    void bbSkrivAktuellClick();
    void altExportAllaExecute();
    void atExportAktuellExecute();
    void EgenskaperClick();

    // ---- the dialogs the handlers open; tests and embedding forms may answer them instead
    struct TDialogs {
        // The note dialog with text; the new text, or nothing on cancel.
        std::function<std::optional<QString>(QWidget* parent, const QString& text)> EditNotis;
        // A modal window (full screen, properties); its result.
        std::function<int(QDialog& dialog)> Exec;
        // The print preview of "Skriv ut bild": paint draws on the printer; false on cancel.
        std::function<bool(QPrinter& printer, const QString& caption, const std::function<void(QPrinter&)>& paint)> Preview;
        // The print dialog with pages from-to preset (and chosen); false on cancel.
        std::function<bool(QPrinter& printer, int& from, int& to)> Print;
        // The export file name; blank on cancel.
        std::function<QString(QWidget* parent, const QString& caption, const QString& filter)> SaveFileName;
    } Dialogs;

    // The print job name of the shown picture: "VEBRO Norvika faktura <SystemNrBild>".
    QString JobName() const;
    // Where "Exportera" offers to save a page: the user's documents folder (the home folder when
    // there is none).
    static QString ExportFolder();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void loadPage(int SystemNr, int PageNo, const QString& NotisText, const QString& NotisPos, int FaktSysNr, bool ex);
    void updateActions();
    void editStarted();
    void editInvoice();
    void showImageEdited();
    void printFittedImage(const QImage& image, const QString& caption, bool fitToPage);
};

} // namespace norvika::pages
