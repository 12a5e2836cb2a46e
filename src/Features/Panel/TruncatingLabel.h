#pragma once

#include <QLabel>

// A one-line plain-text label that cuts its text to its width (at the tail unless told otherwise)
// instead of growing; text() keeps the whole text.
class TruncatingLabel final : public QLabel
{
    Q_OBJECT
public:
    explicit TruncatingLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);

    // What the label shows at its current width.
    QString displayedText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode mode;
};
