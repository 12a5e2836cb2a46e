#pragma once

#include "Features/Speech/OverlayAppearance.h"
#include "Features/VoiceAssistant/VoiceQuestionState.h"
#include "Platform/Scheduler.h"

#include <QIcon>
#include <QPointer>
#include <QScrollArea>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ChatConversation;
class CodeBandView;
class QLabel;
class QPushButton;
class QToolButton;
class SurfaceView;
class TranscriptTextView;

// The one transcript of the panels and cards: the user's messages as bubbles on the right, answers
// as cards of rendered Markdown with a copy button, and an error row with Retry below the last
// message. Owners render up to fifteen times a second while an answer streams, so rows survive from
// one render to the next, only the last row and new ones are touched, heights are cached per width,
// and the view follows the end of the conversation only when the reader was already there.
class ChatTranscriptView final : public QScrollArea
{
    Q_OBJECT
public:
    class MessageRow;
    class UserMessageRow;
    class AssistantMessageRow;
    class ErrorRow;
    class TranscriptView;

    // How close to the end a reader counts as reading the end.
    static constexpr double followDistance = 28;

    explicit ChatTranscriptView(Scheduler& scheduler = MainScheduler::shared(), QWidget* parent = nullptr);
    ~ChatTranscriptView() override;

    std::function<void()> onRetry;
    // Opens a link of an answer; only http, https and mailto addresses reach it. The desktop's
    // opener when not set.
    std::function<void(const QUrl&)> onOpenLink;

    void render(const VoiceQuestionState& state);
    void render(const ChatConversation& conversation);
    // Recolours every row for the floating voice look; does not lay out by itself.
    void apply(const OverlayAppearance& appearance);

    TranscriptView& transcriptDocument() const { return *document; }
    ErrorRow* errorRow() const { return shownError; }
    int shownGeneration() const { return generation; }

    // How far the visible part is above the end of the document.
    double distanceFromBottom() const;
    void scrollToBottom();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retry();
    void syncRange();

    Scheduler& scheduler;
    TranscriptView* document;
    ErrorRow* shownError = nullptr;
    int generation = 0;
    std::optional<OverlayAppearance> currentAppearance;
};

// The document of the scroll view: the rows one below the other in a reading column.
class ChatTranscriptView::TranscriptView final : public QWidget
{
    Q_OBJECT
public:
    explicit TranscriptView(QWidget* parent = nullptr);
    ~TranscriptView() override;

    // The first row starts 4 points from the top instead of after its own spacing.
    bool compactTopInset = false;
    // The rows use the whole width instead of a centred reading column.
    bool fillsAvailableWidth = false;
    // After the rows made the document taller or shorter.
    std::function<void()> onHeightChanged;

    const std::vector<std::unique_ptr<MessageRow>>& rows() const { return list; }
    void append(std::unique_ptr<MessageRow> row);
    void removeLast();
    void removeAll();
    void layOutRows();

    // The reading column for a width: the whole width up to 840 points, then narrower margins eat
    // 30 % of the excess, at most 1000 points; centred.
    static std::pair<double, double> column(double width, bool fillsAvailableWidth);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<std::unique_ptr<MessageRow>> list;
    bool settingHeight = false;
};

class ChatTranscriptView::MessageRow
{
public:
    explicit MessageRow(double topSpacing);
    virtual ~MessageRow();
    MessageRow(const MessageRow&) = delete;
    MessageRow& operator=(const MessageRow&) = delete;

    // Lays the row out for the width and answers its height.
    virtual double place(double width);
    virtual void update(const QString& text);
    virtual void apply(const OverlayAppearance& appearance);

    const double topSpacing;
    // The row's container in the document.
    QWidget* const view;
    // The column width the row was last placed at and the height that gave; none: place again.
    std::optional<std::pair<double, double>> measured;
};

class ChatTranscriptView::UserMessageRow final : public MessageRow
{
public:
    UserMessageRow();
    double place(double width) override;
    void update(const QString& text) override;
    void apply(const OverlayAppearance& appearance) override;

    SurfaceView* bubble;
    TranscriptTextView* label;
    std::optional<QColor> textColor;

private:
    QString text;
};

class ChatTranscriptView::AssistantMessageRow final : public MessageRow
{
public:
    AssistantMessageRow(Scheduler& scheduler, std::function<void(const QUrl&)> openLink);
    double place(double width) override;
    void update(const QString& text) override;
    void apply(const OverlayAppearance& appearance) override;
    // Shows the card, the waiting line and the copy button as the text and completion ask.
    void updateWaiting();
    // Puts the Markdown source on the clipboard and shows that for a moment.
    void copyAnswer();

    static constexpr double copiedInterval = 1.5;

    double horizontalInset = 12;
    SurfaceView* card;
    CodeBandView* bands;
    QWidget* spinner;
    QLabel* thinking;
    TranscriptTextView* label;
    QToolButton* copyButton;
    QString source;
    bool completed = false;
    std::optional<QColor> textColor;

private:
    Scheduler& scheduler;
    QIcon copyImage;
};

class ChatTranscriptView::ErrorRow final : public MessageRow
{
public:
    ErrorRow();
    double place(double width) override;
    void update(const QString& text) override;
    void apply(const OverlayAppearance& appearance) override;

    TranscriptTextView* label;
    QPushButton* retryButton;
    std::optional<QColor> textColor;

private:
    QString text;
};
