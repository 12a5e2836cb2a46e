#pragma once

#include "Features/Agents/AgentTurn.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class AgentActivityView;
class CodeBandView;
class PanelAvatar;
class QLabel;
class QToolButton;
class SurfaceView;
class TranscriptTextView;

// One turn of the agent transcript: the prompt (with its follow-ups) in a bubble on the right and,
// under it, a card with the agent's name, the turn's status, the answer rendered from Markdown, the
// error, the tool activity and a copy button. Texts are replaced only when their source changed, and
// the height is measured again only then.
class AgentTurnView final : public QWidget
{
    Q_OBJECT
public:
    explicit AgentTurnView(QWidget* parent = nullptr);

    // The height may have changed without an update: the activity was folded or unfolded.
    std::function<void()> onResize;
    // Only http, https and mailto addresses of the answer reach it.
    std::function<void(const QUrl&)> onOpenLink;

    void update(const AgentTurn& turn, const QString& provider, bool running);
    // Lays the row out for the width and answers its height.
    double place(double width);
    void copyAnswer();

    SurfaceView& bubble() const { return *question; }
    SurfaceView& card() const { return *answer; }
    TranscriptTextView& promptText() const { return *prompt; }
    TranscriptTextView& answerText() const { return *text; }
    TranscriptTextView& noticeText() const { return *notice; }
    QLabel& nameLabel() const { return *name; }
    QLabel& statusLabel() const { return *stateLabel; }
    QToolButton& copyButton() const { return *copy; }
    AgentActivityView& activityView() const { return *activity; }
    bool isMeasured() const { return measured.has_value(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void showPrompt();
    void showNotice();

    SurfaceView* question;
    TranscriptTextView* prompt;
    SurfaceView* answer;
    PanelAvatar* avatar;
    QLabel* name;
    QLabel* stateLabel;
    QToolButton* copy;
    CodeBandView* bands;
    TranscriptTextView* text;
    TranscriptTextView* notice;
    AgentActivityView* activity;
    std::optional<QString> source;
    QString answerSource;
    QString promptSource;
    QString noticeSource;
    std::optional<std::pair<double, double>> measured;
};
