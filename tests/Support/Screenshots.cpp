#include "Support/Screenshots.h"

#include "Features/Panel/PanelTheme.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <iostream>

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

// The weakest contrast of `color` against any of the grounds.
double weakest(const QColor& color, const QList<QRgb>& grounds)
{
    double least = 21;
    for (const QRgb ground : grounds)
        least = std::min(least, PanelTheme::contrast(color, QColor::fromRgb(ground)));
    return least;
}

// The colours a rich text draws its words in: those its spans and links set, and the label's own
// colour for the rest.
QList<QColor> richTextColors(const QLabel& label)
{
    QTextDocument document;
    document.setHtml(label.text());
    const QPalette colours = label.palette();
    QList<QColor> found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.text().trimmed().isEmpty())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            QColor color = colours.color(label.foregroundRole());
            if (format.isAnchor())
                color = colours.color(QPalette::Link);
            if (format.foreground().style() != Qt::NoBrush)
                color = format.foreground().color();
            if (color.alpha() < 255)
                continue; // laid over whatever is below; the pixels tell, not the colour
            if (!found.contains(color))
                found.append(color);
        }
    }
    return found;
}

// What a button's title is drawn on: the colour most of the button has, and the colours most of
// its rows just inside the frame have, where a shaded face is at its lightest and darkest and
// neither the title nor the symbol reaches.
QList<QRgb> buttonGrounds(const QImage& picture, const QRect& rect)
{
    QList<QRgb> grounds { background(picture, rect.adjusted(3, 3, -3, -3)) };
    if (rect.height() < 16)
        return grounds;
    for (const int y : { rect.top() + 3, rect.bottom() - 3 }) {
        const QRgb row = background(picture, QRect(rect.left() + 3, y, rect.width() - 6, 1));
        if (!grounds.contains(row))
            grounds.append(row);
    }
    return grounds;
}

// Where a button draws its title alone: inside its frame, clear of its symbol and of a check box's
// indicator. Tool buttons put the symbol at the start; push buttons centre the symbol and title
// together.
QRect titleRect(QAbstractButton& button)
{
    QRect inner = button.rect().adjusted(3, 3, -3, -3);
    if (qobject_cast<QCheckBox*>(&button) || qobject_cast<QRadioButton*>(&button)) {
        QStyleOptionButton option;
        option.initFrom(&button);
        option.text = button.text();
        const bool radio = qobject_cast<QRadioButton*>(&button);
        return button.style()->subElementRect(
            radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option, &button);
    }
    if (button.icon().isNull())
        return inner;
    const int symbol = button.iconSize().width() + 4;
    const bool rightToLeft = button.layoutDirection() == Qt::RightToLeft;
    if (qobject_cast<QToolButton*>(&button)) {
        if (rightToLeft)
            inner.setRight(inner.right() - symbol);
        else
            inner.setLeft(inner.left() + symbol);
        return inner;
    }
    const int label = symbol + button.fontMetrics().horizontalAdvance(button.text());
    const int start = button.rect().center().x() - label / 2;
    if (rightToLeft)
        inner.setRight(std::min(inner.right(), start + label - symbol));
    else
        inner.setLeft(std::max(inner.left(), start + symbol));
    return inner;
}

// A push or tool button with a symbol and no title beside it; a tool button showing its symbol
// alone keeps its title for the screen reader.
bool showsSymbolAlone(const QAbstractButton& button)
{
    if (button.icon().isNull())
        return false;
    if (auto* tool = qobject_cast<const QToolButton*>(&button))
        return button.text().trimmed().isEmpty() || tool->toolButtonStyle() == Qt::ToolButtonIconOnly
            || tool->toolButtonStyle() == Qt::ToolButtonFollowStyle;
    return qobject_cast<const QPushButton*>(&button) && button.text().trimmed().isEmpty();
}

// Where a button showing its symbol alone draws it: its icon size, centred, inside the frame.
QRect symbolRect(const QAbstractButton& button)
{
    const QRect inner = button.rect().adjusted(2, 2, -2, -2);
    QRect symbol(QPoint(), button.iconSize().boundedTo(inner.size()));
    symbol.moveCenter(inner.center());
    return symbol.intersected(inner);
}

// What a screen reader calls the button, for the message of a reading.
QString buttonName(const QAbstractButton& button)
{
    for (const QString& name : { button.accessibleName(), button.toolTip(), button.text(), button.objectName() }) {
        if (!name.trimmed().isEmpty())
            return name;
    }
    return QString::fromLatin1(button.metaObject()->className());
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
    const QList<Reading> found = readings(widget, picture);
    const Reading* lowest = nullptr;
    for (const Reading& reading : found) {
        EXPECT_GE(reading.contrast, reading.needed)
            << "in " << path.toStdString() << ": " << reading.what.toStdString() << " at " << reading.rect.x() << ","
            << reading.rect.y();
        if (reading.needed > 3 && (!lowest || reading.contrast < lowest->contrast))
            lowest = &reading;
    }
    // The weakest text of every picture, for a person comparing palettes.
    if (lowest) {
        const QString line
            = QStringLiteral("%1\t%2\t%3\n").arg(name).arg(lowest->contrast, 0, 'f', 2).arg(lowest->what);
        std::cout << "lowest contrast " << line.toStdString();
        QFile log(folder() + QStringLiteral("/contrast.tsv"));
        if (log.open(QIODevice::Append | QIODevice::Text))
            log.write(line.toUtf8());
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
        const QRect shown = shownRect(*label, widget, label->contentsRect());
        // Rich text brings colours of its own (a green "ready" beside grey words): each is measured
        // against what the label stands on.
        if (label->textFormat() != Qt::PlainText && Qt::mightBeRichText(label->text())) {
            if (shown.width() < 3 || shown.height() < 3)
                continue;
            const QList<QRgb> grounds { background(picture, shown) };
            for (const QColor& color : richTextColors(*label)) {
                found.append({ QStringLiteral("%1 in \"%2\"").arg(color.name(), label->text().left(60)), shown,
                    weakest(color, grounds), 4.5 });
            }
            continue;
        }
        const QColor color = label->palette().color(label->foregroundRole());
        measure(QStringLiteral("text %1 \"%2\"").arg(color.name(), label->text().left(40)), shown, 4.5);
    }
    // Titles of buttons, by their pixels beside the symbol, against the face they are drawn on. The
    // colour a button is given is not always the one it draws (a style sheet takes its own), so the
    // picture tells.
    for (QAbstractButton* button : widget.findChildren<QAbstractButton*>()) {
        if (button->text().trimmed().isEmpty() || !button->isVisibleTo(&widget) || !button->isEnabled())
            continue;
        // A tool button showing its symbol alone keeps its title for the screen reader.
        if (auto* tool = qobject_cast<QToolButton*>(button); tool && !tool->icon().isNull()
            && (tool->toolButtonStyle() == Qt::ToolButtonIconOnly
                || tool->toolButtonStyle() == Qt::ToolButtonFollowStyle))
            continue;
        const QRect shown = shownRect(*button, widget, button->rect());
        if (shown.size() != button->size() || shown.width() < 8 || shown.height() < 8)
            continue;
        const bool box = qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button);
        const QColor color = button->palette().color(box ? QPalette::WindowText : QPalette::ButtonText);
        // Check boxes and radio buttons write their text beside the indicator, on what is around them.
        const QList<QRgb> grounds = box ? QList<QRgb> { background(picture, shown) } : buttonGrounds(picture, shown);
        const QRect title = titleRect(*button).translated(shown.topLeft());
        if (title.width() < 3 || title.height() < 3)
            continue;
        double least = 21;
        for (const QRgb ground : grounds)
            least = std::min(least, strongest(picture, title, ground));
        found.append(
            { QStringLiteral("button %1 \"%2\"").arg(color.name(), button->text().left(40)), title, least, 4.5 });
    }
    // Buttons that show a symbol alone, by the symbol's pixels against the face around it: a symbol
    // is all the button shows, so it must be seen at 3:1 as any other control's outline.
    for (QAbstractButton* button : widget.findChildren<QAbstractButton*>()) {
        if (!showsSymbolAlone(*button) || !button->isVisibleTo(&widget) || !button->isEnabled())
            continue;
        const QRect shown = shownRect(*button, widget, button->rect());
        if (shown.size() != button->size() || shown.width() < 8 || shown.height() < 8)
            continue;
        const QRect symbol = symbolRect(*button).translated(shown.topLeft());
        if (symbol.width() < 3 || symbol.height() < 3)
            continue;
        double least = 21;
        for (const QRgb ground : buttonGrounds(picture, shown))
            least = std::min(least, strongest(picture, symbol, ground));
        found.append({ QStringLiteral("symbol button \"%1\"").arg(buttonName(*button).left(40)), symbol, least, 3 });
    }
    // Placeholders of empty fields, in their colour against the field.
    for (QLineEdit* field : widget.findChildren<QLineEdit*>()) {
        if (!field->text().isEmpty() || field->placeholderText().trimmed().isEmpty() || !field->isVisibleTo(&widget)
            || !field->isEnabled())
            continue;
        const QRect shown = shownRect(*field, widget, field->rect().adjusted(3, 3, -3, -3));
        if (shown.width() < 3 || shown.height() < 3)
            continue;
        const QColor color = field->palette().color(QPalette::PlaceholderText);
        found.append({ QStringLiteral("placeholder %1 \"%2\"").arg(color.name(), field->placeholderText().left(40)),
            shown, weakest(color, { background(picture, shown) }), 4.5 });
    }
    // Empty multi-line fields draw their placeholders themselves, some in colours of their own:
    // the picture tells, leaving out the text cursor.
    const auto measureEmptyEditor = [&](QAbstractScrollArea& editor, const QRect& cursor, const QString& placeholder) {
        QWidget* port = editor.viewport();
        const QRect shown = shownRect(*port, widget, port->rect());
        if (shown.width() < 3 || shown.height() < 3)
            return;
        const QRect skipped = QRect(port->mapTo(&widget, cursor.topLeft()), cursor.size()).adjusted(-2, -1, 2, 1);
        const QRgb ground = background(picture, shown);
        double best = 1;
        for (int y = shown.top(); y <= shown.bottom(); ++y)
            for (int x = shown.left(); x <= shown.right(); ++x)
                if (!skipped.contains(x, y))
                    best = std::max(best,
                        PanelTheme::contrast(
                            QColor::fromRgb(picture.pixel(x, y) | 0xFF000000u), QColor::fromRgb(ground)));
        // Nothing drawn: an empty field without a placeholder.
        if (best < 1.1)
            return;
        found.append({ QStringLiteral("placeholder \"%1\"").arg(placeholder.left(40)), shown, best, 4.5 });
    };
    for (QPlainTextEdit* editor : widget.findChildren<QPlainTextEdit*>()) {
        if (editor->document()->isEmpty() && editor->isVisibleTo(&widget) && editor->isEnabled())
            measureEmptyEditor(*editor, editor->cursorRect(), editor->placeholderText());
    }
    for (QTextEdit* editor : widget.findChildren<QTextEdit*>()) {
        if (editor->document()->isEmpty() && editor->isVisibleTo(&widget) && editor->isEnabled())
            measureEmptyEditor(*editor, editor->cursorRect(), editor->placeholderText());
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
