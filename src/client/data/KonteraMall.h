#pragma once

// The calculation behind the coding-template dialog: the variables a template asks for, the
// coding rows its formulas give for one invoice, and the check of their accounts and objects.
// The dialog is a thin window over this class; the data module's template run uses it directly
// when the template needs no input.

#include "db/ClientDataSet.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

namespace norvika::data {

class TvbnData;

class TKonteraMall : public QObject {
    Q_OBJECT
public:
    // Reopens the data module's template list (cdsMallar with its rows); the destructor closes it.
    explicit TKonteraMall(TvbnData& data, QObject* owner = nullptr);
    ~TKonteraMall() override;
    TKonteraMall(const TKonteraMall&) = delete;
    TKonteraMall& operator=(const TKonteraMall&) = delete;

    // ---- set by the opener before the invoice's values are copied in
    QDateTime FakturaDatum;   // accounts and objects must be valid at it
    QString KostKonto;        // the supplier's cost account, for "{Kost.Konto}"
    int Faktor = 1;           // -1 for a credit note
    // The names of the two cost-object dimensions, as the accounting system calls them.
    QString Objekt1Namn = QStringLiteral("Objekt 1");
    QString Objekt2Namn = QStringLiteral("Objekt 2");

    // ---- out
    // True after a calculation that passed the check while the template has nothing to enter.
    bool IngaInput = false;

    // One row: MALL, BELOPP, MOMS of the invoice. A change of any of them collects the template's
    // variables again (and calculates at once when there are none).
    db::ClientDataSet cdsLevFaktura;
    // Amount variables: NAMN, BELOPP, variabel ("{NAMN}").
    db::ClientDataSet cdsBelopp;
    // Account and object variables: NAMN, KONTO (the entered number), variabel, typ (1 account,
    // 2 object 1, 3 object 2), benamning. An entered number is checked at once.
    db::ClientDataSet cdsKonto;
    // The result rows: Formel, belopp, konto, objekt1, objekt2.
    db::ClientDataSet cdsVariabler;

    // Puts the invoice's template number, amount and VAT into cdsLevFaktura in one step.
    void SetFaktura(int Mall, double Belopp, double Moms);

    // Calculates the result rows; the check's result.
    bool Kalkylera();
    // Checks the result rows' accounts and objects; one error box lists every fault.
    bool CheckVariabler();
    // Whether the amount and VAT may be changed in the dialog.
    void SetEnabled(bool Aktiv);
    bool BeloppEditable() const { return m_editable; }

    // Adds the variables ("{name}") of a text to list: kind 0 to the amount variables, 1-3 to the
    // account variables. {total}, {moms}, {netto} and names already listed are skipped.
    void SamlaVariabler(const QString& Text, db::ClientDataSet& List, int Kind);

    // What the dialog enables: "&Räkna" and "&Ok", and the two variable groups.
    bool RaknaEnabled() const { return m_rakna; }
    bool BeloppGroupEnabled() const { return m_beloppGroup; }
    bool KontonGroupEnabled() const { return m_kontonGroup; }
    // Called after every change of the states above.
    std::function<void()> OnStateChanged;

private:
    void mallChanged();
    QString substituted(const QString& formula);
    void stateChanged();

    TvbnData& m_data;
    bool m_editable = true;
    bool m_rakna = false;
    bool m_beloppGroup = false;
    bool m_kontonGroup = false;
    bool m_filling = false;
};

} // namespace norvika::data
