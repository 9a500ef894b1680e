#pragma once

// The folder import: every picture and PDF file of the user's picture folder stored as one
// picture batch, without a window. What asks the user is behind ImporteraBilderUi so that the
// run can be driven without one.

#include <QString>
#include <QStringList>

#include <functional>

namespace norvika::data {
class TvbnData;
}

namespace norvika::capture {

// The picture file dialog's filter of the scan window: picture formats, the PDF entry and all files.
QString PictureFileFilter();
// The name patterns of a filter ("Text|*.a;*.b|..."): every pattern except "*.*", then "*.pdf",
// each once.
QStringList ImportPatterns(const QString& filter);
// The files of folder itself (no subfolders) matching any pattern, sorted without regard to
// case, each once.
QStringList ImportFiles(const QString& folder, const QStringList& patterns);

// The answers of the confirmation dialog "Importera bilder".
enum TImportAnswer { iaJa = 6, iaNej = 7, iaVisa = 8 };

class ImporteraBilderUi {
public:
    virtual ~ImporteraBilderUi() = default;
    // The folder chosen through the picture file dialog at startFolder; empty when cancelled.
    virtual QString AskFolder(const QString& startFolder, const QString& title) = 0;
    // "Importera bilder" with its label; one of TImportAnswer.
    virtual int AskImport(const QString& label) = 0;
    virtual void ShowError(const QString& text) = 0;
    // The error box with a single OK button.
    virtual void ShowFailures(const QString& text) = 0;
    virtual bool Confirm(const QString& question) = 0;
    virtual void ProgressStart(int maximum, const QString& text) = 0;
    virtual void ProgressStep() = 0;
    virtual bool ProgressCancelled() = 0;
    virtual void ProgressEnd() = 0;
    // The list of unregistered pages re-read.
    virtual void RefreshNya() = 0;
};

// Switches the data module's periodic server timer off for its lifetime: on again on every
// way out of the run, a failure included.
class NastimerPaus {
public:
    explicit NastimerPaus(std::function<void(bool)> setTimer);
    ~NastimerPaus();
    NastimerPaus(const NastimerPaus&) = delete;
    NastimerPaus& operator=(const NastimerPaus&) = delete;

private:
    std::function<void(bool)> m_setTimer;
};

class TImporteraBilder {
public:
    TImporteraBilder(data::TvbnData& data, ImporteraBilderUi& ui);
    // What switches the server timer (the data module's SetNastimer unless replaced).
    std::function<void(bool)> SetTimer;
    // The registry's picture folder (scanner/import), read when the user has none.
    std::function<QString()> RegistryFolder;

    // Runs the import; 1 when the user chose "&Visa", else 0.
    int Run();

private:
    data::TvbnData& m_data;
    ImporteraBilderUi& m_ui;
};

} // namespace norvika::capture
