#include "Features/Settings/Panes/HistoryRecordDetailViewController.h"

#include "Features/Localization/L10n.h"
#include "Features/Settings/SettingsUI.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

HistoryRecordDetailViewController::HistoryRecordDetailViewController(VoiceHistoryRecord record, QWidget* metadata,
    Scheduler& scheduler, QWidget* parent)
    : QWidget(parent)
    , record(std::move(record))
    , scheduler(scheduler)
{
    auto* text = new QPlainTextEdit;
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFrameShape(QFrame::NoFrame);
    text->viewport()->setAutoFillBackground(false);
    text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    QFont font = text->font();
    font.setPixelSize(14);
    text->setFont(font);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setPlainText(this->record.text);
    text->setAccessibleName(L10n::string(QStringLiteral("Record text")));
    text->setFixedSize(380, textHeight(this->record.text, font));

    auto* copy = new QPushButton(SettingsUI::symbol(QStringLiteral("doc.on.doc"), palette().color(QPalette::ButtonText), 12),
        L10n::string(QStringLiteral("Copy")));
    connect(copy, &QPushButton::clicked, this, &HistoryRecordDetailViewController::copyText);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    footer->addWidget(metadata);
    footer->addStretch(1);
    footer->addWidget(copy);

    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(16, 14, 16, 14);
    content->setSpacing(12);
    content->addWidget(text);
    content->addLayout(footer);
}

int HistoryRecordDetailViewController::textHeight(const QString& text, const QFont& font)
{
    const QRect laidOut = QFontMetrics(font).boundingRect(QRect(0, 0, 356, 1 << 20), Qt::TextWordWrap, text);
    return std::clamp(laidOut.height() + 12, 96, 320);
}

void HistoryRecordDetailViewController::copyText()
{
    QGuiApplication::clipboard()->setText(record.text);
    SettingsUI::flashCopied(qobject_cast<QPushButton*>(sender()), 1.5, scheduler);
}
