#pragma once

// The database cleanup: removes old invoices of the open company (by date, or whole fiscal years
// with their accounts and cost objects) and the page pictures no invoice owns any more. It shows
// what a run will remove before anything goes, asks once per window for a typed code confirming
// that a backup exists, and removes everything of one run in one transaction of the session.

#include <QDate>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace norvika::data {
class TvbnData;
}

namespace norvika::admin {

class TdmRensning {
public:
    struct Year {
        QString Id;
        QDate Start;
        QDate End;
    };
    struct Counter {
        int Konto = 0;
        int Object = 0;
        int Invoices = 0;
        int Images = 0;
        bool operator==(const Counter&) const = default;
    };

    // Reads the fiscal years of the company.
    explicit TdmRensning(data::TvbnData& data);

    QList<Year> cdsYear;
    Counter cdsCounter;

    void ReadYears();
    // Invoices dated up to and including the date, and their pictures.
    void Calculate(const QDate& date);
    // Accounts, cost objects and invoices of the listed fiscal years, and the invoices' pictures;
    // an empty list counts nothing.
    void Calculate(const QStringList& yearIds);
    // Deletes what Calculate counted, and every picture no invoice owns, then commits; a failure
    // rolls the whole run back and is passed on.
    void Rensa(const QDate& date);
    void Rensa(const QStringList& yearIds);

private:
    int count(const QString& sql, const QVariantList& values);
    void execute(const QString& sql, const QVariantList& values);
    // "(datum BETWEEN ? AND ? OR ...)" for the listed years' ranges; blank when none is known.
    QString yearRanges(const QStringList& yearIds, QVariantList& values, const QString& column) const;
    QString idList(const QStringList& yearIds, QVariantList& values) const;
    template <typename Work>
    void inOneRun(Work&& work);

    data::TvbnData& m_data;
};

// The confirmation that a backup exists: OK only once the shown code is typed.
class TConfirmRensningForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfirmRensningForm(QWidget* owner = nullptr);
    // Nine characters: the second and third groups of a new GUID joined by "-".
    QString ConfirmCode;
    QLineEdit* eCode = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;
};

class TRensningLevForm;
class TRensningUserForm;

class TRensningsForm : public QDialog {
    Q_OBJECT
public:
    // useYear: the company's accounting system keeps accounts per fiscal year.
    TRensningsForm(data::TvbnData& data, bool useYear, QWidget* owner = nullptr);
    ~TRensningsForm() override;

    TdmRensning dmRensning;
    bool AskedForBackup = false;
    QStringList AYearList;

    // How the code dialog is shown (true on OK); tests put their own.
    std::function<bool(TConfirmRensningForm&)> ExecConfirm;

    QTabWidget* pcRensning = nullptr;
    QGroupBox* gbPeriod = nullptr;
    QDateEdit* dtPeriod = nullptr;
    QGroupBox* gbYear = nullptr;
    QTableWidget* gYears = nullptr;
    QLabel* lKonto = nullptr;
    QLabel* lObjekt = nullptr;
    QLabel* lFakturor = nullptr;
    QLabel* lBilder = nullptr;
    QPushButton* bRensa = nullptr;
    QPushButton* bStang = nullptr;
    TRensningLevForm* frmRensaLev = nullptr;
    TRensningUserForm* frmRensaUser = nullptr;

    // The first day of the year of the date 84 months before today, less one day.
    static QDate DefaultDate(const QDate& today);
    // "&Rensa": true when a run removed data.
    bool RensaClick();
    // Selects the listed years in the grid (fiscal-year mode).
    void SelectYears(const QStringList& ids);
    // The backup confirmation of this window (also the register pages'): true when the user
    // may go on.
    bool askForBackup();

private:
    void showCounter();
    void selectionChanged();

    data::TvbnData& m_data;
    bool m_useYear = false;
};

} // namespace norvika::admin
