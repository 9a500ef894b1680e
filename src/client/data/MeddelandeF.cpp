/*
 * Builds one dialog that serves both as editor of mail texts and as viewer of a mail, with the
 * read-only state of eSubject as the switch between the two. The opener fills the edits and sets
 * that state first; showing the window then runs FormShow, which picks the visible tabs and
 * buttons and moves an HTML body into the closed browser. While editing, focus and right-clicks
 * record the target editor in m_variableTarget, and the variable menu inserts its placeholder
 * there.
 */
#include "MeddelandeF.h"

#include "Funkp.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace norvika::data {

TClosedTextBrowser::TClosedTextBrowser(QWidget* parent)
    : QTextBrowser(parent)
{
    // With both link settings off, a click on an anchor neither loads a new page into the browser
    // nor starts an external program.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
}

// Qt calls this for each image or style sheet the document needs. The base class would read local
// files, so it is not called, and the empty variant leaves the resource out. The counter is not
// reset when a new text is set.
QVariant TClosedTextBrowser::loadResource(int, const QUrl&)
{
    ++m_refused;
    return {};
}

namespace {

// The new edit is handed back through the reference, which is how the constructor fills its member
// pointers. The layout must already belong to tab.
QWidget* subjectRow(QWidget* tab, QLineEdit*& edit, QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Ärende:"), tab));
    edit = new QLineEdit(tab);
    row->addWidget(edit, 1);
    layout->addLayout(row);
    return edit;
}

} // namespace

TMeddelandeForm::TMeddelandeForm(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("MeddelandeForm"));
    setWindowTitle(QStringLiteral("Meddelande"));
    auto* layout = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    layout->addWidget(PageControl, 1);

    tsAttest = new QWidget(PageControl);
    auto* attest = new QVBoxLayout(tsAttest);
    subjectRow(tsAttest, eSubject, attest);
    mBody = new QPlainTextEdit(tsAttest);
    mBody->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    attest->addWidget(mBody, 1);
    PageControl->addTab(tsAttest, QStringLiteral("E-post attest"));

    tsReminder = new QWidget(PageControl);
    auto* reminder = new QVBoxLayout(tsReminder);
    subjectRow(tsReminder, eRemSubject, reminder);
    mRemBody = new QPlainTextEdit(tsReminder);
    reminder->addWidget(mRemBody, 1);
    PageControl->addTab(tsReminder, QStringLiteral("Påminnelser"));

    tsWebBrowser = new QWidget(PageControl);
    auto* web = new QVBoxLayout(tsWebBrowser);
    subjectRow(tsWebBrowser, eSubjectWeb, web);
    wbText = new TClosedTextBrowser(tsWebBrowser);
    web->addWidget(wbText, 1);
    PageControl->addTab(tsWebBrowser, QStringLiteral("E-post attest"));
    // A tab can be hidden only after addTab, since indexOf gives -1 before that. FormShow brings
    // it back for an HTML body in the viewer.
    PageControl->setTabVisible(PageControl->indexOf(tsWebBrowser), false);

    auto* buttons = new QHBoxLayout;
    bMsgHeader = new QPushButton(QStringLiteral("&Källa"), this);
    bOk = new QPushButton(QStringLiteral("&Ok"), this);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    buttons->addWidget(bMsgHeader);
    buttons->addStretch(1);
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);
    layout->addLayout(buttons);
    connect(bOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);
    connect(bMsgHeader, &QPushButton::clicked, this, &TMeddelandeForm::bMsgHeaderClick);

    // The captions are also the source of the placeholders, so a changed caption changes the text
    // that is inserted.
    pmVariabler = new QMenu(this);
    for (const QString& caption : {QStringLiteral("Leverantörsnamn"), QStringLiteral("Löp Nr"), QStringLiteral("Fakturadatum"),
                                   QStringLiteral("Förfallodatum"), QStringLiteral("Faktura Nr"), QStringLiteral("Referens Nr"),
                                   QStringLiteral("Attesttyp")})
        pmVariabler->addAction(caption);
    pmVariabler->addSeparator();
    // The value 1 marks the conditional item. The other actions carry no data, which reads as 0.
    pmVariabler->addAction(QStringLiteral("Attest"))->setData(1);
    connect(pmVariabler, &QMenu::triggered, this, &TMeddelandeForm::ReferensNr1Click);
    for (QWidget* editor : {static_cast<QWidget*>(eSubject), static_cast<QWidget*>(mBody), static_cast<QWidget*>(eSubjectWeb)}) {
        editor->setContextMenuPolicy(Qt::CustomContextMenu);
        editor->installEventFilter(this);
        connect(editor, &QWidget::customContextMenuRequested, this, [this, editor](const QPoint& at) {
            // Set before the menu opens, so the placeholder goes to the editor that was
            // right-clicked.
            m_variableTarget = editor;
            pmVariabler->popup(editor->mapToGlobal(at));
        });
    }
    // Until an editor has had focus or a right-click, placeholders go to the body.
    m_variableTarget = mBody;

    InitForm(this);
    resize(700, 500);
    // The window never shrinks below the size it was made for.
    setMinimumSize(size());
}

// The mnemonic mark "&" and the spaces are dropped and the rest is lowered, so "Faktura Nr" gives
// "{fakturanr}".
QString TMeddelandeForm::VariableText(const QString& caption, bool conditional)
{
    QString name = caption;
    name.remove(QLatin1Char('&'));
    name = name.toLower();
    QString text = conditional ? QStringLiteral("{@") + name + QStringLiteral(",SANT,FALSKT}") : QLatin1Char('{') + name + QLatin1Char('}');
    text.remove(QLatin1Char(' '));
    return text;
}

// A plain substring test without parsing: "<div class=x>" counts as HTML, while "<p>Hej</p>" does
// not and goes through PlainText in the viewer.
bool TMeddelandeForm::IsHtml(const QString& body)
{
    return body.contains(QLatin1String("<HTML"), Qt::CaseInsensitive) || body.contains(QLatin1String("<DIV"), Qt::CaseInsensitive);
}

QString TMeddelandeForm::PlainText(const QString& body)
{
    QString text = body;
    text.replace(QLatin1String("<br>"), QLatin1String("\n"));
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    text.remove(QLatin1String("<wbr>"), Qt::CaseInsensitive);
    return text;
}

// The read-only flags must be set before this runs, because they decide the mode. It runs at each
// show and reads the body from mBody again.
void TMeddelandeForm::FormShow()
{
    bMsgHeader->setEnabled(!MsgHeader.trimmed().isEmpty());
    eSubjectWeb->setText(eSubject->text());
    eSubjectWeb->setReadOnly(eSubject->isReadOnly());
    const bool editing = !eSubject->isReadOnly();
    bAvbryt->setVisible(editing);
    PageControl->setTabVisible(PageControl->indexOf(tsReminder), editing);
    const QString body = mBody->toPlainText();
    // The HTML tab takes the place of the memo tab, and mBody keeps the source. An editor never
    // switches to the browser, so HTML stays editable as text.
    if (!editing && IsHtml(body)) {
        PageControl->setTabVisible(PageControl->indexOf(tsWebBrowser), true);
        PageControl->setTabVisible(PageControl->indexOf(tsAttest), false);
        PageControl->setCurrentWidget(tsWebBrowser);
        wbText->setHtml(body);
    } else if (!editing) {
        mBody->setPlainText(PlainText(body));
    }
}

void TMeddelandeForm::showEvent(QShowEvent* event)
{
    // Runs before the base handler so that the tabs are chosen when the window appears.
    FormShow();
    QDialog::showEvent(event);
}

// Only notes the focused editor; the event itself goes on to the base class, so the editor still
// handles it.
bool TMeddelandeForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn)
        m_variableTarget = qobject_cast<QWidget*>(watched);
    return QDialog::eventFilter(watched, event);
}

void TMeddelandeForm::ReferensNr1Click(QAction* item)
{
    if (!item)
        return;
    const QString text = VariableText(item->text(), item->data().toInt() == 1);
    // The target is either a line edit or a memo, and the cast finds out which. The read-only
    // checks are needed because inserting from code also works in a read-only editor.
    if (auto* line = qobject_cast<QLineEdit*>(m_variableTarget)) {
        if (!line->isReadOnly())
            line->insert(text);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(m_variableTarget)) {
        if (!memo->isReadOnly())
            memo->insertPlainText(text);
    }
}

void TMeddelandeForm::bMsgHeaderClick()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Meddelande källa"));
    dialog.setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QPlainTextEdit(&dialog);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Set as plain text, so markup in the header lines is shown literally.
    text->setPlainText(MsgHeader);
    layout->addWidget(text);
    dialog.resize(645, 405);
    dialog.exec();
}

// The form lives on the stack until exec returns. Both editors are made read-only before exec,
// since FormShow reads that state to choose the viewer. The result is not used, as there is
// nothing to store.
void VisaMeddelande(QWidget* owner, const QString& subject, const QString& body, const QString& header)
{
    TMeddelandeForm form(owner);
    form.eSubject->setText(subject);
    form.mBody->setPlainText(body);
    form.MsgHeader = header;
    form.eSubject->setReadOnly(true);
    form.mBody->setReadOnly(true);
    form.exec();
}

} // namespace norvika::data
