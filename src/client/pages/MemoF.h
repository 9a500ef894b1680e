#pragma once

// The note dialog "Notis": the note's text, at most the 1024 characters of levfakturor.NOTIS.

#include <QDialog>

#include <optional>

class QPlainTextEdit;
class QPushButton;

namespace norvika::pages {

class TMemoForm : public QDialog {
    Q_OBJECT
public:
    // Characters of NOTIS, line breaks stored as CR LF counting two.
    static constexpr int kMaxLength = 1024;

    explicit TMemoForm(QWidget* parent = nullptr);

    // The text with CR LF line breaks, as stored.
    QString Text() const;
    void SetText(const QString& text);

    QPlainTextEdit* mNotis = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void limit();
};

} // namespace norvika::pages
