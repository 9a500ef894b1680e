#pragma once

// The settings page "E-post": the incoming server that approvers' answers are read from (POP3 or
// IMAP4), the outgoing server and sender of approval mails, an optional server and sender of
// reminder mails, the texts of both mails, a test of each server with a protocol log, and server
// settings taken from the mail-provider list emailproviders.xml in the program folder.

#include "PropGrundFrame.h"

#include "db/ClientDataSet.h"
#include "mail/MailEngine.h"

#include <QList>
#include <QString>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace norvika::admin {

// The TLS mode number a provider file names ("utUseImplicitTLS" -> 1); blank gives 0, an unknown
// name -1.
int NodeToUseTLS(const QString& text);

class TFramePropEpost : public data::TFramePropGrund {
    Q_OBJECT
public:
    explicit TFramePropEpost(QWidget* owner = nullptr, data::TvbnData* data = nullptr);
    ~TFramePropEpost() override;

    void Initiera() override;
    void Ladda() override;
    bool Spara() override;
    void Avbryt() override;

    db::ClientDataSet cdsData;
    db::ClientDataSet cdsTLS;
    db::ClientDataSet cdsProviders;

    // The file LoadProviders reads; blank: emailproviders.xml in the program folder.
    QString ProvidersFile;
    // Reads the provider file into cdsProviders and the two drop-downs.
    void LoadProviders();
    // A provider chosen for the approval settings (position in its drop-down, 0 = none) or for
    // the reminder server (by name).
    void ChooseProvider(int index);
    void ChooseRemProvider(const QString& name);

    // The tests of the servers; failures are thrown (the window's handler shows them).
    void aPopTestExecute();
    void SmtpTest(bool AAttest);
    bool PopTestEnabled() const;
    bool SmtpTestEnabled(bool AAttest) const;
    // "&Meddelande...": the four texts in the message window.
    void bMeddelandeClick();

    // Seams for the dialogs: the recipient of an outgoing test (blank: none), an information box,
    // and the message window (true when the user chose OK).
    std::function<QString()> AskAddress;
    std::function<void(const QString& text)> Inform;
    std::function<bool(QString& subject, QString& body, QString& remSubject, QString& remBody)> EditTexts;

    // Controls
    QRadioButton* rbPOP3 = nullptr;
    QRadioButton* rbIMAP4 = nullptr;
    QComboBox* cbProviders = nullptr;
    QComboBox* cbRemProviders = nullptr;
    QCheckBox* cbLogging = nullptr;
    QPlainTextEdit* mLog = nullptr;
    QAction* aPopTest = nullptr;
    QAction* aSMTPTest = nullptr;
    QAction* aRemSMTPTest = nullptr;
    QPushButton* bMeddelande = nullptr;

    // Every control bound to a field of cdsData, by field name.
    QWidget* Control(const QString& field) const;
    // The controls again from the record.
    void showRecord();
    // Sets a field as the user would (the record goes into edit).
    void SetField(const QString& field, const QVariant& value);

private:
    void bind(const QString& field, QWidget* control);
    void applyRules(const QString& field);
    void updateActions();
    void trace(const QString& line);
    mail::ServerSettings smtpSettings(bool AAttest) const;

    QList<QPair<QString, QWidget*>> m_controls;
    bool m_showing = false;
};

void RegisterPropEpost();

} // namespace norvika::admin
