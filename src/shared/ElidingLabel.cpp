#include "ElidingLabel.h"

#include <QPainter>
#include <QStyle>

namespace shared {

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ElidingLabel::minimumSizeHint() const
{
    // Room for "…" alone: the rest of the text gives way.
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")) + 2 * margin() + 2, QLabel::minimumSizeHint().height());
}

QString ElidingLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width() - 2 * margin());
}

void ElidingLabel::paintEvent(QPaintEvent*)
{
    const QString shown = shownText();
    // The whole text as the hint while part of it is hidden.
    const QString hint = shown != text() ? text() : QString();
    if (toolTip() != hint)
        setToolTip(hint);
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

} // namespace shared
