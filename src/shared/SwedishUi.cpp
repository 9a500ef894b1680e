/*
 * Makes a Qt program speak Swedish for as long as one SwedishUi object lives and puts the former
 * settings back when it goes. The constructor switches the default locale, turns off native
 * dialogs, then hangs two translators and an event filter on the application object. A Qt text is
 * first looked up in a fixed hash; when that gives a null string, Qt asks the catalogue next. The
 * filter watches key presses in date fields and keeps one piece of state between them: the field
 * that last took a digit. The destructor takes these down again before the objects are freed.
 */
#include "SwedishUi.h"

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QHash>
#include <QLibraryInfo>
#include <QTranslator>

namespace shared {

namespace {

// Qt's texts that its Swedish catalogue leaves in English, by their English text: the program
// itself passes no text through the translators, so only Qt's own texts are looked up here, and
// where one English text appears in several of Qt's classes it means the same in each.
const QHash<QString, QString>& table()
{
    // A key must match Qt's English text letter for letter, with its &, colon and case, which is
    // why "&Print" and "Print", or "Page Setup" and "Page setup", are separate entries. A key that
    // differs in one sign is not found, and the text falls through to the catalogue. An entry that
    // repeats the English, such as "OK", still counts as an answer and ends the search. The hash
    // is built on the first call.
    static const QHash<QString, QString> texts = {
        // The standard buttons of message boxes, button boxes and wizards.
        {QStringLiteral("OK"), QStringLiteral("OK")},
        {QStringLiteral("Save"), QStringLiteral("Spara")},
        {QStringLiteral("Save All"), QStringLiteral("Spara alla")},
        {QStringLiteral("Open"), QStringLiteral("Öppna")},
        {QStringLiteral("&Yes"), QStringLiteral("&Ja")},
        {QStringLiteral("Yes to &All"), QStringLiteral("Ja till &alla")},
        {QStringLiteral("&No"), QStringLiteral("&Nej")},
        {QStringLiteral("N&o to All"), QStringLiteral("N&ej till alla")},
        {QStringLiteral("Abort"), QStringLiteral("Avbryt")},
        {QStringLiteral("Retry"), QStringLiteral("Försök igen")},
        {QStringLiteral("Ignore"), QStringLiteral("Ignorera")},
        {QStringLiteral("Close"), QStringLiteral("Stäng")},
        {QStringLiteral("Cancel"), QStringLiteral("Avbryt")},
        {QStringLiteral("Discard"), QStringLiteral("Förkasta")},
        {QStringLiteral("Help"), QStringLiteral("Hjälp")},
        {QStringLiteral("Apply"), QStringLiteral("Verkställ")},
        {QStringLiteral("Reset"), QStringLiteral("Återställ")},
        {QStringLiteral("Restore Defaults"), QStringLiteral("Återställ standardvärden")},
        {QStringLiteral("Commit"), QStringLiteral("Bekräfta")},
        // The edit menu of text fields.
        {QStringLiteral("&Undo"), QStringLiteral("&Ångra")},
        {QStringLiteral("&Redo"), QStringLiteral("&Gör om")},
        {QStringLiteral("Cu&t"), QStringLiteral("Klipp &ut")},
        {QStringLiteral("&Copy"), QStringLiteral("&Kopiera")},
        {QStringLiteral("&Paste"), QStringLiteral("Klistra &in")},
        {QStringLiteral("Delete"), QStringLiteral("Ta bort")},
        {QStringLiteral("Select All"), QStringLiteral("Markera allt")},
        {QStringLiteral("Copy &Link Location"), QStringLiteral("Kopiera &länkadress")},
        // The file dialog.
        {QStringLiteral("Look in:"), QStringLiteral("Leta i:")},
        {QStringLiteral("&Choose"), QStringLiteral("&Välj")},
        {QStringLiteral("&New Folder"), QStringLiteral("&Ny mapp")},
        {QStringLiteral("New Folder"), QStringLiteral("Ny mapp")},
        // The file dialog's list: the kind of an entry and the top of the folder tree.
        {QStringLiteral("Folder"), QStringLiteral("Mapp")},
        {QStringLiteral("Drive"), QStringLiteral("Enhet")},
        {QStringLiteral("Shortcut"), QStringLiteral("Genväg")},
        {QStringLiteral("Computer"), QStringLiteral("Dator")},
        // The print dialog, page set-up and print preview.
        {QStringLiteral("&Print"), QStringLiteral("&Skriv ut")},
        {QStringLiteral("Print"), QStringLiteral("Skriv ut")},
        {QStringLiteral("&Options >>"), QStringLiteral("&Alternativ >>")},
        {QStringLiteral("&Options <<"), QStringLiteral("&Alternativ <<")},
        {QStringLiteral("&Name:"), QStringLiteral("&Namn:")},
        {QStringLiteral("P&roperties"), QStringLiteral("&Egenskaper")},
        {QStringLiteral("Location:"), QStringLiteral("Plats:")},
        {QStringLiteral("Type:"), QStringLiteral("Typ:")},
        {QStringLiteral("Output &file:"), QStringLiteral("Utdata&fil:")},
        {QStringLiteral("Preview"), QStringLiteral("Förhandsgranska")},
        {QStringLiteral("Note"), QStringLiteral("Obs")},
        {QStringLiteral("Copies:"), QStringLiteral("Kopior:")},
        {QStringLiteral("Pages"), QStringLiteral("Sidor")},
        {QStringLiteral("Page Set:"), QStringLiteral("Sidurval:")},
        {QStringLiteral("All Pages"), QStringLiteral("Alla sidor")},
        {QStringLiteral("Odd Pages"), QStringLiteral("Udda sidor")},
        {QStringLiteral("Even Pages"), QStringLiteral("Jämna sidor")},
        {QStringLiteral("Current Page"), QStringLiteral("Aktuell sida")},
        {QStringLiteral("Options"), QStringLiteral("Alternativ")},
        {QStringLiteral("Output Settings"), QStringLiteral("Utskriftsinställningar")},
        {QStringLiteral("Reverse"), QStringLiteral("Omvänd ordning")},
        {QStringLiteral("Color Mode"), QStringLiteral("Färgläge")},
        {QStringLiteral("Color"), QStringLiteral("Färg")},
        {QStringLiteral("Grayscale"), QStringLiteral("Gråskala")},
        {QStringLiteral("Double Sided Printing"), QStringLiteral("Dubbelsidig utskrift")},
        {QStringLiteral("Off"), QStringLiteral("Av")},
        {QStringLiteral("Long side binding"), QStringLiteral("Bindning längs långsidan")},
        {QStringLiteral("Short side binding"), QStringLiteral("Bindning längs kortsidan")},
        {QStringLiteral("Custom"), QStringLiteral("Anpassad")},
        {QStringLiteral("Page Layout"), QStringLiteral("Sidlayout")},
        {QStringLiteral("Pages per sheet:"), QStringLiteral("Sidor per ark:")},
        {QStringLiteral("Page order:"), QStringLiteral("Sidordning:")},
        {QStringLiteral("Left to Right, Top to Bottom"), QStringLiteral("Vänster till höger, uppifrån och ned")},
        {QStringLiteral("Left to Right, Bottom to Top"), QStringLiteral("Vänster till höger, nedifrån och upp")},
        {QStringLiteral("Right to Left, Top to Bottom"), QStringLiteral("Höger till vänster, uppifrån och ned")},
        {QStringLiteral("Right to Left, Bottom to Top"), QStringLiteral("Höger till vänster, nedifrån och upp")},
        {QStringLiteral("Top to Bottom, Left to Right"), QStringLiteral("Uppifrån och ned, vänster till höger")},
        {QStringLiteral("Top to Bottom, Right to Left"), QStringLiteral("Uppifrån och ned, höger till vänster")},
        {QStringLiteral("Bottom to Top, Left to Right"), QStringLiteral("Nedifrån och upp, vänster till höger")},
        {QStringLiteral("Bottom to Top, Right to Left"), QStringLiteral("Nedifrån och upp, höger till vänster")},
        {QStringLiteral("Paper"), QStringLiteral("Papper")},
        {QStringLiteral("Width:"), QStringLiteral("Bredd:")},
        {QStringLiteral("Height:"), QStringLiteral("Höjd:")},
        {QStringLiteral("Orientation"), QStringLiteral("Orientering")},
        {QStringLiteral("Reverse landscape"), QStringLiteral("Omvänt liggande")},
        {QStringLiteral("Reverse portrait"), QStringLiteral("Omvänt stående")},
        {QStringLiteral("Margins"), QStringLiteral("Marginaler")},
        {QStringLiteral("top margin"), QStringLiteral("övre marginal")},
        {QStringLiteral("bottom margin"), QStringLiteral("nedre marginal")},
        {QStringLiteral("left margin"), QStringLiteral("vänster marginal")},
        {QStringLiteral("right margin"), QStringLiteral("höger marginal")},
        {QStringLiteral("Millimeters (mm)"), QStringLiteral("Millimeter (mm)")},
        {QStringLiteral("Inches (in)"), QStringLiteral("Tum (in)")},
        {QStringLiteral("Points (pt)"), QStringLiteral("Punkter (pt)")},
        {QStringLiteral("Page Setup"), QStringLiteral("Utskriftsformat")},
        {QStringLiteral("Page setup"), QStringLiteral("Utskriftsformat")},
        {QStringLiteral("Print Preview"), QStringLiteral("Förhandsgranska")},
        {QStringLiteral("Next page"), QStringLiteral("Nästa sida")},
        {QStringLiteral("Previous page"), QStringLiteral("Föregående sida")},
        {QStringLiteral("First page"), QStringLiteral("Första sidan")},
        {QStringLiteral("Last page"), QStringLiteral("Sista sidan")},
        {QStringLiteral("Fit width"), QStringLiteral("Anpassa till bredd")},
        {QStringLiteral("Fit page"), QStringLiteral("Anpassa till sida")},
        {QStringLiteral("Zoom in"), QStringLiteral("Zooma in")},
        {QStringLiteral("Zoom out"), QStringLiteral("Zooma ut")},
        {QStringLiteral("Show single page"), QStringLiteral("Visa en sida")},
        {QStringLiteral("Show facing pages"), QStringLiteral("Visa uppslag")},
        {QStringLiteral("Show overview of all pages"), QStringLiteral("Visa alla sidor")},
        {QStringLiteral("Export to PDF"), QStringLiteral("Exportera till PDF")},
        {QStringLiteral("Specify pages or ranges separated by commas. Ranges are specified by two numbers separated by a "
                        "hyphen. E.g: 3,5-7,9 prints pages 3, 5, 6, 7 and 9."),
         QStringLiteral("Ange sidor eller intervall åtskilda med kommatecken. Ett intervall anges med två tal och ett "
                        "bindestreck emellan, till exempel skriver 3,5-7,9 ut sidorna 3, 5, 6, 7 och 9.")},
    };
    return texts;
}

// Answers from the table; every other text is left to the next translator (Qt's catalogue).
class Supplement : public QTranslator {
public:
    using QTranslator::QTranslator;
    // No message file is loaded into this translator, so the base class would report it as empty.
    // Qt announces a language change on installing a translator only when it is not empty.
    bool isEmpty() const override { return false; }
    QString translate(const char*, const char* sourceText, const char*, int) const override
    {
        // A text missing from the table must come back as a null string, which is what makes Qt
        // ask the next translator; an empty string that is not null would count as the translation
        // and blank the text. The context, the disambiguation and the plural count play no part in
        // the look-up.
        return sourceText ? SwedishQtText(QString::fromUtf8(sourceText)) : QString();
    }
};

} // namespace

// A date typed as written, 2026-12-10: Qt's date fields move on to the next part by themselves
// once a part is complete (after "2026"), so the "-" the user types next would skip a whole part
// and the date would come out wrong. A separator typed right after such a move is dropped.
class SwedishUi::DateTyping : public QObject {
public:
    // True swallows the key before the field sees it, false lets it through. Traced for
    // 2026-12-10: the "6" is remembered, the field completes its year and moves the cursor from 4
    // to 5, past the dash. The "-" typed next finds the dash at index 4, just before the cursor,
    // and is dropped, so the "12" lands in the month.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        // The filter sits on the application object and so sees key presses for other widgets too;
        // those leave here without touching the remembered field.
        auto* edit = qobject_cast<QDateTimeEdit*>(watched);
        if (!edit)
            return false;
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        const bool digit = typed.size() == 1 && typed.at(0).isDigit();
        // Anything typed as one character that is neither letter nor digit counts as a separator
        // here; whether it fits the date format is settled by the comparison with the field's text
        // below.
        const bool separator = typed.size() == 1 && !typed.at(0).isLetterOrNumber();
        if (separator && m_lastDigitIn == watched) {
            // Forgotten before the test, so one digit can cause at most one dropped separator; a
            // second dash typed straight after reaches the field.
            m_lastDigitIn = nullptr;
            const QLineEdit* line = edit->findChild<QLineEdit*>();
            const int cursor = line ? line->cursorPosition() : 0;
            // Tells a field that has moved on from one that has not: with the cursor still at 4
            // the character before it is the "6", and the dash goes through. A sign other than the
            // one shown in the field goes through as well. The range test comes first to keep at()
            // inside the text, and it also covers a missing line edit, for which the cursor is 0.
            if (cursor > 0 && cursor <= line->text().size() && line->text().at(cursor - 1) == typed.at(0))
                return true;
            return false;
        }
        // A key that is not a digit, including one without text such as an arrow, clears the
        // memory: the cursor may have moved since, and a dash before it would no longer prove an
        // automatic move.
        m_lastDigitIn = digit ? watched : nullptr;
        return false;
    }

private:
    // A QPointer turns null when the field is destroyed, so a new object at the same address is
    // not mistaken for the one that took the digit.
    QPointer<QObject> m_lastDigitIn;
};

QString SwedishQtText(const QString& source)
{
    // value() gives a default-made, and therefore null, string for an unknown text; the supplement
    // relies on that.
    return table().value(source);
}

// Both former settings are read in the initialiser list, before the body changes them; read any
// later, the destructor would restore the Swedish values. QLocale() without arguments is the
// default locale in force at that moment.
SwedishUi::SwedishUi()
    : m_previousLocale(QLocale())
    , m_previousNativeDialogs(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs))
{
    QLocale::setDefault(locale());
    // The desktop's own file and print dialogs speak the machine's language.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    // Translators and event filters need an application object. Without one, the locale and the
    // dialog setting still apply, the three pointers stay null and catalogueLoaded() stays false.
    if (!QCoreApplication::instance())
        return;
    m_catalogue = std::make_unique<QTranslator>();
    // Qt builds the file name from the prefix, the separator and the locale's language, going from
    // the more specific name to the plainer one, and so reaches "qt_sv.qm". When nothing is found,
    // the translator is kept but not installed, and the table works alone.
    m_catalogueLoaded = m_catalogue->load(locale(), QStringLiteral("qt"), QStringLiteral("_"),
                                          QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (m_catalogueLoaded)
        QCoreApplication::installTranslator(m_catalogue.get());
    // Installed last, so asked first.
    m_supplement = std::make_unique<Supplement>();
    // Where the table and the catalogue both know a text, the table's wording wins. Installing
    // this one before the catalogue would turn that round.
    QCoreApplication::installTranslator(m_supplement.get());
    m_dateTyping = std::make_unique<DateTyping>();
    // Installed on the application rather than on single fields, so date fields made later are
    // covered without any registration.
    QCoreApplication::instance()->installEventFilter(m_dateTyping.get());
}

SwedishUi::~SwedishUi()
{
    // The application may already be gone by now; then there is nothing left to unhook from. When
    // it exists, unhooking must happen here, since the members are freed right after this body.
    if (QCoreApplication::instance()) {
        // These pointers are null when the constructor found no application, even if one has been
        // made since.
        if (m_dateTyping)
            QCoreApplication::instance()->removeEventFilter(m_dateTyping.get());
        if (m_supplement)
            QCoreApplication::removeTranslator(m_supplement.get());
        // Set only after a successful load, so it also implies that the catalogue object exists
        // and was installed.
        if (m_catalogueLoaded)
            QCoreApplication::removeTranslator(m_catalogue.get());
    }
    // Both settings are global to the process and can be restored with or without an application
    // object.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, m_previousNativeDialogs);
    QLocale::setDefault(m_previousLocale);
}

} // namespace shared
