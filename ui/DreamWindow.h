#pragma once
// "岚绫会梦": a picture and a short first-person text about a dream, reached from the About
// box. A plain window with no owner and no events of its own; it stays until closed and is
// deleted then.
//
// User-interface thread only.
#include <QImage>
#include <QWidget>

namespace tolvane::ui {

class DreamWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "岚绫会梦";
    static constexpr int kPictureWidth = 137;
    static constexpr int kPictureHeight = 267;

    DreamWindow();

    // The picture: 137 x 267 pixels, 32-bit colour, drawn by the program.
    static QImage DrawPicture();
    // The dream, as shown.
    static QString DreamText();
};

}  // namespace tolvane::ui
