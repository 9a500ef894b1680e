/*
 * Runs the scan window: it turns clicks, keys and settings into calls on Bilder, which fills
 * Strip, which ImageScan shows. The first show loads the settings and starts a device search on a
 * worker thread; its answer goes through fillScanners to scannerChosen, which opens the feeder
 * boxes that fit. Scanning and importing end in selectFirst, and leaving the window is decided by
 * CanClose. The window also supplies questions, messages and progress for the folder import.
 * PreviewOf and ShowScanOptionsDialog stand on their own and serve the file dialog and the scan.
 */
#include "SkannerF.h"

#include "RunAction.h"
#include "BildF.h"
#include "EPostF.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "ImporteraBilderDialogF.h"
#include "PdfUnit.h"
#include "PictureFiles.h"
#include "Msgdlg.h"
#include "ScannedPages.h"
#include "ThumbnailStripView.h"
#include "ToolfsFrame.h"
#include "VebroScannerF.h"
#include "WaitF.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "core/Settings.h"
#include "scan/Scanner.h"
#include "log/DiagnosticLog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvika::capture {

namespace {

const QString kScannerGroup = QStringLiteral("scanner/");
const QString kFileDialogTitle = QStringLiteral("Ange katalog med fakturabilder");

QVariant registryValue(const QString& key, const QVariant& fallback)
{
    return platform::registry()->value(kScannerGroup + key, fallback);
}

void setRegistryValue(const QString& key, const QVariant& value)
{
    auto reg = platform::registry();
    reg->setValue(kScannerGroup + key, value);
    reg->sync();
}

// The preview panel beside the file list of our (non-native) picture file dialog.
void addPreview(QFileDialog& dialog)
{
    // The panel needs the grid layout of Qt's own file dialog. If the layout is of another kind,
    // the dialog simply works without a preview.
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid)
        return;
    auto* panel = new QWidget(&dialog);
    auto* column = new QVBoxLayout(panel);
    auto* picture = new QLabel(panel);
    picture->setObjectName(QStringLiteral("lPreview"));
    picture->setFixedSize(180, 254);
    picture->setAlignment(Qt::AlignCenter);
    picture->setFrameShape(QFrame::StyledPanel);
    auto* text = new QLabel(panel);
    text->setObjectName(QStringLiteral("lSidor"));
    column->addWidget(picture);
    column->addWidget(text);
    column->addStretch();
    // Takes a new column to the right of the existing ones and spans all rows, so nothing already
    // in the grid has to move.
    grid->addWidget(panel, 0, grid->columnCount(), grid->rowCount(), 1);
    // Both labels are emptied first, so a file without a preview does not show the previous one.
    // PreviewOf fits only the height, hence the second scaling: a landscape picture of 508 by 254
    // is brought down to 180 by 90 to fit the label.
    QObject::connect(&dialog, &QFileDialog::currentChanged, panel, [picture, text](const QString& path) {
        text->clear();
        picture->clear();
        const TFilePreview preview = PreviewOf(path, picture->height());
        if (!preview.Image.isNull())
            picture->setPixmap(QPixmap::fromImage(
                preview.Image.scaled(picture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        text->setText(preview.Text);
    });
}

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

TSkannaForm::TSkannaForm(data::TvbnData& data, QWidget* owner, const QString& programFolder, bool debugVersion)
    : QDialog(owner)
    , Bilder(data, Strip)
    , m_data(data)
    , m_programFolder(programFolder)
{
    setObjectName(QStringLiteral("SkannaForm"));
    setWindowTitle(QStringLiteral("Skanna Fakturor"));
    resize(900, 640);

    // Devices, files and scan options are fetched through these function members, which hold the
    // defaults set here. Their callers test them first: an empty one means no devices, no files,
    // or a scan without the option dialog.
    ListDevices = [] { return scan::listDevices(); };
    ChooseFiles = [this](const QString& start) {
        QFileDialog dialog(this, kFileDialogTitle, start, shared::QtFileFilter(PictureFileFilter()));
        // Qt's own dialog is required here, because addPreview extends its layout and a native
        // dialog has none to extend.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        addPreview(dialog);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    };
    ShowOptions = [this](scan::Scanner& scanner) { return ShowScanOptionsDialog(this, scanner); };

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    gbSkanner = new QGroupBox(QStringLiteral("Skanner"), this);
    gbSkanner->setObjectName(QStringLiteral("gbSkanner"));
    auto* scanner = new QGridLayout(gbSkanner);
    cbScanners = new QComboBox(gbSkanner);
    cbScanners->setObjectName(QStringLiteral("cbScanners"));
    cbScanners->setMinimumWidth(260);
    eResolution = new QSpinBox(gbSkanner);
    eResolution->setObjectName(QStringLiteral("eResolution"));
    eResolution->setRange(50, 1200);
    eResolution->setValue(200);
    eResolution->setSuffix(QStringLiteral(" dpi"));
    cbFeeder = new QCheckBox(QStringLiteral("Arkmatare"), gbSkanner);
    cbFeeder->setObjectName(QStringLiteral("cbFeeder"));
    cbDuplex = new QCheckBox(QStringLiteral("Duplex"), gbSkanner);
    cbDuplex->setObjectName(QStringLiteral("cbDuplex"));
    cbDialog = new QCheckBox(QStringLiteral("Visa dialog"), gbSkanner);
    cbDialog->setObjectName(QStringLiteral("cbDialog"));
    bSkanna = button(gbSkanner, "bSkanna", QStringLiteral("S&kanna"));
    scanner->addWidget(cbScanners, 0, 0, 1, 3);
    scanner->addWidget(eResolution, 0, 3);
    scanner->addWidget(cbFeeder, 1, 0);
    scanner->addWidget(cbDuplex, 1, 1);
    scanner->addWidget(cbDialog, 1, 2);
    scanner->addWidget(bSkanna, 1, 3);
    top->addWidget(gbSkanner);

    auto* buttons = new QVBoxLayout;
    bImportera = button(this, "bImportera", QStringLiteral("&Importera..."));
    bSpara = button(this, "bSpara", QStringLiteral("&Spara"));
    bRadera = button(this, "bRadera", QStringLiteral("&Radera"));
    bEpost = button(this, "bEpost", QStringLiteral("&E-Post"));
    bStang = button(this, "bStang", QStringLiteral("S&täng"));
    // Nothing is collected or selected yet; UpdateButtons opens the two buttons from then on.
    bSpara->setEnabled(false);
    bRadera->setEnabled(false);
    bEpost->setVisible(debugVersion);
    for (QPushButton* b : {bImportera, bSpara, bRadera, bEpost, bStang})
        buttons->addWidget(b);
    top->addLayout(buttons);
    top->addStretch();
    tbMiniaturesSize = new QSlider(Qt::Vertical, this);
    tbMiniaturesSize->setObjectName(QStringLiteral("tbMiniaturesSize"));
    tbMiniaturesSize->setToolTip(QStringLiteral("Storlek på miniatyrer"));
    // Position times 50 is the zoom given to the strip view, so the five steps run from 50 to 250.
    tbMiniaturesSize->setRange(1, 5);
    tbMiniaturesSize->setPageStep(1);
    top->addWidget(tbMiniaturesSize);
    layout->addLayout(top);

    ImageScan = new data::TThumbnailStripView(this);
    ImageScan->setObjectName(QStringLiteral("ImageScan"));
    // The view is handed the same Strip that Bilder was built with, which is how collected pages
    // become visible.
    ImageScan->SetStrip(&Strip);
    layout->addWidget(ImageScan, 1);

    connect(bSkanna, &QPushButton::clicked, this, [this] { data::RunAction([this] { bSkannaClick(); }); });
    connect(bImportera, &QPushButton::clicked, this, [this] { data::RunAction([this] { bImporteraClick(); }); });
    connect(bSpara, &QPushButton::clicked, this, [this] { data::RunAction([this] { bSparaClick(); }); });
    connect(bRadera, &QPushButton::clicked, this, [this] { bRaderaClick(); });
    // Goes to the overridden reject, so the button asks about unsaved pages just as Escape does.
    connect(bStang, &QPushButton::clicked, this, &TSkannaForm::reject);
    connect(bEpost, &QPushButton::clicked, this, [this] {
        TEpostForm form(this);
        form.exec();
    });
    connect(ImageScan, &data::TThumbnailStripView::selectionChanged, this, &TSkannaForm::UpdateButtons);
    connect(ImageScan, &data::TThumbnailStripView::thumbnailDoubleClicked, this, [this] { EditCurrent(); });
    connect(cbScanners, &QComboBox::currentIndexChanged, this, [this] { scannerChosen(); });
    connect(tbMiniaturesSize, &QSlider::valueChanged, this, [this](int position) {
        ImageScan->SetZoom(position * 50);
        // SetUpScanners moves the slider to the stored size before it sets m_setUp, so loading
        // that size is not taken for a choice by the user.
        if (m_setUp)
            data::MiniatureSize(tbMiniaturesSize);
    });
}

TSkannaForm::~TSkannaForm() = default;

void TSkannaForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The set-up belongs to the first show only; showing the window again keeps the list and the
    // settings as they are.
    if (!m_setUp)
        SetUpScanners();
}

void TSkannaForm::SetUpScanners()
{
    cbFeeder->setChecked(registryValue(QStringLiteral("feeder"), false).toBool());
    cbDuplex->setChecked(registryValue(QStringLiteral("duplex"), false).toBool());
    cbDialog->setChecked(registryValue(QStringLiteral("dialog"), false).toBool());
    tbMiniaturesSize->setValue(data::MiniatureSize(nullptr));
    // The slider sends valueChanged only when its value differs from before. If the stored size
    // equals the starting position, this call is what applies the zoom.
    ImageScan->SetZoom(tbMiniaturesSize->value() * 50);
    m_setUp = true;
    searchScanners();
}

void TSkannaForm::searchScanners()
{
    // SANE may look for network scanners for seconds: the window stays usable meanwhile (files
    // can be imported) and the list is filled when the answer comes.
    {
        // Without the blocker the placeholder would count as a chosen scanner and run
        // scannerChosen against the old device names.
        const QSignalBlocker block(cbScanners);
        cbScanners->clear();
        cbScanners->addItem(QStringLiteral("Söker skannrar..."));
    }
    // The placeholder has index 0, so old names must go, or that index would still lead to a
    // device.
    m_deviceNames.clear();
    gbSkanner->setEnabled(false);
    bSkanna->setEnabled(false);

    using Devices = QList<scan::ScanDevice>;
    auto* watcher = new QFutureWatcher<Devices>(this);
    // Marks this search as the current one. If another starts before it ends, the older watcher no
    // longer matches and its answer is dropped.
    m_search = watcher;
    QPromise<Devices> promise;
    // The future is attached before the handler is connected, which loses nothing because the
    // thread that fulfils the promise is started last.
    watcher->setFuture(promise.future());
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (m_search != watcher)
            return;
        m_search = nullptr;
        const QList<Devices> results = watcher->future().results();
        // A future that ended without a result is treated like an empty device list, so the window
        // still leaves its searching state.
        fillScanners(results.isEmpty() ? Devices() : results.constFirst());
    });
    // The thread gets its own copy of the list function and owns the promise; it does not touch
    // the window or its widgets. The answer returns through the watcher, whose handler runs in the
    // window's thread. Keep it so, since widgets may not be used from another thread.
    QThread* thread = QThread::create([list = ListDevices, promise = std::move(promise)]() mutable {
        promise.start();
        Devices devices;
        try {
            if (list)
                devices = list();
        } catch (const std::exception&) {
            // No SANE on this machine: the window still imports files.
        }
        // Also reached after a caught error, with an empty list, so the handler runs and the
        // controls are set up for what is there.
        promise.addResult(devices);
        promise.finish();
    });
    // The thread object has no parent and nobody waits for it, so it has to delete itself when it
    // ends.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void TSkannaForm::fillScanners(const QList<scan::ScanDevice>& devices)
{
    QStringList sources;
    // The device names run parallel to the first items of the combo box. The demo scanner or the
    // "missing" text comes after them and has no name: with two devices and the demo folder, 0 and
    // 1 are devices and 2 lies past the end.
    m_deviceNames.clear();
    for (const scan::ScanDevice& device : devices) {
        sources << device.displayName();
        m_deviceNames << device.Name;
    }
    const bool demo = QFileInfo(QDir(m_programFolder).filePath(QStringLiteral("demoscan"))).isDir();
    const TScannerList list =
        MakeScannerList(sources, demo, registryValue(QStringLiteral("name"), QStringLiteral("zzz")).toString());
    {
        // Filling the box would send change signals, and scannerChosen opens the device each time.
        // It is blocked here and called once at the end.
        const QSignalBlocker block(cbScanners);
        cbScanners->clear();
        cbScanners->addItems(list.Items);
        cbScanners->setCurrentIndex(list.Selected);
    }
    gbSkanner->setEnabled(list.Enabled);
    bSkanna->setEnabled(list.Enabled);
    scannerChosen();
}

void TSkannaForm::scannerChosen()
{
    // The feeder boxes are open only when the device has a feeder source for them.
    const int index = cbScanners->currentIndex();
    const QString device = index >= 0 && index < m_deviceNames.size() ? m_deviceNames.at(index) : QString();
    // An entry without a device name leaves both boxes open, since there is no device to ask.
    bool feeder = device.isEmpty();
    bool duplex = device.isEmpty();
    if (!device.isEmpty()) {
        try {
            // The device is opened just to ask for its sources, and the object is gone at the end
            // of this block, before scanDevice makes its own.
            scan::Scanner scanner(device);
            feeder = !scanner.feederSource(false).isEmpty();
            duplex = !scanner.feederSource(true).isEmpty();
        } catch (const scan::ScanError&) {
            // A device that cannot be opened gets both boxes closed. Their check marks stay, but
            // scanDevice ignores the mark of a closed box.
            feeder = duplex = false;
        }
    }
    cbFeeder->setEnabled(feeder);
    cbDuplex->setEnabled(duplex);
}

void TSkannaForm::selectFirst()
{
    if (Strip.Count() > 0)
        ImageScan->SetSelected({0});
    // Called directly too, because the entries can change without a new selection, and the save
    // button depends on the entries.
    UpdateButtons();
}

void TSkannaForm::UpdateButtons()
{
    // Saving covers the whole strip and needs only an entry; deleting needs a selection.
    bSpara->setEnabled(Bilder.HasImages());
    bRadera->setEnabled(!ImageScan->SelectedIndexes().isEmpty());
}

void TSkannaForm::bSkannaClick()
{
    // The demo scanner has no device name, so it is known by its text and must be handled before
    // the index is looked up.
    if (cbScanners->currentText().compare(QString::fromLatin1(kDemoScanner), Qt::CaseInsensitive) == 0) {
        scanDemo();
        return;
    }
    const int index = cbScanners->currentIndex();
    // Entries that are not devices, such as the "missing" text, have an index past the names and
    // end here.
    if (index < 0 || index >= m_deviceNames.size())
        return;
    scanDevice(m_deviceNames.at(index));
}

void TSkannaForm::scanDemo()
{
    const QString folder = QDir(m_programFolder).filePath(QStringLiteral("demoscan"));
    QStringList files;
    // Listed here to stop early on an empty folder and to size the progress bar; ScanDemoFolder
    // reads the folder again itself.
    data::ListFiles(files, folder);
    if (files.isEmpty())
        return;
    TVebroScannerForm progress(this);
    if (DemoPause)
        progress.Pause = DemoPause;
    progress.ProgressBar->setMaximum(int(files.size()));
    progress.show();
    data::HourGlass wait;
    Bilder.ScanDemoFolder(folder, [&] { progress.StepIt(); });
    selectFirst();
}

void TSkannaForm::scanDevice(const QString& device)
{
    data::HourGlass wait;
    // The old selection is cleared before new pages arrive; selectFirst sets one again afterwards.
    ImageScan->SetSelected({});
    try {
        scan::Scanner scanner(device);
        // The option dialog changes the same scanner object that scans below, so the choices hold
        // for this scan. Cancelling it gives up the scan.
        if (cbDialog->isChecked() && ShowOptions && !ShowOptions(scanner))
            return;
        scan::ScanRequest request;
        request.Mode = QStringLiteral("Color");
        request.Resolution = eResolution->value();
        // Duplex needs the feeder, so checking Duplex alone asks for both. A box that
        // scannerChosen closed does not count, even if its mark is still set.
        request.Feeder = cbFeeder->isEnabled() && (cbFeeder->isChecked() || cbDuplex->isChecked());
        request.Duplex = cbDuplex->isEnabled() && cbDuplex->isChecked();
        request.Deskew = true;
        request.SoftwareDeskew = StraightenScannedPage;
        const QString error = Bilder.Scan(scanner, request);
        // A failure reported by the scan itself comes back as text, while one raised as a
        // ScanError, for instance by the option dialog, is caught below. In both cases the pages
        // already read stay in the strip and the first one is selected.
        if (!error.isEmpty())
            data::ShowErrorMsg(error);
    } catch (const scan::ScanError& e) {
        data::ShowErrorMsg(e.text());
    }
    selectFirst();
}

// The user's own setting wins, then the folder of the last import, then the program folder. A
// setting of blanks counts as not set.
QString TSkannaForm::startFolder()
{
    const QString user =
        m_data.GetUserDefaultText(m_data.UserInformation.UserId, QStringLiteral("config"), QStringLiteral("bildpath"), QString());
    if (!user.trimmed().isEmpty())
        return user;
    return registryValue(QStringLiteral("import"), m_programFolder).toString();
}

void TSkannaForm::bImporteraClick()
{
    const QStringList files = ChooseFiles ? ChooseFiles(startFolder()) : QStringList();
    if (files.isEmpty())
        return;
    data::HourGlass wait;
    data::TWaitForm progress(this);
    // ImportFiles calls the step once for each chosen file, so the number of files is the full
    // length of the bar.
    progress.SetMax(int(files.size()));
    progress.ProgressBar->setVisible(true);
    progress.SetMeddelande(QStringLiteral("Importerar bilder"));
    progress.show();
    const QStringList added =
        Bilder.ImportFiles(files, [](const QString& text) { data::ShowErrorMsg(text); }, [&] { progress.StepIt(); },
                           [](const QString& file) {
                               return shared::MessageDlg(data::IncompleteImageQuestion(file), shared::mtConfirmation,
                                                         shared::mbYesNo, 0)
                                      == shared::mrYes;
                           });
    // Remembered as soon as files were chosen, even if none could be read, so the next file dialog
    // can start in the same folder.
    setRegistryValue(QStringLiteral("import"), QFileInfo(files.first()).absolutePath());
    progress.hide();
    // The files go only once the pages made from them are saved (and never when the window
    // closes unsaved): asked now, done by the save.
    if (!added.isEmpty() &&
        shared::MessageDlg(QStringLiteral("Radera importerade filer?"), shared::mtConfirmation, shared::mbYesNo, 0) ==
            shared::mrYes)
        Bilder.DeleteAfterSave(added);
    selectFirst();
}

void TSkannaForm::bSparaClick()
{
    if (!Bilder.HasImages())
        return;
    data::HourGlass wait;
    data::TWaitForm progress(this);
    // Read before the save, which removes the stored entries from this list; the step runs once
    // per entry.
    progress.SetMax(int(Bilder.Entries().size()));
    progress.ProgressBar->setVisible(true);
    progress.SetMeddelande(QStringLiteral("Sparar bilder"));
    progress.show();
    const TSkannaBilder::SaveResult result = Bilder.SavePictures([&] { progress.StepIt(); });
    progress.hide();
    // Refused pages remain in the strip, so the buttons follow what is left instead of simply
    // being closed.
    UpdateButtons();
    if (OnRefreshNya)
        OnRefreshNya();
    // The choices are written here and not when the window closes. SetUpScanners reads the three
    // boxes back, and fillScanners looks for the scanner by this same text.
    setRegistryValue(QStringLiteral("name"), cbScanners->currentText());
    setRegistryValue(QStringLiteral("feeder"), cbFeeder->isChecked());
    setRegistryValue(QStringLiteral("duplex"), cbDuplex->isChecked());
    setRegistryValue(QStringLiteral("dialog"), cbDialog->isChecked());
    if (result.Refused > 0)
        data::ShowErrorMsg(RefusedPagesText(result));
    if (!result.NotDeleted.isEmpty())
        data::ShowErrorMsg(QStringLiteral("Följande filer kunde inte raderas:\r\n\r\n") +
                           result.NotDeleted.join(QStringLiteral("\r\n")));
}

void TSkannaForm::bRaderaClick()
{
    const QList<int> selected = ImageScan->SelectedIndexes();
    if (selected.isEmpty())
        return;
    if (shared::MessageDlg(QStringLiteral("Radera markerade bilder?"), shared::mtConfirmation, shared::mbYesNo, 0) !=
        shared::mrYes)
        return;
    Bilder.Remove(selected);
    // The selection holds positions, and after the removal those would point at other pages.
    ImageScan->SetSelected({});
    UpdateButtons();
}

void TSkannaForm::EditCurrent()
{
    // The current thumbnail comes first, then the first selected one; -1 means there is nothing to
    // edit.
    const int index = ImageScan->CurrentIndex() >= 0 ? ImageScan->CurrentIndex()
                                                      : (ImageScan->SelectedIndexes().isEmpty() ? -1 : ImageScan->SelectedIndexes().first());
    if (index < 0 || index >= Bilder.Entries().size())
        return;
    pages::TBildForm form(this);
    pages::TFrameTools* tools = form.FrameTools1;
    tools->Document.ImageView().SetImage(Bilder.Entries().at(index).Image);
    // Save and cancel work on the strip entry: nothing is stored before the window's own save.
    tools->sbSpara->disconnect();
    tools->sbAvbryt->disconnect();
    // The index taken above is still good when the buttons are used, because the dialog is modal
    // and the strip cannot be changed from this window meanwhile. The form is the context object,
    // so the connection ends with it.
    connect(tools->sbSpara, &QToolButton::clicked, &form, [this, tools, index] {
        Bilder.ReplaceImage(index, tools->Document.ImageView().Image());
        tools->sbSparaClick();
    });
    // Puts back the image of the strip entry. After a save in the same dialog that is the saved
    // image, not the one the dialog was opened with.
    connect(tools->sbAvbryt, &QToolButton::clicked, &form, [this, tools, index] {
        tools->sbAvbrytClick();
        if (index < Bilder.Entries().size())
            tools->Document.ImageView().SetImage(Bilder.Entries().at(index).Image);
    });
    form.exec();
}

bool TSkannaForm::CanClose()
{
    if (!Bilder.HasImages())
        return true;
    switch (shared::MessageDlg(QStringLiteral("Bilderna är inte sparade, ska det göras innnan fönstret stängs?"),
                               shared::mtConfirmation, shared::mbYesNoCancel, 0)) {
    case shared::mrYes:
        data::RunAction([this] { bSparaClick(); });
        // A save can leave refused pages behind. The window then stays open, so they can be saved
        // again.
        return !Bilder.HasImages();
    case shared::mrNo:
        return true;
    default:
        return false;
    }
}

// The close button and, through QDialog, the Escape key come this way.
void TSkannaForm::reject()
{
    if (CanClose())
        QDialog::reject();
}

void TSkannaForm::closeEvent(QCloseEvent* event)
{
    // A window that is no longer visible closes without a question; a visible one asks the same as
    // reject does.
    if (!isVisible() || CanClose())
        event->accept();
    else
        event->ignore();
}

void TSkannaForm::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_F5) {
        EditCurrent();
        return;
    }
    if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_F1) {
        // F1 is used up here even when no help function is set; only other keys go on to QDialog,
        // which handles Escape and Enter.
        if (HelpClick)
            HelpClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- the folder import ----------------------------------------------------------------------

int TSkannaForm::ImporteraBilder()
{
    // The window passes itself along, and the methods from AskFolder to RefreshNya supply the
    // dialogs and progress for that run. The folder comes from the key that the import button
    // writes, but with an empty fallback in place of the program folder.
    TImporteraBilder import(m_data, *this);
    import.RegistryFolder = [] { return registryValue(QStringLiteral("import"), QString()).toString(); };
    return import.Run();
}

QString TSkannaForm::AskFolder(const QString& startFolder, const QString& title)
{
    // This dialog and the other windows opened for the folder import with a parent hang on the
    // parent widget, so they do not need the scan window to be shown.
    return QFileDialog::getExistingDirectory(parentWidget(), title, startFolder, QFileDialog::DontUseNativeDialog);
}

int TSkannaForm::AskImport(const QString& label)
{
    TImporteraBilderDialogForm dialog(parentWidget());
    dialog.lMeddelande->setText(label);
    // The dialog's result code is handed on unchanged; what each code means is up to the caller.
    return dialog.exec();
}

void TSkannaForm::ShowError(const QString& text)
{
    data::ShowErrorMsg(text);
}

void TSkannaForm::ShowFailures(const QString& text)
{
    shared::MessageDlg(text, shared::mtError, {shared::mbOK}, 0);
}

bool TSkannaForm::Confirm(const QString& question)
{
    return shared::MessageDlg(question, shared::mtConfirmation, shared::mbYesNo, 0) == shared::mrYes;
}

void TSkannaForm::ProgressStart(int maximum, const QString& text)
{
    // Assigning a new window destroys one left from an earlier start. Unlike the progress windows
    // above, this one shows its cancel button.
    m_progress = std::make_unique<data::TWaitForm>(parentWidget());
    m_progress->SetMax(maximum);
    m_progress->ProgressBar->setVisible(true);
    m_progress->bAvbryt->setVisible(true);
    m_progress->SetMeddelande(text);
    m_progress->show();
}

void TSkannaForm::ProgressStep()
{
    // A step before ProgressStart or after ProgressEnd does nothing.
    if (m_progress)
        m_progress->StepIt();
}

bool TSkannaForm::ProgressCancelled()
{
    // Cancelling only sets a flag in the progress window, so a running import has to ask for it
    // between its steps.
    return m_progress && m_progress->Avbryt;
}

void TSkannaForm::ProgressEnd()
{
    // The cancel flag goes with the window: after this ProgressCancelled answers false, so it must
    // be asked before.
    m_progress.reset();
}

void TSkannaForm::RefreshNya()
{
    if (OnRefreshNya)
        OnRefreshNya();
}

// ---- the file dialog's preview ----------------------------------------------------------------

TFilePreview PreviewOf(const QString& fileName, int height)
{
    TFilePreview preview;
    const QFileInfo info(fileName);
    // The file dialog also reports folders as the current item; they and missing files give an
    // empty preview.
    if (!info.isFile())
        return preview;
    try {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return preview;
        const QByteArray contents = file.readAll();
        if (fileName.toLower().contains(QStringLiteral(".pdf"))) {
            shared::TvbPdf pdf;
            pdf.OpenStream(contents);
            const int pages = pdf.PageCount();
            if (pages < 1)
                return preview;
            QByteArray rendered;
            // Page 1 at the preview's height, at screen resolution.
            pdf.RenderByDC(1, -1, height, rendered);
            preview.Image = QImage::fromData(rendered);
            preview.Text = QStringLiteral("Antal sidor: %1").arg(pages);
        } else {
            // Only the first frame is shown, and no page count is given, unlike for a PDF.
            const QList<QImage> images = data::ReadImageFrames(contents);
            if (!images.isEmpty())
                preview.Image = images.first().scaledToHeight(height, Qt::SmoothTransformation);
        }
    } catch (const std::exception&) {
        // A file the preview cannot read simply shows nothing.
        diag::caught(QStringLiteral("Förhandsvisningen kunde inte läsa filen"));
    }
    return preview;
}

// ---- the option dialog ----------------------------------------------------------------------

bool ShowScanOptionsDialog(QWidget* owner, scan::Scanner& scanner)
{
    // Each usable option gets a widget and a small function that reads it back. After OK the value
    // read is compared with the one the option had when the dialog was built, and only the
    // differences are sent to the scanner.
    QDialog dialog(owner);
    dialog.setWindowTitle(QStringLiteral("Skannerinställningar"));
    auto* outer = new QVBoxLayout(&dialog);
    auto* area = new QScrollArea(&dialog);
    auto* body = new QWidget(area);
    auto* form = new QFormLayout(body);
    struct Editor {
        scan::ScanOption option;
        std::function<QVariant()> value;
    };
    QList<Editor> editors;
    for (const scan::ScanOption& option : scanner.options()) {
        if (option.Type == scan::ScanOption::Kind::Group) {
            auto* title = new QLabel(QStringLiteral("<b>%1</b>").arg(option.Title.toHtmlEscaped()), body);
            form->addRow(title);
            continue;
        }
        // Options that are inactive, cannot be set, are mere buttons or have no name to set them
        // by get no editor.
        if (!option.Active || !option.Settable || option.Type == scan::ScanOption::Kind::Button || option.Name.isEmpty())
            continue;
        QWidget* widget = nullptr;
        std::function<QVariant()> value;
        if (option.Type == scan::ScanOption::Kind::Bool) {
            auto* box = new QCheckBox(body);
            box->setChecked(option.Value.toBool());
            value = [box] { return QVariant(box->isChecked()); };
            widget = box;
        } else if (!option.Choices.isEmpty() || !option.Values.isEmpty()) {
            auto* combo = new QComboBox(body);
            if (!option.Choices.isEmpty()) {
                combo->addItems(option.Choices);
                combo->setCurrentText(option.Value.toString());
                value = [combo] { return QVariant(combo->currentText()); };
            } else {
                // The number is kept as item data beside its text, so the value read back is a
                // number and can be compared with the original.
                for (double v : option.Values)
                    combo->addItem(QString::number(v), v);
                // A current value that is not in the list gives -1, which is raised to 0 so that
                // the first item is shown.
                combo->setCurrentIndex(std::max(0, int(option.Values.indexOf(option.Value.toDouble()))));
                value = [combo] { return combo->currentData(); };
            }
            widget = combo;
        } else if (option.Type == scan::ScanOption::Kind::String) {
            // Free text without a list of choices is not offered for editing.
            continue;
        } else {
            auto* spin = new QDoubleSpinBox(body);
            spin->setDecimals(option.Type == scan::ScanOption::Kind::Fixed ? 1 : 0);
            // The range must be set before the value, because a spin box starts at 0 to 99.99 and
            // would cut 300 down to its maximum. Without limits from the device, a million either
            // way serves as the range.
            spin->setRange(option.HasRange ? option.Min : -1e6, option.HasRange ? option.Max : 1e6);
            if (option.Step > 0)
                spin->setSingleStep(option.Step);
            spin->setValue(option.Value.toDouble());
            if (!option.Unit.isEmpty())
                spin->setSuffix(QLatin1Char(' ') + option.Unit);
            value = [spin] { return QVariant(spin->value()); };
            widget = spin;
        }
        widget->setToolTip(option.Description);
        form->addRow(option.Title + QLatin1Char(':'), widget);
        // The copy of the option keeps its starting value, which the comparison after OK needs.
        editors.append({option, value});
    }
    area->setWidget(body);
    area->setWidgetResizable(true);
    outer->addWidget(area);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("&Ok"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Avbryt"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    outer->addWidget(buttons);
    dialog.resize(480, 520);
    // Nothing has been sent to the scanner yet, so cancelling leaves it as it was, and scanDevice
    // then gives up the scan.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    for (const Editor& editor : editors) {
        const QVariant chosen = editor.value();
        // Leaving untouched options alone also avoids setting again a value that the device may
        // have adjusted after another choice.
        if (chosen == editor.option.Value)
            continue;
        try {
            scanner.setValue(editor.option.Name, chosen);
        } catch (const scan::ScanError& e) {
            // An option that another choice made inactive is left as the device has it.
            if (scanner.hasOption(editor.option.Name) && scanner.option(editor.option.Name).Active)
                throw;
            Q_UNUSED(e);
        }
    }
    return true;
}

} // namespace norvika::capture
