#include "Features/Speech/OverlayContentView.h"
#include "Features/Speech/OverlayMotionView.h"
#include "Features/Speech/OverlaySurfaceView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

using Style = OverlayAppearance::Style;

// Each style paints its whole surface up to sixty times a second while the pill listens; a frame
// must leave plenty of room in the sixteen milliseconds a frame has.
void BM_PaintSurfaceFrame(benchmark::State& state)
{
    const Style style = Style::allCases()[int(state.range(0))];
    state.SetLabel(style.rawValue().toStdString());
    OverlaySurfaceView surface;
    surface.resize(340, 38);
    surface.apply(style);
    surface.layoutIfNeeded();
    if (OverlayMotionView* artwork = surface.motionArtwork())
        artwork->layoutIfNeeded();
    QImage frame(680, 76, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    double time = OverlayLayerView::now();
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        surface.paintLayers(painter, time);
        if (OverlayMotionView* artwork = surface.motionArtwork())
            artwork->paintLayers(painter, time);
        time += 1.0 / 60;
    }
}
BENCHMARK(BM_PaintSurfaceFrame)
    ->Arg(Style::graphite)
    ->Arg(Style::aurora)
    ->Arg(Style::blueCascade)
    ->Arg(Style::meteorShower)
    ->Arg(Style::lightRail)
    ->Arg(Style::auroraVeil)
    ->Arg(Style::volumetricLight);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
