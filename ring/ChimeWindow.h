#pragma once
// The hourly chime's small window "整点报时": the time in large figures, in the lower right
// corner of the screen, on top, without taking the keyboard. It closes itself after
// kShowMs, or at a click anywhere on it, and deletes itself when closed.
//
// User-interface thread only.
#include <QWidget>

class QLabel;

namespace tolvane {

class ChimeWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShowMs = 10'000;
    static constexpr const char* kTitle = "整点报时";

    // `hour` 0 … 23: the whole hour it shows ("10:00").
    explicit ChimeWindow(int hour, QWidget* parent = nullptr);
    // Shows it in the lower right corner of the screen and starts the time-out.
    void Present();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace tolvane
