/*
 * Gathers page images and flattened PDF documents in memory and stores them as rows through
 * cdsAddPictures. m_entries is the leading list: syncStrip rebuilds the visible strip from it
 * after a change, and m_cdsBilder holds the document of a PDF entry under the entry's Id. Imported
 * files, demo pages and scanned pages all arrive through AddImage or AddPdfStream. m_made and
 * m_stored count entries per source file, and SavePictures compares them to decide which of the
 * files given to DeleteAfterSave may go.
 */
#include "SkannaBilder.h"

#include "Funkp.h"
#include "PdfUnit.h"
#include "PictureFiles.h"
#include "PictureView.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "db/ClientDataSet.h"
#include "db/RefusalCatcher.h"
#include "scan/Scanner.h"
#include "log/DiagnosticLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

namespace norvika::capture {

using shared::EmyException;

namespace {

// A PDF file this small holds no page: it is refused before the PDF engine sees it.
constexpr qint64 kMinPdfBytes = 100;

QByteArray readWholeFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EmyException(QStringLiteral("Filen %1 kunde inte läsas: %2").arg(fileName, file.errorString()));
    return file.readAll();
}

bool isPdfName(const QString& fileName)
{
    return fileName.toLower().contains(QStringLiteral(".pdf"));
}

} // namespace

TScannerList MakeScannerList(const QStringList& sources, bool demoFolderExists, const QString& storedName)
{
    TScannerList list;
    list.Enabled = !sources.isEmpty() || demoFolderExists;
    if (list.Enabled) {
        list.Items = sources;
        if (demoFolderExists)
            list.Items << QString::fromLatin1(kDemoScanner);
    } else {
        list.Items << QString::fromLatin1(kNoScanner);
    }
    const int stored = list.Items.indexOf(storedName);
    // The list holds at least one item in either branch, so index 0 is valid as the fallback. With
    // sources A and B and the stored name B, Selected is 1.
    list.Selected = stored >= 0 ? stored : 0;
    return list;
}

// The width follows the proportions: 1000 by 1600 pixels become 125 by 200. An image lower than
// 200 pixels is enlarged.
QByteArray MiniatureOf(const QImage& image)
{
    return data::EncodeImage(image.scaledToHeight(200, Qt::SmoothTransformation), "JPEG");
}

TSkannaBilder::TSkannaBilder(data::TvbnData& data, data::TThumbnailStrip& strip)
    : m_data(data)
    , m_strip(strip)
{
}

// Rebuilding everything in entry order keeps a strip index equal to an index into m_entries.
// Remove and ReplaceImage depend on that, since they are given positions from the strip.
void TSkannaBilder::syncStrip()
{
    m_strip.BeginUpdate();
    m_strip.Clear();
    for (const TSkannaEntry& entry : m_entries)
        m_strip.Append({entry.Image, entry.Id, 0, entry.BottomText, entry.Id != 0 ? QStringLiteral("pdf") : QString()});
    m_strip.EndUpdate();
}

void TSkannaBilder::AddImage(const QImage& image, const QString& sourceFile)
{
    if (image.isNull())
        return;
    m_entries.append({image, 0, QString(), sourceFile});
    if (!sourceFile.isEmpty())
        ++m_made[sourceFile];
    syncStrip();
}

bool TSkannaBilder::AddPdfStream(const QByteArray& bytes, const QString& sourceFile)
{
    shared::TvbPdf pdf;
    data::SetUpRendering(m_data, pdf);
    // Counted up before anything can fail, so a PDF that is turned away leaves a gap but an id is
    // not used twice: if 1001 has no pages, the next PDF gets 1002.
    ++TempNr;
    const int nummer = TempNr;
    PdfRow row;
    // The order matters: the bytes are saved after flattening and scaling, so the stored document
    // and the page rendered below show the same converted content.
    pdf.OpenStream(bytes);
    pdf.CombineContentAllPages();
    pdf.ConvertToA4();
    pdf.SaveToStream(row.Pdf);
    const int pages = pdf.PageCount();
    if (pages < 1)
        return false;
    QByteArray rendered;
    pdf.RenderByDC(1, -1, -1, rendered);
    const QImage first = QImage::fromData(rendered);
    if (first.isNull())
        throw EmyException(QStringLiteral("Sidan 1 kunde inte visas."));
    row.Sidor = pages;
    // The row and its entry are added only after every step that can fail, so an exception above
    // leaves neither a document without an entry nor an entry without a document.
    m_cdsBilder.insert(nummer, row);
    m_entries.append({first, nummer, QStringLiteral("Sida 1 av %1").arg(pages), sourceFile});
    if (!sourceFile.isEmpty())
        ++m_made[sourceFile];
    syncStrip();
    return true;
}

void TSkannaBilder::LoadPdfFile(const QString& fileName)
{
    const QByteArray contents = readWholeFile(fileName);
    if (contents.size() <= kMinPdfBytes)
        throw EmyException(QStringLiteral("Kunde inte läsa %1!").arg(fileName));
    AddPdfStream(contents, fileName);
}

QStringList TSkannaBilder::ImportFiles(const QStringList& files, const std::function<void(const QString&)>& showError,
                                       const std::function<void()>& step,
                                       const std::function<bool(const QString&)>& acceptIncomplete)
{
    QStringList sorted = files;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QStringList added;
    for (const QString& fileName : sorted) {
        if (step)
            step();
        // Comparing the entry count before and after tells whether the file gave anything,
        // whichever branch it took; a PDF without pages is thus not reported as added.
        const int before = int(m_entries.size());
        try {
            if (isPdfName(fileName)) {
                LoadPdfFile(fileName);
            } else {
                const QByteArray contents = readWholeFile(fileName);
                // Left where it is unless the user wants it with its grey part.
                if (data::IsIncompleteJpeg(contents) && !(acceptIncomplete && acceptIncomplete(fileName)))
                    continue;
                QString error;
                const QList<QImage> images = data::ReadImageFrames(contents, nullptr, &error);
                if (images.isEmpty())
                    throw EmyException(QStringLiteral("Filen kan inte läsas som bild: %1").arg(error));
                // Several frames become one PDF and so one entry, which keeps them together as one
                // document and counts once in m_made.
                if (images.size() == 1)
                    AddImage(images.first(), fileName);
                else
                    AddPdfStream(data::ImagesToPdf(images), fileName);
            }
        } catch (const std::exception& e) {
            // Caught per file, so one bad file does not stop the rest of the import.
            if (showError)
                showError(QStringLiteral("Kunde int läsa %1\r\n\r\n(%2)").arg(fileName, shared::MessageOf(e)));
        }
        if (m_entries.size() > before)
            added << fileName;
    }
    return added;
}

void TSkannaBilder::DeleteAfterSave(const QStringList& files)
{
    for (const QString& file : files)
        m_deleteAfterSave.insert(file);
}

int TSkannaBilder::ScanDemoFolder(const QString& folder, const std::function<void()>& step)
{
    QStringList names;
    data::ListFiles(names, folder);
    const QDir dir(folder);
    for (const QString& name : names) {
        if (step)
            step();
        const QString path = dir.filePath(name);
        try {
            const QByteArray contents = readWholeFile(path);
            if (isPdfName(name)) {
                // Demo pages are added without a source file. They are therefore not counted in
                // m_made, and the clean-up after a save cannot pick them.
                AddPdfStream(contents);
                continue;
            }
            for (const QImage& image : data::ReadImageFrames(contents))
                AddImage(image);
        } catch (const std::exception&) {
            // The demo folder holds sample pages; one that cannot be read is left out.
            diag::caught(QStringLiteral("En exempelsida kunde inte läsas"));
        }
    }
    return int(names.size());
}

QString TSkannaBilder::Scan(scan::Scanner& scanner, const scan::ScanRequest& request)
{
    const scan::ScanOutcome outcome = scanner.scan(request, [this](const QImage& page) { AddImage(page); });
    return outcome.Error;
}

void TSkannaBilder::Remove(QList<int> indexes)
{
    // Working from the highest index down keeps the lower ones valid: for 1 and 3, entry 3 goes
    // first and entry 1 has not moved. A duplicate has to go too, or its second pass would take
    // the neighbour that moved into the place.
    std::sort(indexes.begin(), indexes.end(), std::greater<int>());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (int index : indexes) {
        if (index < 0 || index >= m_entries.size())
            continue;
        // Does nothing for a plain image, whose Id is 0. m_made is left as it was on purpose of
        // the count: with one entry fewer to store, the source file no longer reaches its number
        // and is kept.
        m_cdsBilder.remove(m_entries.at(index).Id);
        m_entries.removeAt(index);
    }
    syncStrip();
}

void TSkannaBilder::ReplaceImage(int index, const QImage& image)
{
    if (index < 0 || index >= m_entries.size() || image.isNull())
        return;
    // Only the picture changes. The Id stays, and with it the document that the save writes for a
    // PDF entry.
    m_entries[index].Image = image;
    syncStrip();
}

TSkannaBilder::SaveResult TSkannaBilder::SavePictures(const std::function<void()>& step)
{
    SaveResult result;
    if (m_entries.isEmpty())
        return result;
    const QString guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    db::ClientDataSet& ds = m_data.cdsAddPictures;
    QList<TSkannaEntry> kept;
    int number = 0;
    for (const TSkannaEntry& entry : std::as_const(m_entries)) {
        ++number;
        if (step)
            step();
        bool stored = false;
        QString reason;
        try {
            // Encoded before a row is made, so an image that cannot be written leaves no row.
            const QByteArray jpeg = data::EncodeImage(entry.Image, "JPEG");
            const QByteArray miniature = MiniatureOf(entry.Image);
            // The dataset is opened and closed again for each entry, so each apply deals with one
            // row and a failure cannot touch its neighbours.
            if (!ds.Active())
                ds.Open();
            ds.Append();
            ds.FieldByName(QStringLiteral("BATCHGUID")).SetAsString(guid);
            const auto pdf = m_cdsBilder.constFind(entry.Id);
            if (entry.Id != 0 && pdf != m_cdsBilder.cend() && pdf->Sidor > 0) {
                ds.FieldByName(QStringLiteral("PDF")).SetAsBytes(pdf->Pdf);
                ds.FieldByName(QStringLiteral("SIDOR")).SetAsInteger(pdf->Sidor);
            }
            ds.FieldByName(QStringLiteral("JPEG")).SetAsBytes(jpeg);
            ds.FieldByName(QStringLiteral("MINIATURE")).SetAsBytes(miniature);
            ds.Post();
            // Set up before the apply so that it is in place when a refusal is reported; its text
            // becomes the reason shown to the user.
            db::RefusalCatcher refusal(ds);
            if (ds.ApplyUpdates(0) > 0) {
                // The refused row must not stay behind to be written by a later apply.
                ds.CancelUpdates();
                reason = refusal.text();
            } else {
                m_data.Commit();
                stored = true;
            }
        } catch (const std::exception& e) {
            // An exception can come after Append, so the pending row is dropped here as well.
            if (ds.Active())
                ds.CancelUpdates();
            reason = shared::MessageOf(e);
        }
        if (!stored)
            result.Failures.append({number, reason.isEmpty() ? QStringLiteral("Okänt fel.") : reason});
        if (ds.Active())
            ds.Close();
        if (stored) {
            ++result.Saved;
            m_cdsBilder.remove(entry.Id);
            if (!entry.SourceFile.isEmpty())
                ++m_stored[entry.SourceFile];
        } else {
            ++result.Refused;
            // The entry keeps its place in the list and its document in m_cdsBilder, so the user
            // can simply save again.
            kept << entry;
        }
    }
    m_entries = kept;
    syncStrip();

    // Only files whose every entry is now stored: a file with a page left unsaved or removed from
    // the strip stays where it is.
    for (auto it = m_deleteAfterSave.begin(); it != m_deleteAfterSave.end();) {
        const QString file = *it;
        const int made = m_made.value(file);
        // The counts run on across saves. A file imported twice has made 2; if the first save
        // stores one entry the file stays, and it goes when a later save stores the other. A made
        // count of 0 means no entry came from the file.
        if (made == 0 || m_stored.value(file) < made) {
            ++it;
            continue;
        }
        QFile f(file);
        // A file that is already gone counts as deleted. Either way it leaves the set below, so a
        // failed deletion is reported once and not tried again by the next save.
        if (!f.exists() || f.remove())
            result.Deleted << file;
        else
            result.NotDeleted << QStringLiteral("%1: %2").arg(file, f.errorString());
        it = m_deleteAfterSave.erase(it);
    }
    return result;
}

QString RefusedPagesText(const TSkannaBilder::SaveResult& result)
{
    // Pages that failed for the same reason (a full disk fails them all) are named together.
    QStringList reasons;
    // Runs parallel to reasons: pages[i] holds the numbers that failed for reasons[i]. With two
    // pages saved, 1 and 3 failing for X and 4 for Y, the text says 3 of 5, then "Bilderna 1, 3:
    // X" and "Bild 4: Y".
    QList<QStringList> pages;
    for (const TSkannaBilder::SaveResult::Failure& failure : result.Failures) {
        qsizetype at = reasons.indexOf(failure.Reason);
        if (at < 0) {
            reasons << failure.Reason;
            pages.append(QStringList());
            at = reasons.size() - 1;
        }
        pages[at] << QString::number(failure.Number);
    }
    QString text = QStringLiteral("%1 av %2 bilder kunde inte sparas. De ligger kvar i fönstret.")
                       .arg(result.Refused)
                       .arg(result.Refused + result.Saved);
    for (qsizetype i = 0; i < reasons.size(); ++i)
        text += QStringLiteral("\r\n\r\n%1 %2: %3")
                    .arg(pages[i].size() == 1 ? QStringLiteral("Bild") : QStringLiteral("Bilderna"), pages[i].join(QStringLiteral(", ")),
                         reasons[i]);
    return text;
}

} // namespace norvika::capture
