#pragma once

#include "Platform/Scheduler.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QString>

#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;
class SurfaceView;

// Builders of the pieces every settings page is made of: a scrolling page with a title and a
// subtitle, rounded section cards, two-column forms and grey notes. Every text they are given is an
// English key, looked up in the interface language at the moment the builder runs.
class SettingsUI {
public:
    SettingsUI() = delete;

    struct FormRow {
        QString title;
        QWidget* control = nullptr;
    };

    static constexpr int formLabelWidth = 110;

    // The page: a vertical scroll area whose content follows the width of the window, with the title,
    // the subtitle and an optional trailing view at the top, then the sections.
    static QScrollArea* page(const QString& title, const QString& subtitle, const QList<QWidget*>& sections,
                             QWidget* trailing = nullptr);
    // A card with a bold title over the views, and an optional footer kept at the card's bottom.
    static SurfaceView* section(const QString& title, const QList<QWidget*>& views, QWidget* footer = nullptr);
    // Labelled controls in two columns: the labels in a column of fixed width, the controls filling the
    // rest. The result's layout is the grid. Each label is the buddy of its row's field, pop-up or
    // slider; a row given as a plain widget holding one beside buttons gives its views to the grid
    // and is deleted.
    static QWidget* form(const QList<FormRow>& rows);
    // Gives a form's label column another fixed width.
    static void setFormLabelWidth(QWidget& form, int width);
    // Shows or hides one row of a form, its label with its control (or each view of its row).
    static void setFormRowVisible(QWidget& form, int row, bool visible);
    // A push button with a looked-up title and a 12-point symbol before it.
    static QPushButton* roundedButton(const QString& title, const QString& symbol);
    // The modal question that names a new custom service: the typed name, or none when the user
    // cancels.
    static std::optional<QString> askServiceName(QWidget* parent, const QString& question);
    // A plain-text label of an already looked-up text in the system font of a size and weight.
    static QLabel* label(const QString& text, int pixelSize, QFont::Weight weight);
    // A wrapping label in the small secondary style of explanatory notes. An empty text gives an
    // empty label.
    static QLabel* note(const QString& text, QWidget* parent = nullptr);
    // An empty note for a status line whose text comes from elsewhere, such as a path or a tool's
    // output: it also breaks inside a word too long for its width, so it never widens its page.
    static QLabel* statusNote(QWidget* parent = nullptr);
    // The short feedback of a copy button: "Copied" with a check mark, the button disabled, until
    // its own title and image come back after `interval` seconds.
    static void flashCopied(QAbstractButton* button, double interval, Scheduler& scheduler = MainScheduler::shared());

    // A named symbol from the application's icons, drawn in a colour at a size in points.
    static QIcon symbol(const QString& name, const QColor& color, double size);
};
