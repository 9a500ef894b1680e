#pragma once

// The full-screen picture window "Bild": one page toolbar filling a maximised window. F5 closes
// it with OK and Esc with Cancel, but only while no image edit is unsaved.

#include <QDialog>

namespace norvika::pages {

class TFrameTools;

class TBildForm : public QDialog {
    Q_OBJECT
public:
    explicit TBildForm(QWidget* parent = nullptr);

    TFrameTools* FrameTools1 = nullptr;

    // The key handling of the window, callable without a key event: true when the key closed it.
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace norvika::pages
