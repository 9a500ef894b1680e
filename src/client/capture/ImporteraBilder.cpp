/*
 * Stores the picture and PDF files of one folder as a single batch and drives the whole
 * conversation with the user through ImporteraBilderUi. Run settles the folder, turns the dialog
 * filter into name patterns, lists the matching files and asks before it touches the data module.
 * Each file is then added and committed by itself, and a failure is collected instead of ending
 * the loop. Only files that were committed are offered for deletion, and the folder is remembered
 * last. The server timer is off from the first line of Run to its end.
 */
#include "ImporteraBilder.h"

#include "PictureFiles.h"
#include "vbFunc.h"
#include "vbnDataM.h"
#include "log/DiagnosticLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUuid>

#include <algorithm>
#include <exception>

namespace norvika::capture {

using data::TPictureInfo;
using data::TvbnData;

namespace {

bool isIncompletePicture(const QString& file)
{
    QFile f(file);
    // A file that cannot be read is reported by the import itself.
    return f.open(QIODevice::ReadOnly) && data::IsIncompleteJpeg(f.readAll());
}

} // namespace

QString PictureFileFilter()
{
    return QStringLiteral("Alla bilder|*.tif;*.tiff;*.gif;*.jpg;*.jpeg;*.bmp;*.png;*.pdf|Pdf-Dokument|*.pdf;*.pdf|Alla filer|*.*");
}

// Splitting at "|" puts the texts at even and the patterns at odd positions, so the loop starts at
// 1 and steps by 2. PictureFileFilter gives six parts: "*.pdf" occurs three times and is kept
// once, "*.*" is dropped, and eight patterns remain.
QStringList ImportPatterns(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList patterns;
    for (int i = 1; i < parts.size(); i += 2)
        for (const QString& pattern : parts[i].split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (pattern.trimmed() != QLatin1String("*.*") && !patterns.contains(pattern.trimmed(), Qt::CaseInsensitive))
                patterns << pattern.trimmed();
    // Keeps the result from ever being empty, which QDir would take as no name filter at all and
    // list every file.
    if (!patterns.contains(QStringLiteral("*.pdf"), Qt::CaseInsensitive))
        patterns << QStringLiteral("*.pdf");
    return patterns;
}

QStringList ImportFiles(const QString& folder, const QStringList& patterns)
{
    QDir dir(folder);
    const QStringList names = dir.entryList(patterns, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    QStringList files;
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        if (!files.contains(path))
            files << path;
    }
    // Names that differ only in case compare as equal here, and the stable sort leaves them in the
    // order the directory listing gave.
    std::stable_sort(files.begin(), files.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return files;
}

NastimerPaus::NastimerPaus(std::function<void(bool)> setTimer)
    : m_setTimer(std::move(setTimer))
{
    m_setTimer(false);
}

NastimerPaus::~NastimerPaus()
{
    // A destructor is noexcept by default, so an exception leaving it would end the program.
    try {
        m_setTimer(true);
    } catch (...) {
        // A timer that cannot be restarted must not hide the run's own failure.
        diag::caught(QStringLiteral("Timern för nästa import kunde inte startas igen"));
    }
}

TImporteraBilder::TImporteraBilder(TvbnData& data, ImporteraBilderUi& ui)
    : m_data(data)
    , m_ui(ui)
{
    SetTimer = [this](bool on) { m_data.SetNastimer(on); };
    RegistryFolder = [] { return QSettings().value(QStringLiteral("scanner/import")).toString(); };
}

int TImporteraBilder::Run()
{
    // Created before the first question, so the timer is also off while a dialog waits for its
    // answer.
    NastimerPaus paus(SetTimer);
    TPictureInfo info;
    // One Guid for the whole run: every file is added with it, and that is what makes them one
    // batch.
    info.Guid = QUuid::createUuid();

    // The picture folder is each user's own: another user's choice never becomes this one's.
    const QString user = m_data.UserInformation.UserId;
    QString folder = m_data.GetUserDefaultText(user, QStringLiteral("config"), QStringLiteral("bildpath"), QString());
    if (folder.trimmed().isEmpty())
        folder = RegistryFolder ? RegistryFolder() : QString();
    // A remembered folder that no longer exists is treated like none, and the user is asked.
    if (folder.trimmed().isEmpty() || !QFileInfo(folder).isDir()) {
        const QString root = m_data.MainForm.RootPath.isEmpty() ? QCoreApplication::applicationDirPath()
                                                                : m_data.MainForm.RootPath;
        folder = m_ui.AskFolder(root, QStringLiteral("Ange katalog med fakturabilder"));
        if (folder.isEmpty())
            return 0;
    }

    const QString filter = PictureFileFilter();
    const QStringList files = ImportFiles(folder, ImportPatterns(filter));
    if (files.isEmpty()) {
        m_ui.ShowError(QStringLiteral("Finns inga bilder att importera!"));
        return 0;
    }
    const int answer = m_ui.AskImport(QStringLiteral("Importera %1 bilder?").arg(files.size()));
    if (answer == iaVisa)
        return 1;
    // Any other result counts as no, including the 0 of a dialog closed without a button.
    if (answer != iaJa)
        return 0;

    m_ui.ProgressStart(int(files.size()), QStringLiteral("Importerar bilder"));
    const QString upperFilter = filter.toUpper();
    QStringList imported;
    QList<QPair<QString, QString>> failures;
    bool cancelled = false;
    for (const QString& file : files) {
        if (!cancelled && m_ui.ProgressCancelled() && m_ui.Confirm(QStringLiteral("Avbryt inläsningen?")))
            cancelled = true;
        // The rest of the list is passed over rather than returned from, so files already imported
        // still reach the refresh and the deletion question below.
        if (cancelled)
            continue;
        const QFileInfo fi(file);
        if (!fi.exists())
            continue;
        m_ui.ProgressStep();
        const QString extension = QLatin1Char('.') + fi.suffix().toUpper();
        try {
            if (extension == QLatin1String(".PDF")) {
                // A copy, so that isPdf does not stay set for the pictures that follow; the Guid
                // goes along with it.
                TPictureInfo pdf = info;
                pdf.isPdf = true;
                m_data.AddPictureFile(file, pdf);
            } else if (fi.suffix().isEmpty() || !upperFilter.contains(extension)) {
                continue;
            } else {
                // An incomplete picture stays in the folder unless the user wants it as it is.
                if (isIncompletePicture(file) && !m_ui.Confirm(data::IncompleteImageQuestion(file)))
                    continue;
                m_data.AddPictureFile(file, info);
            }
            // Committed per file: a later failure leaves the earlier ones stored, and a file
            // enters the deletion list only once its own commit has succeeded.
            m_data.Commit();
            imported << file;
        } catch (const std::exception& e) {
            failures.append({fi.fileName(), QString::fromStdString(e.what())});
        }
    }
    m_ui.ProgressEnd();

    if (failures.size() == 1) {
        m_ui.ShowError(QStringLiteral("Kunde inte läsa in %1.\r\n%2").arg(failures.first().first, failures.first().second));
    } else if (failures.size() > 1) {
        QString text = QStringLiteral("Kunde inte läsa fölajnde filer:\r\n\r\n");
        for (const auto& failure : failures)
            text += QStringLiteral("%1: %2\r\n").arg(failure.first, failure.second);
        m_ui.ShowFailures(text);
    }
    m_ui.RefreshNya();
    if (!imported.isEmpty() && m_ui.Confirm(QStringLiteral("Radera inlästa filer?"))) {
        for (const QString& file : imported)
            if (QFileInfo::exists(file) && !QFile::remove(file))
                throw shared::EmyException(QStringLiteral("Filen %1 kunde inte raderas.").arg(file));
    }
    m_data.SaveUserDefaultText(user, QStringLiteral("config"), QStringLiteral("bildpath"), shared::AddPathDelimiter(folder));
    return 0;
}

} // namespace norvika::capture
