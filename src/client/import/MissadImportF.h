#pragma once

// "Misslyckade importer": the interpreted invoices of a run for which no supplier or no PDF
// picture was found. The user sees each one's picture and interpreted data, names the supplier,
// stores the search key in the supplier register or keeps the supplier number for the next run,
// deletes the files, and may start the import again. TMissadImport holds the rules; the window
// only wires widgets to it.

#include "vbnDataM.h"

#include "db/ClientDataSet.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;

namespace grid {
class DataGrid;
}

namespace norvika::pages {
class TPdfDokumentForm;
}

namespace norvika::data {
class TImageView;
class TPopupForm;
}

namespace norvika::import {

class TMissadImport {
public:
    // Works on a clone of failed (the run's failed imports): rows deleted here leave the run's list.
    TMissadImport(data::TvbnData& data, db::ClientDataSet& failed);

    db::ClientDataSet cdsFelaktiga;
    bool isAddLevNr = false;   // a supplier was named for a record with a search key
    bool isTemp = false;       // a supplier was named for a record without one

    // "&Radera" after the user's Yes: the staging row (in the session's transaction) or the
    // files of the focused row; the row leaves the list.
    void Radera();
    // The question "&Ok" asks; blank when there are no rows (it closes at once with OK).
    QString OkQuestion() const;
    // "&Ok" with the user's answer (mrYes, mrNo, mrAbort): the dialog's result, or mrNone to
    // stay open. Yes stores the keys and the remembered supplier numbers and commits.
    int Ok(int answer);
    // "&Avbryt": the session's transaction rolled back.
    int Avbryt();

private:
    data::TvbnData& m_data;
};

class TMissadImportForm : public QDialog {
    Q_OBJECT
public:
    TMissadImportForm(data::TvbnData& data, db::ClientDataSet& failed, QWidget* owner = nullptr);
    ~TMissadImportForm() override;

    TMissadImport Logic;
    grid::DataGrid* cxGrid = nullptr;
    QPushButton* bRadera = nullptr;
    QPushButton* bVisaXML = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;
    QSplitter* pSplit = nullptr;
    QWidget* pLista = nullptr;
    QStackedWidget* pBild = nullptr;
    pages::TPdfDokumentForm* frmPdf = nullptr;
    data::TImageView* enBild = nullptr;
    QLabel* lSaknas = nullptr;
    QString OpenFileName;

    // Shows the picture of the focused row (PDF, image or the missing-file text).
    void VisaBild();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void okClick();
    void raderaClick();
    void visaXmlClick();
    void saveLayout();

    data::TvbnData& m_data;
    data::TPopupForm* m_popup = nullptr;
};

// Shows "Misslyckade importer" over the run's failed imports; after OK with rows left asks
// "Försök importera filerna igen?". True when the user wants a new run.
bool ShowMissadImport(data::TvbnData& data, db::ClientDataSet& failed, QWidget* owner = nullptr);

} // namespace norvika::import
