#pragma once

// The update of the company databases: every registered company with the schema version its
// database is at, those behind preselected; the chosen ones are brought to the newest version of
// update.xml beside the program, one log file per company in the temporary folder. A database
// keeps the version its last successful script reached: a failed script is never stamped over.

#include "CompanyRegistry.h"

#include <QDialog>
#include <QList>
#include <QString>

class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace norvika::data {
class TvbnData;
}

namespace norvika::admin {

class TUpdateFtgForm : public QDialog {
    Q_OBJECT
public:
    struct Company {
        QString Name;
        QString Databas;
        QString Guid;
        int DbVersion = -1;       // -1: not read
        bool isFel = false;       // the last update of this database had a failing script
        QString logfilename;
        bool Selected = false;
    };

    TUpdateFtgForm(data::TvbnData& data, const QList<data::TCompanyRow>& companies, QWidget* owner = nullptr);

    // The log file of a database file: its name up to the first "." and ".log".
    static QString LogFileName(const QString& databas);
    // The "Klar" image: 3 failed, -1 behind, 8 current.
    static int ImageIndex(const Company& company, int newVersion);

    QList<Company> cdsCompanies;
    QString UpdateFile;   // the program folder's update.xml
    QString ATempPath;    // GetTempDir() + "VebroNorvika/"
    int ANewVerNr = 0;
    bool Running() const { return m_running; }

    // Reads every company's version and selects those behind. Throws for a missing or faulty
    // update file.
    void Survey();
    // Updates the selected companies; a database that cannot be reached ends the run with its
    // message (shared::EmyException), those handled before keep what they reached.
    void UpdateSelected();
    // Answers the question "Avbryt uppdateringen?" between two companies; tests put their own.
    std::function<bool()> CancelRequested;

    QTableWidget* gCompanies = nullptr;
    QPlainTextEdit* mLog = nullptr;
    QPushButton* bUpdate = nullptr;
    QPushButton* bClose = nullptr;

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillGrid();
    void showLog();
    void readSelection();
    int readVersion(const Company& company);

    data::TvbnData& m_data;
    bool m_running = false;
    bool m_surveyed = false;
};

} // namespace norvika::admin
