#pragma once

#include <QWidget>

class QPlainTextEdit;

// The chat panel's content. This one is only the composer.
class ChatPanelView final : public QWidget
{
    Q_OBJECT
public:
    explicit ChatPanelView(QWidget* parent = nullptr);

    // False for a text that is empty after trimming; otherwise inserts it at the composer's selection
    // and focuses the composer.
    bool insertVoiceText(const QString& text);
    QPlainTextEdit& composer() const { return *editor; }

private:
    QPlainTextEdit* editor;
};
