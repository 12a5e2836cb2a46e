#pragma once

#include <QPointer>
#include <QWidget>

class TranscriptTextView;

// Placed directly behind a TranscriptTextView with the same geometry, it fills the view's code bands
// as rounded rectangles, so fenced code stands on a tinted band across the whole width of the text.
class CodeBandView : public QWidget {
public:
    explicit CodeBandView(QWidget* parent = nullptr);

    QPointer<TranscriptTextView> text;

protected:
    void paintEvent(QPaintEvent* event) override;
};
