#include "Support/Screenshots.h"

#include "Features/Panel/PanelTheme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The colour most pixels of the rectangle have: what the text or outline is drawn on.
QRgb background(const QImage& picture, const QRect& rect)
{
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xFF000000u];
    QRgb most = 0;
    int mostCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > mostCount) {
            most = it.key();
            mostCount = it.value();
        }
    }
    return most;
}

// The strongest contrast any pixel of `rect` has against `ground`: the full colour of the glyphs'
// stems or of an outline, where antialiasing leaves it whole.
double strongest(const QImage& picture, const QRect& rect, QRgb ground)
{
    double best = 1;
    const QColor groundColor = QColor::fromRgb(ground);
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            best = std::max(best, PanelTheme::contrast(QColor::fromRgb(picture.pixel(x, y) | 0xFF000000u), groundColor));
    return best;
}

// Coloured texts (errors, successes, accents) are not grey text; they are left to their own rules.
bool isGrey(const QColor& color)
{
    return color.toHsv().hsvSaturationF() < 0.2;
}

// Where the widget shows in the picture, clipped by the scroll areas and frames around it.
QRect shownRect(QWidget& widget, QWidget& window, const QRect& local)
{
    const QRect visible = widget.visibleRegion().boundingRect().intersected(local);
    if (visible.isEmpty())
        return {};
    return QRect(widget.mapTo(&window, visible.topLeft()), visible.size()).intersected(window.rect());
}

} // namespace

QString Screenshots::folder()
{
    QString path = qEnvironmentVariable("TEST_OUTPUT");
    if (path.isEmpty())
        path = QStringLiteral(TOLVANE_BINARY_DIR "/test-output");
    QDir().mkpath(path);
    return path;
}

QString Screenshots::save(QWidget& widget, const QString& name)
{
    const QString path = folder() + QLatin1Char('/') + name + QStringLiteral(".png");
    const QImage picture = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    picture.save(path);
    for (const Reading& reading : readings(widget, picture)) {
        EXPECT_GE(reading.contrast, reading.needed)
            << "in " << path.toStdString() << ": " << reading.what.toStdString() << " at " << reading.rect.x() << ","
            << reading.rect.y();
    }
    return path;
}

QList<Screenshots::Reading> Screenshots::readings(QWidget& widget, const QImage& picture)
{
    QList<Reading> found;
    const auto measure = [&](const QString& what, const QRect& rect, double needed) {
        if (rect.width() < 3 || rect.height() < 3)
            return;
        found.append({what, rect, strongest(picture, rect, background(picture, rect)), needed});
    };
    for (QLabel* label : widget.findChildren<QLabel*>()) {
        if (label->text().trimmed().isEmpty() || !label->isVisibleTo(&widget) || !label->isEnabled())
            continue;
        // Rich text brings colours of its own (a green "ready"), which the label's colour does not tell.
        if (label->textFormat() != Qt::PlainText && Qt::mightBeRichText(label->text()))
            continue;
        if (!isGrey(label->palette().color(label->foregroundRole())))
            continue;
        measure(QStringLiteral("text \"%1\"").arg(label->text().left(40)),
                shownRect(*label, widget, label->contentsRect()), 4.5);
    }
    for (QAbstractItemView* list : widget.findChildren<QAbstractItemView*>()) {
        if (!list->isVisibleTo(&widget) || !list->model())
            continue;
        QWidget* port = list->viewport();
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
            const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
            if (list->selectionModel() && list->selectionModel()->isSelected(index))
                continue;
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.trimmed().isEmpty())
                continue;
            measure(QStringLiteral("row \"%1\"").arg(text.left(40)), shownRect(*port, widget, list->visualRect(index)), 4.5);
        }
    }
    for (QCheckBox* box : widget.findChildren<QCheckBox*>()) {
        if (!box->isVisibleTo(&widget) || !box->isEnabled())
            continue;
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        // The indicator with a ring of what lies around it, so the ring gives the background.
        const QRect around = shownRect(*box, widget, indicator.adjusted(-3, -3, 3, 3));
        if (around.size() != indicator.adjusted(-3, -3, 3, 3).size())
            continue;
        const QRgb ground = background(picture, around);
        QRect edge = around.adjusted(3, 3, -3, -3);
        double outline = 1;
        for (const QRect& side : {QRect(edge.left(), edge.top(), edge.width(), 1), QRect(edge.left(), edge.bottom(), edge.width(), 1),
                                  QRect(edge.left(), edge.top(), 1, edge.height()), QRect(edge.right(), edge.top(), 1, edge.height())})
            outline = std::max(outline, strongest(picture, side, ground));
        found.append({QStringLiteral("check box \"%1\"").arg(box->text().left(40)), edge, outline, 3});
    }
    return found;
}

bool Screenshots::usesDesktopPalette()
{
    return qEnvironmentVariable("TOLVANE_SCREENSHOT_PALETTE") == QLatin1String("desktop");
}

namespace {

// The palette the desktop's platform theme gave the application, checked against the window colour
// the caller expects of that theme.
QPalette desktopPalette()
{
    const QPalette palette = QApplication::palette();
    const QString expected = qEnvironmentVariable("TOLVANE_EXPECTED_WINDOW_COLOR");
    if (!expected.isEmpty()) {
        EXPECT_EQ(palette.color(QPalette::Window).name(), expected) << "the desktop's theme did not give its palette";
    }
    return palette;
}

} // namespace

QPalette Screenshots::light()
{
    if (usesDesktopPalette())
        return desktopPalette();
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Highlight, QColor(0x00, 0x7A, 0xFF));
    return palette;
}

QPalette Screenshots::dark()
{
    if (usesDesktopPalette())
        return desktopPalette();
    QPalette palette;
    const QColor text(0xEB, 0xEB, 0xF0);
    palette.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0x28, 0x28, 0x2A));
    palette.setColor(QPalette::AlternateBase, QColor(0x30, 0x30, 0x32));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3C));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x50, 0x50, 0x52));
    palette.setColor(QPalette::Midlight, QColor(0x44, 0x44, 0x46));
    palette.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x32));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x0A, 0x84, 0xFF));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0x3A, 0x3A, 0x3C));
    palette.setColor(QPalette::ToolTipText, text);
    QColor disabled = text;
    disabled.setAlphaF(0.35f);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return palette;
}

ScopedPalette::ScopedPalette(const QPalette& palette)
    : previous(QApplication::palette())
{
    if (Screenshots::usesDesktopPalette())
        return;
    // The application's style finishes a desktop's palette (its placeholder colour) before widgets
    // see it; a palette given here gets the same.
    QPalette finished = palette;
    QApplication::style()->polish(finished);
    QApplication::setPalette(finished);
    // Widgets take a new application palette through posted events.
    QApplication::processEvents();
}

ScopedPalette::~ScopedPalette()
{
    if (Screenshots::usesDesktopPalette())
        return;
    QApplication::setPalette(previous);
    QApplication::processEvents();
}

QList<Screenshots::Look> Screenshots::cardLooks()
{
    return {
        {QStringLiteral("light-en"), QStringLiteral("en"), QStringLiteral("paper"), light()},
        {QStringLiteral("dark-en"), QStringLiteral("en"), QStringLiteral("graphite"), dark()},
        {QStringLiteral("light-zh"), QStringLiteral("zh-Hans"), QStringLiteral("paper"), light()},
        {QStringLiteral("dark-zh"), QStringLiteral("zh-Hans"), QStringLiteral("graphite"), dark()},
    };
}
