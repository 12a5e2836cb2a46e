#pragma once

#include <QLabel>

class QTextLayout;

// A plain-text label that wraps at word boundaries and, inside a word longer than its width,
// anywhere: a long unbroken text (a tool's output, a path) takes more lines instead of widening the
// page it sits on. A line feed in the text starts a new line.
class WrappingLabel final : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(const QString& text = QString(), QWidget* parent = nullptr);

    // At most this many lines, the last one cut with an ellipsis when the text goes on; 0: no limit.
    void setMaximumLineCount(int count);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out in lines at most width wide, no more than the maximum, and answers the
    // height they take.
    qreal layOut(QTextLayout& layout, qreal width) const;
    // The room around the text: the frame's margins and the label's own margin.
    QSize padding() const;

    int maximumLines = 0;
};
