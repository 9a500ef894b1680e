#pragma once

// What the scan window "Skanna Fakturor" holds and does, without its widgets: the strip of page
// images collected from the scanner, the demo folder and picture files, the PDF documents behind
// strip entries (the window's in-memory cdsBilder), and the save of the whole strip as one picture
// batch. The window shows the strip and asks the user; everything here is driven by tests alone.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace norvika::data {
class TvbnData;
class TThumbnailStrip;
} // namespace norvika::data

namespace scan {
class Scanner;
struct ScanRequest;
} // namespace scan

namespace norvika::capture {

// One page image of the strip. Id is the image id of an entry made from a PDF (TempNr at the
// time, 1001 for the first), 0 otherwise; SourceFile the picture file it came from, if any.
struct TSkannaEntry {
    QImage Image;
    qint64 Id = 0;
    QString BottomText;
    QString SourceFile;
};

// The scanner list of the window: the sources in their order, then "Vebro Scanner" when the demo
// folder exists; "[Skanner saknas]" alone when there is neither, with the scanner group disabled.
struct TScannerList {
    QStringList Items;
    int Selected = 0;
    bool Enabled = false;
};
inline constexpr const char* kDemoScanner = "Vebro Scanner";
inline constexpr const char* kNoScanner = "[Skanner saknas]";
// The stored name is selected when the list holds it (its default "zzz" never matches); else the first.
TScannerList MakeScannerList(const QStringList& sources, bool demoFolderExists, const QString& storedName);

class TSkannaBilder {
public:
    // The strip is filled from the entries after every change; the caller shows it.
    TSkannaBilder(data::TvbnData& data, data::TThumbnailStrip& strip);

    // Ids of PDF entries: incremented before each PDF is added.
    int TempNr = 1000;

    const QList<TSkannaEntry>& Entries() const { return m_entries; }
    bool HasImages() const { return !m_entries.isEmpty(); }
    // The in-memory cdsBilder row of a PDF entry: its flattened A4 document and page count.
    QByteArray PdfOf(qint64 id) const { return m_cdsBilder.value(id).Pdf; }
    int SidorOf(qint64 id) const { return m_cdsBilder.value(id).Sidor; }

    void AddImage(const QImage& image, const QString& sourceFile = {});
    // The PDF flattened and rescaled to A4, its first page rendered as a new entry "Sida 1 av n".
    // A PDF that opens but cannot be laid out or rendered raises an expected failure, so that the
    // file import tells the user instead of dropping the file without a word. A PDF without pages
    // adds nothing and returns false.
    bool AddPdfStream(const QByteArray& pdf, const QString& sourceFile = {});
    // A file of 100 bytes or less is refused with "Kunde inte läsa %s!".
    void LoadPdfFile(const QString& fileName);

    // The file import of the chosen files (sorted here without regard to case): PDF files through
    // LoadPdfFile, single images as one entry, multi-image files as one PDF entry. A file that
    // cannot be read is shown through showError ("Kunde int läsa %s\r\n\r\n(%s)") and skipped;
    // an incomplete JPEG (data::IsIncompleteJpeg) is added only when acceptIncomplete, asked with
    // the file's name, says so (never without it). step runs before each file. Returns the files
    // whose images reached the strip.
    QStringList ImportFiles(const QStringList& files, const std::function<void(const QString&)>& showError,
                            const std::function<void()>& step = {},
                            const std::function<bool(const QString&)>& acceptIncomplete = {});

    // The user agreed to delete these imported files: they go once every strip entry made from
    // them is saved and committed (never before, and never when one of them was left unsaved or
    // removed from the strip).
    void DeleteAfterSave(const QStringList& files);

    // The demo scanner: every image of every file of the folder (in name order) as entries; step
    // runs before each file. Returns the number of files.
    int ScanDemoFolder(const QString& folder, const std::function<void()>& step = {});
    // A SANE acquisition appended page by page. Returns SANE's text when it failed ("" when it
    // ended as it should); pages read before a failure stay.
    QString Scan(scan::Scanner& scanner, const scan::ScanRequest& request);

    void Remove(QList<int> indexes);
    // The edited image back into its entry.
    void ReplaceImage(int index, const QImage& image);

    struct SaveResult {
        int Saved = 0;
        int Refused = 0;            // entries not stored (refused or failed): they stay in the strip
        QStringList Deleted;        // imported files deleted after their entries were stored
        QStringList NotDeleted;     // "file: reason" for those that could not be deleted
        struct Failure {
            int Number = 0;         // the entry's place in the strip at the save, from 1
            QString Reason;
        };
        QList<Failure> Failures;    // every entry that was not stored, with its reason
    };
    // Each entry one bilder row of one new batch GUID, applied and committed on its own: JPEG,
    // the 200-pixel-high MINIATURE, and a PDF entry's document and page count. step runs before
    // each entry.
    SaveResult SavePictures(const std::function<void()>& step = {});

private:
    void syncStrip();

    struct PdfRow {
        QByteArray Pdf;
        int Sidor = 0;
    };
    data::TvbnData& m_data;
    data::TThumbnailStrip& m_strip;
    QList<TSkannaEntry> m_entries;
    QMap<qint64, PdfRow> m_cdsBilder;
    QSet<QString> m_deleteAfterSave;
    // Entries made per source file, and how many of them are stored.
    QMap<QString, int> m_made;
    QMap<QString, int> m_stored;
};

// The thumbnail of a stored page: the image resampled to 200 pixels high, as JPEG.
QByteArray MiniatureOf(const QImage& image);

// The message after a save that left entries in the strip: how many, and why each one was not
// stored (entries that failed for the same reason named together).
QString RefusedPagesText(const TSkannaBilder::SaveResult& result);

} // namespace norvika::capture
