/*
 * Shared helpers for the client's forms: message boxes, starting programs, copying files,
 * recognising PDF and XML, checking numbers and formulas, server addresses, the update check and
 * PDF thumbnails. Settings, stored pictures and object lookups go through one replaceable
 * TSessionAccess, whose base class answers with defaults, so the helpers also work with no session
 * set. Formulas pass from locale decimals to the parser in the readers module and come back as a
 * number or a message. The recognition functions turn library exceptions into false, while
 * RenderPdfPage lets them through to its caller.
 */
#include "Funkp.h"
#include "readers/Readers.h"

#include "PdfUnit.h"
#include "WaitF.h"
#include "log/DiagnosticLog.h"
#include "vbDocument.h"
#include "vbFunc.h"
#include "vbUpdate.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSysInfo>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <muParserDef.h> // the parser's error codes; the parser itself is in the readers module

#include <cmath>
#include <memory>
#include <optional>

namespace norvika::data {

// ---------------------------------------------------------------------------------------------
// Session access

int TSessionAccess::GetUserDefaultInt(const QString&, const QString&, int defaultValue)
{
    return defaultValue;
}

QString TSessionAccess::GetCompanyDefaultText(const QString&, const QString&, const QString& defaultValue)
{
    return defaultValue;
}

QByteArray TSessionAccess::GetPicturePdf(qint64)
{
    return {};
}

bool TSessionAccess::FindObjekt(const QDate&, int, const QString&)
{
    return false;
}

namespace {

// Not owned here: whoever sets it must keep the object alive until another one, or null, is set.
TSessionAccess* g_sessionAccess = nullptr;

TSessionAccess& defaultAccess()
{
    static TSessionAccess access;
    return access;
}

// Whether the company wants the external PDF renderer.
bool usePdfium()
{
    // The content of the setting is not interpreted; what counts is whether it is blank.
    return !IsEmptyStr(SessionAccess().GetCompanyDefaultText(QStringLiteral("config"), QStringLiteral("pdfrender"), {}));
}

} // namespace

void SetSessionAccess(TSessionAccess* access)
{
    g_sessionAccess = access;
}

TSessionAccess& SessionAccess()
{
    return g_sessionAccess ? *g_sessionAccess : defaultAccess();
}

// ---------------------------------------------------------------------------------------------
// Message boxes and texts

void ShowErrorMsg(const QString& Text)
{
    shared::MessageDlg(Text, shared::mtError, {shared::mbCancel}, 0);
}

void ShowErrorButton(const QString& Text, shared::TMsgDlgBtn Button)
{
    shared::MessageDlg(Text, shared::mtError, {Button}, 0);
}

bool IsEmptyStr(const QString& Text)
{
    return shared::IsBlank(Text);
}

bool HasBraces(const QString& Text)
{
    return Text.contains(QLatin1Char('{')) && Text.contains(QLatin1Char('}'));
}

// ---------------------------------------------------------------------------------------------
// Files and processes

void ListFiles(QStringList& List, const QString& Folder)
{
    const QDir dir(shared::AddPathDelimiter(Folder));
    // Appends bare file names without the folder, sorted by name, and keeps what the list already
    // holds. Subfolders are left out.
    List.append(dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name));
}

// With Wait false the result tells whether the program started; with Wait true it tells whether
// the program ended normally with exit code 0. While waiting, a local event loop runs, so windows
// keep repainting and other handlers can run before this returns.
bool RunProgram(const QString& Program, const QStringList& Arguments, bool Wait, const TRunOptions& Options)
{
    const QString rootPath = QCoreApplication::applicationDirPath();
    if (Program.trimmed().isEmpty())
        return false;
    if (!Wait)
        return QProcess::startDetached(Program, Arguments, rootPath);

    QProcess process;
    process.setWorkingDirectory(rootPath);
    // Like a hidden console window: nobody reads what the program writes.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());

    QEventLoop loop;
    bool failedToStart = false;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A program that cannot be started sends no finished signal, so this error has to end the loop
    // itself. After a crash finished does come, and the exit status at the end gives false.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failedToStart = true;
            loop.quit();
        }
    });

    QElapsedTimer elapsed;
    bool stopped = false;
    QTimer poll;
    poll.setInterval(100);
    // Time limit and cancel request are looked at every 100 ms, so a stop can come that much late.
    // A TimeoutMs of 0 or less means no limit.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        const bool timedOut = Options.TimeoutMs > 0 && elapsed.elapsed() >= Options.TimeoutMs;
        if (timedOut || (Options.CancelRequested && Options.CancelRequested())) {
            stopped = true;
            loop.quit();
        }
    });

    elapsed.start();
    process.start(Program, Arguments);
    poll.start();
    // A start can fail before the loop runs, and a quit() sent to a loop that is not running has
    // no effect. Entering the loop then would leave nothing to end it but the timer.
    if (!failedToStart && process.state() != QProcess::NotRunning)
        loop.exec();
    poll.stop();

    if (failedToStart)
        return false;
    // If the program ended at the same moment as the stop, this is skipped and its exit code
    // decides. Otherwise it is asked to end and gets 2 seconds before it is killed.
    if (stopped && process.state() != QProcess::NotRunning) {
        diag::warning(QStringLiteral("RunProgram: %1 avbröts").arg(Program));
        process.terminate();
        if (!process.waitForFinished(2000)) {
            process.kill();
            process.waitForFinished(2000);
        }
        return false;
    }
    // The loop can also end because the application is quitting. The process must be finished
    // before its QProcess is destroyed, as the destructor kills a running one.
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool RunProgram(const QString& CommandLine, bool Wait, const TRunOptions& Options)
{
    // Quotes keep words together: "my tool" -q in a command line, with the quotes around the first
    // two words, gives the program my tool and the argument -q.
    QStringList words = QProcess::splitCommand(CommandLine);
    if (words.isEmpty())
        return false;
    const QString program = words.takeFirst();
    return RunProgram(program, words, Wait, Options);
}

QString GetComputerNameStr()
{
    return QSysInfo::machineHostName().left(15);
}

QString GetTempDir()
{
    return shared::AddPathDelimiter(QDir::tempPath());
}

bool IsWow64()
{
    return QSysInfo::buildCpuArchitecture() == QLatin1String("i386")
        && QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64");
}

namespace {

bool copyFile(const QString& source, const QString& dest)
{
    if (QFileInfo(dest).isDir())
        return false;
    // QFile::copy refuses to overwrite, so an existing target has to go first.
    if (QFileInfo::exists(dest) && !QFile::remove(dest))
        return false;
    return QFile::copy(source, dest);
}

bool copyFolder(const QString& source, const QString& dest)
{
    // The target must exist before the check below, because canonicalFilePath() is empty for a
    // path that does not exist.
    if (!QDir().mkpath(dest))
        return false;
    const QDir from(source);
    // The added "/" limits the test to real subfolders: /a/bc is not inside /a/b although the text
    // begins the same.
    const QDir to(dest);
    // Never copy a folder into itself.
    if (QFileInfo(dest).canonicalFilePath().startsWith(QFileInfo(source).canonicalFilePath() + QLatin1Char('/')))
        return false;
    for (const QFileInfo& entry : from.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QString target = to.filePath(entry.fileName());
        // A linked folder is not descended into, so a link pointing back up the tree cannot cause
        // endless recursion.
        const bool ok = entry.isDir() && !entry.isSymLink() ? copyFolder(entry.filePath(), target)
                                                           : copyFile(entry.filePath(), target);
        // The first failure ends the whole copy; what was copied before it stays.
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

bool CopyFiles(const QString& Source, const QString& Dest)
{
    constexpr int kMaxPath = 4095;
    if (Source.isEmpty() || Dest.isEmpty() || Source.size() > kMaxPath || Dest.size() > kMaxPath)
        return false;
    const QFileInfo source(Source);
    if (!source.exists())
        return false;
    // An existing folder as Dest receives the source under its own name: x.pdf copied to the
    // folder b becomes b/x.pdf. Any other Dest is itself the new name.
    QString target = Dest;
    if (QFileInfo(Dest).isDir())
        target = QDir(Dest).filePath(source.fileName());
    // Must come before the copy: copyFile removes an existing target first, which here would be
    // the source itself.
    if (QFileInfo(target).absoluteFilePath() == source.absoluteFilePath())
        return false;
    return source.isDir() ? copyFolder(source.absoluteFilePath(), target) : copyFile(source.absoluteFilePath(), target);
}

QTreeWidgetItem* FindTreeNode(QTreeWidget* Tree, const QString& Text)
{
    if (!Tree)
        return nullptr;
    // Goes through the tree depth first and gives the first match. The comparison uses the
    // UserRole data of column 0, not the text the user sees.
    for (QTreeWidgetItemIterator it(Tree); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toString().compare(Text, Qt::CaseInsensitive) == 0)
            return *it;
    }
    return nullptr;
}

bool IsValidObjekt(const QString& Text, int Typ, const QDate& Datum)
{
    const QString text = shared::TrimBlanks(Text);
    // Blank text and text enclosed in braces pass without a lookup; anything else must be found
    // for the given date and type.
    if (text.isEmpty() || (text.startsWith(QLatin1Char('{')) && text.endsWith(QLatin1Char('}'))))
        return true;
    return SessionAccess().FindObjekt(Datum, Typ, text);
}

// ---------------------------------------------------------------------------------------------
// PDF and XML

int GetPdfResolution()
{
    // 200 is both the default and the floor: a setting of 150 gives 200, one of 300 gives 300.
    // LoadPdfThumbnails reads the same setting without this floor.
    return qMax(200, SessionAccess().GetUserDefaultInt(QStringLiteral("config"), QStringLiteral("pdfresolution"), 200));
}

void RenderPdfPage(int APageNo, const QByteArray& PdfStream, QByteArray& ImageStream)
{
    shared::TvbPdf pdf;
    pdf.LoadPDFIum = usePdfium();
    pdf.OpenStream(PdfStream);
    pdf.RenderByDC(APageNo, -1, -1, ImageStream);
}

bool IsXmlStream(QIODevice& Stream)
{
    if (Stream.size() == 0)
        return false;
    bool result = false;
    if (Stream.seek(0)) {
        try {
            shared::TvbXMLDocument doc;
            doc.LoadFromBytes(Stream.readAll());
            // A document without a root element does not count as XML.
            result = !doc.documentElement().isNull();
        } catch (const std::exception&) {
            result = false;
        }
    }
    // Leaves the stream at its start, not at the caller's earlier position, so that the content
    // can be read from the beginning next.
    Stream.seek(0);
    return result;
}

bool IsXmlStream(const QByteArray& Stream)
{
    // QBuffer wants a non-const array. The copy shares its data with the original, so this costs
    // little even for a large document.
    QByteArray copy = Stream;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return IsXmlStream(buffer);
}

bool IsPdfStream(const QByteArray& Stream)
{
    if (Stream.isEmpty())
        return false;
    try {
        shared::TvbPdf pdf;
        pdf.LoadPDFIum = usePdfium();
        pdf.OpenStream(Stream);
        // A document that opens but has no pages does not count as a PDF.
        return pdf.PageCount() > 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool IsPdfStream(QIODevice& Stream)
{
    if (Stream.size() == 0 || !Stream.seek(0))
        return false;
    const bool result = IsPdfStream(Stream.readAll());
    Stream.seek(0);
    return result;
}

bool IsPdfFile(const QString& FileName)
{
    // A cheap test before the file is opened. The extension may stand anywhere in the name, so
    // a.pdf.tmp passes here and its content decides.
    if (!QFileInfo(FileName).isFile() || !FileName.toLower().contains(QLatin1String(".pdf")))
        return false;
    try {
        shared::TvbPdf pdf;
        pdf.LoadPDFIum = usePdfium();
        pdf.OpenFile(FileName);
        return pdf.PageCount() > 0;
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Numbers and expressions

bool CheckLuhn(const QString& Digits)
{
    if (Digits.isEmpty())
        return false;
    for (QChar c : Digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    // The last digit is the check digit; the others are weighted 2, 1, 2 ... from the right. For
    // 1230 that gives 3*2 + 2*1 + 1*2 = 10.
    int sum = 0;
    int factor = 2;
    for (qsizetype i = Digits.size() - 2; i >= 0; --i) {
        int product = (Digits.at(i).unicode() - u'0') * factor;
        // Subtracting 9 equals adding the two digits of the product: 7*2 = 14 gives 5, as does 1 +
        // 4.
        if (product >= 10)
            product -= 9;
        sum += product;
        factor = factor == 2 ? 1 : 2;
    }
    // The outer % 10 turns 10 into 0 when the sum is a multiple of ten, so 1230 with its sum of 10
    // is valid.
    const int checkDigit = (10 - sum % 10) % 10;
    return Digits.back().unicode() - u'0' == checkDigit;
}

namespace {

// The reason for a failed parse as a user reads it.
QString parserMessage(const readers::Evaluation& e)
{
    // A negative code is none of those the switch knows, so its text is shown as it came.
    if (e.errorCode < 0)
        return QString::fromStdString(e.errorText);
    // The parser counts positions from 0 and the user from 1; 0 here means that the position is
    // unknown and is left out of the message.
    const int position = e.errorPosition >= 0 ? e.errorPosition + 1 : 0;
    QString reason;
    switch (e.errorCode) {
    case mu::ecUNEXPECTED_EOF:
        return QStringLiteral("Uttrycket tar slut för tidigt.");
    case mu::ecEMPTY_EXPRESSION:
        return QStringLiteral("Uttrycket är tomt.");
    case mu::ecMISSING_PARENS:
        return QStringLiteral("En parentes saknas.");
    case mu::ecUNEXPECTED_PARENS:
        reason = QStringLiteral("Oväntad parentes");
        break;
    case mu::ecUNEXPECTED_OPERATOR:
        reason = QStringLiteral("Oväntad operator");
        break;
    case mu::ecUNEXPECTED_ARG_SEP:
        reason = QStringLiteral("Oväntat kommatecken");
        break;
    case mu::ecUNASSIGNABLE_TOKEN:
    case mu::ecUNEXPECTED_VAR:
    case mu::ecUNEXPECTED_STR:
    case mu::ecINVALID_CHARACTERS_FOUND:
        reason = QStringLiteral("Okänt tecken eller namn \"%1\"").arg(QString::fromStdString(e.errorToken));
        break;
    default:
        reason = QStringLiteral("Ogiltigt uttryck");
        break;
    }
    return position > 0 ? QStringLiteral("%1 på position %2.").arg(reason).arg(position) : reason + QLatin1Char('.');
}

// Replaces every decimal separator of the locale by ".".
QString withDecimalPoint(const QString& text)
{
    QString result = text;
    const QString separator = QLocale().decimalPoint();
    if (separator != QLatin1String("."))
        result.replace(separator, QStringLiteral("."));
    return result;
}

// The value of an expression whose decimals are written with "."; nullopt with the reason in
// error on any failure, a result that is no finite number included.
std::optional<double> evaluate(const QString& expression, QString& error)
{
    readers::Evaluation result;
    try {
        result = readers::readersApi().evaluate(expression.toStdString());
    } catch (const shared::EmyException& e) {
        error = e.message();
        return std::nullopt;
    }
    if (!result.ok) {
        error = parserMessage(result);
        return std::nullopt;
    }
    // The parser accepts several expressions separated by commas and gives a value for each; a
    // formula must give exactly one.
    if (result.numResults != 1) {
        error = QStringLiteral("Uttrycket ger mer än ett värde.");
        return std::nullopt;
    }
    // Floating-point division by zero is no parse error but gives infinity, so it has to be caught
    // here. 0/0 gives NaN instead and is caught by the next test.
    if (std::isinf(result.value)) {
        error = QStringLiteral("Division med noll.");
        return std::nullopt;
    }
    if (std::isnan(result.value)) {
        error = QStringLiteral("Resultatet är inte ett tal.");
        return std::nullopt;
    }
    return result.value;
}

} // namespace

// A failure shows a message box and returns 0, which the caller cannot tell from a real result of
// 0. IsValidExpression makes its check without a message.
double EvaluateExpression(const QString& Text)
{
    QString error;
    const std::optional<double> value = evaluate(withDecimalPoint(Text), error);
    if (value)
        return *value;
    ShowErrorMsg(QStringLiteral("Beräkningen misslyckades!\r\n\r\n") + error);
    return 0;
}

// Checks a formula by replacing each {name} with a test number and evaluating the result, so
// syntax and unknown names are covered without real values. Blank text is valid here, although the
// parser reports an empty expression as an error.
bool IsValidExpression(const QString& Text)
{
    if (Text.trimmed().isEmpty())
        return true;
    const qsizetype opening = Text.count(QLatin1Char('{'));
    if (opening != Text.count(QLatin1Char('}')))
        return false;

    QString expression = Text;
    // The placeholders are looked up in rest, which shrinks from the left, while the numbers are
    // put into expression, so the replacements do not disturb the search.
    QString rest = Text;
    const QLocale locale;
    for (qsizetype k = 0; k < opening; ++k) {
        const qsizetype open = rest.indexOf(QLatin1Char('{'));
        const qsizetype close = rest.indexOf(QLatin1Char('}'));
        // With equal counts the order can still be wrong, as in "}a{", which is refused here.
        if (open < 0 || close < open)
            return false;
        const QString placeholder = rest.mid(open, close - open + 1);
        rest.remove(0, close + 1);
        // Test values in 1.25 .. 100.25, a different one per variable (37 and 100 share no
        // factor), so a formula such as {total}/({total}-{moms}) never divides by zero by chance.
        const double testValue = static_cast<double>((k * 37) % 100) + 1.25;
        // Replaces every occurrence regardless of case, so a repeated variable has one value
        // throughout and its later turns find nothing. {total}/({total}-{moms}) becomes
        // 1.25/(1.25-75.25), as {moms} is the third placeholder: 2*37 + 1.25. The number is
        // written with the locale's separator and converted below together with the user's own
        // decimals.
        expression.replace(placeholder, locale.toString(testValue, 'f', 2), Qt::CaseInsensitive);
    }
    QString error;
    return evaluate(withDecimalPoint(expression), error).has_value();
}

// Puts the port before the first colon: "server:data" with 3051 becomes "server/3051:data". A port
// of 0, a name without a colon and a name that already holds this port come back unchanged.
QString DatabaseNameWithPort(const QString& Name, int IpPort)
{
    if (IpPort == 0)
        return Name;
    const QString portPart = QStringLiteral("/%1:").arg(IpPort);
    if (Name.contains(portPart))
        return Name;
    QString result = Name;
    const qsizetype colon = result.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        result.replace(colon, 1, portPart);
    return result;
}

// Host is both input and output. Without a colon it stays as it is and the port becomes 8790;
// "server:9000" is split into server and 9000. The port remains text and is not checked to be a
// number.
void SplitHostPort(QString& Host, QString& Port)
{
    if (!Host.contains(QLatin1Char(':'))) {
        Port = QStringLiteral("8790");
        return;
    }
    const QString given = Host;
    const qsizetype colon = given.indexOf(QLatin1Char(':'));
    const QString host = given.left(colon);
    const QStringList after = given.mid(colon + 1).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (host.isEmpty())
        throw shared::EmyException(
            QStringLiteral("Servernamn saknas före kolon i serveradressen \"%1\".\r\nAnge adressen som server eller server:port.")
                .arg(given));
    if (after.isEmpty())
        throw shared::EmyException(
            QStringLiteral("Portnummer saknas efter kolon i serveradressen \"%1\".\r\nAnge adressen som server eller server:port.")
                .arg(given));
    // Assigned after both checks, so a throw leaves the caller's Host and Port untouched.
    Host = host;
    Port = after.first();
}

// Keeps List1 as written and adds the items of List2 that it lacks, ignoring case: "a;b" and "B;c"
// give "a;b;c;". A result with content ends with a semicolon.
QString MergeList(const QString& List1, const QString& List2)
{
    QString result = List1;
    if (!result.isEmpty() && !result.endsWith(QLatin1Char(';')))
        result += QLatin1Char(';');
    const QStringList existing = List1.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& item : List2.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!existing.contains(item, Qt::CaseInsensitive))
            result += item + QLatin1Char(';');
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// New version and thumbnails

bool CheckNewVersion(const QString& RootPath, int AttachedUsers, const std::function<void()>& closeMainWindow)
{
    const QDir root(RootPath);
    const QString package = root.filePath(QStringLiteral("nyversion.vbu"));
    if (!QFileInfo::exists(package))
        return false;
    // One attached user is allowed, since that is the user running this check.
    if (AttachedUsers >= 2) {
        ShowErrorMsg(QStringLiteral("Finns en ny version som inte kan installeras eftersom det finns användare inloggade!"));
        return false;
    }
    // The signature is checked before the user is asked and before the updater starts. A rejected
    // package is deleted with its signature file, so the next check does not meet it again.
    const security::SignatureCheck check = TvbUpdate::VerifyPackage(package);
    if (!check) {
        diag::warning(QStringLiteral("Uppdateringspaketet %1 avvisades: %2").arg(package, check.reason));
        QFile::remove(package);
        QFile::remove(TvbUpdate::SignatureFileOf(package));
        return false;
    }
    const QString question =
        QStringLiteral("Det finns en ny version! Installera den?\r\rObservera att ingen annan får har programmet startat\r\n(%1)")
            .arg(QDir::toNativeSeparators(package));
    // Declining leaves the package in place, so the question comes back at the next check.
    if (shared::MessageDlg(question, shared::mtConfirmation, shared::mbYesNo, 0) != shared::mrYes)
        return false;
    const QString updater = root.filePath(QStringLiteral("update"));
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (!QProcess::startDetached(updater, {program}, root.absolutePath())) {
        ShowErrorMsg(QStringLiteral("Uppdateringsprogrammet %1 kunde inte startas!").arg(QDir::toNativeSeparators(updater)));
        return false;
    }
    // The window is closed after the updater has started, so a failed start leaves the program
    // running. True tells the caller that an update is under way.
    if (closeMainWindow)
        closeMainWindow();
    return true;
}

int LoadPdfThumbnails(qint64 SystemNr, const QByteArray& AStream, TThumbnailView& View, int FirstPage, QWidget* owner)
{
    diag::enterMethod(QStringLiteral("LoadPdfThumbnails"));
    diag::value(QStringLiteral("SystemNr"), SystemNr);
    // A stream of 100 bytes or less counts as no document, and the stored picture is fetched by
    // SystemNr instead. If that is as short, nothing is loaded and no message is shown.
    const QByteArray pdfBytes = AStream.size() > 100 ? AStream : SessionAccess().GetPicturePdf(SystemNr);
    if (pdfBytes.size() <= 100)
        return 0;

    int appended = 0;
    std::unique_ptr<TWaitForm> waitForm;
    try {
        shared::TvbPdf pdf;
        pdf.LoadPDFIum = false;
        pdf.OpenStream(pdfBytes);
        const int pageCount = pdf.PageCount();
        if (pageCount > 5) {
            waitForm = std::make_unique<TWaitForm>(owner);
            waitForm->SetMax(pageCount);
            waitForm->show();
            waitForm->SetMeddelande(QStringLiteral("Läser in %1 sidor").arg(pageCount));
        }
        pdf.setDPI(SessionAccess().GetUserDefaultInt(QStringLiteral("config"), QStringLiteral("pdfresolution"), 96));
        const int height = View.ThumbnailHeight();
        // Pages count from 1. A FirstPage below 1 starts at the first page, and one past the end
        // appends nothing and gives 0.
        for (int page = qMax(1, FirstPage); page <= pageCount; ++page) {
            if (waitForm)
                waitForm->StepIt();
            QByteArray png;
            pdf.RenderByDC(page, -1, -1, png);
            QImage image;
            // The throw ends in the handler below, so one page that cannot be drawn stops the
            // loading.
            if (!image.loadFromData(png, "PNG"))
                throw shared::EmyException(QStringLiteral("Sidan %1 kunde inte ritas").arg(page));
            TThumbnail thumbnail;
            // Scales to the view's height and keeps the proportions; a height of 0 or less keeps
            // the full size.
            thumbnail.Image = height > 0 ? image.scaledToHeight(height, Qt::SmoothTransformation) : image;
            thumbnail.Tag = page;
            thumbnail.Id = SystemNr;
            thumbnail.BottomText = QStringLiteral("Sida %1 av %2").arg(page).arg(pageCount);
            View.AppendThumbnail(thumbnail);
            ++appended;
        }
    } catch (const std::exception& e) {
        // The program's own exceptions carry a QString; others give bytes from what(), read in the
        // local encoding.
        const auto* known = dynamic_cast<const shared::Exception*>(&e);
        if (waitForm)
            waitForm->hide();
        ShowErrorMsg(QStringLiteral("Kunde int läsa Pdf-dokument från databasen!\r\n\r\n(%1)")
                         .arg(known ? known->message() : QString::fromLocal8Bit(e.what())));
    }
    if (waitForm)
        waitForm->hide();
    // Thumbnails appended before a failure stay in the view and are counted here.
    return appended;
}

} // namespace norvika::data
