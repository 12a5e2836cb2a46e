#pragma once

#include <QWidget>

class QPlainTextEdit;

// The agent workbench's content. This one is only the composer.
class AgentWorkbenchView final : public QWidget
{
    Q_OBJECT
public:
    explicit AgentWorkbenchView(QWidget* parent = nullptr);

    // False for a text that is blank after trimming; otherwise inserts it at the composer's selection
    // and focuses the composer.
    bool insertVoiceText(const QString& text);
    QPlainTextEdit& composer() const { return *editor; }

private:
    QPlainTextEdit* editor;
};
