#pragma once

// The administrator's settings window "Inställningar": a navigation bar on the left, "&Spara"
// and "&Avbryt" along the top and one settings page at a time. The window holds no settings of
// its own: it creates the pages, switches between them, locks the navigation while a page is
// being edited and routes save and cancel to the page on show.
//
// The pages come from the settings-page registry (RegisterPage): each settings unit registers
// its page class by name when the program starts, and a window shows the boxes whose pages exist.

#include "PropGrundFrame.h"
#include "vbnDataM.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QAction;
class QGroupBox;
class QToolBar;
class QToolButton;
class QWidget;

namespace norvika::data {
class TvbnData;
}

namespace norvika::admin {

using TFramePropFactory = std::function<data::TFramePropGrund*(QWidget* parent, data::TvbnData* data)>;

// Registers (or replaces, or with an empty factory removes) the page class of the given name:
// "TFramePropFtg", "TFramePropConfig", "TFramePropUsers", "TFramePropEpost", "TFramePropAdmin",
// "TFramePropCompact", "TFramePropMamut", "TFramePropMallar", "TFramePropTolkning",
// "TFramePropBackup". Other names are refused (false).
bool RegisterPage(const QString& pageClass, TFramePropFactory factory);
// True when a factory for the page class is registered.
bool PageRegistered(const QString& pageClass);
// A new page of the registered class on parent, or none when the class is not registered.
data::TFramePropGrund* CreatePage(const QString& pageClass, QWidget* parent, data::TvbnData* data);

class TControlPanelForm : public QDialog {
    Q_OBJECT
public:
    // The modal result of the close button.
    static constexpr int mrClose = 8;

    // data: the session's data module (nullptr: vbnData).
    explicit TControlPanelForm(QWidget* owner = nullptr, data::TvbnData* data = nullptr);
    ~TControlPanelForm() override;

    // The smallest client size; 0 = no limit. Set by the opener to the size it gave the window.
    int minWidth = 0;
    int minHeight = 0;

    QToolBar* nbPanel = nullptr;
    QToolButton* bStang = nullptr;

    QAction* aSpara = nullptr;
    QAction* aAvbryt = nullptr;
    QAction* aNavForetag = nullptr;
    QAction* aNavEgenskaper = nullptr;
    QAction* aNavUsers = nullptr;
    QAction* aNavEpost = nullptr;
    QAction* aNavErpSystem = nullptr;
    QAction* aNavMallar = nullptr;
    QAction* aNavTolkning = nullptr;
    QAction* aNavBackup = nullptr;

    QGroupBox* gbCompany = nullptr;
    QGroupBox* gbEgenskaper = nullptr;
    QGroupBox* gbUsers = nullptr;
    QGroupBox* gbEpost = nullptr;
    QGroupBox* gbERP = nullptr;
    QGroupBox* gbMallar = nullptr;
    QGroupBox* gbTolkning = nullptr;
    QGroupBox* gbBackup = nullptr;

    // Every page of the window, in creation order.
    const QList<data::TFramePropGrund*>& Pages() const { return m_pages; }
    // The first visible settings page of the box, or none.
    data::TFramePropGrund* GetBoxFrame(QGroupBox* box) const;
    // The visible page box, or none.
    QGroupBox* GetActiveBox() const;
    // Hides the visible box (Close on its page), shows box (Ladda on its page).
    void ShowBox(QGroupBox* box);
    // True while a page is in edit (the navigation is locked).
    bool InEdit() const;

    void FrameEditEvent(QObject* Sender, bool InEdit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public slots:
    void done(int result) override;

private:
    QGroupBox* addBox(const QString& name, const QString& caption);
    data::TFramePropGrund* addPage(QGroupBox* box, const QString& pageClass);
    QAction* addNavigation(const QString& name, const QString& caption, QGroupBox* box);
    void navClick(QGroupBox* box);
    void navForetagClick();
    void aSparaExecute();
    void aAvbrytExecute();
    bool mayClose();
    void updateActions();

    data::TvbnData* m_data = nullptr;
    QWidget* m_pageArea = nullptr;
    QList<QGroupBox*> m_boxes;
    QList<data::TFramePropGrund*> m_pages;
    QList<QAction*> m_navActions;
    bool m_closeConfirmed = false;
};

} // namespace norvika::admin
