#pragma once
// What every top-level window of both programs shares: how screen readers see it, and that
// Escape closes it.
//
// User-interface thread only.
class QWidget;

namespace tolvane::widgets {

// Makes screen readers see each top-level window built on a plain QWidget as a window (AT-SPI
// role "frame"; "dialog" for one of window type Qt::Dialog) instead of an anonymous "filler"
// pane, which is how Qt describes such a widget by default; dialogs and main windows keep
// Qt's own description. Call once in main() right after the application object is made,
// before any window exists; later calls do nothing.
void InstallWindowAccessibility();

// Escape pressed in `window` (and not used by the control that has the focus) closes it, as
// its close box does: the window's closeEvent decides. For windows that are not dialogs
// (a QDialog already rejects on Escape). The handler is a child of `window`.
void CloseOnEscape(QWidget* window);

}  // namespace tolvane::widgets
