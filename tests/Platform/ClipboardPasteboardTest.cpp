#include "Platform/Linux/ClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

QByteArray dataOf(const Pasteboard::Item& item, const QString& type)
{
    for (const auto& [itemType, data] : item.dataByType) {
        if (itemType == type)
            return data;
    }
    return {};
}

TEST(ClipboardPasteboard, SavesAndRestoresEveryFormatIncludingAnImage)
{
    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 200));
    auto* original = new QMimeData;
    original->setText("caption ✓");
    original->setHtml("<b>caption</b>");
    original->setData("application/x-custom", QByteArray("\x00\x01raw", 5));
    original->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(original);

    ClipboardPasteboard pasteboard;
    const QList<Pasteboard::Item> saved = pasteboard.items();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(dataOf(saved[0], "application/x-custom"), QByteArray("\x00\x01raw", 5));
    EXPECT_FALSE(dataOf(saved[0], "image/png").isEmpty()) << "the in-process image is kept as PNG";

    ASSERT_TRUE(pasteboard.setString("dictated"));
    EXPECT_EQ(pasteboard.string(), QString("dictated"));
    EXPECT_EQ(pasteboard.items().size(), 1);

    ASSERT_TRUE(pasteboard.setItems(saved));
    const QMimeData* restored = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->text(), QString("caption ✓"));
    EXPECT_EQ(restored->html(), QString("<b>caption</b>"));
    EXPECT_EQ(restored->data("application/x-custom"), QByteArray("\x00\x01raw", 5));
    EXPECT_EQ(qvariant_cast<QImage>(restored->imageData()).pixelColor(4, 2), QColor(10, 120, 200));

    ASSERT_TRUE(pasteboard.setItems({}));
    EXPECT_TRUE(pasteboard.items().isEmpty());
    EXPECT_FALSE(pasteboard.string());
}

TEST(ClipboardPasteboard, CountsChangesFromThisObjectAndFromAnyoneElse)
{
    ClipboardPasteboard pasteboard;
    const int start = pasteboard.changeCount();
    pasteboard.setString("ours");
    const int afterOurs = pasteboard.changeCount();
    EXPECT_GT(afterOurs, start);

    QGuiApplication::clipboard()->setText("someone else's");
    EXPECT_GT(pasteboard.changeCount(), afterOurs);
}

// Offscreen no other program can take the clipboard, so nothing could be told about one.
TEST(ClipboardPasteboard, CannotTellWhoTakesTheContentsWithoutAnX11Desktop)
{
    ClipboardPasteboard pasteboard;
    EXPECT_FALSE(pasteboard.observeFetches([](const Pasteboard::Fetch&) {}));
}

} // namespace
