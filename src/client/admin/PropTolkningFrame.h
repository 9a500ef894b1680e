#pragma once

// The settings page "Tolkning/EDI": the company's account at the interpretation service, the
// capture bureau's FTP account with a test of it, the folder interpreted invoices are picked up
// from, distribution and approval on import, VAT import, and for Visma Administration the
// automatic-invoice import (which also keeps the accounting program's own import switched on in
// the company's ftg.ini).

#include "PropGrundFrame.h"

#include "db/ClientDataSet.h"

#include <functional>

class QAction;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QSpinBox;
class QToolButton;

namespace norvika::admin {

class TFramePropTolkning : public data::TFramePropGrund {
    Q_OBJECT
public:
    explicit TFramePropTolkning(QWidget* owner = nullptr, data::TvbnData* data = nullptr);
    ~TFramePropTolkning() override;

    void Initiera() override;
    void Ladda() override;
    bool Spara() override;
    void Avbryt() override;
    void SetAktivControl(QWidget* AControl) override;

    db::ClientDataSet cdsData;

    // The FTP test ("Anslutningen till %s lyckades!"); failures are thrown.
    void aTestaExecute();
    bool TestaEnabled() const;
    // The folder browser's choice (blank: cancelled).
    void SetTolkadPath(const QString& folder);
    // Sets a field as the user would (the record goes into edit); false when the field refused it.
    bool SetField(const QString& field, const QVariant& value);
    void showRecord();

    // Seams for the dialogs.
    std::function<QString(const QString& start)> ChooseFolder;
    std::function<void(const QString& text)> Inform;
    // How long the FTP test waits for the server (0: the library's default).
    int FtpTimeoutMs = 0;

    QGroupBox* gbAutoinvoice = nullptr;
    QLineEdit* eBGCID = nullptr;
    QCheckBox* cbDistrDirekt = nullptr;
    QCheckBox* cbAutoAttest = nullptr;
    QCheckBox* cbMoms = nullptr;
    QLineEdit* eFtpHost = nullptr;
    QLineEdit* eFtpUser = nullptr;
    QLineEdit* eFtpPassword = nullptr;
    QLineEdit* eTolkadPath = nullptr;
    QToolButton* bTolkadPath = nullptr;
    QCheckBox* cbAutoinvoice = nullptr;
    QSpinBox* eDokNr = nullptr;
    QAction* aTesta = nullptr;

private:
    bool autoinvoiceShown() const;
};

void RegisterPropTolkning();

} // namespace norvika::admin
