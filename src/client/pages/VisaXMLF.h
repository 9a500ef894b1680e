#pragma once

// The XML window "XML-fil": an XML file from outside shown as a tree of its elements and
// attributes and as plain text, never in a browser engine.

#include "XmlDocument.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeView;
class QWidget;

namespace norvika::pages {

class TVisaXMLForm : public QDialog {
    Q_OBJECT
public:
    explicit TVisaXMLForm(QWidget* parent = nullptr);

    // Shows the file; a file that does not parse shows its text and the line of the error.
    void Navigate(const QString& fileName);

    TXmlDocument Document;
    QTabWidget* wbXML = nullptr;
    QTreeView* tvStruktur = nullptr;
    QPlainTextEdit* mText = nullptr;
    QLabel* lFel = nullptr;
    QWidget* pBotten = nullptr;
    QPushButton* bOk = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void centreOk();
};

} // namespace norvika::pages
