#pragma once

// The interpretation import without widgets: the run that gathers interpreted invoices from the
// interpretation service, the capture bureau's FTP account, Visma Administration's import folder,
// the folder of interpreted invoices and the staging table; the mapping of each XML file into
// invoices (head, coding rows, approval rows, picture) in state psImporterad; the numbering and
// storing one file per unit of work; the clean-up of the sources; the failed imports; the import
// log to the service. The list of imported invoices (TImportDBForm) drives it.

#include "ErpAutoInvoice.h"
#include "ErpAutoInvoiceTarget.h"
#include "XmlMapping.h"
#include "vbnDataM.h"

#include "db/ClientDataSet.h"

#include <QMap>
#include <QWidget>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <functional>
#include <memory>

namespace norvika::data {
class TWaitForm;
class TvbHttpSendLog;
}

namespace norvika::invoice {
class TKonteringLogic;
}

namespace norvika::import {

// Which registers were already fetched from the accounting system in this run.
struct ThasImported {
    bool Suppliers = false;
    bool Konto = false;
    bool Objekt1 = false;
    bool Objekt2 = false;
};

// A file of the run that came with its picture from elsewhere than the folder.
struct TPictListData {
    QString PictFileName;
    QString BackupPath;
    QString BackupPathPict;
    int ImportSysnr = 0;   // the staging row's key; below 1: none
};

class TImportModel : public erp::TImportModelAccess, public erp::TAutoInvoiceTarget {
public:
    explicit TImportModel(data::TvbnData& data);
    ~TImportModel() override;
    TImportModel(const TImportModel&) = delete;
    TImportModel& operator=(const TImportModel&) = delete;

    // ---- datasets
    db::ClientDataSet cdsLevFaktura;  // invoice heads (dsplEVFaktura, no rows at open)
    db::ClientDataSet cdsLevTransar;  // nested coding rows
    db::ClientDataSet cdsAttest;      // nested approval rows
    db::ClientDataSet cdsBilder;      // picture rows (dspBilderImport)
    db::ClientDataSet cdsImport;      // staging rows one at a time (dspImport)
    db::ClientDataSet cdsData;        // ATTEST1, ATTEST2: fallback approvers of the invoice being built
    db::ClientDataSet cdsFelaktiga;   // the failed imports of the run

    // ---- run data
    QMap<QString, TPictListData> APictFileList;  // by upper-cased XML path
    ThasImported AhasImported;
    QUuid guid;
    QMap<QString, QString> AErrorList;            // error key -> line
    int TempNr = 0;

    // ---- folders and settings
    QString TransPath;      // folder of the transformation files, with a trailing "/"
    QString RootPath;       // program folder, whose newer .xtr files replace those of TransPath
    QString ASaveXMLPath;   // [import] saveimport of norvika.ini; blank: no copies
    QString OCRFilePath;    // config/tolkpath of the user; blank: no folder
    QWidget* Owner = nullptr; // owner of the run's windows

    // ---- what the list form and the windows supply (defaults: the program's own windows)
    std::function<void(bool AlltidGamla)> Uppdatera;
    std::function<void()> UppdateraAntal;
    // The fetches; exceptions leave them and are shown by the run.
    std::function<void()> GetBGCFiler;
    std::function<void()> GetCaptureFiler;
    // "Misslyckade importer" over the run's failed imports; true when a new run is wanted.
    std::function<bool()> ShowMissadImport;
    // Polled between files: the wait window's cancel button.
    std::function<bool()> CancelRequested;
    // Starts the log thread of a completed run (tests wait for it).
    std::function<void(data::TvbHttpSendLog*)> StartLog;

    // ---- the run
    // One import run ("&Importera"). A restart from "Misslyckade importer" runs after the run
    // that offered it has ended.
    void bImporteraClick();
    // The XML files of Visma Administration's import folder, each with its picture and archive.
    QStringList GetErpFiler();

    // Transformation files of the program folder that are newer than those of TransPath replace them.
    void copyNewerTransformations();

    // ---- one file
    // Maps one XML file and builds its invoices in the datasets without storing them; adds each
    // invoice's picture to DeleteList. False when the file is not imported.
    bool ProcessXmlFile(const QString& FileName, QStringList& DeleteList);

    // ---- the parts, public for the connector and the tests
    QString FindLevNr(db::ClientDataSet& Record) override;
    bool SetAttest(int ATyp, const QString& AStr) override;
    static void ShortenKey(db::Field* Field);

    // ---- the invoice datasets as the accounting system's automatic-invoice import fills them
    db::ClientDataSet& AutoInvoiceHeads() override;
    void SetAutoInvoiceSupplier(const QString& LevNr) override;
    db::ClientDataSet& AutoInvoiceRows() override { return cdsLevTransar; }
    db::ClientDataSet& AutoInvoiceApprovals() override { return cdsAttest; }
    db::ClientDataSet& AutoInvoicePictures() override;
    QString AutoInvoiceAttest(int Level) override;
    void ImporteraRader(const TMappedTable& Rows, const QDateTime& Datum);
    bool CheckObjekt(int Typ, const QString& Nummer, data::TWaitForm* Wait, double Belopp, const QDateTime& Datum);
    bool CheckObjektAlone(int Typ, const QString& Nummer, double Belopp, const QDateTime& Datum);

    // The pairs (invoice number, file name) of the last run's log, for tests.
    QMap<int, QString> LastLog;
    // Clean-up failures of the last run, as told to the user.
    QStringList LastCleanupFailures;

private:
    void setUpDataSets();
    void openEmpty();
    void numberAndStore(const QString& file, const QStringList& deleteList, QMap<int, QString>& log);
    void cleanUp(const QString& file, const QStringList& deleteList);
    void recordFailure(db::ClientDataSet& record, const QString& pictPath, const QString& file);
    // A file refused before it was read (one that could blow up on reading) among the failed.
    void recordRefusedFile(const QString& file);
    void buildInvoice(db::ClientDataSet& record, const TMappedSet& set, int row, const QString& levNr,
                      const QString& pictPath, const QString& file, bool autoAttest);
    QString pictureOf(const db::ClientDataSet& record, const QString& file) const;
    void stageRows(QStringList& files);
    QString objektName(int typ) const;

    data::TvbnData& m_data;
    std::unique_ptr<invoice::TKonteringLogic> m_frame;
    std::unique_ptr<QTemporaryDir> m_stage;
    data::TWaitForm* m_wait = nullptr;
    bool m_autoAttest = false;
};

// The invoice head's columns the program keeps itself: never copied from an interpreted record.
const QStringList& KeptHeadColumns();

} // namespace norvika::import
