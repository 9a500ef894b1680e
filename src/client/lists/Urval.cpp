#include "Urval.h"

#include "Funkp.h"
#include "vbnDataM.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvika::lists {

namespace {

// Until the full selection form is in place: every state, the newest first, with the stored
// row limit.
class TUrvalStandard : public TUrvalKalla {
public:
    TUrvalStandard(data::TvbnData& data, TListUrval typ, QWidget* parent) : m_data(data), m_typ(typ)
    {
        m_widget = new QWidget(parent);
        m_widget->setObjectName(QStringLiteral("UrvalFakturaForm"));
        auto* layout = new QVBoxLayout(m_widget);
        auto* filtrera = new QPushButton(QStringLiteral("&Filtrera"), m_widget);
        filtrera->setObjectName(QStringLiteral("bSpara"));
        layout->addWidget(filtrera);
        layout->addStretch(1);
        QObject::connect(filtrera, &QPushButton::clicked, m_widget, [this] {
            if (OnFiltrera)
                OnFiltrera();
        });
    }
    QWidget* Widget() override { return m_widget; }
    TUrvalFraga MakeQuery() override
    {
        TUrvalFraga f;
        f.Radgrans = StoredRadgrans(m_data, m_typ);
        f.Villkor = QStringLiteral("ORDER BY lf.systemnr DESC ");
        return f;
    }

private:
    data::TvbnData& m_data;
    TListUrval m_typ;
    QWidget* m_widget = nullptr;
};

} // namespace

QString UrvalGrupp(TListUrval typ)
{
    return typ == TListUrval::Skickat ? QStringLiteral("urval;skickat") : QStringLiteral("urval");
}

int StoredRadgrans(data::TvbnData& data, TListUrval typ)
{
    const QString user = data.UserInformation.UserId;
    const QString grupp = UrvalGrupp(typ);
    if (data.GetUserDefault(user, grupp, QStringLiteral("visaalla"), QStringLiteral("J")).trimmed().compare(QLatin1String("J"), Qt::CaseInsensitive) == 0)
        return 0;
    bool ok = false;
    const int antal = data.GetUserDefault(user, grupp, QStringLiteral("antal"), QStringLiteral("1000")).trimmed().toInt(&ok);
    return ok && antal > 0 ? antal : 1000;
}

std::unique_ptr<TUrvalKalla> SkapaUrval(data::TvbnData& data, TListUrval typ, QWidget* parent)
{
    return std::make_unique<TUrvalStandard>(data, typ, parent);
}

} // namespace norvika::lists
