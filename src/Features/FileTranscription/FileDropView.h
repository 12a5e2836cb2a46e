#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>

// The dashed area the user drops one audio or video file on, or clicks to choose one. It only
// reports what happened; the owner decides what the dropped items mean.
class FileDropView final : public QWidget {
public:
    explicit FileDropView(QWidget* parent = nullptr);

    // The dropped local files, possibly none and possibly several.
    std::function<void(const QList<QUrl>&)> onFiles;
    std::function<void()> onChoose;

    // The owner turns the view off while work is under way; it redraws and updates its cursor.
    // (QWidget's own enabled state would grey out the file's name and details inside the view.)
    bool dropEnabled() const { return enabled; }
    void setDropEnabled(bool enabled);
    bool isHighlighted() const { return highlighted; }

    // The accessibility press: chooses when enabled, and answers whether it did.
    bool press();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setHighlighted(bool value);

    bool enabled = true;
    bool highlighted = false;
};
