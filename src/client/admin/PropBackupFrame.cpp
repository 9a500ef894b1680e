/*
 * Runs database backups and restores through the Firebird service manager, keeping the window
 * painted while the engine works. Kopiera and Aterstall follow the same path: a Working guard
 * blocks the button, CheckSysDba has to succeed, the user confirms what touches the disk, and
 * EngineTarget then tells the engine where the database is. Kopiera first compares the client and
 * server versions and may fetch new tools. The file names come from BackupFileName and
 * RestoreTarget, which need no page. A database that fails during a backup is reported and passed
 * over, while a failed restore ends the call with false.
 */
#include "PropBackupFrame.h"

#include "RunAction.h"
#include "ControlPanelF.h"
#include "GetProgramF.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "Msgdlg.h"
#include "vbFunc.h"
#include "vbnDataM.h"
#include "vbnLicenserM.h"

#include "core/Settings.h"
#include "firebird/FbServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvika::admin {

namespace {

// Written at the end of a backup run and read by Initiera, so the page opens with the folder used
// last.
const QString kBackupPathKey = QStringLiteral("config/backuppath");

// Trims the folder and ends it with a slash, so that a file name can be appended directly: " /bak
// " gives "/bak/", and "/bak/" stays as it is. A blank folder stays blank, since a lone slash
// would mean the root.
QString withDelimiter(const QString& folder)
{
    const QString trimmed = folder.trimmed();
    return trimmed.isEmpty() || trimmed.endsWith(QLatin1Char('/')) ? trimmed : trimmed + QLatin1Char('/');
}

// Any answer other than Yes, a closed box included, counts as no.
bool yes(const QString& question)
{
    return shared::MessageDlg(question, shared::mtConfirmation, {shared::mbYes, shared::mbNo}, 0) == shared::mrYes;
}

// Tells the settings window that the page works, for as long as it lives.
class Working {
public:
    // The button stays disabled because events are processed while the engine works. The
    // destructor undoes both steps on each way out, an exception included. Only a plain pointer to
    // the button is kept, so the button must outlive the guard.
    Working(std::function<void(bool)> tell, QPushButton* button) : m_tell(std::move(tell)), m_button(button)
    {
        m_tell(true);
        m_button->setEnabled(false);
    }
    ~Working()
    {
        m_button->setEnabled(true);
        m_tell(false);
    }

private:
    std::function<void(bool)> m_tell;
    QPushButton* m_button;
};

} // namespace

// The folder is dropped: "/data/Norvika.FDB" becomes "Norvika.fbk", because ".FDB" is found at
// position 7 and the four characters there are replaced. A name without ".fdb" gets the ending
// added, so "acme" becomes "acme.fbk".
QString BackupFileName(const QString& databaseFile)
{
    QString name = QFileInfo(databaseFile.trimmed()).fileName();
    const qsizetype at = name.indexOf(QLatin1String(".fdb"), 0, Qt::CaseInsensitive);
    if (at >= 0)
        name.replace(at, 4, QStringLiteral(".fbk"));
    else
        name += QStringLiteral(".fbk");
    return name;
}

// "/data" and "/bak/acme.2024.fbk" give "/data/acme.fdb", as the name is cut at its first dot.
// Backups that differ only after that dot therefore lead to the same target, and Aterstall refuses
// the second one while the first file exists.
QString RestoreTarget(const QString& folder, const QString& backupFile)
{
    const QString name = QFileInfo(backupFile.trimmed()).fileName();
    return withDelimiter(folder) + name.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".fdb");
}

bool ToolVersionMatches(const QString& clientVersion, const QString& serverVersion)
{
    // What follows the first space is not part of the version and would disturb the comparison.
    const QString word = serverVersion.trimmed().section(QLatin1Char(' '), 0, 0);
    if (word.isEmpty())
        return true;
    // A version with fewer than two parts is compared whole, so "3" equals "3" but not "3.0".
    const auto majorMinor = [](const QString& version) {
        const QStringList parts = version.trimmed().split(QLatin1Char('.'));
        return parts.size() >= 2 ? parts[0].trimmed() + QLatin1Char('.') + parts[1].trimmed() : version.trimmed();
    };
    // The server may prefix its version with the platform ("LI-V3.0.11.33637").
    QString server = majorMinor(word);
    // Traced with that example: majorMinor gives "LI-V3.0", the last V is at position 3, and the
    // text from position 4 is "3.0". A client "3.0.9" then matches, a client "4.0.1" does not. A
    // version without a V is compared as it stands.
    const qsizetype v = server.lastIndexOf(QLatin1Char('V'), -1, Qt::CaseInsensitive);
    if (v >= 0)
        server = server.mid(v + 1);
    return majorMinor(clientVersion).compare(server, Qt::CaseInsensitive) == 0;
}

TFramePropBackup::TFramePropBackup(QWidget* owner, data::TvbnData* data) : data::TFramePropGrund(owner, data)
{
    setObjectName(QStringLiteral("FramePropBackup"));

    auto* copyBox = new QGroupBox(QStringLiteral("Skapa säkertskopia"), this);
    ePath = new QLineEdit(copyBox);
    ePath->setObjectName(QStringLiteral("ePath"));
    bPath = new QToolButton(copyBox);
    bPath->setText(QStringLiteral("…"));
    bKopiera = new QPushButton(QStringLiteral("&Kopiera"), copyBox);
    bKopiera->setObjectName(QStringLiteral("bKopiera"));
    bKopiera->setDefault(true);
    cbAlla = new QCheckBox(QStringLiteral("Kopiera alla databaser"), copyBox);
    cbAlla->setObjectName(QStringLiteral("cbAlla"));
    cbSystem = new QCheckBox(QStringLiteral("Kopiera systemdatabas"), copyBox);
    cbSystem->setObjectName(QStringLiteral("cbSystem"));
    lKopierar = new QLabel(QStringLiteral("Kopierar:"), copyBox);
    lFtg = new QLabel(copyBox);
    lFtg->setObjectName(QStringLiteral("lFtg"));
    lKopierar->hide();
    lFtg->hide();
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(ePath, 1);
    pathRow->addWidget(bPath);
    pathRow->addWidget(bKopiera);
    auto* copyLayout = new QFormLayout(copyBox);
    copyLayout->addRow(QStringLiteral("Säkerhetskopia till:"), pathRow);
    copyLayout->addRow(QString(), cbAlla);
    copyLayout->addRow(QString(), cbSystem);
    copyLayout->addRow(lKopierar, lFtg);

    auto* restoreBox = new QGroupBox(QStringLiteral("Återställ säkerhetskopia"), this);
    eRestore = new QLineEdit(restoreBox);
    eRestore->setObjectName(QStringLiteral("eRestore"));
    bRestoreFile = new QToolButton(restoreBox);
    bRestoreFile->setText(QStringLiteral("…"));
    bAterstall = new QPushButton(QStringLiteral("&Återställ"), restoreBox);
    bAterstall->setObjectName(QStringLiteral("bAterstall"));
    lInfo = new QLabel(QStringLiteral("Återställning kan endast göras från servern där Firebird är installerad!"), restoreBox);
    auto* restoreRow = new QHBoxLayout;
    restoreRow->addWidget(eRestore, 1);
    restoreRow->addWidget(bRestoreFile);
    restoreRow->addWidget(bAterstall);
    auto* restoreLayout = new QFormLayout(restoreBox);
    restoreLayout->addRow(QStringLiteral("Säkerhetskopia:"), restoreRow);
    restoreLayout->addRow(QString(), lInfo);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(copyBox);
    layout->addWidget(restoreBox);
    layout->addStretch(1);

    // The click handlers look these functions up when the button is pressed, so a replacement set
    // after construction takes effect.
    ChooseFolder = [this](const QString& title, const QString& start) { return QFileDialog::getExistingDirectory(this, title, start); };
    ChooseBackupFile = [this](const QString& start) {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Välj säkerhetskopia"), start,
                                            QStringLiteral("Säkerhetskopia (*.fbk);;Alla filer (*)"));
    };

    // textChanged also fires when code sets the text, so a path put in by Initiera or by a dialog
    // updates the buttons as well.
    connect(ePath, &QLineEdit::textChanged, this, [this] { updateButtons(); });
    connect(eRestore, &QLineEdit::textChanged, this, [this] { updateButtons(); });
    // Ticking all companies takes the system database along. Unticking leaves that box alone, and
    // the user may still clear it by itself.
    connect(cbAlla, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            cbSystem->setChecked(true);
    });
    connect(bPath, &QToolButton::clicked, this, [this] {
        const QString folder = ChooseFolder(QStringLiteral("Ange var säkerhetskopian ska sparas"), ePath->text());
        if (!folder.isEmpty())
            ePath->setText(withDelimiter(folder));
    });
    connect(bRestoreFile, &QToolButton::clicked, this, [this] {
        const QString file = ChooseBackupFile(eRestore->text());
        if (!file.isEmpty())
            eRestore->setText(file);
    });
    connect(bKopiera, &QPushButton::clicked, this, [this] { data::RunAction([this] { Kopiera(); }); });
    // The target folder is asked for first, starting where the backup lies, and a cancelled dialog
    // ends the action before anything is touched. Aterstall throws when the target exists, which
    // is why the call goes through RunAction.
    connect(bAterstall, &QPushButton::clicked, this, [this] {
        data::RunAction([this] {
            const QString folder = ChooseFolder(QStringLiteral("Återställ"), QFileInfo(eRestore->text()).absolutePath());
            if (!folder.isEmpty())
                Aterstall(folder);
        });
    });
    // Both fields are empty at this point, so the two action buttons start disabled.
    updateButtons();
}

// May return nullptr when neither registry is set; Kopiera tests for that and then falls back to
// the session's own database.
data::TvbnLicenser* TFramePropBackup::registry() const
{
    return Licenser ? Licenser : data::vbnLicenser;
}

void TFramePropBackup::Initiera()
{
    TFramePropGrund::Initiera();
    data::TvbnData* data = DataModule();
    // Without an open, filled company list there is nothing to choose between, so the box is
    // hidden and cleared. When it goes from cleared to ticked here, the toggled handler ticks the
    // system database too.
    const bool many = data && data->cdsForetag.Active() && !data->cdsForetag.IsEmpty();
    cbAlla->setVisible(many);
    cbAlla->setChecked(many);
    ePath->setText(platform::registry()->value(kBackupPathKey).toString());
    updateButtons();
}

void TFramePropBackup::updateButtons()
{
    // Copying needs just some folder text, because Kopiera can create a folder that does not exist
    // yet. Restoring needs a backup file that is there already.
    bKopiera->setEnabled(!ePath->text().trimmed().isEmpty());
    bAterstall->setEnabled(QFileInfo(eRestore->text().trimmed()).isFile());
}

// The data module is used unchecked, so callers must have made sure there is one, as Kopiera and
// Aterstall do. Keeping the engine on this computer also lets the file checks around the engine
// calls look at the same disk as the engine.
fb::Target TFramePropBackup::EngineTarget(const QString& fileName) const
{
    fb::Target target = DataModule()->DirectTarget(fileName);
    // The service writes and reads files of its own computer: always the engine of this one.
    if (!target.isEmbedded())
        target.host = QStringLiteral("127.0.0.1");
    return target;
}

// True means the work may go on: the versions agree, or the user accepted the download and it
// ended without an exception. The versions are not compared again after a download. Cancel and a
// failed download both give false, which ends Kopiera before it asks for or writes anything.
bool TFramePropBackup::toolCheck()
{
    data::TvbnData* data = DataModule();
    const QString server = data->GetFirebirdVersion();
    const QString client = fb::clientVersion();
    if (ToolVersionMatches(client, server))
        return true;
    if (shared::MessageDlg(QStringLiteral("Backup programmet måste uppdateras för att ha samma version som Firebird server!\r\n"
                                          "Hämta uppdateringen nu!"),
                           shared::mtConfirmation, {shared::mbYes, shared::mbCancel}, 0)
        != shared::mrYes)
        return false;
    try {
        TGetProgramForm form(window());
        // A timeout of zero or less means none is configured, and the form keeps its own.
        if (data->UserInformation.httpTimeOut > 0)
            form.HttpTimeout = data->UserInformation.httpTimeOut;
        form.show();
        // The tools go to the program's root folder, or beside the executable when no root is set.
        // The archive is chosen by the server's version, since that is the one the client has to
        // match.
        const QString folder = data->MainForm.RootPath.isEmpty() ? QCoreApplication::applicationDirPath() : data->MainForm.RootPath;
        form.GetTools(TGetProgramForm::ArchiveName(server), folder);
    } catch (const std::exception& e) {
        data::ShowErrorMsg(shared::MessageOf(e));
        return false;
    }
    return true;
}

// The returned list holds source database files, not backup names, and just those whose new copy
// is in place. It is empty when the user declines a question or a check fails.
QStringList TFramePropBackup::Kopiera()
{
    data::TvbnData* data = DataModule();
    QStringList copied;
    if (!data)
        return copied;
    Working working([this](bool on) { DoEditEvent(on); }, bKopiera);
    if (!toolCheck() || !data->CheckSysDba())
        return copied;

    // The normalised folder is put back in the field, so the user sees the very path that file
    // names are appended to below.
    const QString folder = withDelimiter(ePath->text());
    ePath->setText(folder);
    QDir dir(folder);
    if (dir.exists()) {
        // One question covers the whole run: any .fbk file in the folder triggers it, whether or
        // not its name will be used.
        if (!dir.entryList({QStringLiteral("*.fbk")}, QDir::Files).isEmpty()
            && !yes(QStringLiteral("Finns backupfiler i katalogen som kan komma att skrivas över! \r\n\r\nFortsätt och riskera att de skrivs över?")))
            return copied;
    } else {
        if (!yes(QStringLiteral("Skapa katalogen!?")))
            return copied;
        if (!QDir().mkpath(folder)) {
            data::ShowErrorMsg(QStringLiteral("Kan inte skapa katalogen!"));
            return copied;
        }
    }

    struct Source {
        QString name;
        QString file;
    };
    QList<Source> sources;
    QList<data::TCompanyRow> companies;
    if (data::TvbnLicenser* licenser = registry())
        companies = licenser->Companies();
    // Without "all", the session's company is found by its Guid, compared without regard to letter
    // case.
    for (const data::TCompanyRow& company : companies) {
        if (cbAlla->isChecked() || company.Guid.compare(data->UserInformation.CompanyGuid, Qt::CaseInsensitive) == 0)
            sources << Source{company.Name, company.Databas};
    }
    // When the registry is missing or does not list the session's company, the database the
    // session is connected to is copied instead.
    if (sources.isEmpty() && !cbAlla->isChecked() && !shared::IsBlank(data->UserInformation.DatabaseName))
        sources << Source{data->UserInformation.CompanyName, data->UserInformation.DatabaseName.trimmed()};
    if (cbSystem->isChecked())
        sources << Source{QStringLiteral("Systemdatabas"), QStringLiteral("licenser.fdb")};

    const fb::Credentials sysDba{QStringLiteral("SYSDBA"), data->UserInformation.SysDba};
    lKopierar->show();
    lFtg->show();
    for (const Source& source : sources) {
        lFtg->setText(source.name);
        // Paints the new name before the engine call blocks. User input is held back so that no
        // click can start something else in the middle of the run.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // With the folder "/bak/" and the database "acme.fdb", file is "/bak/acme.fbk" and partial
        // is "/bak/acme.fbk.tmp".
        const QString file = folder + BackupFileName(source.file);
        // The copy is written beside the older one and takes its place only when the engine
        // finished it: a failed run neither counts nor destroys the last good copy.
        const QString partial = file + QStringLiteral(".tmp");
        // Clears what an interrupted run may have left; otherwise the isFile test below could take
        // an old file for a new one.
        QFile::remove(partial);
        // Starts as the plain file name, so the error message has something to show even if
        // EngineTarget throws.
        QString sourceName = source.file;
        try {
            const fb::Target target = EngineTarget(source.file);
            sourceName = target.connectionString();
            data::HourGlass hourGlass;
            fb::backupDatabase(target, partial, sysDba,
                               [](const QString&) { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
            // An engine call that returns without an exception is not taken as proof; the file
            // must exist before the older copy is removed.
            if (!QFileInfo(partial).isFile())
                throw shared::EmyException(QStringLiteral("Databasmotorn skrev ingen fil."));
            // QFile::rename does not overwrite, so the older copy has to go before the new one can
            // take its name.
            QFile::remove(file);
            if (!QFile::rename(partial, file))
                throw shared::EmyException(QStringLiteral("Kopian kunde inte ersätta %1.").arg(QDir::toNativeSeparators(file)));
            copied << source.file;
        } catch (const std::exception& e) {
            // The error ends this database only, and the loop goes on with the next one.
            QFile::remove(partial);
            data::ShowErrorMsg(QStringLiteral("Kopieringen misslyckades!\r\nKund inte kopiera %1!\r\n\r\n%2").arg(sourceName, shared::MessageOf(e)));
        }
    }
    platform::registry()->setValue(kBackupPathKey, folder);
    lKopierar->hide();
    lFtg->hide();
    shared::MessageDlg(QStringLiteral("Säkerhetskopieringen avslutad"), shared::mtInformation, {shared::mbOK}, 0);
    return copied;
}

// False means that the user declined, the login check failed or the engine did not deliver. An
// existing target file is an exception instead, so a restore does not write over a database.
bool TFramePropBackup::Aterstall(const QString& folder)
{
    data::TvbnData* data = DataModule();
    if (!data)
        return false;
    Working working([this](bool on) { DoEditEvent(on); }, bAterstall);
    if (!data->CheckSysDba())
        return false;
    const QString backup = eRestore->text().trimmed();
    const QString targetFile = RestoreTarget(folder, backup);
    if (QFileInfo::exists(targetFile))
        throw shared::EmyException(QStringLiteral("Kan inte återkopiera eftersom %1 redan finns").arg(QDir::toNativeSeparators(targetFile)));
    if (!yes(QStringLiteral("Återställ säkerhetskopian till %1?").arg(QDir::toNativeSeparators(targetFile))))
        return false;

    // The system database serves only to obtain the engine's address; its path is replaced at once
    // by the new file.
    fb::Target target = EngineTarget(QStringLiteral("licenser.fdb"));
    target.path = targetFile;
    {
        // The inner block ends the hourglass before the result is shown.
        data::HourGlass hourGlass;
        try {
            fb::restoreDatabase(backup, target, fb::Credentials{QStringLiteral("SYSDBA"), data->UserInformation.SysDba},
                                [](const QString&) { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
        } catch (const std::exception& e) {
            data::ShowErrorMsg(QStringLiteral("Återställningen misslyckades!\r\n\r\n%1").arg(shared::MessageOf(e)));
            return false;
        }
    }
    // Success is judged by the file on disk, not just by the engine call returning.
    if (QFileInfo::exists(targetFile)) {
        shared::MessageDlg(QStringLiteral("Säkerhetskopian återställd till ") + QDir::toNativeSeparators(targetFile), shared::mtInformation,
                           {shared::mbOK}, 0);
        return true;
    }
    data::ShowErrorMsg(QStringLiteral("Kund inte återställa säkerhetskopian till ") + QDir::toNativeSeparators(targetFile));
    return false;
}

// The name is the key under which the settings window asks for the page, so it must stay the same
// on both sides.
void RegisterPropBackup()
{
    RegisterPage(QStringLiteral("TFramePropBackup"), [](QWidget* parent, data::TvbnData* data) -> data::TFramePropGrund* {
        return new TFramePropBackup(parent, data);
    });
}

} // namespace norvika::admin
