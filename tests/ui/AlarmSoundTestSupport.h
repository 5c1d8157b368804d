#pragma once
// Shared by the alarm sound manager tests: a music.db in a temporary folder, message boxes
// and file dialogs that answer from queues, and players that record what they play.
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>
#include <vector>

#include "platform/GbkText.h"
#include "platform/widgets/MessageBoxes.h"
#include "ring/AlarmSoundList.h"
#include "ring/FakeMediaPlayer.h"
#include "ui/AlarmSoundManagerWindow.h"
#include "ui/FileDialogs.h"

namespace tolvane::soundtest {

inline QString U(const char* s) { return QString::fromUtf8(s); }

class Boxes final : public widgets::MessageBoxes {
public:
    struct Box {
        widgets::BoxIcon icon;
        QString title;
        QString text;
        widgets::BoxButtons buttons;
    };
    QList<Box> shown;
    QList<widgets::BoxAnswer> answers;  // when empty: Ok, Cancel for OK/Cancel, No for Yes/No

    widgets::BoxAnswer Show(QWidget*, widgets::BoxIcon icon, const QString& title, const QString& text,
                            widgets::BoxButtons buttons) override {
        shown.append({icon, title, text, buttons});
        if (!answers.isEmpty()) return answers.takeFirst();
        return buttons == widgets::BoxButtons::YesNo      ? widgets::BoxAnswer::No
               : buttons == widgets::BoxButtons::OkCancel ? widgets::BoxAnswer::Cancel
                                                          : widgets::BoxAnswer::Ok;
    }
};

class Dialogs final : public ui::FileDialogs {
public:
    struct Asked {
        QString title;
        QList<ui::FileFilter> filters;
        bool multiple;
    };
    QList<Asked> asked;
    QList<QStringList> answers;  // one per dialog; when empty: cancelled

    QStringList OpenFiles(QWidget*, const QString& title, const QList<ui::FileFilter>& filters) override {
        asked.append({title, filters, true});
        return answers.isEmpty() ? QStringList() : answers.takeFirst();
    }
    QString OpenFile(QWidget*, const QString& title, const QList<ui::FileFilter>& filters) override {
        asked.append({title, filters, false});
        const QStringList chosen = answers.isEmpty() ? QStringList() : answers.takeFirst();
        return chosen.isEmpty() ? QString() : chosen.first();
    }
};

// Hands the edit window a player that forwards to one the test keeps, so what it played can
// be read after the window (and its player) are gone.
class SharedPlayer final : public platform::MediaPlayer {
public:
    explicit SharedPlayer(std::shared_ptr<test::FakeMediaPlayer> p) : p_(std::move(p)) {}
    bool Open(const QString& path) override { return p_->Open(path); }
    bool Play() override { return p_->Play(); }
    bool PlayTimes(int times) override { return p_->PlayTimes(times); }
    bool IsStopped() override { return p_->IsStopped(); }
    void Stop() override { p_->Stop(); }
    void Close() override { p_->Close(); }

private:
    std::shared_ptr<test::FakeMediaPlayer> p_;
};

struct ManagerFixture {
    QTemporaryDir dir;
    std::unique_ptr<AlarmSoundList> sounds;
    Boxes boxes;
    Dialogs files;
    std::vector<std::shared_ptr<test::FakeMediaPlayer>> players;  // one per edit window
    QPointer<ui::AlarmSoundManagerWindow> window;

    QString runDir() const { return dir.path(); }
    QString dbPath() const { return dir.path() + QStringLiteral("/music.db"); }

    // music.db as GBK bytes of `text`; a null text leaves the default file.
    void WriteDb(const QString& text) {
        QFile f(dbPath());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        f.write(platform::ToGbk(text));
    }
    QString ReadDb() const {
        QFile f(dbPath());
        if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("<missing>");
        return platform::FromGbk(f.readAll());
    }

    ui::AlarmSoundManagerWindow* Open() {
        if (!sounds) sounds = std::make_unique<AlarmSoundList>(runDir());
        ui::AlarmSoundManagerServices s;
        s.sounds = sounds.get();
        s.boxes = &boxes;
        s.files = &files;
        s.makePlayer = [this] {
            auto player = std::make_shared<test::FakeMediaPlayer>();
            player->playForever = true;
            players.push_back(player);
            return std::unique_ptr<platform::MediaPlayer>(std::make_unique<SharedPlayer>(player));
        };
        window = new ui::AlarmSoundManagerWindow(s);
        return window;
    }

    // Closes the window as its close box does and lets the deferred delete run; true when
    // it is gone.
    bool Close() {
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    }

    // Each row as "次序|状态|名称|次数|文件|row value".
    QStringList Rows() const {
        QStringList rows;
        QTreeWidget* list = window->list();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            QStringList cells;
            for (int c = 0; c < 5; ++c) cells << item->text(c);
            cells << QString::number(item->data(0, Qt::UserRole).toInt());
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }
    QList<int> SelectedRows() const {
        QList<int> rows;
        for (QTreeWidgetItem* item : window->list()->selectedItems())
            rows << window->list()->indexOfTopLevelItem(item);
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Makes `current` the current row and selects exactly `selected`.
    void Select(int current, const QList<int>& selected) {
        QTreeWidget* list = window->list();
        list->clearSelection();
        if (current >= 0) list->setCurrentItem(list->topLevelItem(current), 0, QItemSelectionModel::NoUpdate);
        else list->setCurrentItem(nullptr);
        for (int r : selected) list->topLevelItem(r)->setSelected(true);
    }

    ~ManagerFixture() { delete window.data(); }
};

}  // namespace tolvane::soundtest
