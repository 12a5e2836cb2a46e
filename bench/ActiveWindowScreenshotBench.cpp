#include "Features/SelectionAssistant/ActiveWindowScreenshot.h"
#include "Platform/ScreenCapture.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace
{

// A window's worth of detail: text-like stripes over a gradient, so that JPEG has work to do.
QImage busyImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(30, 60, 90));
    gradient.setColorAt(1, QColor(230, 220, 200));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::black);
    for (int y = 10; y < size.height(); y += 18)
        painter.drawText(10, y, QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789 ").repeated(8));
    return image;
}

// The work after the read: scaling a 4K window to 1600 pixels and encoding it.
void BM_ScaleAndEncode4KWindow(benchmark::State& state)
{
    const QImage content = busyImage(QSize(3840, 2160));
    qint64 bytes = 0;
    for (auto _ : state) {
        const QSize size = ActiveWindowScreenshot::imageSize(content.size());
        const QImage scaled = content.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const auto data = ActiveWindowScreenshot::jpegData(scaled);
        bytes = data ? data->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["jpegBytes"] = double(bytes);
}
BENCHMARK(BM_ScaleAndEncode4KWindow)->Unit(benchmark::kMillisecond);

// Reading a full-screen window from the X server, then scaling and encoding it. Needs a display
// (scripts/desktop-session).
void BM_CaptureScaleAndEncodeFullScreenWindow(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no display");
        return;
    }
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setAutoFillBackground(true);
    window.setGeometry(QGuiApplication::primaryScreen()->geometry());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 10000)) {
        state.SkipWithError("the window never showed");
        return;
    }
    const auto number = quint32(window.winId());
    for (auto _ : state) {
        const QImage content = ScreenCapture::shared().captureWindow(number).image;
        if (content.isNull()) {
            state.SkipWithError("the window could not be read");
            return;
        }
        const QImage scaled = content.scaled(
            ActiveWindowScreenshot::imageSize(content.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(ActiveWindowScreenshot::jpegData(scaled));
    }
}
BENCHMARK(BM_CaptureScaleAndEncodeFullScreenWindow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
