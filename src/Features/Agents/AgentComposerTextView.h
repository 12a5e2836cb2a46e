#pragma once

#include <QPlainTextEdit>

// The workbench's prompt editor: plain text, a placeholder while it is empty, and an input method's
// composition kept as marked text until it is committed.
class AgentComposerTextView final : public QPlainTextEdit
{
    Q_OBJECT
public:
    // Around the text, as the composer's height counts it.
    static constexpr int insetWidth = 5;
    static constexpr int insetHeight = 7;

    explicit AgentComposerTextView(QWidget* parent = nullptr);

    const QString& placeholder() const { return placeholderText; }
    // Redraws only when the text differs.
    void setPlaceholder(const QString& text);

    // An input method is composing: its text is shown but not yet part of the document.
    bool hasMarkedText() const;
    // The height of the laid-out text, without the insets; 0 for an empty composer.
    double usedTextHeight() const;

private:
    QString placeholderText;
};
