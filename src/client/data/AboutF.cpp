/*
 * Builds the about box, fills in its version lines and turns clicks on its labels, menu and
 * buttons into actions. Label clicks arrive through one event filter and the rest through signals;
 * both run their handlers inside RunAction. The SQL window opens on the user's RunSQLCommand flag
 * or on an access code, and both ways end in openSqlWindow. The remote-support path downloads a
 * program and its signature, and starts the program only when the signature verifies. The HTTP
 * test, the SQL window and GoToAssist are reached through Doors, whose entries may be empty.
 */
#include "AboutF.h"

#include "RunAction.h"
#include "CompVerF.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "MakerServices.h"
#include "ReadTimeout.h"
#include "WaitF.h"
#include "core/Settings.h"
#include "log/DiagnosticLog.h"
#include "net/HttpClient.h"
#include "net/NetError.h"
#include "security/Signature.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvika::data {

namespace {

// One minute, used as the connect limit and as the limit given to ReadTimeout for both downloads.
constexpr int kDownloadTimeoutMs = 60 * 1000;

// A missing key and a value of nothing but blanks both come back empty, so callers need only test
// isEmpty().
QString systemSetting(const QString& key)
{
    return platform::installationIni()->value(QStringLiteral("system/") + key).toString().trimmed();
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Settings

QString TAboutForm::SqlAccessCode()
{
    return systemSetting(QStringLiteral("sqlaccesscode"));
}

QString TAboutForm::MakerWebUrl()
{
    // The data:: prefix picks the free function; the bare name would find this member first and
    // call itself without end.
    return data::MakerWebUrl();
}

QString TAboutForm::SocialPageUrl()
{
    return data::SocialPageUrl();
}

QString TAboutForm::RemoteSupportFileName()
{
    // A name from the settings never reaches outside the download folder.
    const QString name = QFileInfo(systemSetting(QStringLiteral("remotesupportfile")).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    // "tools\help" has become "help" by now, but "bin/" leaves an empty name and "bin/.." leaves
    // "..". Those cannot name a file to download, so the default name takes over.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("NorvikaSupport");
    return name;
}

// ---------------------------------------------------------------------------------------------
// The window

TAboutForm::TAboutForm(QWidget* owner, TvbnData* data, TAboutDoors doors)
    : QDialog(owner), Doors(std::move(doors)), m_data(data)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("Om VEBRO Norvika"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // Started detached, so the program lives on after Norvika closes; its working directory is the
    // folder it lies in.
    StartProgram = [](const QString& program) { return QProcess::startDetached(program, {}, QFileInfo(program).absolutePath()); };
    OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    // Header
    lProgram = makeLabel(this, QStringLiteral("lProgram"), QStringLiteral("Norvika"));
    QFont programFont = lProgram->font();
    programFont.setPointSizeF(programFont.pointSizeF() * 2);
    programFont.setBold(true);
    lProgram->setFont(programFont);
    imgLogo = makeLabel(this, QStringLiteral("imgLogo"), QStringLiteral("VEBRO"));
    imgLogo->setFrameShape(QFrame::Box);
    imgFirebird = makeLabel(this, QStringLiteral("imgFirebird"), QStringLiteral("Firebird"));
    imgFirebird->setFrameShape(QFrame::Box);
    lNAS = makeLabel(this, QStringLiteral("lNAS"), QStringLiteral("NAS"));
    lNAS->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));

    bSupport = new QToolButton(this);
    bSupport->setObjectName(QStringLiteral("bSupport"));
    bSupport->setText(QStringLiteral("Support-Online"));
    // The button has no action of its own: a press opens the menu at once.
    bSupport->setPopupMode(QToolButton::InstantPopup);
    auto* supportMenu = new QMenu(bSupport);
    aGoToAssist = supportMenu->addAction(QStringLiteral("&GoToAssist"));
    aTeamViewer = supportMenu->addAction(QStringLiteral("&TeamViewer"));
    bSupport->setMenu(supportMenu);
    connect(aGoToAssist, &QAction::triggered, this, [this] { RunAction([this] { GoToAssistClick(); }); });
    connect(aTeamViewer, &QAction::triggered, this, [this] { RunAction([this] { TeamViewerClick(); }); });

    ePassword = new QLineEdit(this);
    ePassword->setObjectName(QStringLiteral("ePassword"));
    ePassword->setEchoMode(QLineEdit::Password);
    // The field and its button stay hidden until imgFirebirdDblClick shows them.
    ePassword->hide();
    bSQL = new QPushButton(QStringLiteral("SQL"), this);
    bSQL->setObjectName(QStringLiteral("bSQL"));
    bSQL->hide();
    connect(bSQL, &QPushButton::clicked, this, [this] { RunAction([this] { bSQLClick(); }); });

    auto* header = new QHBoxLayout;
    header->addWidget(lProgram);
    header->addWidget(imgLogo);
    header->addWidget(imgFirebird);
    header->addWidget(lNAS);
    header->addStretch(1);
    header->addWidget(ePassword);
    header->addWidget(bSQL);
    header->addWidget(bSupport);

    // Versions
    auto* versions = new QGroupBox(QStringLiteral("Versioner"), this);
    versions->setObjectName(QStringLiteral("gbVersioner"));
    auto* form = new QFormLayout(versions);
    form->setLabelAlignment(Qt::AlignRight);
    lVerProgram = makeLabel(versions, QStringLiteral("lVerProgram"), QString());
    lVerDatabas = makeLabel(versions, QStringLiteral("lVerDatabas"), QString());
    lVerFirebird = makeLabel(versions, QStringLiteral("lVerFirebird"), QString());
    lVerServer = makeLabel(versions, QStringLiteral("lVerServer"), QString());
    form->addRow(QStringLiteral("Program:"), lVerProgram);
    form->addRow(QStringLiteral("Databas:"), lVerDatabas);
    form->addRow(QStringLiteral("Firebird:"), lVerFirebird);
    form->addRow(QStringLiteral("NASServer:"), lVerServer);

    // Footer
    lMaker = makeLabel(this, QStringLiteral("lMaker"), QStringLiteral("VEBRO AB"));
    lMaker->setCursor(Qt::PointingHandCursor);
    imgSocial = makeLabel(this, QStringLiteral("imgSocial"), QStringLiteral("f"));
    imgSocial->setToolTip(QStringLiteral("Hitta VEBRO på Facebook"));
    imgSocial->setCursor(Qt::PointingHandCursor);
    bOk = new QPushButton(QStringLiteral("&Ok"), this);
    bOk->setObjectName(QStringLiteral("bOk"));
    bOk->setDefault(true);
    connect(bOk, &QPushButton::clicked, this, &QDialog::accept);
    auto* footer = new QHBoxLayout;
    footer->addWidget(lMaker);
    footer->addWidget(imgSocial);
    footer->addStretch(1);
    footer->addWidget(bOk);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(versions);
    layout->addLayout(footer);
    // The box follows its size hint: it grows when the hidden password field and SQL button
    // appear, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Labels have no click signal, so the box watches their events itself. lNAS is left out
    // because it has no action.
    for (QLabel* label : {lProgram, imgLogo, imgFirebird, lMaker, imgSocial})
        label->installEventFilter(this);

    InitForm(this);
    // Must come after the labels are created, since it writes straight into them.
    LoadVersions();
}

TAboutForm::~TAboutForm() = default;

bool TAboutForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == lProgram)
            RunAction([this] { lProgramDblClick(); });
        else if (watched == imgLogo)
            RunAction([this] { imgLogoDblClick(); });
        else if (watched == imgFirebird)
            RunAction([this] { imgFirebirdDblClick(); });
        else
            return QDialog::eventFilter(watched, event);
        // The double-click is used up here and does not go on to the label.
        return true;
    }
    // The type is tested before the cast, because only a mouse event may be read as QMouseEvent.
    // Unlike a handled double-click, the release still travels on to the base class.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == lMaker)
            RunAction([this] { lMakerClick(); });
        else if (watched == imgSocial)
            RunAction([this] { imgSocialClick(); });
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutForm::LoadVersions()
{
    // The program's own version needs no server, so it is set before the connection is tested.
    // Without a data module or a connection the other three lines stay blank.
    lVerProgram->setText(shared::GetFileVersionText());
    if (!m_data || !m_data->Connected())
        return;
    // Each version is read on its own: one the server cannot give leaves only its line blank.
    auto read = [](QLabel* label, const std::function<QString()>& value) {
        // setText runs only once value() has returned, so a failed read leaves the label as it
        // was; the log names the label, which tells which version was missing.
        try {
            label->setText(value());
        } catch (const std::exception& e) {
            diag::warning(QStringLiteral("Om Norvika: %1 kunde inte läsas: %2").arg(label->objectName(), QString::fromUtf8(e.what())));
        }
    };
    read(lVerDatabas, [this] {
        // This data set belongs to m_data and not to the box, so it is closed before it is opened
        // here. The value is copied into a string before the set is closed again, and an empty
        // result gives a blank line.
        db::ClientDataSet& fast = m_data->cdsFast;
        fast.Close();
        fast.Open();
        const QString version = fast.IsEmpty() ? QString() : fast.FieldByName(QStringLiteral("DBVERSION")).AsString();
        fast.Close();
        return version;
    });
    read(lVerFirebird, [this] { return m_data->GetFirebirdVersion(); });
    read(lVerServer, [this] { return m_data->GetNASProperty(QStringLiteral("NASServerVersion")); });
}

// ---------------------------------------------------------------------------------------------
// Doors

void TAboutForm::lProgramDblClick()
{
    // Without this door the double-click does nothing.
    if (Doors.HttpTest)
        Doors.HttpTest(this);
}

void TAboutForm::imgLogoDblClick()
{
    shared::TCompVersionerForm versions(this);
    versions.exec();
}

void TAboutForm::imgFirebirdDblClick()
{
    // A user whose flag is already on skips the access code; everyone else gets the password field
    // and has to go through bSQLClick.
    if (m_data && m_data->UserInformation.RunSQLCommand) {
        openSqlWindow();
        return;
    }
    ePassword->show();
    bSQL->show();
    // Takes the default role over from bOk, so Enter in the password field tries the code instead
    // of closing the box.
    bSQL->setDefault(true);
    ePassword->setFocus();
}

void TAboutForm::bSQLClick()
{
    if (!m_data)
        return;
    const QString code = SqlAccessCode();
    const QString typed = ePassword->text();
    // Cleared whether or not the code matches, so a new attempt starts from an empty field; the
    // typed text was copied out just before.
    ePassword->clear();
    // A blank code in the settings opens for nobody: the door stays shut until one is set.
    const bool codeMatches = !code.isEmpty() && typed.compare(code, Qt::CaseInsensitive) == 0;
    // Case does not count, but blanks do: the stored code is trimmed and the typed one is not, so
    // for a stored "Abc" the entry "aBC" matches and "abc " does not. A user with the flag on gets
    // through whatever was typed.
    if (!codeMatches && !m_data->UserInformation.RunSQLCommand) {
        diag::warning(QStringLiteral("Om Norvika: SQL-fönstret nekades, fel åtkomstkod."));
        return;
    }
    openSqlWindow();
}

void TAboutForm::openSqlWindow()
{
    // m_data must be set here; both callers test it first. When CheckSysDba says no, the method
    // ends before the flag or the box has changed.
    if (!m_data->CheckSysDba())
        return;
    if (!Doors.SqlWindow) {
        shared::MessageDlg(QStringLiteral("SQL-fönstret finns inte i den här versionen av programmet."), shared::mtInformation,
                           {shared::mbOK}, 0);
        return;
    }
    // A reference, so the changes to RunSQLCommand below land in m_data and outlast this box.
    TUserInformation& info = m_data->UserInformation;
    TSqlWindowRequest request;
    // The target of the company database in use goes first; the stored database name is used only
    // when that target has no path. With neither, the request holds just the "Licenser" entry.
    if (!m_data->IBDatabase.Target.path.isEmpty())
        request.Databases << TSqlDatabaseEntry{QStringLiteral("Företag"), m_data->IBDatabase.Target};
    else if (!IsEmptyStr(info.DatabaseName))
        request.Databases << TSqlDatabaseEntry{QStringLiteral("Företag"), m_data->DirectTarget(info.DatabaseName)};
    request.Databases << TSqlDatabaseEntry{QStringLiteral("Licenser"), m_data->DirectTarget(QStringLiteral("licenser.fdb"))};
    request.SysDbaPassword = info.SysDba;
    // Set before the window opens. If the window ends in another way than its close choice, the
    // flag stays on and the next double-click on the Firebird label needs no code.
    info.RunSQLCommand = true;

    QWidget* owner = parentWidget();
    accept();
    // The box is gone from the screen; the window belongs to whoever opened the box.
    const bool closedWithClose = Doors.SqlWindow(owner, request);
    if (closedWithClose)
        info.RunSQLCommand = false;
}

void TAboutForm::GoToAssistClick()
{
    // The door is tested before it is called, since calling an empty std::function throws. The box
    // closes only when the door reports success.
    if (Doors.GoToAssist && Doors.GoToAssist(this))
        accept();
}

void TAboutForm::openLink(const QString& url, const QString& service, const QString& key)
{
    // An address that is not set gives a message naming the service and its settings key, and no
    // browser is started.
    if (url.isEmpty()) {
        shared::MessageDlg(NotConfiguredMessage(service, key), shared::mtInformation, {shared::mbOK}, 0);
        return;
    }
    OpenUrl(QUrl(url));
}

void TAboutForm::lMakerClick()
{
    openLink(MakerWebUrl(), QStringLiteral("Tillverkarens webbplats"), QString::fromLatin1(kMakerWebKey));
}

void TAboutForm::imgSocialClick()
{
    openLink(SocialPageUrl(), QStringLiteral("Tillverkarens sida i sociala medier"), QString::fromLatin1(kSocialPageKey));
}

// ---------------------------------------------------------------------------------------------
// Remote-support program

void TAboutForm::TeamViewerClick()
{
    // Checked before anything is created on disk, so a missing address leaves no folder or files
    // behind.
    const QString host = MakerWebUrl();
    if (host.isEmpty())
        throw shared::EmyException(NotConfiguredMessage(QStringLiteral("Tillverkarens webbplats"), QStringLiteral("webhost")));

    // The folder is chosen in order: DownloadFolder if set, then the user's download folder, then
    // the home folder.
    QString folder = DownloadFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    // The temporary files below are created in this folder, so it has to exist first.
    QDir().mkpath(folder);
    const QString fileName = RemoteSupportFileName();
    const QString target = QDir(folder).filePath(fileName);
    const QString signature = target + QStringLiteral(".sig");

    // Fetched anew on every click, into names of its own: the program a previous click started may
    // still be opening the file by name, so the file under that name is only ever replaced, whole and
    // checked, never removed or half-written.
    QTemporaryFile partial(target + QStringLiteral(".XXXXXX.part"));
    // Both temporary files lie beside their final names, which keeps the later renames within one
    // folder. Their destructors remove them on each early exit, whether by exception or by return.
    QTemporaryFile partialSignature(signature + QStringLiteral(".XXXXXX.part"));
    if (!partial.open() || !partialSignature.open())
        throw shared::EmyException(QStringLiteral("Hämtningen misslyckades!\r\n\r\n(%1)").arg(partial.errorString()));
    // Closed so that the download can write to them by name; closing keeps both the name and the
    // automatic removal.
    partial.close();
    partialSignature.close();

    // Encoded so that the name stays one path segment: "Hjälp 1" is sent as "Hj%C3%A4lp%201", and
    // a "#" in it does not cut the address short.
    const QString url = host + QStringLiteral("/support/") + QString::fromLatin1(QUrl::toPercentEncoding(fileName));
    {
        // The block ends the wait window and the hourglass before any later message box is shown.
        TWaitForm wait(this);
        wait.SetMax(100);
        wait.SetMeddelande(QStringLiteral("Hämtar Teamviewer"));
        wait.show();
        HourGlass hourGlass;

        // Sent without the installation's proxy settings.
        net::HttpClient client;
        client.setConnectTimeout(kDownloadTimeoutMs);
        try {
            ReadTimeout limit(client, kDownloadTimeoutMs, [&wait](qint64 done, qint64 total) {
                // A total of zero or less means the size is not known, and dividing by it must be
                // avoided. With 3 of 12 million bytes done the bar stands at 25, on the scale of
                // 100 set above.
                if (total > 0)
                    wait.SetPosition(static_cast<int>(100 * done / total));
            });
            limit.run(url, [&] { return client.download(url, partial.fileName()); });
        } catch (const net::NetError& e) {
            throw shared::EmyException(QStringLiteral("Hämtningen misslyckades!\r\n\r\n(%1)").arg(e.message()));
        }
        // A failure here is only logged, while a failed program download throws. The flow goes on
        // to the signature check, which then refuses the program and gives the user a reason.
        try {
            ReadTimeout limit(client, kDownloadTimeoutMs);
            limit.run(url, [&] { return client.download(url + QStringLiteral(".sig"), partialSignature.fileName()); });
        } catch (const net::NetError& e) {
            // Without a signature the program is not started; the check below says why.
            diag::warning(QStringLiteral("Signaturen till %1 kunde inte hämtas: %2").arg(fileName, e.message()));
        }
        wait.hide();
    }
    // Tested before the signature, so an empty answer is reported as a failed download and not as
    // a program that could not be verified.
    if (QFileInfo(partial.fileName()).size() == 0)
        throw shared::EmyException(QStringLiteral("Hämtningen misslyckades!"));

    const security::SignatureCheck check =
        security::verifyDetachedSignature(partial.fileName(), partialSignature.fileName(), UpdatePublicKey());
    if (!check) {
        // An older program under the name goes too: what lies there must be what was checked last.
        QFile::remove(target);
        // The old signature belongs to the program just removed, so the two go together.
        QFile::remove(signature);
        diag::warning(QStringLiteral("%1 från %2 avvisades: %3").arg(fileName, host, check.reason));
        shared::MessageDlg(QStringLiteral("Det hämtade programmet %1 kunde inte verifieras. Det har tagits bort och startas inte.\r\n\r\n(%2)")
                               .arg(fileName, check.reason),
                           shared::mtError, {shared::mbOK}, 0);
        // The box stays open for another attempt, and the two temporary files vanish as their
        // objects go out of scope.
        return;
    }
    // By name: the download replaced the file the temporary object made.
    const QString downloaded = partial.fileName();
    // Temporary files are created without execute rights. The rights are added to the existing
    // ones before the rename, so the program is already executable when it appears under its final
    // name.
    QFile::setPermissions(downloaded, QFileInfo(downloaded).permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    // On POSIX std::rename replaces an existing file in one step, where QFile::rename refuses when
    // the target exists. The program moves first; if that fails, the signature is not moved.
    if (std::rename(QFile::encodeName(partial.fileName()).constData(), QFile::encodeName(target).constData()) != 0
        || std::rename(QFile::encodeName(partialSignature.fileName()).constData(), QFile::encodeName(signature).constData()) != 0)
        throw shared::EmyException(QStringLiteral("Programmet %1 kunde inte sparas!").arg(QDir::toNativeSeparators(target)));
    // The files now live under their final names, so the temporary objects have nothing left to
    // remove.
    partial.setAutoRemove(false);
    partialSignature.setAutoRemove(false);
    // An empty StartProgram counts as a failed start. The checked program stays in the folder
    // either way.
    if (!StartProgram || !StartProgram(target))
        throw shared::EmyException(QStringLiteral("Programmet %1 kunde inte startas!").arg(QDir::toNativeSeparators(target)));
    // Reached only after a successful start; the failures above leave the box open.
    accept();
}

} // namespace norvika::data
