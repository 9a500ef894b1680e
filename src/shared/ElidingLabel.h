#pragma once

// A one-line label that gives way: in a narrow place it shows the start of its text followed by
// "…" (the whole text as its hint) instead of widening its window or running over its neighbours.

#include <QLabel>

namespace shared {

class ElidingLabel : public QLabel {
public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // The text as it is shown in the label's present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace shared
