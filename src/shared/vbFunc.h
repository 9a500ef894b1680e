#pragma once

// Small helpers that every program and most units use, and the exception class of expected
// failures.

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>

class QLabel;
class QWidget;

namespace db {
class ClientDataSet;
}

namespace shared {

// Base of the library's own exceptions: a finished message text.
class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The text of any exception for a message box: our own exceptions' Swedish message, else what().
inline QString MessageOf(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

// An expected failure. Whoever raises it wants its Swedish message shown to the user unchanged;
// the global handlers show it in the error box and produce no crash report.
class EmyException : public Exception {
public:
    explicit EmyException(const QString& message, qint32 errorCode = 0)
        : Exception(message), ErrorCode(errorCode) {}

    // 0 unless the raiser sets it (a connector puts the accounting system's last error code here).
    qint32 ErrorCode = 0;
};

// The text without leading and trailing characters with codes up to 32.
QString TrimBlanks(const QString& text);
// True when the text is empty after TrimBlanks.
bool IsBlank(const QString& text);

// Error box with the single button "&Avbryt".
void ShowError(const QString& text);

// The version of a program file as "major.minor.release (build)". Only the running program carries
// a version (the numbers this build compiles in); a blank name means the running program; any
// other file gives an empty text and leaves build untouched.
QString GetFileVersionText(const QString& fileName = {});
void GetFileVersionEx(const QString& fileName, int& build, QString& text);

// True when the processor architecture, found once, is x86-64. (The name is the one every caller
// knows; it asks for the 64-bit system.)
bool Is64BitWindows();

// Walks from the control up its parents and returns the first form named formName (compared
// without regard to case); without one, the outermost form met; nullptr for no control.
// A form is a window, or a widget embedded into another window that carries kFormProperty.
inline constexpr char kFormProperty[] = "vbForm";
QWidget* FindParentForm(QWidget* control, const QString& formName);

// Focuses the control when it can take the focus; returns whether it could.
bool TryFocus(QWidget* control);
bool TryFocusCx(QWidget* control);

// The variant as text; null or invalid gives an empty text.
QString VarToStrEmpty(const QVariant& value);
// The variant as a number; null, invalid or not a number gives 0.
double VarToFloatZero(const QVariant& value);

// The path with a trailing "/" added when missing; a blank path is returned unchanged.
QString AddPathDelimiter(const QString& path);
// A file filter written the Windows way ("Bilder|*.png;*.jpg|Alla filer|*.*") as the name filters
// of Qt's file dialog ("Bilder (*.png *.jpg);;Alla filer (*)"): "*.*" becomes "*", a pattern
// repeated within one entry is given once. A filter already in Qt's form is returned unchanged.
QString QtFileFilter(const QString& windowsFilter);

// A text with "," as decimal separator to a number in the current locale; 0 when not a number.
double StrToFloatComma(const QString& text);
// The text, with decimalMark standing for the decimal separator, read as a number under the
// current locale; no thousands separators. nullopt when it is not a number.
std::optional<double> StrToFloatWith(const QString& text, QChar decimalMark);
// The shortest text of the number with "," as decimal separator.
QString FloatToStrComma(double value);

// Draws picture index of the list into a transparent picture of the label's size and shows it.
void ImageListToCxImage(const QList<QIcon>& images, int index, QLabel* image);

// True when the program runs as root or the user belongs to the system's administrators
// (group root or sudo).
bool IsUserAdmin();

// Extracts every entry of the archive into the folder, replacing existing files. Entry names are
// reduced to a relative path inside the folder (no "..", no absolute paths, no drive letters),
// so nothing is written outside it. Unpacks at most maxBytes in all (-1: the installation's
// maxfilemb), so an archive that unpacks to more than it claims cannot fill the disk; a larger
// one is refused before anything is written where its sizes say so. Throws EmyException.
void UnzipFile(const QString& zipFile, const QString& folder, qint64 maxBytes = -1);

// Releases a progress window (deferred delete) when one is given.
void ReleaseWaitForm(QWidget* waitForm);

// Key filter of user-name and password fields: codes 33-90, 97-122 and backspace.
bool IsPasswordChar(QChar key);

// Non-overlapping, case-sensitive occurrences of subStr in text; 0 when either is blank.
int CountSubStr(const QString& subStr, const QString& text);

// A new GUID in the registry form: braces, upper-case hexadecimal digits.
QString CreateGuidString();

// The text in the Windows-1252 code page, which every stored secret and the databases use.
// A character that the code page lacks raises EmyException rather than being replaced.
QByteArray ToWindows1252(const QString& text);
// Windows-1252 bytes to text; every byte has a character.
QString FromWindows1252(const QByteArray& bytes);

// The value rounded to that many decimals, ties to the even neighbour, in extended precision
// (amounts: 2, VAT factor: 4, exchange rates: 6).
double RoundDecimals(double value, int decimals);

// ---- dataset chores
// Closes and opens the dataset; with showHourglass the wait cursor shows meanwhile and is put
// back also when opening fails (the failure then propagates).
void ReopenDataSet(db::ClientDataSet& dataSet, bool showHourglass);
// ReopenDataSet with the hourglass.
void RefreshDataSet(db::ClientDataSet& dataSet);
// Puts a browsing dataset into edit state; otherwise nothing.
void EditDataSet(db::ClientDataSet& dataSet);
// In the current record, every data text field gets its value trimmed as IsBlank trims.
void TrimStringFields(db::ClientDataSet& dataSet);
// Sends the dataset's rows to the diagnostic log under its object name (none: "Okänt dataset
// är nil "), keeping its position.
void LogClientDataSet(const db::ClientDataSet* dataSet);
void LogClientDataSetAs(const QString& name, const db::ClientDataSet* dataSet);

} // namespace shared
