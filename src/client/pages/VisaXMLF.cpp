/*
 * Builds a dialog that shows one XML file as a tree and as text. Navigate lets Document load the
 * file, fills the text tab from it and then picks the tab: the tree after a successful parse,
 * otherwise the text with the error above it. The tree view is bound to Document's model once, in
 * the constructor, and later loads change that model in place. The Ok button is in no layout, so a
 * resize has to place it anew.
 */
#include "VisaXMLF.h"

#include "Funkp.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTreeView>
#include <QVBoxLayout>

namespace norvika::pages {

TVisaXMLForm::TVisaXMLForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("VisaXMLForm"));
    setWindowTitle(QStringLiteral("XML-fil"));
    resize(652, 559);
    lFel = new QLabel(this);
    lFel->setObjectName(QStringLiteral("lFel"));
    lFel->setWordWrap(true);
    lFel->setStyleSheet(QStringLiteral("color: #a00000;"));
    lFel->hide();
    wbXML = new QTabWidget(this);
    wbXML->setObjectName(QStringLiteral("wbXML"));
    tvStruktur = new QTreeView(wbXML);
    tvStruktur->setModel(&Document.Tree());
    tvStruktur->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvStruktur->setAlternatingRowColors(true);
    mText = new QPlainTextEdit(wbXML);
    mText->setReadOnly(true);
    // Without wrapping, a line of the file stays one line of the view, which Navigate relies on to
    // find the error line.
    mText->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    mText->setFont(mono);
    wbXML->addTab(tvStruktur, QStringLiteral("Struktur"));
    wbXML->addTab(mText, QStringLiteral("Text"));

    pBotten = new QWidget(this);
    pBotten->setObjectName(QStringLiteral("pBotten"));
    pBotten->setFixedHeight(41);
    bOk = new QPushButton(QStringLiteral("&Ok"), pBotten);
    bOk->setDefault(true);
    bOk->resize(75, 25);
    connect(bOk, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lFel);
    layout->addWidget(wbXML, 1);
    layout->addWidget(pBotten);
    data::InitForm(this);
    centreOk();
}

void TVisaXMLForm::Navigate(const QString& fileName)
{
    const bool ok = Document.LoadFile(fileName);
    mText->setPlainText(Document.Text());
    tvStruktur->expandAll();
    tvStruktur->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    if (ok) {
        lFel->hide();
        wbXML->setCurrentWidget(tvStruktur);
        return;
    }
    // ErrorLine is 0 when the file could not be opened or was refused before parsing; the message
    // then stands without a line number.
    lFel->setText(Document.ErrorLine() > 0
                      ? QStringLiteral("Filen är inte korrekt XML: rad %1: %2").arg(Document.ErrorLine()).arg(Document.ErrorText())
                      : Document.ErrorText());
    lFel->show();
    wbXML->setCurrentWidget(mText);
    if (Document.ErrorLine() > 0) {
        const QTextBlock block = mText->document()->findBlockByLineNumber(int(Document.ErrorLine() - 1));
        if (block.isValid()) {
            QTextCursor cursor(block);
            mText->setTextCursor(cursor);
            mText->centerCursor();
        }
    }
}

void TVisaXMLForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    centreOk();
}

void TVisaXMLForm::centreOk()
{
    // A panel 652 wide and a button of 75 give 577 / 2 = 288.5, rounded to 289.
    const int left = qRound((pBotten->width() - bOk->width()) / 2.0);
    bOk->move(left, (pBotten->height() - bOk->height()) / 2);
}

} // namespace norvika::pages
