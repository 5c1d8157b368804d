#pragma once
// Message boxes of the alarm clock's windows, behind an interface so that tests can see what
// would have been asked and give the answer.
//
// The real boxes are modal to their owner's window only (a ring window opened meanwhile stays
// usable), wide enough to show their whole title, and named "消息框_" + title so that people
// and tests can find them. Their standard buttons speak the program's language (the Qt
// translations loaded at start).
//
// User-interface thread only.
#include <QString>

class QWidget;

namespace tolvane::widgets {

enum class BoxIcon { None, Information, Warning, Critical, Question };
enum class BoxButtons { Ok, OkCancel, YesNo };
enum class BoxAnswer { Ok, Cancel, Yes, No };

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows the box and returns the button chosen; closing the box answers Cancel (OkCancel),
    // No (YesNo) or Ok (Ok).
    virtual BoxAnswer Show(QWidget* owner, BoxIcon icon, const QString& title, const QString& text,
                           BoxButtons buttons = BoxButtons::Ok) = 0;
};

class RealMessageBoxes final : public MessageBoxes {
public:
    BoxAnswer Show(QWidget* owner, BoxIcon icon, const QString& title, const QString& text,
                   BoxButtons buttons = BoxButtons::Ok) override;
};

// One process-wide real instance, for windows made without a fake.
MessageBoxes& DefaultMessageBoxes();

}  // namespace tolvane::widgets
