#include "Features/SelectionAssistant/SelectionAssistantView.h"

#include "Fakes/FakeDesktop.h"
#include "Fakes/FakeSelectionHistory.h"
#include "Fakes/FakeTextInjector.h"
#include "Features/Chat/ChatModels.h"
#include "Features/Localization/L10n.h"
#include "Features/SelectionAssistant/ContextBadgeButton.h"
#include "Features/SelectionAssistant/SelectionInstructions.h"
#include "Features/SelectionAssistant/SelectionTransformer.h"
#include "Support/LoopbackLLMService.h"
#include "Support/Screenshots.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

namespace
{

SelectedTextContext textContext(const QString& text)
{
    return SelectedTextContext { TextInjector::Target { 4242, FakeAccessibility::element(7),
                                     TextInjector::Target::Validation::focusedElement, "kate", "Kate" },
        text, QRectF(100, 200, 80, 16) };
}

ActiveWindowScreenshot screenshotOf(QSize size, bool blankParts = false)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    return { "Kate", *ActiveWindowScreenshot::jpegData(image), image, blankParts };
}

// The card with its hover timers in virtual time.
class SelectionAssistantContextPreviewTest : public ::testing::Test, protected LoopbackLLMService
{
protected:
    SelectionAssistantContextPreviewTest()
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        card.setGeometry(200, 200, 560, 142);
        card.show(textContext("<b>x</b> & y"), std::nullopt, false, std::nullopt);
        QCursor::setPos(0, 0);
        card.QWidget::show();
    }
    ~SelectionAssistantContextPreviewTest() override { UserDefaults::standard().remove("interfaceLanguage"); }

    void hoverBadge(bool inside)
    {
        ContextBadgeButton& badge = card.contextBadge();
        if (inside) {
            QCursor::setPos(badge.mapToGlobal(QPoint(5, 5)));
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(badge.mapToGlobal(QPoint(5, 5))));
            QApplication::sendEvent(&badge, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(&badge, &leave);
        }
    }
    void leavePreview()
    {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(card.contextPopover(), &leave);
    }
    QString previewText() const
    {
        const auto* text = card.contextPopover() ? card.contextPopover()->findChild<QPlainTextEdit*>() : nullptr;
        return text ? text->toPlainText() : QString();
    }
    Qt::WindowType kind() const { return card.contextPopover()->windowType(); }

    FakeDesktop desktop;
    FakeTextInjector injector;
    FakeSelectionHistory history;
    SelectionInstructions instructions { defaults };
    SelectionTransformer transformer { SelectionTransformer::makeSession(http) };
    ChatModels models { defaults, ChatModels::makeSession(http), ChatModels::selectionAssistantNamespace, scheduler };
    SelectionAssistantView card { refiner, transformer, injector, models, history, instructions, scheduler };
};

TEST_F(SelectionAssistantContextPreviewTest, HoveringShowsThePreviewAfterADelayAndLeavingClosesItAfterAnother)
{
    hoverBadge(true);
    scheduler.advance(0.2);
    hoverBadge(false);
    scheduler.advance(1);
    EXPECT_EQ(card.contextPopover(), nullptr) << "a short hover shows nothing";

    hoverBadge(true);
    scheduler.advance(0.3);
    ASSERT_NE(card.contextPopover(), nullptr);
    EXPECT_EQ(kind(), Qt::ToolTip);
    EXPECT_TRUE(card.contextPopover()->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(card.contextPopover()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(card.isContextPopoverPinned());
    EXPECT_EQ(previewText(), "<b>x</b> & y") << "the selection is text, never markup";
    EXPECT_EQ(card.contextPopover()->size(), QSize(380, 240));
    EXPECT_GE(card.contextPopover()->y(), card.contextBadge().mapToGlobal(QPoint(0, 20)).y()) << "below the badge";

    // Into the preview: it stays; out of it: it closes 0.22 s later.
    QCursor::setPos(card.contextPopover()->geometry().center());
    hoverBadge(false);
    scheduler.advance(1);
    ASSERT_NE(card.contextPopover(), nullptr);
    QCursor::setPos(0, 0);
    leavePreview();
    scheduler.advance(0.21);
    EXPECT_NE(card.contextPopover(), nullptr);
    scheduler.advance(0.01);
    EXPECT_EQ(card.contextPopover(), nullptr);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(SelectionAssistantContextPreviewTest, ACardOpeningUnderARestingPointerShowsNoPreview)
{
    card.hide();
    QCursor::setPos(card.contextBadge().mapToGlobal(QPoint(5, 5)));
    card.QWidget::show();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(QCursor::pos()));
    QApplication::sendEvent(&card.contextBadge(), &enter);
    scheduler.advance(1);
    EXPECT_EQ(card.contextPopover(), nullptr);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&card.contextBadge(), &leave);
    hoverBadge(true);
    scheduler.advance(0.3);
    EXPECT_NE(card.contextPopover(), nullptr) << "once the pointer moved onto the badge";
}

TEST_F(SelectionAssistantContextPreviewTest, AClickPinsAtOnceAndASecondClickCloses)
{
    card.contextBadge().click();
    ASSERT_NE(card.contextPopover(), nullptr) << "no hover delay";
    EXPECT_EQ(kind(), Qt::Popup);
    EXPECT_TRUE(card.isContextPopoverPinned());
    EXPECT_TRUE(card.contextBadge().isPinned);

    // Pinned: leaving the badge or the preview closes nothing.
    hoverBadge(true);
    hoverBadge(false);
    leavePreview();
    scheduler.advance(1);
    ASSERT_NE(card.contextPopover(), nullptr);

    card.contextBadge().click();
    EXPECT_EQ(card.contextPopover(), nullptr);
    EXPECT_FALSE(card.isContextPopoverPinned());
    EXPECT_FALSE(card.contextBadge().isPinned);

    // A click on the preview shown pins that same preview.
    hoverBadge(true);
    scheduler.advance(0.3);
    QWidget* preview = card.contextPopover();
    ASSERT_NE(preview, nullptr);
    card.contextBadge().click();
    EXPECT_EQ(card.contextPopover(), preview);
    EXPECT_EQ(kind(), Qt::Popup);
    EXPECT_TRUE(card.isContextPopoverPinned());
    hoverBadge(false);
    scheduler.advance(1);
    EXPECT_EQ(card.contextPopover(), preview);

    // A new capture and hiding the card close it.
    card.show(textContext("other"), std::nullopt, false, std::nullopt);
    EXPECT_EQ(card.contextPopover(), nullptr);
    EXPECT_FALSE(card.contextBadge().isPinned);
    card.contextBadge().click();
    card.hide();
    EXPECT_EQ(card.contextPopover(), nullptr);
}

TEST_F(SelectionAssistantContextPreviewTest, WhatThePreviewShows)
{
    // While a capture runs: its message, else the capturing text.
    card.show(std::nullopt, QStringLiteral("Kate"), true, std::nullopt);
    card.contextBadge().click();
    EXPECT_EQ(previewText(), "Capturing the active app window…");
    card.show(std::nullopt, QStringLiteral("Kate"), true, std::nullopt);
    card.finishScreenshotCapture(ActiveWindowScreenshot::CaptureError::captureFailed);
    card.contextBadge().click();
    EXPECT_EQ(previewText(), "The active app window could not be captured.");

    // A screenshot is scaled down to fit, never up.
    const struct {
        QSize image;
        QSize shown;
    } pictures[] = { { QSize(1000, 600), QSize(360, 216) }, { QSize(100, 50), QSize(100, 50) } };
    for (const auto& p : pictures) {
        card.show(std::nullopt, QStringLiteral("Kate"), true, std::nullopt);
        card.finishScreenshotCapture(screenshotOf(p.image));
        card.contextBadge().click();
        ASSERT_NE(card.contextPopover(), nullptr);
        const auto* image = card.contextPopover()->findChild<QLabel*>();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->pixmap().deviceIndependentSize().toSize(), p.shown);
        EXPECT_EQ(card.contextPopover()->findChild<QLabel*>("blankPartsNote"), nullptr);
    }

    // A picture whose covered parts were left blank says so under the picture.
    card.show(std::nullopt, QStringLiteral("Kate"), true, std::nullopt);
    card.finishScreenshotCapture(screenshotOf(QSize(600, 600), true));
    card.contextBadge().click();
    ASSERT_NE(card.contextPopover(), nullptr);
    const auto* note = card.contextPopover()->findChild<QLabel*>("blankPartsNote");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "Parts of the window that were covered or off the screen are left blank.");
    const QLabel* picture = card.contextPopover()->findChild<QLabel*>();
    EXPECT_LE(
        picture->pixmap().deviceIndependentSize().height() + note->sizeHint().height(), card.contextPopover()->height())
        << "the picture leaves room for the note";

    // A reopened result without a live selection previews the stored one.
    history.add({ QUuid::createUuid(), QDateTime::currentDateTime(), "stored <i>text</i>", "Shorter", "Short", "m" });
    card.historyButton().click();
    card.openMenu()->actions().first()->trigger();
    EXPECT_EQ(card.contextPopover(), nullptr) << "the live context's preview went with it";
    card.contextBadge().click();
    EXPECT_EQ(previewText(), "stored <i>text</i>");
}

TEST_F(SelectionAssistantContextPreviewTest, Screenshots)
{
    for (const Screenshots::Look& look : Screenshots::cardLooks()) {
        ScopedPalette palette(look.palette);
        UserDefaults::standard().setString("interfaceLanguage", look.language);
        card.show(textContext(QString("A selected paragraph that wraps inside the preview. ").repeated(8)),
            std::nullopt, false, std::nullopt);
        card.contextBadge().click();
        QApplication::processEvents();
        Screenshots::save(*card.contextPopover(), QStringLiteral("selection-context-preview-text-%1").arg(look.name));
        card.show(std::nullopt, QStringLiteral("Kate"), true, std::nullopt);
        card.finishScreenshotCapture(screenshotOf(QSize(800, 500)));
        card.contextBadge().click();
        QApplication::processEvents();
        Screenshots::save(*card.contextPopover(), QStringLiteral("selection-context-preview-image-%1").arg(look.name));
        card.show(std::nullopt, QStringLiteral("Kate"), true, std::nullopt);
        card.finishScreenshotCapture(screenshotOf(QSize(800, 500), true));
        card.contextBadge().click();
        QApplication::processEvents();
        Screenshots::save(
            *card.contextPopover(), QStringLiteral("selection-context-preview-blank-parts-%1").arg(look.name));
    }
}

} // namespace

// The badge's tooltip says what the preview does; shown with the preview open, it would lie under it.
TEST_F(SelectionAssistantContextPreviewTest, TheBadgesTooltipWaitsWhileThePreviewIsOpen)
{
    ContextBadgeButton& badge = card.contextBadge();
    const auto askForTooltip = [&] {
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), badge.mapToGlobal(QPoint(5, 5)));
        return QApplication::sendEvent(&badge, &help);
    };
    badge.click();
    ASSERT_NE(card.contextPopover(), nullptr);
    askForTooltip();
    EXPECT_FALSE(QToolTip::isVisible());
    badge.click();
    ASSERT_EQ(card.contextPopover(), nullptr);
    askForTooltip();
    EXPECT_TRUE(QToolTip::isVisible()) << "without the preview the tooltip shows";
    QToolTip::hideText();
}
