#pragma once

// The work lists by state, each a TMottagnaForm that differs in what its list selects and in a
// few actions, and the registration of each with the main window's panel.

#include "ErpListor.h"
#include "MottagnaF.h"

class QAbstractButton;

namespace norvika::lists {

// "Attestera": the invoices waiting for the current user's approval.
class TAttesteraForm : public TMottagnaForm {
    Q_OBJECT
public:
    explicit TAttesteraForm(data::TvbnData& data, QWidget* parent = nullptr);

protected:
    void cdsListaAfterOpen(db::ClientDataSet& ds) override;
};

// "Skickat": the invoices the current user has approved.
class TSkickatForm : public TMottagnaForm {
    Q_OBJECT
public:
    explicit TSkickatForm(data::TvbnData& data, QWidget* parent = nullptr);
    void Filtrera(bool lasOm) override;

    // The statement of the list with a row limit (0: none) and the selection's conditions.
    static QString SkickatSql(int radgrans, const QString& villkor);
};

// "Vilande": the invoices the current user has put on hold.
class TVilandeForm : public TMottagnaForm {
    Q_OBJECT
public:
    explicit TVilandeForm(data::TvbnData& data, QWidget* parent = nullptr);

protected:
    void cdsListaAfterOpen(db::ClientDataSet& ds) override;
};

// "Attesterat": every attested and ready invoice, with the transfer of all.
class TKlaraForm : public TMottagnaForm {
    Q_OBJECT
public:
    explicit TKlaraForm(data::TvbnData& data, QWidget* parent = nullptr);
    void Uppdatera(bool AlltidGamla) override;
    using TMottagnaForm::Uppdatera;

    QGroupBox* gbListErp = nullptr;
    QPushButton* bErpLista = nullptr;
    QAction* aErpAll = nullptr;

    void aErpAllExecute();
    // The grid's rows in its order (its filter applies).
    QList<int> GridOrdning() const;

private:
    void uppdateraErpAll();
};

// "Alla fakturor": every invoice the user may see, with the selection, the lookup of one invoice
// and the read-back from the accounting system.
class TAllaForm : public TMottagnaForm {
    Q_OBJECT
public:
    explicit TAllaForm(data::TvbnData& data, QWidget* parent = nullptr);
    void Uppdatera(bool AlltidGamla) override;
    using TMottagnaForm::Uppdatera;
    void VisaBilder() override;

    QAction* aImportErp = nullptr;

    // Shows the card of one invoice; nothing happens when the user may not see it.
    void HittaFaktura(int SystemNr);
    void aImportErpExecute();

protected:
    void cdsListaAfterOpen(db::ClientDataSet& ds) override;
};

// The invoice list inside the cost-object and account forms; the host sets the statement.
class TObjektFakturaForm : public TMottagnaForm {
    Q_OBJECT
public:
    explicit TObjektFakturaForm(data::TvbnData& data, QWidget* parent = nullptr);
    void BytVisning() override;

    // The host's back button and navigation group box: visible exactly when the list is.
    QAbstractButton* TillbakaButton = nullptr;
    QWidget* NavigationsBox = nullptr;
};

// Registers the lists with the main window's panels (once; later calls do nothing).
void RegisterLists();

} // namespace norvika::lists
