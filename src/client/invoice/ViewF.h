#pragma once

// The invoice card: the pages of one invoice in a strip, the shown page in the page toolbar and,
// beside them, the coding frame. Never shown by itself: the registration card and the work lists
// derive from it and switch between their list and the card (BytVisning).

#include "KonteringFrame.h"
#include "ThumbnailStripView.h"
#include "ViewLogic.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QGroupBox;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QToolButton;
class QVBoxLayout;

namespace norvika::capture {
class TQRImport;
}

namespace norvika::pages {
class TFrameTools;
}

namespace norvika::invoice {

class TViewForm : public QWidget {
    Q_OBJECT
public:
    explicit TViewForm(data::TvbnData& data, QWidget* parent = nullptr);
    ~TViewForm() override;

    TViewLogic& Logic() { return *m_logic; }
    // "&Följesedel": the delivery-note window, set at program start by the library that has it.
    static std::function<void(TViewForm& card)>& ShowWaybill();
    data::TvbnData& Data() const { return m_data; }

    // ---- components
    QWidget* pKort = nullptr;
    QSplitter* SplitterBild = nullptr;
    QWidget* pKontering = nullptr;
    QWidget* pBildHelaClient = nullptr;
    pages::TFrameTools* FrameTools1 = nullptr;
    QWidget* pKonteringPanel = nullptr;
    data::TThumbnailStrip Sidor;
    data::TThumbnailStripView* enmSidor = nullptr;
    TFrameKontering* FrameKontering1 = nullptr;
    QPushButton* bTillbaka = nullptr;
    QPushButton* bSpara = nullptr;
    QPushButton* bAvbryt = nullptr;
    QGroupBox* gbPanelBilder = nullptr;
    QPushButton* bAddBild = nullptr;
    QPushButton* bRadera = nullptr;
    QGroupBox* gbPanelErp = nullptr;
    QPushButton* bErp = nullptr;
    QPushButton* bKonteraMall = nullptr;
    QPushButton* bQrKod = nullptr;
    QPushButton* bPeriodisering = nullptr;
    QProgressBar* ViewProgressBar = nullptr;
    QToolButton* sbMinimize = nullptr;
    QMenu* pmDebug = nullptr;

    QAction* aLista = nullptr;
    QAction* aSpara = nullptr;
    QAction* aAvbryt = nullptr;
    QAction* aBildAdd = nullptr;
    QAction* aBildRadera = nullptr;
    QAction* aQrKod = nullptr;
    QAction* aAttest1 = nullptr;
    QAction* aErp = nullptr;
    QAction* aMall = nullptr;
    QAction* aPeriodisering = nullptr;
    QAction* aWaybill = nullptr;

    // ---- fields
    QList<QWidget*> Buttons;
    int enmSidorHeight = 160;
    int SenasteSysNr = 0;
    // The main window's navigation column: hidden while the card is shown, so that work in the
    // card is not left by a click in the navigation (the card's "Lista" leads back).
    QPointer<QWidget> MainLeftPanel;
    bool RensaInteCachen = false;
    // The width of the coding side, shared by every card of the process.
    static int s_konteringWidth;

    // ---- what the main window wires in
    std::function<void()> UppdateraAntal;
    // The main window's failure classifier: true when the failure means the connection was lost.
    std::function<bool(const std::exception& e)> ConnectionLost;
    // The page picker: fills selected with the chosen pictures' thumbnails in picker order; false
    // when cancelled. Unset: the picker of the capture library.
    std::function<bool(QList<data::TStripThumbnail>& selected)> ValjSidor;
    // The QR prefill of a payload; unset: the card's own (read, ask, copy into the head).
    std::function<bool(const QString& payload)> QrForifyll;
    // The payment dialog for a payload whose supplier was not found; true on OK. Unset: such a
    // payload is not taken.
    std::function<bool(capture::TQRImport& qr)> ShowQrDialog;

    // ---- virtual operations
    virtual void BytVisning();
    // The refresh, retried once after a new login when the connection was lost.
    virtual void Uppdatera();
    virtual void Uppdatera(bool AlltidGamla);
    virtual void Deaktivera() {}
    virtual void SetControlsEnabled(bool isEnabled);

    // One pass over the actions' enabled rules (after every state change).
    void UpdateActions();
    // Adds one thumbnail (every page of a PDF picture) to the strip.
    void AddBild(const data::TStripThumbnail& item);
    void DeletePictures();
    void enmSidorImageSelect(int idx);
    void aBildAddExecute();
    // The handlers of the card's actions; the work lists extend them.
    virtual void aBildRaderaExecute();
    virtual void aSparaExecute();
    virtual void aAvbrytExecute();
    virtual void aAttest1Execute();
    virtual void aErpExecute();
    void aQrKodExecute();
    void sbMinimizeClick();
    bool StripEnlarged() const { return m_enlarged; }
    // The page strip as the save sees it.
    QList<TSidaRef> SidRefs() const;
    // Whether the coding side sits on the right.
    bool KonteringRight() const { return m_right; }

    // Shift+Ctrl+click on "Bilder": the PIN, then the hidden status menu.
    void AktiveraStatusmeny();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The QR prefill of a payload into the head (the hook, else the card's own with its dialog).
    void qrForifyll(const QString& payload);

private:
    void build();
    void applyWidth();
    void syncSidor();
    void gridDblClick(const QString& field, int sourceRow);

    data::TvbnData& m_data;
    std::unique_ptr<TViewLogic> m_logic;
    QVBoxLayout* m_konteringLayout = nullptr;
    bool m_enlarged = false;
    bool m_right = false;
    bool m_widthApplied = false;
    bool m_menuConnected = false;
};

} // namespace norvika::invoice
