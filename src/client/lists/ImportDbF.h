#pragma once

// "Importerade": the interpreted invoices that the import stored (state psImporterad) wait here
// until someone checks them and sends them out for approval. The list adds its check columns,
// the save that keeps an invoice in the list, distribution and voiding of one or many invoices,
// and "&Importera", the import run.

#include "ImportDbList.h"
#include "ImportModel.h"
#include "MottagnaF.h"

class QAction;
class QPushButton;

namespace norvika::lists {

class TImportDBForm : public TMottagnaForm {
    Q_OBJECT
public:
    explicit TImportDBForm(data::TvbnData& data, QWidget* parent = nullptr);
    ~TImportDBForm() override;

    import::TImportModel Import;
    import::TImportDbList Regler;

    QPushButton* bImportera = nullptr;
    QPushButton* bDistribuera = nullptr;
    QPushButton* bDistribueraEn = nullptr;
    QAction* aSparaSpecial = nullptr;
    QAction* aDistribueraEn = nullptr;
    QAction* aDistribuera = nullptr;
    QAction* aMakulera = nullptr;

    void Uppdatera(bool AlltidGamla) override;
    using TMottagnaForm::Uppdatera;

    // "&Importera": one import run.
    void bImporteraClick();
    // The card's "Spara": the invoice stays in this list unless it is to be distributed at once.
    void aSparaExecute() override;
    // "Distribuera" of the card: the normal save, which sends the invoice out for approval.
    void aDistribueraEnExecute();
    // "Distribuera" of the list: every selected invoice that has approvers of both levels.
    void aDistribueraExecute();
    // "Makulera" of the list (the selected invoices) and of the card (the current one).
    void aMakuleraExecute();
    void MakuleraAktuell();

protected:
    void cdsListaBeforeOpen(db::ClientDataSet& ds) override;
    void cdsListaAfterOpen(db::ClientDataSet& ds) override;

private:
    void makulera(const QList<int>& numbers);
    void uppdateraImportActions();
};

} // namespace norvika::lists
