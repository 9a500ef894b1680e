#pragma once

// The fetch from the interpretation service ("Tolkadefakturor"): the account's PDF and XML files
// are downloaded into the staging table `import`, one committed file at a time; each pair that
// arrived whole is then deleted at the service. TBGCFetch is the fetch without a window; TBGCForm
// shows it (caption line, progress bar, status bar).

#include "Tolkat.h"
#include "vbnDataM.h"

#include "db/ClientDataSet.h"

#include <QDialog>
#include <QMap>
#include <QStringList>

#include <functional>

class QLabel;
class QProgressBar;
class QStatusBar;
class QPlainTextEdit;

namespace norvika::import {

// What the fetch shows while it runs; every member may be left unset.
struct TFetchView {
    std::function<void(const QString&)> Caption;   // the caption line
    std::function<void(int)> SetMax;               // the progress bar's maximum (position 0)
    std::function<void()> Step;                    // one step; the window repaints
    std::function<void(const QString&)> Status;    // the status bar
};

// The installation's customer number at the interpretation service (instans.SERIALNO).
QString CustomerNumber(data::TvbnData& data);

class TBGCFetch {
public:
    explicit TBGCFetch(data::TvbnData& data);
    ~TBGCFetch();
    TBGCFetch(const TBGCFetch&) = delete;
    TBGCFetch& operator=(const TBGCFetch&) = delete;

    // The staging rows of one PDF name (provider dspImportBGC, parameter PdfFileName).
    db::ClientDataSet cdsImportBGC;
    // PDF name -> XML name (both upper case) of the files staged in this fetch; a blank XML
    // name is a PDF whose XML has not been matched.
    QMap<QString, QString> RaderaLista;

    // The service's client; its address, key and time-out are read from the installation and
    // the session when made.
    data::TTolkat Tolkat;
    QString SerialNo;
    TFetchView View;
    // Waits between the tries of a download; keeps the window responsive. Tests replace it.
    std::function<void(int ms)> Wait;
    // Shows the names that could not be fetched or stored ("Saknade filer", modal).
    std::function<void(const QStringList&)> ShowSaknadeFiler;

    // One fetch: list, downloads, deletes, report. See the cpp for the rules.
    void GetFiler();
    // The delete step, adding the names of incomplete pairs to Missing.
    void RaderFiler(QStringList& Missing);

    // The files that were fetched but that the service still holds because deleting them
    // failed (company setting import/raderafel), one name per item.
    QStringList KvarHosTjansten() const;

    // The staging PDF name of an XML file: its name without extension + ".PDF", with the first
    // "<account>_" (any case) removed.
    static QString PdfNameOf(const QString& XmlName, const QString& TolkId);
    // A name the service listed that can be stored: no folder part, no control character,
    // at most 255 characters.
    static bool IsPlainName(const QString& Name);

private:
    void resendDeletes();
    void remember(const QStringList& names);
    void forget(const QStringList& names);
    void saveMemory(const QStringList& names);
    void stageFile(const QString& name, const QByteArray& body, QStringList& missing);
    void step();

    data::TvbnData& m_data;
    QString m_tolkId;
    QString m_path;
};

// "Tolkadefakturor": the fetch in a modeless window.
class TBGCForm : public QDialog {
    Q_OBJECT
public:
    TBGCForm(data::TvbnData& data, QWidget* owner = nullptr);

    TBGCFetch Fetch;
    QLabel* lMeddelande = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QStatusBar* StatusBar = nullptr;

    void GetFiler() { Fetch.GetFiler(); }
};

// "Saknade filer": the names that a fetch could not use.
class TSaknadeFilerForm : public QDialog {
    Q_OBJECT
public:
    explicit TSaknadeFilerForm(QWidget* owner = nullptr);
    QLabel* lRubrik = nullptr;
    QPlainTextEdit* mFiler = nullptr;

    void SetFiler(const QStringList& names);
};

} // namespace norvika::import
