#include "Features/Agents/AgentTurnView.h"

#include "Features/Agents/AgentActivityView.h"
#include "Features/Localization/L10n.h"
#include "Features/Markdown/CodeBandView.h"
#include "Features/Markdown/TranscriptTextView.h"
#include "Features/Panel/PanelAvatar.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Panel/SurfaceView.h"
#include "Features/Settings/SettingsUI.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

void setTextColor(QLabel& label, const PanelTheme::Color& color, const QPalette& palette)
{
    QPalette colors = label.palette();
    colors.setColor(QPalette::WindowText, color.resolved(palette));
    label.setPalette(colors);
}

} // namespace

AgentTurnView::AgentTurnView(QWidget* parent)
    : QWidget(parent)
    , question(new SurfaceView(this))
    , prompt(new TranscriptTextView(question))
    , answer(new SurfaceView(this))
    , avatar(new PanelAvatar(QStringLiteral("sparkle"), 22, answer))
    , name(new QLabel(answer))
    , stateLabel(new QLabel(answer))
    , copy(new QToolButton(answer))
    , bands(new CodeBandView(answer))
    , text(new TranscriptTextView(answer))
    , notice(new TranscriptTextView(answer))
    , activity(new AgentActivityView(answer))
{
    question->setFill(PanelTheme::bubble());
    question->setRadius(18);
    // The texts take the keyboard focus to be selected; a screen reader says which text it is in.
    prompt->setAccessibleName(L10n::string("Your prompt"));
    notice->setAccessibleName(L10n::string("Error"));
    PanelTheme::raise(*answer, 16, true);
    avatar->setGeometry(20, 14, 22, 22);
    name->setFont(PanelTheme::systemFont(13, QFont::DemiBold));
    name->setTextFormat(Qt::PlainText);
    stateLabel->setFont(PanelTheme::systemFont(11));
    stateLabel->setTextFormat(Qt::PlainText);
    stateLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextColor(*stateLabel, PanelTheme::secondaryLabel(), palette());

    copy->setAutoRaise(true);
    copy->setIconSize(QSize(14, 14));
    copy->setIcon(
        SettingsUI::symbol(QStringLiteral("doc.on.doc"), PanelTheme::tertiaryLabel().resolved(palette()), 14));
    copy->setAccessibleName(L10n::string("Copy answer"));
    copy->setAccessibleDescription(L10n::string("Copy"));
    copy->setToolTip(L10n::string("Copy answer"));
    connect(copy, &QToolButton::clicked, this, &AgentTurnView::copyAnswer);

    bands->text = text;
    bands->lower();
    text->onOpenLink = [this](const QUrl& url) {
        if (onOpenLink)
            onOpenLink(url);
        else
            QDesktopServices::openUrl(url);
    };
    activity->onResize = [row = QPointer<AgentTurnView>(this)] {
        if (!row)
            return;
        row->measured.reset();
        if (row->onResize)
            row->onResize();
    };
}

void AgentTurnView::update(const AgentTurn& turn, const QString& provider, bool running)
{
    bool changed = false;
    QStringList prompts {turn.prompt};
    prompts += turn.additionalPrompts;
    const QString promptText = prompts.join(QStringLiteral("\n\n"));
    if (promptText != promptSource) {
        promptSource = promptText;
        showPrompt();
        changed = true;
    }

    const QString shown = !turn.assistantText.isEmpty() ? turn.assistantText
        : running                                      ? L10n::string("Thinking…")
                                                       : L10n::string("No response");
    if (source != shown) {
        source = shown;
        // Answers are outside text: only the Markdown renderer reads them, never as HTML.
        text->showMarkdown(shown);
        changed = true;
    }

    const QString errorText = turn.error.value_or(QString());
    if (errorText != noticeSource) {
        noticeSource = errorText;
        showNotice();
        changed = true;
    }

    name->setText(provider);
    text->setAccessibleName(L10n::format("Answer from %@", provider));
    stateLabel->setText(turn.statusTitle());
    copy->setEnabled(!turn.assistantText.isEmpty());
    copy->setObjectName(turn.id.toString(QUuid::WithoutBraces));
    copy->setToolTip(L10n::string("Copy answer"));
    answerSource = turn.assistantText;

    if (activity->update(turn.tools, turn.fileChanges, turn.notices))
        changed = true;
    if (changed)
        measured.reset();
}

void AgentTurnView::showPrompt()
{
    prompt->showPlain(promptSource, 13, PanelTheme::label().resolved(palette()));
    QTextCursor cursor(prompt->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(spacing);
    prompt->codeBandsCache.reset();
}

void AgentTurnView::showNotice()
{
    notice->showPlain(noticeSource, 12, PanelTheme::systemRed().resolved(palette()));
}

double AgentTurnView::place(double width)
{
    if (measured && measured->first == width)
        return measured->second;

    const double maxBubble = std::min(std::max(0.78 * width, 200.0), width);
    const double used = prompt->layOut(maxBubble - 32).width();
    const double bubbleWidth = std::clamp(used + 32, std::min(80.0, maxBubble), maxBubble);
    const double promptHeight = prompt->layOut(bubbleWidth - 32).height();
    question->setGeometry(int(std::lround(width - bubbleWidth)), 0, int(std::lround(bubbleWidth)),
                          int(std::ceil(promptHeight + 26)));
    prompt->setGeometry(16, 13, int(std::ceil(bubbleWidth - 32)), int(std::ceil(promptHeight)));

    const double inner = width - 40;
    name->setGeometry(50, 16, int(std::max(inner - 220, 100.0)), 18);
    stateLabel->setGeometry(int(width - 146), 19, 126, 16);

    const double textHeight = text->layOut(inner).height();
    text->setGeometry(20, 52, int(std::ceil(inner)), int(std::ceil(textHeight)));
    bands->setGeometry(text->geometry());
    bands->QWidget::update();
    double y = 52 + std::ceil(textHeight) + 20;

    notice->setVisible(!noticeSource.isEmpty());
    if (!noticeSource.isEmpty()) {
        const double noticeHeight = std::ceil(notice->layOut(inner).height());
        notice->setGeometry(20, int(y), int(std::ceil(inner)), int(noticeHeight));
        y += noticeHeight + 12;
    }

    const double activityHeight = activity->place(inner);
    activity->setGeometry(20, int(y), int(std::ceil(inner)), int(std::ceil(activityHeight)));
    if (activityHeight > 0)
        y += std::ceil(activityHeight) + 12;

    copy->setVisible(!answerSource.isEmpty());
    if (!answerSource.isEmpty()) {
        copy->setGeometry(16, int(y - 4), 24, 24);
        y += 24;
    }

    const int top = question->geometry().bottom() + 1 + 18;
    answer->setGeometry(0, top, int(std::lround(width)), int(std::ceil(y)));
    const double height = top + std::ceil(y);
    measured = std::pair {width, height};
    return height;
}

void AgentTurnView::copyAnswer()
{
    QGuiApplication::clipboard()->setText(answerSource);
    copy->setToolTip(L10n::string("Copied"));
}

void AgentTurnView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    // Plain texts carry their colours; they are written again in the new palette's.
    showPrompt();
    showNotice();
    setTextColor(*stateLabel, PanelTheme::secondaryLabel(), palette());
    copy->setIcon(
        SettingsUI::symbol(QStringLiteral("doc.on.doc"), PanelTheme::tertiaryLabel().resolved(palette()), 14));
}
