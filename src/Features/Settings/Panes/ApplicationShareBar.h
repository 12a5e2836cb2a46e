#pragma once

#include <QWidget>

// A thin bar filled from the left with an application's share of the characters.
class ApplicationShareBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 4;

    explicit ApplicationShareBar(double fraction = 0, QWidget* parent = nullptr);

    // 0 to 1; drawn held between the two.
    double fraction() const { return share; }
    void setFraction(double fraction);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double share;
};
