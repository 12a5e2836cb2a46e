#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QSizeF>

// The selection assistant's multi-line instruction input: plain text only, with a placeholder
// drawn while it is empty.
class InstructionTextView final : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit InstructionTextView(QWidget* parent = nullptr);

    QString placeholder;
    QColor placeholderColor;

    // Around the text: horizontally before the line padding, vertically above and below it.
    static constexpr QSizeF textContainerInset { 4, 5 };
    // Between the inset and the first character of a line.
    static constexpr double linePadding = 5;

    // Where the placeholder is drawn, in the input's own coordinates.
    QRectF placeholderRect() const;
    bool showsPlaceholder() const { return document()->isEmpty(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
