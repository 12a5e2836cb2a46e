#include "Features/FileTranscription/FileDropView.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Drop {
    bool entered = false;
    bool accepted = false;
};

// Drags the data over the view and lets go, as a file manager's drag does.
Drop dragAndDrop(FileDropView& view, const QMimeData& data)
{
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &enter);
    Drop result{enter.isAccepted(), false};
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &drop);
    result.accepted = drop.isAccepted();
    return result;
}

class FileDropViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.onFiles = [this](const QList<QUrl>& urls) { drops.append(urls); };
        view.onChoose = [this] { ++chooses; };
        view.resize(300, 200);
        view.show();
    }

    FileDropView view;
    QList<QList<QUrl>> drops;
    int chooses = 0;
};

} // namespace

TEST_F(FileDropViewTest, HandsOverEveryDroppedLocalFileOnceAndLeavesOutTheRest)
{
    const QList<QUrl> three = {QUrl::fromLocalFile("/tmp/a.mp3"), QUrl::fromLocalFile("/tmp/b c.wav"),
                               QUrl::fromLocalFile("/tmp/-d.mov")};
    QMimeData files;
    files.setUrls(three);
    const Drop drop = dragAndDrop(view, files);
    EXPECT_TRUE(drop.entered);
    EXPECT_TRUE(drop.accepted);
    EXPECT_FALSE(view.isHighlighted()) << "the drop ends the highlight";
    ASSERT_EQ(drops.size(), 1);
    EXPECT_EQ(drops[0], three);

    QMimeData web;
    web.setUrls({QUrl("http://example.com/a.mp3")});
    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(QDir::tempPath())});
    QMimeData text;
    text.setText("/tmp/a.mp3");
    for (const QMimeData* other : {&web, &folder, &text}) {
        drops.clear();
        EXPECT_TRUE(dragAndDrop(view, *other).accepted);
        ASSERT_EQ(drops.size(), 1);
        EXPECT_TRUE(drops[0].isEmpty()) << "the owner hears of a drop without files";
    }
}

TEST_F(FileDropViewTest, HighlightsWhileAFileHovers)
{
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.mp3")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &enter);
    EXPECT_TRUE(view.isHighlighted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&view, &leave);
    EXPECT_FALSE(view.isHighlighted());
}

TEST_F(FileDropViewTest, ADisabledViewNeitherHighlightsNorTakesDropsNorChooses)
{
    view.setDropEnabled(false);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.mp3")});
    const Drop drop = dragAndDrop(view, files);
    EXPECT_FALSE(drop.entered);
    EXPECT_FALSE(drop.accepted);
    EXPECT_FALSE(view.isHighlighted());
    QTest::mouseClick(&view, Qt::LeftButton);
    EXPECT_FALSE(view.press());
    EXPECT_TRUE(drops.isEmpty());
    EXPECT_EQ(chooses, 0);

    view.setDropEnabled(true);
    QTest::mouseClick(&view, Qt::LeftButton);
    EXPECT_TRUE(view.press());
    EXPECT_EQ(chooses, 2);
    EXPECT_EQ(view.accessibleName(), "Choose an audio or video file");
}
