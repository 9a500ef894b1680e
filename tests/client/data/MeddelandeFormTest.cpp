// The mail text window as editor and as viewer.

#include "MeddelandeF.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QFocusEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryFile>

#include <gtest/gtest.h>

using norvika::data::TMeddelandeForm;

namespace {

// Matching is on the full caption, including any '&' mnemonic and å/ä/ö. A caption that is not in
// the menu gives nullptr, which the tests hand straight on to ReferensNr1Click.
QAction* menuItem(TMeddelandeForm& form, const QString& caption)
{
    for (QAction* action : form.pmVariabler->actions())
        if (action->text() == caption)
            return action;
    return nullptr;
}

// sendEvent delivers the event before it returns, so the form learns which field was entered last
// without an active window or a running event loop. The application's own focus widget does not
// change.
void focus(QWidget* widget)
{
    QFocusEvent event(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

TEST(MeddelandeForm, VariableTexts)
{
    struct Case {
        QString caption;
        bool conditional;
        QString text;
    };
    // The caption is lowercased, loses its spaces and '&', and is put in braces: "&Faktura Nr"
    // becomes {fakturanr}. A conditional variable gets an @ and the two texts to choose between.
    const Case cases[] = {{QStringLiteral("Leverantörsnamn"), false, QStringLiteral("{leverantörsnamn}")},
                          {QStringLiteral("Löp Nr"), false, QStringLiteral("{löpnr}")},
                          {QStringLiteral("&Faktura Nr"), false, QStringLiteral("{fakturanr}")},
                          {QStringLiteral("Referens Nr"), false, QStringLiteral("{referensnr}")},
                          {QStringLiteral("Attest"), true, QStringLiteral("{@attest,SANT,FALSKT}")}};
    for (const Case& c : cases)
        EXPECT_EQ(TMeddelandeForm::VariableText(c.caption, c.conditional), c.text);
}

TEST(MeddelandeForm, EditorInsertsVariablesInPlaceOfTheSelection)
{
    TMeddelandeForm form;
    form.eSubject->setText(QStringLiteral("Faktura Fakt"));
    form.mBody->setPlainText(QStringLiteral("Hej "));
    form.show();
    // isVisible() is true only when the parents are shown too, so these checks have to come after
    // show().
    EXPECT_TRUE(form.bAvbryt->isVisible());
    EXPECT_TRUE(form.PageControl->isTabVisible(form.PageControl->indexOf(form.tsReminder)));
    EXPECT_FALSE(form.bMsgHeader->isEnabled());

    focus(form.eSubject);
    // "Faktura " is 8 characters, so this selects "Fakt", and the inserted variable must replace
    // just that word.
    form.eSubject->setSelection(8, 4);
    form.ReferensNr1Click(menuItem(form, QStringLiteral("Löp Nr")));
    EXPECT_EQ(form.eSubject->text(), QStringLiteral("Faktura {löpnr}"));

    focus(form.mBody);
    // textCursor() returns a copy, so the move counts only once it is set back. setPlainText
    // leaves the cursor at the start, where the variable would land before "Hej ".
    QTextCursor cursor = form.mBody->textCursor();
    cursor.movePosition(QTextCursor::End);
    form.mBody->setTextCursor(cursor);
    form.ReferensNr1Click(menuItem(form, QStringLiteral("Attest")));
    EXPECT_EQ(form.mBody->toPlainText(), QStringLiteral("Hej {@attest,SANT,FALSKT}"));

    // The window keeps its size as the least.
    form.resize(300, 200);
    EXPECT_GE(form.width(), 700);
    EXPECT_GE(form.height(), 500);
}

TEST(MeddelandeForm, ViewerShowsPlainAnswer)
{
    TMeddelandeForm form;
    form.eSubject->setText(QStringLiteral("Sv: Faktura 4711"));
    // Read-only fields are what separates the viewer from the editor in these tests; they are set
    // before show(), after which the tabs and buttons are checked.
    form.eSubject->setReadOnly(true);
    form.mBody->setReadOnly(true);
    form.mBody->setPlainText(QStringLiteral("Ok&nbsp;från mig<br>/Eva<WBR>"));
    // The editor test sets no header and finds the button disabled; with a header it must be
    // enabled.
    form.MsgHeader = QStringLiteral("From: eva@norvika.test\r\nSubject: Sv: Faktura 4711");
    form.show();
    EXPECT_EQ(form.mBody->toPlainText(), QStringLiteral("Ok från mig\n/Eva"));
    EXPECT_FALSE(form.bAvbryt->isVisible());
    EXPECT_FALSE(form.PageControl->isTabVisible(form.PageControl->indexOf(form.tsReminder)));
    EXPECT_TRUE(form.bMsgHeader->isEnabled());
    EXPECT_FALSE(form.PageControl->isTabVisible(form.PageControl->indexOf(form.tsWebBrowser)));
}

TEST(MeddelandeForm, ViewerShowsHtmlWithoutLoadingAnything)
{
    // The file really exists and can be read, so an invalid result further down means that the
    // load was refused, not that the file was missing. close() leaves it on disk until the object
    // goes out of scope.
    QTemporaryFile image;
    ASSERT_TRUE(image.open());
    image.write("not really a picture");
    image.close();
    TMeddelandeForm form;
    form.eSubject->setReadOnly(true);
    form.mBody->setReadOnly(true);
    form.mBody->setPlainText(QStringLiteral("<html><body><div>Godkänt <img src=\"http://127.0.0.1:9/spy.png\">"
                                            "<img src=\"%1\"><a href=\"http://127.0.0.1:9/\">länk</a></div></body></html>")
                                 .arg(QUrl::fromLocalFile(image.fileName()).toString()));
    form.show();
    EXPECT_TRUE(form.PageControl->isTabVisible(form.PageControl->indexOf(form.tsWebBrowser)));
    EXPECT_FALSE(form.PageControl->isTabVisible(form.PageControl->indexOf(form.tsAttest)));
    EXPECT_TRUE(form.wbText->toPlainText().contains(QStringLiteral("Godkänt")));
    form.wbText->document()->documentLayout()->documentSize(); // lays out, asking for the images
    // A plain QTextBrowser would return the bytes of a local file here, even though they are no
    // picture.
    EXPECT_FALSE(form.wbText->loadResource(QTextDocument::ImageResource, QUrl::fromLocalFile(image.fileName())).isValid());
    EXPECT_FALSE(form.wbText->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://127.0.0.1:9/spy.png"))).isValid());
    // With both settings off, a click on the link neither navigates within the view nor starts an
    // outside browser.
    EXPECT_FALSE(form.wbText->openLinks());
    EXPECT_FALSE(form.wbText->openExternalLinks());
}
