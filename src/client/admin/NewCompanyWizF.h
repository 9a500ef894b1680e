#pragma once

// The new-company wizard "Nytt företag" of the companies page: registers a new company in the
// company and user registry, creates its database from norvika.sql in the program folder and
// fills it with users and settings, optionally copied from a registered company.
//
// Use: TNewCompanyWizForm wizard(vbnData, owner); wizard.exec() == QDialog::Accepted means the
// company was created and registered (Created() then names it). The SYSDBA password must be
// known to the session (TvbnData::CheckSysDba) before the wizard is made.
//
// The wizard works with a data module of its own (standing for the new company, and for the
// company copied from while it copies), a registry of its own over the session and an in-memory
// user list. The creation is all or nothing: when a step fails, the registry is rolled back and
// the database it made is dropped again, so the same name can be tried once more.

#include "CompanyRegistry.h"
#include "IBDatabase.h"

#include "db/ClientDataSet.h"

#include <QString>
#include <QStringList>
#include <QWizard>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTableWidget;

namespace norvika::data {
class TPopupForm;
class TvbnData;
class TvbnLicenser;
class TLicenserSession;
}

namespace norvika::admin {

class TFramePropUsers;
class TFramePropConfig;
class TFramePropTolkning;
class TFramePropEpost;

class TNewCompanyWizForm : public QWizard {
    Q_OBJECT
public:
    enum TPage { wcpNamn, wcpUsers, wcpProperties, wcpTolkning, wcpEpost, wcpCreate };

    // session: the program's data module (the SYSDBA password, where the databases lie, the
    // signed-in user).
    explicit TNewCompanyWizForm(data::TvbnData& session, QWidget* owner = nullptr);
    ~TNewCompanyWizForm() override;

    // The company the wizard registered; blank until a creation succeeded.
    const data::TCompanyRow& Created() const { return m_created; }

    // ---- what the wizard owns
    std::unique_ptr<data::TvbnData> frmvbnData;     // stands for the new company
    std::unique_ptr<data::TvbnLicenser> frmLicenser; // the registry, the wizard's own instance
    data::TIBDatabase IBTest{QStringLiteral("IBTest")};
    // The company copied from (blank: none).
    QString CopyDatabas;
    QString CopyName;
    QString CopyGuid;

    // The user list (the users page works on it): USERID, NAMN, the rights, OBJEKT1, OBJEKT2,
    // ATTESTBELOPP, EPOST, EPOSTATTEST, ALLAFAKTUROR, FAKTURAARKIV.
    db::ClientDataSet& cdsUsers();

    // ---- controls
    QLineEdit* eNamn = nullptr;
    QLineEdit* eDatabas = nullptr;
    QLabel* lErpSystem = nullptr;
    QComboBox* cbErpSystem = nullptr;
    QGroupBox* gbKopiera = nullptr;        // "Kopiera från företag", checkable
    QTableWidget* gCompanies = nullptr;    // the registry's companies, "Namn" ascending
    TFramePropUsers* frmUsers = nullptr;
    TFramePropConfig* frmConfig = nullptr;
    TFramePropTolkning* frmTolkning = nullptr;
    TFramePropEpost* frmEpost = nullptr;
    QLabel* lSkapa = nullptr;
    QGroupBox* gbUtfort = nullptr;         // "Utfört"
    QListWidget* clUtfort = nullptr;       // "Företag", "Användare", "Inställningar", "Tolkning/EDI", "E-post"

    // ---- the steps, as the wizard's buttons run them (tests call them directly)
    // "Norvika%d.fdb" with the smallest n from 1 that no name of used takes (without regard to case).
    static QString ProposeDatabaseName(const QStringList& used);
    // Reads the registry's companies into the grid (kept on the focused one) and, with proposeName,
    // proposes the database name.
    void ReadCompanies(bool proposeName);
    // The checks of leaving the first page: blank name or database, a registered name or
    // database, a database file that exists. Throws shared::EmyException with the message.
    void CheckNamn();
    // Whether the database file of that name exists where the company databases lie, by a test
    // connection as SYSDBA. Only "no such file" counts as free: a refused login, a server that
    // does not answer or a file the engine cannot open throws with its message, as does a name
    // that is no plain file name.
    bool DatabaseExists(const QString& databas);
    // Leaving the first page forward: the checks (their message shown), then the copy question
    // when "Kopiera från företag" is ticked. True when the wizard may go on.
    bool LeaveNamnPage();
    // Copies users and settings of a registered company into the wizard. Throws (the wizard
    // stays) when the company's database is older than the program.
    void CopyFrom(const QString& guid);
    // The registry user's row into the list, with every right ("Felaktigt användarid!" for an
    // unknown id, nothing for one already listed).
    void AddUser(const QString& userId);
    // The ids the properties page's approver fields offer: level 1 the active users of the list,
    // level 2 those with an approval limit above 0.
    QStringList ApproverCandidates(int level);
    // The creation (step by step, the check list ticked as it goes); on failure everything done is
    // undone and the error thrown.
    void Skapa();

    // The company grid's focused company; blank when none.
    QString FocusedGuid() const;
    void FocusCompany(const QString& guid);

    // The questions and the popup, modal by default; tests put their own.
    // "Kopiera inställningarna från %s?": QMessageBox::Yes, No or Cancel.
    std::function<int(const QString& company)> AskCopy;
    // "Skapa företaget?...": true for yes.
    std::function<bool()> AskCreate;
    // Shows the wizard's lookup popup under anchor and answers its result (tests answer for the user).
    std::function<int(data::TPopupForm& popup, QWidget* anchor)> RunPopup;

    // The wizard's own lookup popup; its user lookup shows the wizard's user list, its registry
    // user lookup the wizard's registry.
    data::TPopupForm& Popup();
    // The approver of a level chosen in the popup over the list's users who may be it (level 1
    // the active ones, level 2 those with an approval limit too), positioned on the id typed so
    // far. True with the chosen id in value.
    bool PickApprover(int level, QString& value);
    // A registry user for the list chosen in the popup over the registry's users not yet in it:
    // the focused one, or with a search text the one it finds (by the sorted column, else as an
    // id). Blank: none chosen.
    QString PickUser();

    bool validateCurrentPage() override;
    void initializePage(int id) override;
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPages();
    void setUpUsers();
    void updateNext();
    void tick(int item, bool done);
    // Rolls back the registry and the new company's connection and drops the database when it was
    // made; a database that cannot be dropped is named in the text returned (blank: all undone).
    QString undoCreation(bool databaseMade, const fb::Target& target);
    // Goes with the data module it looks into, before it.
    void dropPopup();

    data::TvbnData& m_session;
    std::unique_ptr<data::TLicenserSession> m_licenserSession;
    QList<data::TCompanyRow> m_companies;
    data::TCompanyRow m_created;
    bool m_creating = false;
    bool m_copying = false;
    // Set while the pages are taken down: removing the current page restarts the wizard on
    // another, whose controls may already be gone.
    bool m_closing = false;
    data::TPopupForm* m_popup = nullptr;
};

} // namespace norvika::admin
