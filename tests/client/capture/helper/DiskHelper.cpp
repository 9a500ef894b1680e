// The program the disk tests run as an ordinary user on a small file system: it installs, logs in,
// saves scanned pages and closes as the main program does, and reports on standard output, one
// line each (texts with line breaks written as " | "):
//   RUTA <text>             a message box the program showed (answered with its first button)
//   FEL <text>              a failure that reached the top of a step, as the program shows it
//   SPARADE <n> AV <m>      a save of the strip; then, when pages stayed, RUTA with its message
//   KVAR <n>                entries left in the strip after a save
//   INLOGGAD / STÄNGD / KLAR
//   DiskHelper <data folder> <step> ...
// Steps: install; login; add:<n> (pages into the strip); save; save-filling:<k> (a save that
// fills the disk before its k-th page); fill (the disk, to the last byte); free (what fill took);
// readonly (the data folder and its files); close (log out and end the session).
#include "Msgdlg.h"
#include "SkannaBilder.h"
#include "PictureView.h"
#include "vbnDataM.h"

#include "appserver/Installation.h"
#include "core/Paths.h"
#include "AnsweringBoxes.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

const QString kUser = QStringLiteral("ANNA");
const QString kPassword = QStringLiteral("anna's lösen");

void say(const QString& line)
{
    QString text = line;
    text.replace(QLatin1String("\r\n"), QLatin1String(" | ")).replace(u'\n', QLatin1String(" | "));
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QImage page(int number)
{
    // A page that does not compress to nothing: a JPEG of some tens of kilobytes.
    QImage image(1240, 1754, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 11)
            p.fillRect(x, y, 5, 3, QColor::fromHsv((x * 7 + y * 3 + number * 40) % 360, 200, 120 + (x + y) % 100));
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 40));
    p.drawText(100, 200, QStringLiteral("Sida %1").arg(number));
    return image;
}

QString fillerPath(const QString& folder) { return QDir(folder).filePath(QStringLiteral("fyllnad")); }

// Writes until the disk takes nothing more.
void fill(const QString& folder)
{
    QFile filler(fillerPath(folder));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QByteArray block(64 * 1024, '\0');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    const QByteArray small(512, '\0');
    while (filler.write(small) == small.size() && filler.flush()) {
    }
}

void makeReadOnly(const QString& folder)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList paths{folder};
    while (it.hasNext())
        paths << it.next();
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isSymLink())
            continue;
        QFile::setPermissions(path, info.permissions() & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser | QFileDevice::WriteGroup
                                                           | QFileDevice::WriteOther));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc < 3)
        return 2;
    // Settings and the like go to a folder of the run's own, not to the small disk.
    QTemporaryDir own(QDir::tempPath() + QStringLiteral("/norvika-diskhelper-XXXXXX"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, own.filePath(QStringLiteral("settings")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, own.filePath(QStringLiteral("settings")));
    const QString runtime = own.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    const QString folder = QString::fromLocal8Bit(argv[1]);
    qputenv("NORVIKA_DATA_DIR", folder.toUtf8());

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vebro"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvika"));
    testenv::AnsweringBoxes boxes(testenv::AnsweringBoxes::Choice([](const shared::MessageDlgPrompt& prompt) {
        say(QStringLiteral("RUTA ") + prompt.text);
        return testenv::AnsweringBoxes::firstButton(prompt);
    }));

    std::unique_ptr<norvika::data::TvbnData> data;
    norvika::data::TThumbnailStrip strip;
    std::unique_ptr<norvika::capture::TSkannaBilder> bilder;
    int pages = 0;
    const auto save = [&](int fillBefore) {
        int step = 0;
        const auto result = bilder->SavePictures([&] {
            if (++step == fillBefore)
                fill(folder);
        });
        say(QStringLiteral("SPARADE %1 AV %2").arg(result.Saved).arg(result.Saved + result.Refused));
        if (result.Refused > 0)
            say(QStringLiteral("RUTA ") + norvika::capture::RefusedPagesText(result));
        say(QStringLiteral("KVAR %1").arg(strip.Count()));
    };

    for (int i = 2; i < argc; ++i) {
        const QString step = QString::fromLocal8Bit(argv[i]);
        try {
            if (step == u"install") {
                server::InstallationRequest request;
                request.dataFolder = folder;
                request.sysDbaPassword = QStringLiteral("Sys-lösen#1");
                request.adminUserId = kUser;
                request.adminName = QStringLiteral("Anna Andersson");
                request.adminPassword = kPassword;
                request.scriptFolder = QDir(qEnvironmentVariable("NORVIKA_SOURCE_DIR")).filePath(QStringLiteral("db"));
                server::initializeInstallation(request);
                say(QStringLiteral("INSTALLERAD"));
            } else if (step == u"login") {
                data = std::make_unique<norvika::data::TvbnData>();
                data->sqlcDataSnap.setLocalDataFolder(folder);
                data->UserInformation.UserId = kUser;
                data->UserInformation.Password = kPassword;
                if (!data->LoginNAS(QString())) {
                    say(QStringLiteral("FEL inloggningen gick inte igenom"));
                    data.reset();
                    continue;
                }
                norvika::data::TvbnData::SetProgramDataModule(data.get());
                bilder = std::make_unique<norvika::capture::TSkannaBilder>(*data, strip);
                say(QStringLiteral("INLOGGAD"));
            } else if ((step.startsWith(u"add:") || step.startsWith(u"save")) && !bilder) {
                say(QStringLiteral("FEL inte inloggad"));
            } else if (step.startsWith(u"add:")) {
                for (int n = step.mid(4).toInt(); n > 0; --n)
                    bilder->AddImage(page(++pages));
            } else if (step == u"save") {
                save(0);
            } else if (step.startsWith(u"save-filling:")) {
                save(step.mid(13).toInt());
            } else if (step == u"fill") {
                fill(folder);
            } else if (step == u"free") {
                QFile::remove(fillerPath(folder));
            } else if (step == u"readonly") {
                makeReadOnly(folder);
            } else if (step == u"close") {
                bilder.reset();
                if (data) {
                    data->LogOut();
                    norvika::data::TvbnData::SetProgramDataModule(nullptr);
                }
                data.reset();
                say(QStringLiteral("STÄNGD"));
            } else {
                say(QStringLiteral("FEL okänt steg ") + step);
                return 2;
            }
        } catch (const std::exception& e) {
            say(QStringLiteral("FEL ") + QString::fromUtf8(e.what()));
        }
    }
    bilder.reset();
    norvika::data::TvbnData::SetProgramDataModule(nullptr);
    data.reset();
    say(QStringLiteral("KLAR"));
    return 0;
}
