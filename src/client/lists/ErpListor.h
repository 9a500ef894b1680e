#pragma once

// The lists' runs through the accounting system, without widgets: the transfer of every
// eligible invoice of the list of approved invoices, and the read-back of selected invoices in
// the list of all invoices. The forms hand in the rows (in the grid's order) and the windows
// (question, progress, messages); tests drive them directly.

#include "MottagnaLista.h"

#include <functional>

namespace norvika::lists {

// The progress window of a run, as the runs use it.
struct TProgress {
    std::function<void(const QString& text, int max)> Start;
    std::function<void()> Step;
    // True when the user asked to stop (the read-back's cancel button).
    std::function<bool()> Avbryt;
    std::function<void()> Stop;
};

// Whether an invoice of that status is transferred by a transfer of all: ready invoices, and
// attested ones where the connector reads them back (Visma Administration, Mamut).
bool OverforbarStatus(const QString& status, data::TErpType type);

class TOverforAlla {
public:
    explicit TOverforAlla(TMottagnaLogic& lista) : m_lista(lista) {}

    // The navigation tree and transfer button disabled (true) and enabled again.
    std::function<void(bool busy)> OnBusy;
    TProgress Progress;
    std::function<void()> UppdateraAntal;
    // Whether norvika.ini asks for the accounting system's binding to be opened once per run.
    bool LoadOnce = false;

    // Transfers the listed invoices in that order. Returns the number not transferred (not
    // eligible, or the connector left them). An invoice that another user is transferring, or
    // has transferred or changed since the list was read, is passed over and named in Nekade.
    // The first failing invoice stops the run with EmyException "Fel på faktura med löp nr
    // <nr>\r\n\r\n<message>"; those before it stay transferred. The list is read again and its
    // first row focused on every way out.
    int Kor(const QList<int>& systemNr);
    // The refusals of the last run, one text per invoice passed over.
    QStringList Nekade;

    static QString SlutText(int ejOverforda);
    // The message after a run that passed invoices over; empty when it passed none.
    static QString NekadeText(const QStringList& nekade);

private:
    TMottagnaLogic& m_lista;
};

class TImportErp {
public:
    explicit TImportErp(TMottagnaLogic& lista) : m_lista(lista) {}

    TProgress Progress;
    // Asked when the user pressed "Avbryt": true ends the run ("Avbryt importen?").
    std::function<bool()> FragaAvbryt;

    // Reads the listed invoices back from the accounting system, each in a unit of work of its
    // own; returns how many were read. A failure stops the run; those before stay committed.
    int Kor(const QList<int>& systemNr);

private:
    TMottagnaLogic& m_lista;
};

} // namespace norvika::lists
