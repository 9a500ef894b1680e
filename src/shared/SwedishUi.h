#pragma once

// Swedish for the whole program, whatever the machine's locale: dates as "2026-12-10", amounts
// as "1 250,00" with a decimal comma, typed the same way, and Qt's own dialogs, buttons and
// context menus in Swedish ("Avbryt", "Leta i:"). Users are Swedish accountants; a machine set up
// in English or with the plain C locale must not make the program expect "10 Dec 2026".
//
// Qt's Swedish catalogue (qt_sv.qm, package qt6-translations-l10n) is loaded when it is there;
// the texts it lacks for Qt 6 (the standard buttons, the file dialog's "Look in:", the edit
// menus, the print dialogs) come from a table of our own. Qt's own dialogs are used instead of
// the desktop's, which would follow the machine's language. A date typed with its dashes into a
// date field comes out as typed.

#include <QLocale>

#include <memory>

class QTranslator;

namespace shared {

class SwedishUi {
public:
    // Call once the application object exists and before the first widget is made.
    SwedishUi();
    // Gives back the locale and translators that were in force before.
    ~SwedishUi();
    SwedishUi(const SwedishUi&) = delete;
    SwedishUi& operator=(const SwedishUi&) = delete;

    // True when Qt's Swedish catalogue was found and loaded.
    bool catalogueLoaded() const { return m_catalogueLoaded; }

    static QLocale locale() { return QLocale(QLocale::Swedish, QLocale::Sweden); }

private:
    class DateTyping;

    QLocale m_previousLocale;
    bool m_previousNativeDialogs = false;
    std::unique_ptr<QTranslator> m_catalogue;
    std::unique_ptr<QTranslator> m_supplement;
    std::unique_ptr<DateTyping> m_dateTyping;
    bool m_catalogueLoaded = false;
};

// The Swedish text of one of Qt's own texts that its catalogue lacks; empty when the table has
// none.
QString SwedishQtText(const QString& source);

} // namespace shared
