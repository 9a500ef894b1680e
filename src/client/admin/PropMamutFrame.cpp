#include "PropMamutFrame.h"
#include "JaNej.h"

#include "ControlPanelF.h"
#include "HourGlass.h"
#include "Msgdlg.h"
#include "mamut/ErpMamut.h"
#include "mamut/MamutData.h"
#include "vbDefault.h"
#include "vbFunc.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

namespace norvika::admin {

using erp::mamut::TErpMamut;
using shared::EmyException;
using shared::IsBlank;

namespace {

const QString kGroup = QStringLiteral("mamut");

void mark(QLabel* image, int index)
{
    const QStyle* style = QApplication::style();
    if (index < 0) {
        image->clear();
        image->setProperty("ok", QVariant());
        return;
    }
    const QIcon icon = style->standardIcon(index == 0 ? QStyle::SP_DialogApplyButton : QStyle::SP_MessageBoxCritical);
    image->setPixmap(icon.pixmap(16, 16));
    image->setProperty("ok", index == 0);
}

// An SQL Server string literal: in quotes, each quote doubled.
QString sqlString(const QString& text)
{
    return QStringLiteral("N'") + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

} // namespace

// ============================================================ TMamutSqlLoginForm

TMamutSqlLoginForm::TMamutSqlLoginForm(bool askNewPassword, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("MamutSqlLoginForm"));
    setWindowTitle(QStringLiteral("Skapa SQL-inloggning för VEBRO Norvika"));
    auto* layout = new QVBoxLayout(this);
    auto* info = new QLabel(QStringLiteral("Ange en inloggning på SQL Server med rätt att skapa inloggningar. Den används bara "
                                           "för att skapa inloggningen \"%1\" och sparas inte.")
                                .arg(QString::fromLatin1(erp::mamut::MamutSqlLogin)),
                            this);
    info->setWordWrap(true);
    layout->addWidget(info);
    auto* form = new QFormLayout;
    eAdminLogin = new QLineEdit(QStringLiteral("sa"), this);
    eAdminPassword = new QLineEdit(this);
    eAdminPassword->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Administratör:"), eAdminLogin);
    form->addRow(QStringLiteral("Lösenord:"), eAdminPassword);
    if (askNewPassword) {
        eNewPassword = new QLineEdit(this);
        eNewPassword->setEchoMode(QLineEdit::Password);
        eNewPassword2 = new QLineEdit(this);
        eNewPassword2->setEchoMode(QLineEdit::Password);
        form->addRow(QStringLiteral("Lösenord för %1:").arg(QString::fromLatin1(erp::mamut::MamutSqlLogin)), eNewPassword);
        form->addRow(QStringLiteral("Upprepa lösenordet:"), eNewPassword2);
    }
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    bOk = new QPushButton(QStringLiteral("&Ok"), this);
    bOk->setDefault(true);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);
    layout->addLayout(buttons);
    connect(bOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);
}

void TMamutSqlLoginForm::done(int result)
{
    if (result == QDialog::Accepted) {
        if (IsBlank(eAdminLogin->text())) {
            shared::ShowError(QStringLiteral("Ange administratörens inloggning."));
            return;
        }
        if (eNewPassword && eNewPassword->text().isEmpty()) {
            shared::ShowError(QStringLiteral("Ange ett lösenord för den nya inloggningen."));
            return;
        }
        if (eNewPassword && eNewPassword->text() != eNewPassword2->text()) {
            shared::ShowError(QStringLiteral("Lösenorden är inte lika."));
            return;
        }
    }
    QDialog::done(result);
}

// ============================================================ TFramePropMamut

TFramePropMamut::TFramePropMamut(QWidget* owner, data::TvbnData* data)
    : data::TFramePropGrund(owner, data)
{
    setObjectName(QStringLiteral("FramePropMamut"));
    auto* outer = new QVBoxLayout(this);
    gbServer = new QGroupBox(QStringLiteral("Server"), this);
    outer->addWidget(gbServer);
    auto* grid = new QGridLayout(gbServer);
    eServer = new QLineEdit(gbServer);
    eServer->setObjectName(QStringLiteral("eServer"));
    eServer->setMaxLength(255);
    eInstans = new QLineEdit(gbServer);
    eInstans->setObjectName(QStringLiteral("eInstans"));
    eInstans->setMaxLength(255);
    eNummer1 = new QSpinBox(gbServer);
    eNummer1->setObjectName(QStringLiteral("eNummer1"));
    eNummer1->setRange(0, 9999);
    eNummer2 = new QSpinBox(gbServer);
    eNummer2->setObjectName(QStringLiteral("eNummer2"));
    eNummer2->setRange(0, 9999);
    cbWinSecure = new QCheckBox(QStringLiteral("Använd Windows-säkerhet:"), gbServer);
    cbWinSecure->setObjectName(QStringLiteral("cbWinSecure"));
    cbWinSecure->setLayoutDirection(Qt::RightToLeft);
    grid->addWidget(new QLabel(QStringLiteral("Namn:"), gbServer), 0, 0);
    grid->addWidget(eServer, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Instans:"), gbServer), 1, 0);
    grid->addWidget(eInstans, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Företag:"), gbServer), 2, 0);
    grid->addWidget(eNummer1, 2, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("Systemdatabas:"), gbServer), 3, 0);
    grid->addWidget(eNummer2, 3, 1, Qt::AlignLeft);
    grid->addWidget(cbWinSecure, 4, 0, 1, 2, Qt::AlignLeft);

    aUser = new QAction(QStringLiteral("An&vändare"), this);
    aKontrollera = new QAction(QStringLiteral("&Kontrollera"), this);
    aUppdatera = new QAction(QStringLiteral("&Uppdatera"), this);
    bSqlUser = new QPushButton(aUser->text(), this);
    bSqlUser->setObjectName(QStringLiteral("bSqlUser"));
    bKontroller = new QPushButton(aKontrollera->text(), this);
    bKontroller->setObjectName(QStringLiteral("bKontroller"));
    bUppdatera = new QPushButton(aUppdatera->text(), this);
    bUppdatera->setObjectName(QStringLiteral("bUppdatera"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bSqlUser);
    buttons->addWidget(bKontroller);
    buttons->addWidget(bUppdatera);
    buttons->addStretch();
    outer->addLayout(buttons);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setVisible(false);
    outer->addWidget(ProgressBar);

    gbKontroll = new QGroupBox(QStringLiteral("Kontroll"), this);
    gbKontroll->setObjectName(QStringLiteral("gbKontroll"));
    auto* check = new QGridLayout(gbKontroll);
    iADO = new QLabel(gbKontroll);
    iAPI = new QLabel(gbKontroll);
    check->addWidget(new QLabel(QStringLiteral("ADO"), gbKontroll), 0, 0, Qt::AlignCenter);
    check->addWidget(new QLabel(QStringLiteral("API"), gbKontroll), 0, 1, Qt::AlignCenter);
    check->addWidget(iADO, 1, 0, Qt::AlignCenter);
    check->addWidget(iAPI, 1, 1, Qt::AlignCenter);
    gbKontroll->setVisible(false);
    outer->addWidget(gbKontroll);
    outer->addStretch();

    cdsData.AddField(QStringLiteral("NAMN"), db::FieldType::String, 255);
    cdsData.AddField(QStringLiteral("INSTANS"), db::FieldType::String, 255);
    cdsData.AddField(QStringLiteral("FTGNR"), db::FieldType::Integer);
    cdsData.AddField(QStringLiteral("SYSTEMDATABAS"), db::FieldType::Integer);
    cdsData.AddField(QStringLiteral("WinSecure"), db::FieldType::String, 1);
    cdsData.OnNewRecord = [](db::ClientDataSet& ds) {
        ds.FieldByName(QStringLiteral("SYSTEMDATABAS")).SetAsInteger(1);
        ds.FieldByName(QStringLiteral("WinSecure")).SetAsString(QStringLiteral("J"));
    };
    cdsData.AfterEdit = [this](db::ClientDataSet&) {
        if (!isLoading)
            DoEditEvent(true);
    };
    cdsData.AfterInsert = [this](db::ClientDataSet&) {
        if (!isLoading)
            DoEditEvent(true);
    };

    connect(eServer, &QLineEdit::textEdited, this, [this](const QString& t) { setField("NAMN", t); });
    connect(eInstans, &QLineEdit::textEdited, this, [this](const QString& t) { setField("INSTANS", t); });
    connect(eNummer1, &QSpinBox::valueChanged, this, [this](int v) { setField("FTGNR", v); });
    connect(eNummer2, &QSpinBox::valueChanged, this, [this](int v) { setField("SYSTEMDATABAS", v); });
    connect(cbWinSecure, &QCheckBox::toggled, this,
            [this](bool on) { setField("WinSecure", on ? QStringLiteral("J") : QStringLiteral("N")); });
    connect(aKontrollera, &QAction::triggered, this, [this] { aKontrolleraExecute(); });
    connect(aUppdatera, &QAction::triggered, this, [this] { aUppdateraExecute(); });
    connect(aUser, &QAction::triggered, this, [this] { aUserExecute(); });
    connect(bKontroller, &QPushButton::clicked, aKontrollera, &QAction::trigger);
    connect(bUppdatera, &QPushButton::clicked, aUppdatera, &QAction::trigger);
    connect(bSqlUser, &QPushButton::clicked, aUser, &QAction::trigger);
    ExecDialog = [](QDialog& dialog) { return dialog.exec(); };
}

TErpMamut* TFramePropMamut::connector() const
{
    return Data ? dynamic_cast<TErpMamut*>(Data->ErpSystem) : nullptr;
}

void TFramePropMamut::setField(const char* name, const QVariant& value)
{
    if (isLoading || !cdsData.Active())
        return;
    shared::EditDataSet(cdsData);
    db::Field& field = cdsData.FieldByName(QString::fromLatin1(name));
    if (value.typeId() == QMetaType::Int)
        field.SetAsInteger(value.toInt());
    else
        field.SetAsString(value.toString());
    cdsData.Post();
    updateActions();
}

void TFramePropMamut::Initiera()
{
    data::TFramePropGrund::Initiera();
    isLoading = true;
    if (!cdsData.Active())
        cdsData.CreateDataSet();
    cdsData.EmptyDataSet();
    cdsData.Append();
    cdsData.Post();
    isLoading = false;
    updateActions();
}

void TFramePropMamut::Ladda()
{
    data::TFramePropGrund::Ladda();
    isLoading = true;
    struct Loaded {
        TFramePropMamut& page;
        ~Loaded()
        {
            page.showRecord();
            page.isLoading = false;
            page.updateActions();
        }
    } loaded{*this};
    if (!cdsData.Active())
        cdsData.CreateDataSet();
    cdsData.EmptyDataSet();
    cdsData.Append();
    auto get = [this](const char* id, const QString& fallback) {
        return Data ? Data->GetUserDefault(QString(), kGroup, QString::fromLatin1(id), fallback) : fallback;
    };
    cdsData.FieldByName(QStringLiteral("NAMN")).SetAsString(get("servername", QString()));
    cdsData.FieldByName(QStringLiteral("INSTANS")).SetAsString(get("instans", QString()));
    cdsData.FieldByName(QStringLiteral("FTGNR")).SetAsInteger(CalledFromWizard ? 0 : get("companyno", QStringLiteral("1")).trimmed().toInt());
    cdsData.FieldByName(QStringLiteral("SYSTEMDATABAS")).SetAsInteger(get("systemdatabase", QStringLiteral("1")).trimmed().toInt());
    cdsData.FieldByName(QStringLiteral("WinSecure")).SetAsString(get("winsecure", QStringLiteral("J")));
    cdsData.Post();
    cdsData.MergeChangeLog();
}

void TFramePropMamut::showRecord()
{
    const bool loading = isLoading;
    isLoading = true;
    eServer->setText(cdsData.FieldByName(QStringLiteral("NAMN")).AsString());
    eInstans->setText(cdsData.FieldByName(QStringLiteral("INSTANS")).AsString());
    eNummer1->setValue(cdsData.FieldByName(QStringLiteral("FTGNR")).AsInteger());
    eNummer2->setValue(cdsData.FieldByName(QStringLiteral("SYSTEMDATABAS")).AsInteger());
    cbWinSecure->setChecked(isJ(cdsData.FieldByName(QStringLiteral("WinSecure")).AsString()));
    isLoading = loading;
}

bool TFramePropMamut::isAllSet()
{
    if (!cdsData.Active())
        return false;
    return !IsBlank(cdsData.FieldByName(QStringLiteral("NAMN")).AsString()) && !IsBlank(cdsData.FieldByName(QStringLiteral("INSTANS")).AsString())
        && cdsData.FieldByName(QStringLiteral("FTGNR")).AsInteger() != 0
        && cdsData.FieldByName(QStringLiteral("SYSTEMDATABAS")).AsInteger() != 0;
}

void TFramePropMamut::updateActions()
{
    const bool set = isAllSet();
    const bool sqlLogin = set && cdsData.FieldByName(QStringLiteral("WinSecure")).AsString().trimmed().compare(QLatin1String("N"), Qt::CaseInsensitive) == 0;
    aKontrollera->setEnabled(set);
    aUppdatera->setEnabled(set);
    aUser->setEnabled(sqlLogin);
    bKontroller->setEnabled(set);
    bUppdatera->setEnabled(set);
    bSqlUser->setEnabled(sqlLogin);
}

void TFramePropMamut::SetErpSettings()
{
    TErpMamut* erp = connector();
    if (!erp)
        return;
    erp->ServerNamn = cdsData.FieldByName(QStringLiteral("NAMN")).AsString().trimmed();
    erp->Instans = cdsData.FieldByName(QStringLiteral("INSTANS")).AsString().trimmed();
    erp->CompanyNr = cdsData.FieldByName(QStringLiteral("FTGNR")).AsInteger();
    erp->SystemDb = cdsData.FieldByName(QStringLiteral("SYSTEMDATABAS")).AsInteger();
    erp->SetWinSec(isJ(cdsData.FieldByName(QStringLiteral("WinSecure")).AsString()));
}

bool TFramePropMamut::Spara()
{
    if (cdsData.State() == db::DataSetState::Edit || cdsData.State() == db::DataSetState::Insert)
        cdsData.Post();
    auto s = [this](const char* name) { return cdsData.FieldByName(QString::fromLatin1(name)).AsString(); };
    SaveInUnitOfWork(
        [&](data::TvbDefault& store) {
            store.SaveDefault(QString(), kGroup, QStringLiteral("servername"), s("NAMN"));
            store.SaveDefault(QString(), kGroup, QStringLiteral("instans"), s("INSTANS"));
            store.SaveDefault(QString(), kGroup, QStringLiteral("companyno"), s("FTGNR"));
            store.SaveDefault(QString(), kGroup, QStringLiteral("systemdatabase"), s("SYSTEMDATABAS"));
            store.SaveDefault(QString(), kGroup, QStringLiteral("winsecure"), s("WinSecure"));
        },
        [this] { SetErpSettings(); });
    return true;
}

void TFramePropMamut::Avbryt()
{
    data::TFramePropGrund::Avbryt();
    if (cdsData.Active() && cdsData.State() != db::DataSetState::Browse)
        cdsData.Cancel();
    Ladda();
}

void TFramePropMamut::aKontrolleraExecute()
{
    TErpMamut* erp = connector();
    if (!erp)
        return;
    mark(iADO, -1);
    mark(iAPI, -1);
    QApplication::processEvents();
    gbKontroll->setVisible(true);
    QApplication::processEvents();
    SetErpSettings();
    struct CloseApi {
        TErpMamut& erp;
        ~CloseApi() { erp.CloseAPI(); }
    } closeApi{*erp};
    {
        erp::mamut::TMamutData& sql = erp->frmMamutData();
        struct Disconnect {
            erp::mamut::TMamutData& sql;
            ~Disconnect() { sql.Close(); }
        } disconnect{sql};
        sql.Info.ServerNamn = erp->ServerNamn;
        sql.Info.Instans = erp->Instans;
        sql.Info.SystemDb = erp->SystemDb;
        sql.Info.CompanyNr = erp->CompanyNr;
        sql.Open();
        mark(iADO, sql.Connected() ? 0 : 1);
    }
    try {
        erp->OpenAPI();
        mark(iAPI, 0);
    } catch (...) {
        mark(iAPI, 1);
    }
}

void TFramePropMamut::aUppdateraExecute()
{
    ErpUpdate();
}

void TFramePropMamut::ErpUpdate()
{
    TErpMamut* erp = connector();
    if (!erp)
        return;
    data::HourGlass hourglass;
    struct Hide {
        QProgressBar* bar;
        ~Hide() { bar->setVisible(false); }
    } hide{ProgressBar};
    ProgressBar->setValue(0);
    ProgressBar->setMaximum(8);
    ProgressBar->setVisible(true);
    SetErpSettings();
    auto step = [this] {
        ProgressBar->setValue(ProgressBar->value() + 1);
        QApplication::processEvents();
    };
    step();
    erp->ImportYear();
    step();
    erp->ImportBetVillkor();
    step();
    erp->ImportKonto();
    step();
    erp->ImportLev();
    step();
    erp->ImportProjekt();
    step();
    erp->ImportResEnhet();
    step();
    erp->ImportValuta();
}

void TFramePropMamut::aUserExecute()
{
    if (!shared::IsUserAdmin()) {
        shared::ShowError(QStringLiteral("För att skapa användare måste man vara administratör!"));
        return;
    }
    SetErpSettings();
    TErpMamut* erp = connector();
    if (!erp)
        return;
    const QString stored = erp::mamut::MamutSqlPassword();
    TMamutSqlLoginForm form(stored.isEmpty(), this);
    if (ExecDialog(form) != QDialog::Accepted)
        return;
    const QString password = stored.isEmpty() ? form.eNewPassword->text() : stored;
    // A connection of its own under the administrator's login, for this action only.
    erp::mamut::TMamutData admin;
    admin.Info.ServerNamn = erp->ServerNamn;
    admin.Info.Instans = erp->Instans;
    admin.Info.SystemDb = erp->SystemDb;
    admin.Info.CompanyNr = erp->CompanyNr;
    admin.Info.Login = form.eAdminLogin->text().trimmed();
    admin.Info.Password = form.eAdminPassword->text();
    try {
        admin.Execute(QStringLiteral("use master"));
        admin.Execute(QStringLiteral("CREATE LOGIN [%1] WITH PASSWORD = %2")
                          .arg(QString::fromLatin1(erp::mamut::MamutSqlLogin), sqlString(password)));
        admin.Execute(QStringLiteral("EXEC master..sp_addsrvrolemember @loginame = N'Norvika', @rolename = N'sysadmin' "));
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        if (message.contains(QString::fromLatin1(erp::mamut::MamutSqlLogin)))
            throw EmyException(QStringLiteral("Användaren finns redan!\r\n\r\n(%1)").arg(message));
        throw EmyException(QStringLiteral("Inloggningen \"%1\" kunde inte skapas:\r\n\r\n%2")
                               .arg(QString::fromLatin1(erp::mamut::MamutSqlLogin), message));
    }
    if (stored.isEmpty())
        erp::mamut::SaveMamutSqlPassword(password);
}

void RegisterPropMamutPage()
{
    RegisterPage(QStringLiteral("TFramePropMamut"), [](QWidget* parent, data::TvbnData* data) -> data::TFramePropGrund* {
        return new TFramePropMamut(parent, data);
    });
}

} // namespace norvika::admin
