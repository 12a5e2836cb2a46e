#pragma once

#include <QString>
#include <QWidget>

// The round assistant badge: a disc in a gradient of the accent colour with a white symbol on it.
class PanelAvatar final : public QWidget {
    Q_OBJECT
public:
    // A square of size x size points.
    PanelAvatar(const QString& symbol, double size, QWidget* parent = nullptr);

    const QString& symbol() const { return symbolName; }
    // The point size the symbol is drawn at: half the badge's height.
    double symbolPointSize() const { return height() / 2.0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    const QString symbolName;
};
