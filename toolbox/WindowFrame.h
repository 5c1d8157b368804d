#pragma once
// Window sizes of the toolbox are given as outer sizes (frame and caption included).
#include <QSize>
#include <QWidget>

#include "platform/widgets/TopLevelWindows.h"
#include "platform/widgets/WindowFit.h"

namespace tolvane::toolbox {

// The frame a fixed-border window is assumed to have: 3 pixels at each side and at the
// bottom, a 26-pixel caption at the top. Controls are placed in the client area.
inline constexpr int kFrameSide = 3;
inline constexpr int kCaptionHeight = 26;

inline QSize ClientSizeFor(int outerWidth, int outerHeight) {
    return {outerWidth - 2 * kFrameSide, outerHeight - kCaptionHeight - kFrameSide};
}

// Gives `window` a fixed border and the client size that matches the outer size; it offers
// no maximise button, since its controls stand at fixed places. Every toolbox window is made
// through this, so it is also where Escape is made to close the window, as its close box does.
inline void SetFixedOuterSize(QWidget* window, int outerWidth, int outerHeight) {
    window->setFixedSize(ClientSizeFor(outerWidth, outerHeight));
    widgets::DropMaximizeButton(window);
    widgets::CloseOnEscape(window);
}

}  // namespace tolvane::toolbox
