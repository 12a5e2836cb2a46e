#include "Support/Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QStyle>
#include <QWidget>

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
    widget.grab().save(path);
    return path;
}

QPalette Screenshots::light()
{
    QPalette palette = QApplication::style()->standardPalette();
    QColor placeholder = palette.color(QPalette::Text);
    placeholder.setAlphaF(0.5f);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    palette.setColor(QPalette::Highlight, QColor(0x00, 0x7A, 0xFF));
    return palette;
}

QPalette Screenshots::dark()
{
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
    QColor placeholder = text;
    placeholder.setAlphaF(0.5f);
    palette.setColor(QPalette::PlaceholderText, placeholder);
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
    QApplication::setPalette(palette);
    // Widgets take a new application palette through posted events.
    QApplication::processEvents();
}

ScopedPalette::~ScopedPalette()
{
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
