#include "Features/Speech/OverlayTranscriptPreview.h"

#include "Platform/Scheduler.h"

OverlayTranscriptPreview::OverlayTranscriptPreview(std::function<void(const QString&)> show)
    : OverlayTranscriptPreview(std::move(show), MainScheduler::shared())
{
}

OverlayTranscriptPreview::OverlayTranscriptPreview(std::function<void(const QString&)> show, Scheduler& scheduler)
    : show(std::move(show)), scheduler(scheduler)
{
}

OverlayTranscriptPreview::~OverlayTranscriptPreview()
{
    // The scheduled delivery refers to this object; it must never run after it is gone.
    work.cancel();
}

void OverlayTranscriptPreview::update(const QString& text)
{
    if (text.isEmpty())
        return;
    pending = text;
    const double now = scheduler.uptime();
    const double due = lastUpdate ? *lastUpdate + interval : now;
    if (now >= due) {
        work.cancel();
        flush();
        return;
    }
    if (work.isValid() && !work.isCancelled())
        return;
    work = scheduler.after(due - now, [this] { flush(); });
}

void OverlayTranscriptPreview::reset()
{
    work.cancel();
    work = WorkItem();
    pending.reset();
    lastUpdate.reset();
}

void OverlayTranscriptPreview::flush()
{
    work = WorkItem();
    if (!pending)
        return;
    const QString text = *pending;
    pending.reset();
    lastUpdate = scheduler.uptime();
    show(text);
}
