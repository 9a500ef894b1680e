#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QPushButton;
class QTreeWidget;

namespace shared {

struct ComponentVersion {
    QString component;
    QString version;
    QString copyright;
};

// The toolchain and the libraries this build uses, each with its version as the library reports
// it at run time where it can, else as it was compiled in.
QList<ComponentVersion> ComponentVersions();

// The small support window that lists ComponentVersions(); the about box opens it modally.
class TCompVersionerForm : public QDialog {
    Q_OBJECT
public:
    explicit TCompVersionerForm(QWidget* parent = nullptr);

    QTreeWidget* tlVersioner;
    QPushButton* cxButton1;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace shared
