#pragma once

#include "Features/Localization/AppLanguage.h"
#include "Platform/Scheduler.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class ChatConversation;
class ChatHistoryList;
class ChatModelMenu;
class ChatTranscriptView;
class LLMRefiner;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class SurfaceView;
struct KeyEvent;

// The composer's text box: plain text, and a placeholder while it is empty.
class ComposerTextView final : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit ComposerTextView(QWidget* parent = nullptr);
    // The height of the laid-out text.
    double usedTextHeight() const;
};

// The corner grip that resizes the panel.
class ResizeGrip final : public QWidget
{
    Q_OBJECT
public:
    explicit ResizeGrip(QWidget* parent = nullptr);
    std::function<void()> onMouseDown;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// The chat panel's content: the saved conversations on the left; on the right a header, the
// transcript, a banner while no model service is usable, and the composer with the model button and
// send/stop. It drives one conversation and redraws whenever it changes.
class ChatPanelView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double sidebarWidth = 250;
    static constexpr double minimumComposerHeight = 36;
    static constexpr double maximumComposerHeight = 116;

    ChatPanelView(ChatConversation& conversation, LLMRefiner& refiner, Scheduler& scheduler = MainScheduler::shared(),
        QWidget* parent = nullptr);
    ~ChatPanelView() override;

    std::function<void()> onOpenSettings;
    std::function<void()> onClose;
    std::function<void()> onResize;

    ChatConversation& conversation;
    const AppLanguage language;
    LLMRefiner& refiner;

    // Model button, sidebar dates, then everything else.
    void refresh();
    // Dictated text into the composer, unchanged, unsent; false for text that is only white space.
    bool insertVoiceText(const QString& text);
    // The composer's keys, for every key-down in the panel; true: consumed.
    bool handleKey(const KeyEvent& key, const QString& text);

    void send();
    void newChat();
    void showModelMenu();
    // The menu the model button shows; empty without model choices.
    std::unique_ptr<QMenu> modelMenu();
    void focusComposer();

    ComposerTextView& composer() const { return *input; }
    ChatTranscriptView& transcript() const { return *transcriptView; }
    ChatHistoryList& historyList() const { return *history; }
    SurfaceView& composerCard() const { return *card; }
    QLabel& emptyHint() const { return *hint; }
    QWidget& banner() const { return *bannerView; }
    QLabel& bannerMessage() const { return *bannerText; }
    QPushButton& modelButton() const { return *modelChoice; }
    QToolButton& sendButton() const { return *sendAction; }
    QLabel& keyHint() const { return *keys; }
    double composerWidth() const { return cardWidth; }
    double composerHeight() const { return inputHeight; }
    bool isConfigured() const { return configured; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void refreshActions();
    void updateComposerWidth();
    void fitComposerHeight();
    void placeEmptyHint();
    bool usable() const;

    ChatHistoryList* history;
    ComposerTextView* input;
    ChatTranscriptView* transcriptView;
    QLabel* hint;
    QWidget* bannerView;
    QLabel* bannerText;
    QPushButton* modelChoice;
    QToolButton* sendAction;
    QLabel* keys;
    QWidget* contentArea;
    SurfaceView* card;
    ResizeGrip* grip;
    QString modelTitle;
    double cardWidth = 1;
    double inputHeight = minimumComposerHeight;
    bool configured = true;
    ChatModelMenu* modelPicker = nullptr;
};
