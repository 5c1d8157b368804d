#pragma once
// Return and Enter press the focused push button, as Space does, in every window and box of
// the program: people press Return on a button they have tabbed to.
//
// Qt's own rule presses a focused button on Return only in dialogs (its "auto default"
// buttons); in plain windows Return does nothing there. The filter installed here makes the
// rule the same everywhere. It acts only on a key that has reached a focused, enabled push or
// tool button, so a window that keeps the keyboard away (the ring window shown without
// activation) is not affected until the user has clicked or tabbed into it.
//
// User-interface thread only.
class QCoreApplication;
class QObject;

namespace tolvane::widgets {

// Installs the filter on `app` once (later calls return the same one). The filter is a child
// of `app`; deleting it takes it out again (for tests).
QObject* PressFocusedButtonOnReturn(QCoreApplication& app);

}  // namespace tolvane::widgets
