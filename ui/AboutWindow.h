#pragma once
// The About box "关于 Tolvane.TVX": the program's name, edition, build date, authors and a
// short description.
//
// The two characters of the heroine's name in the edition title, "岚" and "绫", are labels of
// their own lying in the gap of the title. Clicking one (or pressing Space or Return on it)
// turns it red; the click that leaves both red runs a short dialogue of message boxes, and
// so does every later click while the window stays open. Answering Yes at the egg opens the
// dream window (modeless, with no owner, so it outlives the About box).
//
// User-interface thread only.
#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace tolvane::widgets {
class MessageBoxes;
}

namespace tolvane::ui {

class AboutWindow final : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "关于 Tolvane.TVX";
    // The edition title with its gap (two ideographic spaces) where "岚绫" lies.
    static constexpr const char* kEditionTitle = "Tolvane 2.0 　　会梦纪念版";

    // `boxes` (null: the real boxes) must outlive the window. Modal over `owner`. `dataDir`
    // is the folder of the program's data, shown on a line of its own (none when empty).
    explicit AboutWindow(QWidget* owner, widgets::MessageBoxes* boxes = nullptr, const QString& dataDir = {});

    // Shows the one About box over `owner`, deleted when closed; a second request while it is
    // open brings it to the front.
    static AboutWindow* Open(QWidget* owner, const QString& dataDir = {});

    // The About text, one entry per line; with a data folder, the line "数据文件夹：" and it.
    static QStringList AboutLines(const QString& dataDir = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void nameClicked(QLabel* label);
    void runDialogue();

    widgets::MessageBoxes* boxes_;
    QLabel* title_ = nullptr;
    QLabel* lan_ = nullptr;
    QLabel* ling_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
};

}  // namespace tolvane::ui
