#pragma once

#include "Features/History/VoiceHistoryRecord.h"
#include "Platform/Scheduler.h"

#include <QWidget>

// The full text of one history record under the record's metadata row, with a Copy button.
class HistoryRecordDetailViewController final : public QWidget {
public:
    HistoryRecordDetailViewController(VoiceHistoryRecord record, QWidget* metadata,
        Scheduler& scheduler = MainScheduler::shared(), QWidget* parent = nullptr);

    const VoiceHistoryRecord record;

    // The height of the text area for a text: its laid-out height plus a margin, kept within 96…320.
    static int textHeight(const QString& text, const QFont& font);

private:
    void copyText();

    Scheduler& scheduler;
};
