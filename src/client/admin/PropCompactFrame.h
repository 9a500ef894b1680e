#pragma once

// The settings of a company kept in Visma Compact: the settings page (which Visma Compact company
// the system company is bound to, whether that holds for every user, the import of the
// registers), the dialog of program and database folders that differ from the accounting
// program's standard installation, and the list of the companies installed in Visma Compact.

#include "PropGrundFrame.h"
#include "vbnDataM.h"

#include "db/ClientDataSet.h"

#include <QDialog>

#include <functional>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QToolButton;

namespace norvika::erp::compact {
class TErpCompact;
}

namespace norvika::admin {

// How the page and the dialogs run a modal dialog: the result code (QDialog::Accepted or
// Rejected). Tests fill the dialog and return without showing it.
using TExecDialog = std::function<int(QDialog& dialog)>;

// "Företagslista": the companies installed in Visma Compact, newest number first.
class TCompactFtgForm : public QDialog {
    Q_OBJECT
public:
    explicit TCompactFtgForm(QWidget* parent = nullptr, data::TvbnData* data = nullptr);

    data::TvbnData* frmvbnData = nullptr;
    db::ClientDataSet cdsForetag;
    QTableView* cxgForetag = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;

    // Fills the list from the connector (also run when the form is shown).
    void FormShow();
    // The chosen row's number; blank when the list is empty.
    QString ChosenNr() const;
    // Moves to the row of the number; false when it is not listed.
    bool Choose(const QString& nr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showRows();
    bool m_filled = false;
};

// "Inställningar Visma Compact": program and company-database folders of this user or of every
// user.
class TConfigCompactForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfigCompactForm(QWidget* parent = nullptr, data::TvbnData* data = nullptr);

    data::TvbnData* frmvbnData = nullptr;
    bool Enkel = false;     // simple mode: a folder set for every user cannot be changed here
    bool PrgmAlla = false;
    bool DbAlla = false;
    // The file dialog: title, start file (folder + name pattern), filter; the chosen file or
    // blank. Tests put their own.
    std::function<QString(const QString& title, const QString& start, const QString& filter)> ChooseFile;

    QGroupBox* gbPrgm = nullptr;
    QCheckBox* cbPrgm = nullptr;
    QCheckBox* cbAllaPrgm = nullptr;
    QLineEdit* ePathPrgm = nullptr;
    QToolButton* ePathPrgmButton = nullptr;
    QGroupBox* gbDatabas = nullptr;
    QCheckBox* cbDatabas = nullptr;
    QCheckBox* cbAllaDatabas = nullptr;
    QLineEdit* ePathDatabas = nullptr;
    QToolButton* ePathDatabasButton = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* bSpara = nullptr;
    QPushButton* bAvbryt = nullptr;

    void FormShow();
    void cbPrgmClick();
    void cbDatabasClick();
    void ePathPrgmPropertiesButtonClick();
    void ePathDatabasPropertiesButtonClick();
    // The close with result OK: asks "Spara uppgifterna?"; false keeps the dialog open.
    bool FormCloseQuery();

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void chooseFile(QLineEdit* edit, const QString& title, const QString& startName, const QString& filter,
                    const QString& required);
    void save();
    bool m_shown = false;
};

class TFramePropCompact : public data::TFramePropGrund {
    Q_OBJECT
public:
    explicit TFramePropCompact(QWidget* owner = nullptr, data::TvbnData* data = nullptr);

    void Initiera() override;
    void Ladda() override;
    bool Spara() override;
    void Avbryt() override;

    QString CompanyNr;
    // Runs the page's dialogs; the default shows them modally.
    TExecDialog ExecDialog;
    // Set on each config dialog before it is run (tests give it their file chooser).
    std::function<void(TConfigCompactForm&)> PrepareConfig;

    QGroupBox* gbCompactPath = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* eCompactPath = nullptr;
    QGroupBox* gbCompany = nullptr;
    QLineEdit* eCompanyName = nullptr;
    QToolButton* eCompanyNameButton = nullptr;
    QCheckBox* cbAllaUsers = nullptr;
    QAction* aUppdatera = nullptr;
    QPushButton* bUppdatera = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* bAvanserade = nullptr;

    void ErpUpdate();
    bool isAllSet();
    // The text of the chosen company: the alternative database folder, else the company's name
    // in Visma Compact. Without either it calls the caller off (db::AbortError).
    QString GetCompanyText();

    void eCompanyNamePropertiesButtonClick();
    void bAvanseradeClick();
    void aUppdateraExecute();
    void aUppdateraUpdate();
    void cbAllaUsersClick();

private:
    erp::compact::TErpCompact* connector() const;
    // The company text and its ellipsis; aborts as GetCompanyText.
    void showCompanyText();
    int execDialog(QDialog& dialog);
};

// Registers the page as "TFramePropCompact" in the settings window's page registry.
void RegisterPropCompactPage();

} // namespace norvika::admin
