#pragma once

// "Skicka med e-post": the recipients and subject of an exported report, which goes as the mail's
// attachment over the approval mails' outgoing server and sender.

#include "ReportExport.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace norvika::data {
class TvbnData;
}

namespace norvika::reports {

class TEpostRapportForm : public QDialog {
    Q_OBJECT
public:
    TEpostRapportForm(data::TvbnData& data, const QString& fileName, TExportFormat format, const QString& subject,
                      QWidget* parent = nullptr);

    QLineEdit* eTill = nullptr;
    QLineEdit* eArende = nullptr;
    QPushButton* bSkicka = nullptr;
    QPushButton* bAvbryt = nullptr;

    // "&Skicka": sends the file; a wrong address or a failed sending is shown and the dialog stays
    // open for another try. True when the mail went.
    bool bSkickaClick();

private:
    data::TvbnData& m_data;
    QString m_fileName;
    TExportFormat m_format;
};

} // namespace norvika::reports
