#pragma once

#include "Features/Agents/AgentInteraction.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The strip between the transcript and the composer that shows the agent's first pending question
// or permission request and sends the reply back. It never clears the request itself: it shows it
// until the owner passes another one or none.
class AgentInteractionView final : public QWidget
{
    Q_OBJECT
public:
    // How much of a request's detail is shown, in UTF-16 code units; a cut never splits a surrogate pair.
    static constexpr qsizetype detailLimit = 8000;

    explicit AgentInteractionView(QWidget* parent = nullptr);

    // The request's id and the reply, or none to dismiss the request.
    std::function<void(const QUuid&, const std::optional<QString>&)> onAnswer;

    void update(const std::optional<AgentInteraction>& interaction);
    void answer();
    void dismiss();

    QLabel& titleLabel() const { return *title; }
    QLabel& detailLabel() const { return *detail; }
    QComboBox& choiceMenu() const { return *choices; }
    QLineEdit& inputField() const { return *input; }
    QPushButton& replyButton() const { return *reply; }
    QPushButton& dismissButton() const { return *dismissal; }

private:
    std::optional<AgentInteraction> request;
    QLabel* title;
    QLabel* detail;
    QComboBox* choices;
    QLineEdit* input;
    QPushButton* dismissal;
    QPushButton* reply;
};
