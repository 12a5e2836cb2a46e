#include "Features/Settings/SettingsUI.h"

#include "Features/Localization/L10n.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Panel/SurfaceView.h"
#include "Features/Settings/WrappingLabel.h"
#include "Platform/SymbolImage.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Controls up to this height hold one line; taller ones (lists, editors) get their label at the top.
constexpr int singleLineHeight = 32;

void styleNote(QLabel& label)
{
    QFont font = label.font();
    font.setPixelSize(12);
    label.setFont(font);
    // The palette's half-opaque text colour, so the note follows a change of palette.
    label.setForegroundRole(QPalette::PlaceholderText);
}

bool isField(QWidget* widget)
{
    return qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget)
        || qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QTextEdit*>(widget);
}

// What a row's title labels: the control itself, or the first field, pop-up or slider of a row
// that holds it among buttons.
QWidget* labelledControl(QWidget& control)
{
    const auto labelled = [](QWidget* widget) {
        return isField(widget) || qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSlider*>(widget);
    };
    if (labelled(&control))
        return &control;
    for (QWidget* child : control.findChildren<QWidget*>())
        if (labelled(child))
            return child;
    return nullptr;
}

// The toolkit tells screen readers of a label only when it shares its parent with its buddy, so a
// plain row of a field and its buttons hands its views, with their spacing and stretch, to a layout
// in the form itself. Rows with a look of their own keep their widget.
QLayout* takeRowLayout(QWidget& control, QWidget* labelled, QWidget& form)
{
    auto* box = qobject_cast<QBoxLayout*>(control.layout());
    if (!labelled || labelled == &control || labelled->parentWidget() != &control || !box
        || control.metaObject() != &QWidget::staticMetaObject)
        return nullptr;
    auto* row = new QBoxLayout(box->direction());
    row->setSpacing(box->spacing());
    row->setContentsMargins(box->contentsMargins());
    while (box->count() > 0) {
        const int stretch = box->stretch(0);
        QLayoutItem* item = box->takeAt(0);
        if (QWidget* view = item->widget())
            view->setParent(&form);
        row->addItem(item);
        row->setStretch(row->count() - 1, stretch);
    }
    return row;
}

} // namespace

QLabel* SettingsUI::label(const QString& text, int pixelSize, QFont::Weight weight)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(PanelTheme::systemFont(pixelSize, weight));
    return label;
}

QScrollArea* SettingsUI::page(const QString& title, const QString& subtitle, const QList<QWidget*>& sections,
                              QWidget* trailing)
{
    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    header->setContentsMargins(0, 0, 0, 0);
    QLabel* titleLabel = label(L10n::string(title), 24, QFont::DemiBold);
    titleLabel->setObjectName(QStringLiteral("pageTitle"));
    header->addWidget(titleLabel);
    QLabel* subtitleLabel = note(subtitle);
    subtitleLabel->setObjectName(QStringLiteral("pageSubtitle"));
    header->addWidget(subtitleLabel);

    auto* document = new QWidget;
    document->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(document);
    column->setContentsMargins(28, 16, 28, 28);
    column->setSpacing(0);
    if (trailing) {
        auto* topRow = new QHBoxLayout;
        topRow->setContentsMargins(0, 0, 0, 0);
        topRow->setSpacing(16);
        topRow->addLayout(header, 1);
        topRow->addWidget(trailing, 0, Qt::AlignVCenter);
        column->addLayout(topRow);
    } else {
        column->addLayout(header);
    }
    for (qsizetype index = 0; index < sections.size(); ++index) {
        column->addSpacing(index == 0 ? 24 : 18);
        column->addWidget(sections[index]);
    }
    // The content starts at the top; the rest of a tall window stays empty.
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(document);
    // The page takes the keyboard focus to scroll; screen readers then say which page it is.
    scroll->setAccessibleName(titleLabel->text());
    return scroll;
}

SurfaceView* SettingsUI::section(const QString& title, const QList<QWidget*>& views, QWidget* footer)
{
    auto* card = new SurfaceView;
    card->setRadius(10);
    card->setFill(PanelTheme::controlBackground());
    card->setBorder(PanelTheme::separator());

    auto* content = new QVBoxLayout(card);
    content->setContentsMargins(18, 16, 18, 16);
    content->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    QLabel* titleLabel = label(L10n::string(title), 13, QFont::DemiBold);
    titleLabel->setObjectName(QStringLiteral("sectionTitle"));
    column->addWidget(titleLabel);
    for (QWidget* view : views)
        column->addWidget(view);
    content->addLayout(column);
    if (footer) {
        // At least one column spacing below the column; a taller card keeps the footer at its bottom.
        content->addSpacing(column->spacing());
        content->addStretch(1);
        content->addWidget(footer);
    }
    return card;
}

QWidget* SettingsUI::form(const QList<FormRow>& rows)
{
    auto* form = new QWidget;
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);
    grid->setColumnMinimumWidth(0, formLabelWidth);
    grid->setColumnStretch(1, 1);
    for (int row = 0; row < rows.size(); ++row) {
        auto* title = new QLabel(L10n::string(rows[row].title));
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        title->setFixedWidth(formLabelWidth);
        QWidget* control = rows[row].control;
        QWidget* labelled = labelledControl(*control);
        // Screen readers hear a field by its own name, a pop-up only by its value: the title is the
        // field's name and the label of both.
        if (labelled && isField(labelled) && labelled->accessibleName().isEmpty())
            labelled->setAccessibleName(title->text());
        if (labelled) {
            // A label with a buddy reads "&" as the mark of a mnemonic.
            title->setText(title->text().replace(u'&', QStringLiteral("&&")));
            title->setBuddy(labelled);
        }
        const bool singleLine = control->sizeHint().height() <= singleLineHeight;
        grid->addWidget(title, row, 0, singleLine ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignTop);
        if (QLayout* views = takeRowLayout(*control, labelled, *form)) {
            grid->addLayout(views, row, 1);
            delete control;
        } else {
            grid->addWidget(control, row, 1);
        }
    }
    return form;
}

void SettingsUI::setFormLabelWidth(QWidget& form, int width)
{
    auto* grid = qobject_cast<QGridLayout*>(form.layout());
    if (!grid)
        return;
    grid->setColumnMinimumWidth(0, width);
    for (int row = 0; row < grid->rowCount(); ++row) {
        if (QLayoutItem* item = grid->itemAtPosition(row, 0); item && item->widget())
            item->widget()->setFixedWidth(width);
    }
}

void SettingsUI::setFormRowVisible(QWidget& form, int row, bool visible)
{
    auto* grid = qobject_cast<QGridLayout*>(form.layout());
    for (int column = 0; grid && column < 2; ++column) {
        QLayoutItem* item = grid->itemAtPosition(row, column);
        if (item && item->widget())
            item->widget()->setVisible(visible);
        for (int index = 0; item && item->layout() && index < item->layout()->count(); ++index)
            if (QWidget* view = item->layout()->itemAt(index)->widget())
                view->setVisible(visible);
    }
}

QPushButton* SettingsUI::roundedButton(const QString& title, const QString& symbolName)
{
    // "&" is part of titles such as "Save & Use Service", never a mnemonic marker.
    auto* button = new QPushButton(L10n::string(title).replace(u'&', QStringLiteral("&&")));
    button->setIcon(symbol(symbolName, button->palette().color(QPalette::ButtonText), 12));
    button->setIconSize(QSize(12, 12));
    return button;
}

std::optional<QString> SettingsUI::askServiceName(QWidget* parent, const QString& question)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(L10n::string("Add Custom Service…"));
    dialog.setLabelText(L10n::string(question));
    dialog.setOkButtonText(L10n::string("Add"));
    dialog.setCancelButtonText(L10n::string("Cancel"));
    if (auto* edit = dialog.findChild<QLineEdit*>())
        edit->setMinimumWidth(260);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

QLabel* SettingsUI::note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text.isEmpty() ? QString() : L10n::string(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    styleNote(*label);
    return label;
}

QLabel* SettingsUI::statusNote(QWidget* parent)
{
    auto* label = new WrappingLabel(QString(), parent);
    styleNote(*label);
    return label;
}

void SettingsUI::flashCopied(QAbstractButton* button, double interval, Scheduler& scheduler)
{
    const QString title = button->text();
    const QIcon image = button->icon();
    const QString copied = L10n::string("Copied");
    button->setText(copied);
    button->setIcon(symbol(QStringLiteral("checkmark"), button->palette().color(QPalette::ButtonText),
                           button->iconSize().height()));
    button->setEnabled(false);
    scheduler.after(interval, [button = QPointer<QAbstractButton>(button), title, image] {
        if (!button)
            return;
        button->setText(title);
        button->setIcon(image);
        button->setEnabled(true);
    });
}

QIcon SettingsUI::symbol(const QString& name, const QColor& color, double size)
{
    QIcon icon;
    // Sharp at the usual screen densities.
    for (const double ratio : {1.0, 2.0}) {
        const QPixmap pixmap = SymbolImage::tinted(name, color, size, ratio);
        if (pixmap.isNull())
            return {};
        icon.addPixmap(pixmap);
    }
    return icon;
}
