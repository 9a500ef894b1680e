/*
 * Puts the selection form behind the interface the work lists use, and reads the stored row limit
 * without needing a form. The form builds the SQL fragment; MakeQuery repacks its text, values and
 * row limit as a TUrvalFraga. Both paths translate the kind of list with typOf, so they use the
 * same settings group.
 */
#include "Urval.h"

#include "Funkp.h"
#include "UrvalFaktF.h"
#include "vbnDataM.h"


namespace norvika::lists {

namespace {

TUrvalTyp typOf(TListUrval typ)
{
    switch (typ) {
    case TListUrval::AllaFakturor: return utAllaFakturor;
    case TListUrval::Skickat: return utSkickat;
    default: return utMottagna;
    }
}

// The program's selection form in the list's filter panel.
class TUrvalFormKalla : public TUrvalKalla {
public:
    TUrvalFormKalla(TListUrval typ, QWidget* parent)
    {
        m_form = new TUrvalFakturaForm(parent);
        m_form->setWindowFlags(Qt::Widget);
        m_form->UrvalTyp = typOf(typ);
        m_form->OnFiltrera = [this] {
            if (OnFiltrera)
                OnFiltrera();
        };
    }
    QWidget* Widget() override { return m_form; }
    TUrvalFraga MakeQuery() override
    {
        // The lists put the selection behind their discretion condition.
        const TUrvalQuery q = m_form->MakeQuery(QStringLiteral("AND"));
        TUrvalFraga f;
        // Must follow the form's MakeQuery, which loads the stored settings on first use; RadGrans
        // only reads the controls and would give the limit from before loading.
        f.Radgrans = m_form->RadGrans();
        f.Villkor = q.Text;
        for (auto it = q.Params.cbegin(); it != q.Params.cend(); ++it)
            f.Parametrar << qMakePair(it.key(), it.value());
        return f;
    }

private:
    TUrvalFakturaForm* m_form = nullptr;
};

} // namespace

QString UrvalGrupp(TListUrval typ)
{
    return GetUrvalTypText(typOf(typ));
}

int StoredRadgrans(data::TvbnData& data, TListUrval typ)
{
    const QString user = data.UserInformation.UserId;
    const QString grupp = UrvalGrupp(typ);
    if (data.GetUserDefault(user, grupp, QStringLiteral("visaalla"), QStringLiteral("J")).trimmed().compare(QLatin1String("J"), Qt::CaseInsensitive) == 0)
        return 0;
    bool ok = false;
    // With "visaalla" as "N", "250" gives 250, while "0", "-5" and "abc" give 1000.
    const int antal = data.GetUserDefault(user, grupp, QStringLiteral("antal"), QStringLiteral("1000")).trimmed().toInt(&ok);
    return ok && antal > 0 ? antal : 1000;
}

std::unique_ptr<TUrvalKalla> SkapaUrval(data::TvbnData& data, TListUrval typ, QWidget* parent)
{
    Q_UNUSED(data);
    return std::make_unique<TUrvalFormKalla>(typ, parent);
}

} // namespace norvika::lists
