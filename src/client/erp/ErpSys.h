#pragma once

// The one interface through which the program talks to a company's accounting system, and the
// empty connector for a company without one.
//
// The data module (norvika_data) cannot see this library, which builds on it: it holds the
// connector through a forward-declared pointer (TvbnData::ErpSystem) and makes and frees it
// through the table of ErpConnector.h. RegisterErpConnectors() fills that table; each program
// calls it once at start, before the first company is set up.

#include "ErpConnector.h"
#include "vbnDataM.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace db {
class ClientDataSet;
}

namespace norvika::erp {

using data::TErpType;
using data::erptUnkown;
using data::erptAdmin;
using data::erptCompact;
using data::erptMamut;

// Kind of cost object; the ordinal is the value of objekt.typ.
enum TObjektTyp : int { otUnknown = 0, otProjekt = 1, otResEnhet = 2 };

// One coding dimension: its label and the object kind behind it.
struct TObjektData {
    QString Name;
    TObjektTyp Typ = otUnknown;
};

// Full and short display name of the accounting system.
struct TErpInfo {
    QString Name;
    QString ShortName;
};

class TErpSys : public QObject {
    Q_OBJECT
public:
    // Reads the installation's link-file switch (norvika.ini [system] vbsvfile, default on).
    explicit TErpSys(data::TvbnData& AOwner);
    ~TErpSys() override;

    // ---- published properties
    TObjektData Objekt1;            // coding dimension 1 (column objekt1)
    TObjektData Objekt2;            // coding dimension 2 (column objekt2)
    const TErpInfo& ErpInfo() const { return FErpInfo; }
    QString Attest1;                // default level-1 approvers of suppliers a connector creates
    QString Attest2;                // default level-2 approvers, likewise
    bool UseValuta = false;         // company setting config/valuta = "J"
    QString DocumentPath;           // folder of link files; blank: the program folder
    bool AllUsers = false;          // connection settings company-wide (true) or the user's own
    bool UseYear = false;           // accounts and result units per booking year
    bool Active() { return GetActive(); }

    // ---- public fields
    QString Caption;                // short name in captions and log texts
    TErpType ErpType = erptUnkown;
    bool FActive = false;           // free for a connector's own open/closed state
    bool DoCreateVbsfFile = true;   // the installation's link-file switch

    // ---- operations (the base: see each)
    virtual void ImportYear();      // clears the lookup cache
    virtual void ImportKonto();     // clears the lookup cache
    virtual void ImportProjekt();   // clears the lookup cache
    virtual void ImportResEnhet();  // clears the lookup cache
    virtual void ImportLev();       // clears the lookup cache
    virtual void ImportValuta();    // clears the lookup cache and makes sure SEK exists
    virtual void ImportBetVillkor();// clears the lookup cache
    // Writes the invoice into the accounting system and returns its document number; the base
    // writes nothing and returns a blank text. cdsAttest may be nullptr.
    virtual QString SaveInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader, db::ClientDataSet* cdsAttest);
    // Reads the invoice back; the base does nothing.
    virtual void GetInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader);
    QString GetProperty(const QString& Id) { return GetProperty(Id, nullptr); }
    virtual QString GetProperty(const QString& Id, QStringList* Params);
    virtual void SetProperty(const QString& Id, const QString& Value);
    virtual void InitProperities();
    virtual bool GetActive();
    virtual void SetActive(bool Aktiv);
    virtual void OpenAPI();
    virtual void CloseAPI();

    // ---- not virtual
    // 1 "Visma Administration", 2 "Visma Compact", 3 "Mamut", any other index blank.
    static QString GetErpSystemName(int index);
    static int NumOfSystems() { return 3; }
    // Marks every object of that kind inactive, inside the session's open transaction.
    void SetObjektAktiv(TObjektTyp Typ);
    // Writes the link file of the invoice and returns its full path; blank (nothing written)
    // when the switch is off. A blank FileName gives "Vebro_<SystemNr>.vbsv".
    QString CreateVbsvFile(const QString& FileName, int SystemNr);

    data::TvbnData& Data() const { return m_data; }

protected:
    // For an accounting system without booking years: the one year "A" (1900 to 2099) that the
    // company's accounts belong to, added when missing.
    void ImportSingleYear();

    TErpInfo FErpInfo;

private:
    data::TvbnData& m_data;
};

// The empty connector of a company without accounting system: every operation is the base's.
class TErpTom : public TErpSys {
    Q_OBJECT
public:
    explicit TErpTom(data::TvbnData& AOwner);

    void ImportYear() override;
    void ImportKonto() override;
    void ImportProjekt() override;
    void ImportResEnhet() override;
    void ImportLev() override;
    void ImportValuta() override;
    void ImportBetVillkor() override;
    QString SaveInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader, db::ClientDataSet* cdsAttest) override;
    void GetInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader) override;
    using TErpSys::GetProperty;
    QString GetProperty(const QString& Id, QStringList* Params) override;
    void SetProperty(const QString& Id, const QString& Value) override;
};

// The link file's switch: [system] vbsvfile of norvika.ini read as an integer (0 off, any other
// number on); missing or not a number: on.
bool ReadVbsvFileSwitch();

// Fills the data module's connector table: the empty connector for a company without
// accounting system, the connectors of Visma Administration, Visma Compact and Mamut, and the
// deleter.
void RegisterErpConnectors();

} // namespace norvika::erp
