#pragma once

// The rules of the list of imported invoices ("Importerade") without widgets: its check columns
// and status text, the settings its refresh reads, and voiding an invoice through the card's
// status function. TImportDBForm wires them into the work-list base.

#include "vbnDataM.h"

#include "db/ClientDataSet.h"

#include <QDate>
#include <QSet>
#include <QString>
#include <QVariant>

namespace norvika::import {

class TImportDbList {
public:
    explicit TImportDbList(data::TvbnData& data);

    // ---- settings read by the refresh
    QString OCRFilePath;   // config/tolkpath of the user; "\" alone counts as blank
    bool DistrDirekt = false;
    int DagMinus = 30;
    int DagAdd = 5;
    void ReadSettings();

    // Adds the computed columns (isAttest, isKonterad, isFaktNrCheck, stateDatum, isImportFel)
    // to a list dataset over dspListaImport, before it is opened.
    static void AddFields(db::ClientDataSet& lista);
    // Reads which waiting invoices' (supplier, invoice number) pairs repeat among the invoices
    // that are not voided: one grouped query, run before the list is (re)opened.
    void ReadDuplicates();
    // The computed columns of the list's current row, and its status text when the dataset has
    // a statustext column.
    void CalcFields(db::ClientDataSet& lista, const QDate& today) const;

    // ---- the rules, alone
    static bool IsKonterad(double belopp, double moms, double transarsum, const QString& kredit);
    // 1 inside the window, 2 outside, 9 no valid date; a negative DagAdd or DagMinus switches
    // that side's test off.
    static int StateDatum(const QVariant& datum, const QDate& today, int dagMinus, int dagAdd);
    static QString StatusText(bool isAttest, int stateDatum, bool isFaktNrCheck, double exmoms, double cmoms, double cbelopp,
                              int isImportFel, bool isKonterad);

    // Voids one invoice: its state becomes psMakulerad with the void row (230) of the card's
    // status function, its previous state's ordinal in EXTRASTATUS; one unit of work.
    void SetMakulerad(int SystemNr);

private:
    data::TvbnData& m_data;
    QSet<QString> m_duplicates;
};

} // namespace norvika::import
