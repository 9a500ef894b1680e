#pragma once

// The developer's POP3 test window "E-Post" of the scan window (developer build only): checks
// that a mailbox answers, and reads its messages without removing them, showing each body and
// keeping PDF attachments in the temporary folder.

#include <QDialog>
#include <QString>
#include <QStringList>

class QLineEdit;

namespace norvika::capture {

class TEpostForm : public QDialog {
    Q_OBJECT
public:
    explicit TEpostForm(QWidget* owner = nullptr);

    QLineEdit* eServer = nullptr;   // "host" or "host:port"
    QLineEdit* eAnvandare = nullptr;
    QLineEdit* eLosenord = nullptr;

    // Where PDF attachments are kept; the temporary folder by default.
    QString AttachmentFolder;
    // The files "&Hämta" saved on its last run.
    QStringList SavedFiles;

    void bTestaClick();
    void bHamtaClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace norvika::capture
