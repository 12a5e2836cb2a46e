#include "Features/Agents/AgentActivityItemView.h"

#include "Features/Agents/AgentDetailScrollView.h"
#include "Features/Localization/L10n.h"
#include "Features/Markdown/TranscriptTextView.h"
#include "Features/Settings/SettingsUI.h"

#include <QEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>
#include <cmath>

AgentActivityItemView::AgentActivityItemView(QWidget* parent)
    : SurfaceView(parent)
    , disclosure(new QToolButton(this))
    , status(new QLabel(this))
{
    setRadius(8);
    setFill(PanelTheme::controlBackground());
    disclosure->setAutoRaise(true);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setFont(PanelTheme::monospacedFont(12, QFont::Medium));
    disclosure->setStyleSheet(QStringLiteral("QToolButton { border: none; text-align: left; }"));
    connect(disclosure, &QToolButton::clicked, this, &AgentActivityItemView::toggle);
    status->setFont(PanelTheme::systemFont(11));
    status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    status->setTextFormat(Qt::PlainText);
    updateDisclosure();
}

void AgentActivityItemView::update(const AgentToolCall& newCall)
{
    if (call && *call == newCall)
        return;
    call = newCall;
    const QString title = call->name.isEmpty() ? L10n::string("Tool") : call->name;
    // Tool names and inputs are outside text: a title with "&" must not turn into a mnemonic.
    disclosure->setText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    disclosure->setToolTip((call->input.isEmpty() ? call->name : call->input).toHtmlEscaped());
    status->setText(call->status.title());
    updateStatusColor();
    updateDisclosure();
    if (expanded)
        updateDetails();
}

void AgentActivityItemView::updateStatusColor()
{
    if (!call)
        return;
    QPalette colors = status->palette();
    const PanelTheme::Color color
        = call->status == AgentRunStatus::failed ? PanelTheme::systemRed() : PanelTheme::secondaryLabel();
    colors.setColor(QPalette::WindowText, color.resolved(palette()));
    status->setPalette(colors);
}

void AgentActivityItemView::updateDisclosure()
{
    const QColor tint = PanelTheme::secondaryLabel().resolved(palette());
    disclosure->setIcon(SettingsUI::symbol(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                           tint, 9));
    disclosure->setIconSize(QSize(9, 9));
    disclosure->setAccessibleDescription(expanded ? L10n::string("Expanded") : L10n::string("Collapsed"));
}

void AgentActivityItemView::updateDetails()
{
    if (!call)
        return;
    if (!detailArea) {
        detailArea = new AgentDetailScrollView(this);
        detailTextView = new TranscriptTextView;
        detailTextView->setAccessibleName(L10n::string("Call details"));
        detailArea->setWidget(detailTextView);
        // The scroll area gives its document a background; the card's own shows through instead.
        detailTextView->setAutoFillBackground(false);
        detailArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    detailTextView->document()->clear();
    QTextCharFormat format;
    format.setFont(PanelTheme::monospacedFont(11));
    format.setForeground(PanelTheme::label().resolved(palette()));
    QTextBlockFormat block;
    block.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
    QTextCursor cursor(detailTextView->document());
    cursor.setBlockFormat(block);
    // Outside text, inserted as text.
    cursor.insertText(call->details(), format);
    detailTextView->codeBandsCache.reset();
}

void AgentActivityItemView::toggle()
{
    expanded = !expanded;
    if (expanded) {
        updateDetails();
        revealDetails = true;
    }
    if (detailArea)
        detailArea->setVisible(expanded);
    updateDisclosure();
    if (onResize)
        onResize();
}

double AgentActivityItemView::place(double width)
{
    disclosure->setGeometry(8, 4, int(std::max(width - 120, 40.0)), 28);
    status->setGeometry(int(width - 106), 10, 94, 16);
    if (!expanded || !detailArea)
        return 36;
    const double textWidth = std::max(width - 32, 1.0);
    const double textHeight = detailTextView->layOut(textWidth).height();
    const double own = std::max(textHeight + 8, 20.0);
    detailArea->setGeometry(12, 42, int(std::lround(width - 24)), int(std::lround(std::min(own, 300.0))));
    detailTextView->resize(int(std::ceil(textWidth)), int(std::ceil(own)));
    if (revealDetails) {
        detailArea->verticalScrollBar()->setValue(0);
        revealDetails = false;
    }
    return detailArea->geometry().bottom() + 1 + 12;
}

void AgentActivityItemView::changeEvent(QEvent* event)
{
    SurfaceView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        updateStatusColor();
        updateDisclosure();
        if (expanded)
            updateDetails();
    }
}
