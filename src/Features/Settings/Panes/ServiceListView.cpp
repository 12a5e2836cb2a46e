#include "Features/Settings/Panes/ServiceListView.h"

#include "Features/Localization/L10n.h"
#include "Features/Settings/Panes/ServiceCardView.h"
#include "Features/Settings/SettingsUI.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString brandName(ServiceListView::Icon icon)
{
    switch (icon) {
    case ServiceListView::Icon::qwen:
        return QStringLiteral("qwen");
    case ServiceListView::Icon::deepseek:
        return QStringLiteral("deepseek");
    case ServiceListView::Icon::groq:
        return QStringLiteral("groq");
    case ServiceListView::Icon::cloudflare:
        return QStringLiteral("cloudflare");
    case ServiceListView::Icon::gemini:
        return QStringLiteral("gemini");
    case ServiceListView::Icon::apple:
    case ServiceListView::Icon::custom:
        break;
    }
    return {};
}

QString fallbackSymbol(ServiceListView::Icon icon)
{
    switch (icon) {
    case ServiceListView::Icon::apple:
        // The recogniser of this computer, not a brand.
        return QStringLiteral("desktopcomputer");
    case ServiceListView::Icon::qwen:
    case ServiceListView::Icon::deepseek:
    case ServiceListView::Icon::groq:
        return QStringLiteral("network");
    case ServiceListView::Icon::cloudflare:
        return QStringLiteral("cloud");
    case ServiceListView::Icon::gemini:
        return QStringLiteral("sparkles");
    case ServiceListView::Icon::custom:
        break;
    }
    return QStringLiteral("server.rack");
}

// Read once per process; a picture that is missing or does not decode is left out, and its symbol
// stands in for it.
const QHash<QString, QImage>& brandImages()
{
    static const QHash<QString, QImage> images = [] {
        QHash<QString, QImage> loaded;
        for (const char* name : {"qwen", "deepseek", "groq", "cloudflare", "gemini"}) {
            const QImage image(L10n::resources().rootPath() + QStringLiteral("/%1.png").arg(QLatin1String(name)));
            if (!image.isNull())
                loaded.insert(QLatin1String(name), image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
        return loaded;
    }();
    return images;
}

} // namespace

QIcon ServiceListView::image(Icon icon, const QPalette& palette, double size)
{
    const QColor label = palette.color(QPalette::WindowText);
    const auto brand = brandImages().constFind(brandName(icon));
    if (brand == brandImages().constEnd())
        return SettingsUI::symbol(fallbackSymbol(icon), label, size);
    QIcon result;
    for (const double ratio : {1.0, 2.0}) {
        const int side = int(std::ceil(size * ratio));
        QImage scaled = brand->scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (isTinted(icon)) {
            // A template: only its coverage counts, drawn in the label colour.
            QPainter painter(&scaled);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(scaled.rect(), label);
        }
        QPixmap pixmap = QPixmap::fromImage(scaled);
        pixmap.setDevicePixelRatio(ratio);
        result.addPixmap(pixmap);
    }
    return result;
}

bool ServiceListView::isTinted(Icon icon)
{
    return icon == Icon::groq || icon == Icon::cloudflare || icon == Icon::gemini;
}

QString ServiceListView::symbol(const QString& trait)
{
    static const QHash<QString, QString> symbols{
        {QStringLiteral("Cloud"), QStringLiteral("cloud")},
        {QStringLiteral("System"), QStringLiteral("desktopcomputer")},
        {QStringLiteral("On device"), QStringLiteral("internaldrive")},
        {QStringLiteral("Streaming"), QStringLiteral("waveform")},
        {QStringLiteral("Live preview"), QStringLiteral("waveform")},
        {QStringLiteral("After recording"), QStringLiteral("clock")},
        {QStringLiteral("Text correction"), QStringLiteral("text.badge.checkmark")},
    };
    return symbols.value(trait, QStringLiteral("network"));
}

ServiceListView::ServiceListView(QWidget* parent)
    : QWidget(parent), column(new QVBoxLayout(this)), keeper(new QWidget(this))
{
    keeper->hide();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
}

void ServiceListView::display(const QList<Item>& items, const QString& selectedID,
                              const std::optional<QString>& activeID, QWidget* editor, bool expanded, bool isTesting,
                              QWidget* status, QWidget* feedback)
{
    for (QWidget* view : {editor, status, feedback})
        if (view && view->parentWidget() != keeper)
            view->setParent(keeper);
    for (ServiceCardView* card : std::as_const(cardViews)) {
        column->removeWidget(card);
        card->discard(keeper);
    }
    cardViews.clear();

    const QPointer<ServiceListView> weak(this);
    for (const Item& item : items) {
        const bool selected = item.id == selectedID;
        const bool active = activeID && *activeID == item.id;
        auto* card = new ServiceCardView(item, selected, active, expanded, isTesting,
                                         selected && expanded ? editor : nullptr, selected ? status : nullptr,
                                         selected ? feedback : nullptr, this);
        const QString id = item.id;
        card->onSelect = [weak, id] {
            if (weak && weak->onSelect)
                weak->onSelect(id);
        };
        card->onConfigure = [weak] {
            if (weak && weak->onConfigure)
                weak->onConfigure();
        };
        card->onTest = [weak] {
            if (weak && weak->onTest)
                weak->onTest();
        };
        card->onUse = [weak] {
            if (weak && weak->onUse)
                weak->onUse();
        };
        column->addWidget(card);
        cardViews.append(card);
    }
}
