#pragma once

// Windows that open inside the screen: a window's frame (title bar included) is kept within the
// available area of the screen it opens on, smaller when it would not fit and wide enough for its
// title, and a window that drops down under a field opens above it when there is no room below.

#include <QMargins>
#include <QRect>

class QWidget;

namespace shared {

// The frame around a top-level window's client area: the window system's own once the window is
// shown, else that of another decorated window of the program, else a typical title bar and border.
QMargins WindowFrameMargins(const QWidget& window);

// Where a window of frame size frame (title bar included) goes so that it lies inside available:
// as near to wanted (the frame's top left) as the area allows.
QRect FitFrame(const QRect& available, const QRect& wanted);

// Makes a top-level window wide enough for its title (unless its width is fixed), no larger than
// its screen's available area (not below its minimum size), and moves it so that its frame lies
// inside that area.
void FitOnScreen(QWidget& window);

// Places a top-level window just under anchor (a field), or just above it when the screen has no
// room below; lower (down to its minimum height) on the side with more room when neither side
// holds it whole; always inside the anchor's screen.
void PlaceBelow(QWidget& window, const QWidget& anchor);

// Every window of the program is fitted as it is shown (installed once on the application).
void InstallScreenFitter();

} // namespace shared
