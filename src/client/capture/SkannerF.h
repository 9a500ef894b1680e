#pragma once

// The scan window "Skanna Fakturor": scans through SANE (or the demo folder), imports picture and
// PDF files into its strip, lets the user edit or drop pages, and saves the strip as one picture
// batch; its ImporteraBilder stores the user's whole picture folder without showing the window.

#include "ImporteraBilder.h"
#include "SkannaBilder.h"

#include "PictureView.h"

#include <QDialog>
#include <QImage>
#include <QStringList>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QSlider;
class QSpinBox;

namespace scan {
struct ScanDevice;
class Scanner;
} // namespace scan

namespace norvika::data {
class TThumbnailStripView;
class TvbnData;
class TWaitForm;
} // namespace norvika::data

namespace norvika::capture {

class TSkannaForm : public QDialog, private ImporteraBilderUi {
    Q_OBJECT
public:
    // programFolder holds "demoscan/" when the demo scanner is on; the developer build shows
    // "&E-Post".
    TSkannaForm(data::TvbnData& data, QWidget* owner, const QString& programFolder, bool debugVersion = false);
    ~TSkannaForm() override;

    // The folder import; 1 when the user chose "&Visa" (the caller then shows the window).
    int ImporteraBilder();

    // What the window needs of the main window: the list of unregistered pages re-read, and F1.
    std::function<void()> OnRefreshNya;
    std::function<void()> HelpClick;
    // Where devices, files and the demo scanner's pause come from; tests put their own in.
    // ListDevices runs on a thread of its own.
    std::function<QList<scan::ScanDevice>()> ListDevices;
    std::function<QStringList(const QString& startFolder)> ChooseFiles;
    std::function<void()> DemoPause;
    // Our option dialog in place of the scanner's own ("Visa dialog"); false when cancelled.
    std::function<bool(scan::Scanner& scanner)> ShowOptions;

    QGroupBox* gbSkanner = nullptr;
    QComboBox* cbScanners = nullptr;
    QSpinBox* eResolution = nullptr;
    QCheckBox* cbFeeder = nullptr;
    QCheckBox* cbDuplex = nullptr;
    QCheckBox* cbDialog = nullptr;
    QPushButton* bSkanna = nullptr;
    QPushButton* bImportera = nullptr;
    QPushButton* bSpara = nullptr;
    QPushButton* bStang = nullptr;
    QPushButton* bRadera = nullptr;
    QPushButton* bEpost = nullptr;
    QSlider* tbMiniaturesSize = nullptr;
    data::TThumbnailStripView* ImageScan = nullptr;

    data::TThumbnailStrip Strip;
    TSkannaBilder Bilder;

    // The set-up of the show (stored boxes, thumbnail size, the search for scanners); run by the
    // first show. The search runs in the background: the list says "Söker skannrar..." and the
    // scanner group is off until the devices are known.
    void SetUpScanners();
    bool SearchingScanners() const { return m_search != nullptr; }
    void bSkannaClick();
    void bImporteraClick();
    void bSparaClick();
    void bRaderaClick();
    void EditCurrent();
    void UpdateButtons();
    // The closing question when the strip holds images; false keeps the window open.
    bool CanClose();

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // ImporteraBilderUi
    QString AskFolder(const QString& startFolder, const QString& title) override;
    int AskImport(const QString& label) override;
    void ShowError(const QString& text) override;
    void ShowFailures(const QString& text) override;
    bool Confirm(const QString& question) override;
    void ProgressStart(int maximum, const QString& text) override;
    void ProgressStep() override;
    bool ProgressCancelled() override;
    void ProgressEnd() override;
    void RefreshNya() override;

    void searchScanners();
    void fillScanners(const QList<scan::ScanDevice>& devices);
    void scanDemo();
    void scanDevice(const QString& device);
    void scannerChosen();
    void selectFirst();
    QString startFolder();

    data::TvbnData& m_data;
    QString m_programFolder;
    QStringList m_deviceNames;   // beside the list's entries; blank for the demo and "[Skanner saknas]"
    bool m_setUp = false;
    QObject* m_search = nullptr;   // the watcher of the running search for scanners
    std::unique_ptr<data::TWaitForm> m_progress;
};

// What the picture file dialog's preview shows of a file: page 1 of a PDF at the preview's height
// with "Antal sidor: %d", or the picture itself; an empty image when the file cannot be read.
struct TFilePreview {
    QImage Image;
    QString Text;
};
TFilePreview PreviewOf(const QString& fileName, int height);

// Our own option dialog of a SANE device: every active option it lets the program set, as a
// check box, a number or a choice. OK sets the changed values; false when cancelled.
bool ShowScanOptionsDialog(QWidget* owner, scan::Scanner& scanner);

} // namespace norvika::capture
