#pragma once

// Free procedures of the main program: error boxes, process and file utilities, the new-version
// installer start, PDF page thumbnails and rendering, the arithmetic of coding-template formulas,
// the modulus-10 check of payment references, the database name with a port, the split of the
// server address and the merge of user lists.

#include "Msgdlg.h"

#include <QByteArray>
#include <QDate>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <type_traits>

namespace db {
class ClientDataSet;
class ProviderResolver;
enum class DataSetState;
} // namespace db

class QIODevice;
class QSlider;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace norvika::data {

// What these procedures read from the open session: the settings store and the picture and
// cost-object caches of the data module, which installs its own implementation once a company is
// open. Until then every read gives its default, no picture and no cost object.
class TSessionAccess {
public:
    virtual ~TSessionAccess() = default;
    // The user's own value of a setting, else defaultValue.
    virtual int GetUserDefaultInt(const QString& group, const QString& id, int defaultValue);
    // The company-wide value of a setting, else defaultValue.
    virtual QString GetCompanyDefaultText(const QString& group, const QString& id, const QString& defaultValue);
    // The stored PDF of a picture row (`bilder.PDF` of the row with that `SYSTEMNR`); empty when none.
    virtual QByteArray GetPicturePdf(qint64 systemNr);
    // Whether an active cost object of dimension typ with that number is valid on datum.
    virtual bool FindObjekt(const QDate& datum, int typ, const QString& text);
};

// Installs the session's access (nullptr: back to the defaults). The caller keeps it alive.
void SetSessionAccess(TSessionAccess* access);
TSessionAccess& SessionAccess();

// Error box with the single button "&Avbryt".
void ShowErrorMsg(const QString& Text);
// Error box with the one given button.
void ShowErrorButton(const QString& Text, shared::TMsgDlgBtn Button);

// True when the text is empty after trimming blanks.
bool IsEmptyStr(const QString& Text);
// True when the text holds both "{" and "}".
bool HasBraces(const QString& Text);

// Puts a browsing dataset into edit state; returns the state it had before.
template <typename DataSet>
    requires requires(DataSet& ds) {
        ds.State();
        ds.Edit();
    }
auto EditIfBrowse(DataSet& ds)
{
    const auto before = ds.State();
    if (before == std::remove_cvref_t<decltype(before)>::dsBrowse)
        ds.Edit();
    return before;
}

// The same for a client dataset.
db::DataSetState EditIfBrowse(db::ClientDataSet& ds);

// Clears the required flag of every field.
void ClearRequired(db::ClientDataSet& ds);

// Copies the current record of Source into the current record of Dest by field name: data
// fields Dest has as writable data fields; nested datasets row by row (appended and posted in
// Dest's nested dataset); calculated fields are skipped. Dest must be in edit or insert state.
void CopyDataSetFields(db::ClientDataSet& source, db::ClientDataSet& dest);

// The text of a memo field exactly as stored (no trimming, line breaks kept).
QString MemoFieldToStr(const db::ClientDataSet& ds, const QString& fieldName);

// Adds the names of all files in the folder to the list.
void ListFiles(QStringList& List, const QString& Folder);

struct TRunOptions {
    // With Wait: give up after this many milliseconds and end the process; 0 = no limit.
    int TimeoutMs = 0;
    // With Wait: polled every 100 ms; true ends the process and the wait.
    std::function<bool()> CancelRequested;
};

// Starts a program with the program folder as its current folder, with no shell in between.
// With Wait the events keep running while it waits (windows repaint, a cancel button works);
// the result is true when the process ended by itself with exit code 0, false when it could not
// start, failed, timed out or was cancelled (a process still running is then ended). Without Wait
// the result is whether it started.
bool RunProgram(const QString& Program, const QStringList& Arguments, bool Wait, const TRunOptions& Options = {});
// The same for a whole command line, split into program and arguments as a shell would split
// words (double quotes group, no variables, no redirection).
bool RunProgram(const QString& CommandLine, bool Wait, const TRunOptions& Options = {});

// The computer's name, at most 15 characters, as sent with the server login.
QString GetComputerNameStr();
// The temporary folder with a trailing delimiter.
QString GetTempDir();
// Whether the process is a 32-bit process on a 64-bit system.
bool IsWow64();

// Copies a file or a folder (with everything in it), replacing what is there, without asking.
// A file copied onto an existing folder lands inside it under its own name, and so does a folder.
// False on any failure and for a path longer than 4095 characters.
bool CopyFiles(const QString& Source, const QString& Dest);

// The first item, in tree order, whose Qt::UserRole text equals the text without regard to case.
QTreeWidgetItem* FindTreeNode(QTreeWidget* Tree, const QString& Text);

// True when the trimmed text is blank or a variable ("{...}"); else whether the cost object of
// dimension Typ exists on Datum (the session's FindObjekt).
bool IsValidObjekt(const QString& Text, int Typ, const QDate& Datum);

// The user's `config`/`pdfresolution`, at least 200 (default 200).
int GetPdfResolution();
// Renders one page of the PDF into a PNG image, at its natural size; throws EmyException.
void RenderPdfPage(int APageNo, const QByteArray& PdfStream, QByteArray& ImageStream);

// False for an empty stream; else whether it, read from its start, parses as an XML document.
// The stream is at its start again afterwards.
bool IsXmlStream(QIODevice& Stream);
bool IsXmlStream(const QByteArray& Stream);
// False for an empty stream; else whether it opens as a PDF document with pages.
bool IsPdfStream(const QByteArray& Stream);
bool IsPdfStream(QIODevice& Stream);
// True when the file exists, its name holds ".pdf" (any case) and it opens as a PDF.
bool IsPdfFile(const QString& FileName);

// Modulus-10 check digit of a payment reference (bankgiro, plusgiro, OCR): the last digit must
// equal it. Anything but a non-empty string of digits is false.
bool CheckLuhn(const QString& Digits);

// The value of an arithmetic expression; the locale's decimal separator counts as ".". A syntax
// error, a division by zero or any other result that is no finite number shows the error box
// "Beräkningen misslyckades!" with the reason and gives 0.
double EvaluateExpression(const QString& Text);
// Whether a coding-template formula can be stored: blank, or as many "{" as "}" and, with each
// "{variable}" standing for a number, an expression that gives a finite value. Every variable gets
// a fixed value of its own, so the same formula always gets the same answer. No message.
bool IsValidExpression(const QString& Text);

// The Firebird database name with the server port: with IpPort not 0 and the name not already
// holding "/<port>:", its first ":" becomes "/<port>:" (host:C:\db\a.fdb -> host/123:C:\db\a.fdb).
QString DatabaseNameWithPort(const QString& Name, int IpPort);

// Splits "host" or "host:port": without ":" the port is "8790" and the host stays; with ":" the
// host is the text before it and the port the text after it. A ":" without a host before it or a
// port after it throws EmyException with a Swedish message.
void SplitHostPort(QString& Host, QString& Port);

// Appends to the ";"-separated user list List1 each item of List2 it lacks (without regard to
// case), each followed by ";". A;B and b;C;C give A;B;C;C;.
QString MergeList(const QString& List1, const QString& List2);

// After login: when the update package "nyversion.vbu" lies in the program folder and fewer than
// two users are attached to the company database, checks its signature (a package that fails is
// deleted), asks whether to install it and on Yes starts the updater "update" of the program
// folder with the program's file name and calls closeMainWindow. With two or more users it tells
// that the new version cannot be installed now. Returns whether the updater was started.
bool CheckNewVersion(const QString& RootPath, int AttachedUsers, const std::function<void()>& closeMainWindow);

// One page thumbnail of an invoice's PDF as the thumbnail strip takes it.
struct TThumbnail {
    QImage Image;
    int Tag = 0;       // the page number
    qint64 Id = 0;     // the picture's SYSTEMNR
    QString BottomText; // "Sida n av m"
};

// The thumbnail strip of a form, as LoadPdfThumbnails fills it.
class TThumbnailView {
public:
    virtual ~TThumbnailView() = default;
    virtual int ThumbnailHeight() const = 0;
    virtual void AppendThumbnail(const TThumbnail& thumbnail) = 0;
};

// Appends the pages FirstPage.. of an invoice's PDF to the view as thumbnails: the PDF is AStream
// when it holds more than 100 bytes, else the picture's stored PDF. More than 5 pages show a
// progress window (owned by owner). A PDF that cannot be read shows the error box. Returns the
// number of thumbnails appended.
int LoadPdfThumbnails(qint64 SystemNr, const QByteArray& AStream, TThumbnailView& View, int FirstPage,
                      QWidget* owner = nullptr);

} // namespace norvika::data

// ---------------------------------------------------------------------------------------------
// Settings of the session's own settings dataset (vbnData->cdsDefaults). A blank UserId is the
// company-wide value. See vbDefault.h for the rule.
namespace norvika::data {

bool FindUserDefault(const QString& UserId, const QString& Grupp, const QString& Id);
QString GetUserDefault(const QString& UserId, const QString& Grupp, const QString& Id, const QString& Default);
// Default when the value is not a whole number.
int GetUserDefaultInt(const QString& UserId, const QString& Grupp, const QString& Id, int Default);
// Default also when the found text is blank after trimming.
QString GetUserDefaultText(const QString& UserId, const QString& Grupp, const QString& Id, const QString& Default);
void SaveUserDefault(const QString& UserId, const QString& Grupp, const QString& Id, const QString& Value);
void SaveUserDefaultText(const QString& UserId, const QString& Grupp, const QString& Id, const QString& Value);

// ---------------------------------------------------------------------------------------------
// Form set-up and stored layouts (registry sections forms/<form>).

// The common set-up of a form, frame or data module: every client dataset it owns directly that
// names a provider is bound to resolver (by default the data module's connection); widgets get
// the program's look.
void InitForm(QObject* F);
void InitForm(QObject* F, db::ProviderResolver* resolver);
// Result 0, 1 (stored minimised: opened at the default size) or 2 (shrunk to the screen).
int LoadFormSize(QWidget* Form, int DefWidth, int DefHeight);
// Stores the window state and client size that LoadFormSize reads back.
void SaveFormSize(QWidget* Form);
void SaveFormClientSize(QWidget* Form);
void LoadFormClientSize(QWidget* Form);
void SaveIndexName(QWidget* Form, const db::ClientDataSet& DataSet, const QString& Name = QString());
// With a slider: stores its position and returns it; without one: the stored value, default 2.
int MiniatureSize(QSlider* TrackBar);

} // namespace norvika::data
