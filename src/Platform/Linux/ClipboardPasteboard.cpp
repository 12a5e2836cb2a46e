#include "Platform/Linux/ClipboardPasteboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QGuiApplication>
#include <QMimeData>

namespace {

// Qt's in-process image format carries a QImage, not bytes; it is saved as PNG instead.
const QLatin1String qtImageFormat("application/x-qt-image");
const QLatin1String pngFormat("image/png");

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A clipboard owner offering hundreds of formats is broken or hostile; the first ones are enough.
constexpr int maximumFormats = 64;
// Each format is fetched from its owner while the main thread waits; an owner that answers this
// slowly is not waited for any longer, and its remaining formats are left out.
constexpr qint64 maximumReadMs = 2000;

bool replaceContents(QMimeData* data)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data, QClipboard::Clipboard);
    // Qt keeps the data even when the X server refused the ownership, so ask who owns it.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return clipboard->ownsClipboard();
    return clipboard->mimeData(QClipboard::Clipboard) == data;
}

} // namespace

ClipboardPasteboard::~ClipboardPasteboard()
{
    QObject::disconnect(changes);
}

void ClipboardPasteboard::observe()
{
    if (changes)
        return;
    changes = QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            ++count;
    });
}

int ClipboardPasteboard::changeCount()
{
    observe();
    return count;
}

QList<Pasteboard::Item> ClipboardPasteboard::items()
{
    observe();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data)
        return {};
    Item item;
    const QStringList formats = data->formats();
    QElapsedTimer reading;
    reading.start();
    for (const QString& format : formats.mid(0, maximumFormats)) {
        if (reading.elapsed() > maximumReadMs)
            break;
        if (format == qtImageFormat) {
            const QImage image = qvariant_cast<QImage>(data->imageData());
            if (!image.isNull() && !formats.contains(pngFormat))
                item.dataByType.emplace_back(pngFormat, pngOf(image));
            continue;
        }
        QByteArray bytes = data->data(format);
        // Data that cannot be fetched comes back empty; leave such types out.
        if (!bytes.isEmpty())
            item.dataByType.emplace_back(format, std::move(bytes));
    }
    if (item.dataByType.empty())
        return {};
    return { item };
}

bool ClipboardPasteboard::setItems(const QList<Item>& items)
{
    observe();
    if (items.isEmpty()) {
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
        return true;
    }
    // The X11 clipboard holds one item: the items' types are merged, the first item winning.
    auto* data = new QMimeData;
    for (const Item& item : items) {
        for (const auto& [format, bytes] : item.dataByType) {
            if (!data->hasFormat(format))
                data->setData(format, bytes);
        }
    }
    // Offering the image as an image lets Qt serve it in every image format readers ask for.
    if (data->hasFormat(pngFormat)) {
        const QImage image = QImage::fromData(data->data(pngFormat), "PNG");
        if (!image.isNull())
            data->setImageData(image);
    }
    return replaceContents(data);
}

bool ClipboardPasteboard::setString(const QString& text)
{
    observe();
    auto* data = new QMimeData;
    data->setText(text);
    return replaceContents(data);
}

std::optional<QString> ClipboardPasteboard::string()
{
    observe();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}
