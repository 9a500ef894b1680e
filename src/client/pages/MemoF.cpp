/*
 * Edits a note as plain text while measuring it in its stored form. The editor breaks lines with a
 * single LF, so Text and SetText convert to and from CR LF. Each text change runs limit, which
 * therefore also shortens a text given through SetText.
 */
#include "MemoF.h"

#include "Funkp.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace norvika::pages {

TMemoForm::TMemoForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("MemoForm"));
    setWindowTitle(QStringLiteral("Notis"));
    setFixedSize(350, 330);
    mNotis = new QPlainTextEdit(this);
    mNotis->setObjectName(QStringLiteral("mNotis"));
    bOk = new QPushButton(QStringLiteral("&Ok"), this);
    bOk->setDefault(false);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mNotis);
    layout->addLayout(buttons);
    connect(bOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);
    connect(mNotis, &QPlainTextEdit::textChanged, this, &TMemoForm::limit);
    data::InitForm(this);
}

QString TMemoForm::Text() const
{
    QString text = mNotis->toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

void TMemoForm::SetText(const QString& text)
{
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    mNotis->setPlainText(plain);
}

void TMemoForm::limit()
{
    // Text() already has the CR LF breaks, so its size is the stored length.
    if (Text().size() <= kMaxLength)
        return;
    // Cut what does not fit (typed or pasted), counting line breaks as stored.
    QString plain = mNotis->toPlainText();
    // Each LF counts once more for its CR: 1020 characters including 5 breaks count 1025, so one
    // character goes from the end, wherever the typing took place.
    while (!plain.isEmpty() && plain.size() + plain.count(QLatin1Char('\n')) > kMaxLength)
        plain.chop(1);
    // Without the blocker, setPlainText would emit textChanged and call limit again.
    const QSignalBlocker block(mNotis);
    mNotis->setPlainText(plain);
    // Replacing the text puts the cursor at the start, so it is moved back to the end.
    mNotis->moveCursor(QTextCursor::End);
}

void TMemoForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    mNotis->setFocus();
    mNotis->moveCursor(QTextCursor::End);
}

} // namespace norvika::pages
