#pragma once

// "E-post": the e-mail centre's window over TEpostCenter, with the tabs "Skicka" (the mails that
// are due), "Mottagning" (the answers fetched) and "Spårning" (mails still unanswered). The main
// window hosts it in its panel "E-post attest"; the coding frame's resend uses the centre alone.

#include "EpostCenter.h"

#include <QWidget>

#include <functional>
#include <memory>

class QPushButton;
class QSplitter;
class QTabWidget;

namespace grid {
class DataGrid;
}

namespace norvika::data {
class TvbnData;
}

namespace norvika::epost {

class TEpostCenterForm : public QWidget {
    Q_OBJECT
public:
    explicit TEpostCenterForm(data::TvbnData& data, QWidget* parent = nullptr);
    ~TEpostCenterForm() override;

    TEpostCenter& Center() { return *m_center; }

    // The panel is shown: the company GUID, then the list of the active tab.
    void Uppdatera();
    // The panel is left.
    void Deaktivera() {}

    void SkickaEpost(int SystemNr, const QString& epost, const QString& UserId) { m_center->SkickaEpost(SystemNr, epost, UserId); }

    // "Skicka" and "Hämta" as the buttons run them (asking, with the progress window).
    void bSkickaClick();
    void gGetClick();
    // The tracking row's double click: shows the invoice in "Alla fakturor".
    std::function<void(int SystemNr)> HittaFaktura;

    QTabWidget* pcEpost = nullptr;
    QWidget* tsSkicka = nullptr;
    QWidget* tsMottagning = nullptr;
    QWidget* tsSparning = nullptr;
    QPushButton* bSkicka = nullptr;
    QPushButton* bHamta = nullptr;
    grid::DataGrid* cxgMeddelanden = nullptr;
    grid::DataGrid* cxgMottagna = nullptr;
    grid::DataGrid* cxgFel = nullptr;
    grid::DataGrid* cxgSparning = nullptr;
    QSplitter* splitter = nullptr;

private:
    void layoutMottagning();
    void showAnswer(db::ClientDataSet& list);
    void deleteSparning();

    std::unique_ptr<TEpostCenter> m_center;
};

// Installs the coding frame's resend through the e-mail centre (at program start).
void RegisterEpostResend();

} // namespace norvika::epost
