#include "Features/FileTranscription/FileDropView.h"

#include "Features/Localization/L10n.h"
#include "Features/Panel/PanelTheme.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

FileDropView::FileDropView(QWidget* parent) : QWidget(parent)
{
    setAcceptDrops(true);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(L10n::string(QStringLiteral("Choose an audio or video file")));
    setCursor(Qt::PointingHandCursor);
}

void FileDropView::setDropEnabled(bool value)
{
    enabled = value;
    if (enabled)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    update();
}

bool FileDropView::press()
{
    if (enabled && onChoose)
        onChoose();
    return enabled;
}

void FileDropView::setHighlighted(bool value)
{
    highlighted = value;
    update();
}

void FileDropView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    const QPalette& colors = palette();
    QColor accent = PanelTheme::accent().resolved(colors);
    if (highlighted) {
        QColor fill = accent;
        fill.setAlphaF(0.08);
        painter.fillPath(path, fill);
    } else {
        painter.fillPath(path, PanelTheme::controlBackground().resolved(colors));
    }
    QPen pen(highlighted ? accent : PanelTheme::separator().resolved(colors), highlighted ? 2 : 1);
    // Qt measures dash lengths in pen widths.
    pen.setDashPattern({6 / pen.widthF(), 4 / pen.widthF()});
    pen.setDashOffset(0);
    painter.setPen(pen);
    painter.drawPath(path);
}

void FileDropView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        press();
}

void FileDropView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        press();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FileDropView::dragEnterEvent(QDragEnterEvent* event)
{
    setHighlighted(enabled);
    if (enabled) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FileDropView::dragLeaveEvent(QDragLeaveEvent*)
{
    setHighlighted(false);
}

void FileDropView::dropEvent(QDropEvent* event)
{
    setHighlighted(false);
    if (!enabled) {
        event->ignore();
        return;
    }
    // Only local files are read from the drop; web addresses, folders and text are left out.
    QList<QUrl> files;
    const QMimeData* data = event->mimeData();
    if (data && data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isDir())
                files.append(url);
        }
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (onFiles)
        onFiles(files);
}
