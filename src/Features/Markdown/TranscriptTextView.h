#pragma once

#include "Features/Markdown/MarkdownRenderer.h"

#include <QRectF>
#include <QTextBrowser>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The read-only, selectable text of a transcript message: a user's message, an error or notice as
// plain text, or an answer in Markdown through the view's own renderer. It draws no background of
// its own and measures itself for a width, so the owning row can size itself; a CodeBandView behind
// it draws the bands of the fenced code, which the view finds in its layout.
class TranscriptTextView : public QTextBrowser {
    Q_OBJECT

public:
    explicit TranscriptTextView(QWidget* parent = nullptr);
    ~TranscriptTextView() override;

    // The whole text in the system font of the given pixel size and the given colour.
    void showPlain(const QString& text, double fontSize, const QColor& color);
    // The answer so far; called again with the whole text each time it grows.
    void showMarkdown(const QString& text);
    const MarkdownRenderer& renderer() const { return *markdown; }

    // Lays the text out for the width, makes the view as tall as the text and returns the ceiled
    // width the text uses and its height.
    QSizeF layOut(double width);
    // The code bands that intersect the rectangle, in the view's coordinates.
    std::vector<QRectF> codeBands(const QRectF& rect);

    // Opens a link the user activated; only http, https and mailto addresses reach it.
    std::function<void(const QUrl&)> onOpenLink;

    // The bands of the current text, for the width they were found at; empty until asked for after
    // a change of the text.
    std::optional<std::vector<QRectF>> codeBandsCache;

    // Nothing is ever fetched for the text: no image, style sheet or file behind any address.
    QVariant loadResource(int type, const QUrl& name) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    std::vector<QRectF> allCodeBands() const;
    void openLink(const QUrl& url);

    std::unique_ptr<MarkdownRenderer> markdown;
    int codeBandsWidth = 0;
};
