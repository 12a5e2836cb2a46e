#include "Features/Agents/AgentInteractionView.h"

#include "Features/Localization/L10n.h"
#include "Features/Panel/PanelTheme.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The first `limit` code units of the text, one less when the cut would split a surrogate pair.
QString prefix(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype length = limit;
    if (text.at(length - 1).isHighSurrogate() && text.at(length).isLowSurrogate())
        --length;
    return text.left(length);
}

// The heading and the question label the answer menu, and a label with a buddy reads "&" as the
// mark of a mnemonic: the agent's own "&" stays one.
QString asBuddyText(QString text)
{
    return text.replace(u'&', QStringLiteral("&&"));
}

} // namespace

AgentInteractionView::AgentInteractionView(QWidget* parent)
    : QWidget(parent)
    , title(new QLabel)
    , detail(new QLabel)
    , choices(new QComboBox)
    , input(new QLineEdit)
    , dismissal(new QPushButton(L10n::string("Dismiss request")))
    , reply(new QPushButton(L10n::string("Reply")))
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);

    title->setFont(PanelTheme::systemFont(12, QFont::DemiBold));
    title->setTextFormat(Qt::PlainText);
    QPalette orange = title->palette();
    orange.setColor(QPalette::WindowText, PanelTheme::systemOrange().resolved(palette()));
    title->setPalette(orange);

    detail->setFont(PanelTheme::monospacedFont(11));
    detail->setTextFormat(Qt::PlainText);
    detail->setWordWrap(true);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // At most five lines; the rest stays in the request.
    detail->setMaximumHeight(QFontMetrics(detail->font()).lineSpacing() * 5);
    detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    input->setPlaceholderText(L10n::string("Enter a response…"));
    input->setAccessibleName(L10n::string("Response"));
    input->setMinimumWidth(120);
    choices->setAccessibleName(L10n::string("Choose a response"));
    // Screen readers hear a pop-up by its value and learn what it answers from its labels.
    title->setBuddy(choices);
    detail->setBuddy(choices);
    connect(dismissal, &QPushButton::clicked, this, &AgentInteractionView::dismiss);
    connect(reply, &QPushButton::clicked, this, &AgentInteractionView::answer);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(choices);
    row->addWidget(input, 1);
    row->addStretch();
    row->addWidget(dismissal);
    row->addWidget(reply);

    stack->addWidget(title);
    stack->addWidget(detail);
    stack->addLayout(row);
    setVisible(false);
}

void AgentInteractionView::update(const std::optional<AgentInteraction>& interaction)
{
    // The same request again keeps what the user typed and chose.
    if ((!request && !interaction) || (request && interaction && request->id == interaction->id))
        return;
    request = interaction;
    setVisible(request.has_value());
    if (!request)
        return;
    title->setText(asBuddyText(L10n::string("Waiting for input") + QStringLiteral(" · ") + request->title));
    detail->setText(asBuddyText(prefix(request->detail, detailLimit)));
    choices->clear();
    int preselected = 0;
    bool found = false;
    for (qsizetype index = 0; index < request->choices.size(); ++index) {
        const AgentInteraction::Choice& choice = request->choices[index];
        choices->addItem(choice.title);
        const QString id = choice.id.toLower();
        if (!found && (id == QLatin1String("deny") || id == QLatin1String("no") || id.contains(QLatin1String("reject")))) {
            preselected = int(index);
            found = true;
        }
    }
    if (!request->choices.isEmpty())
        choices->setCurrentIndex(preselected);
    choices->setVisible(!request->choices.isEmpty());
    input->setVisible(request->acceptsText);
    input->clear();
}

void AgentInteractionView::answer()
{
    if (!request)
        return;
    const QString typed = input->text().trimmed();
    const int index = choices->currentIndex();
    const std::optional<QString> chosen = index >= 0 && index < request->choices.size()
        ? std::optional(request->choices[index].id)
        : std::nullopt;
    const std::optional<QString> value = request->acceptsText && !typed.isEmpty() ? std::optional(typed) : chosen;
    if (!value)
        return;
    if (onAnswer)
        onAnswer(request->id, value);
}

void AgentInteractionView::dismiss()
{
    if (request && onAnswer)
        onAnswer(request->id, std::nullopt);
}
