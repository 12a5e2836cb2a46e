#include "Features/Localization/L10n.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

// Interface texts are looked up every time a menu or pane is built.
static void BM_LookupTranslatedKey(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(L10n::string(QStringLiteral("Quit Tolvane"), AppLanguage::simplifiedChinese));
}
BENCHMARK(BM_LookupTranslatedKey);

static void BM_FormatWithArguments(benchmark::State& state)
{
    const QVariantList arguments{QStringLiteral("Right Option"), 12.5};
    const QLocale locale = L10n::locale(AppLanguage::english);
    for (auto _ : state)
        benchmark::DoNotOptimize(L10n::fillFormat(QStringLiteral("Hold %@ to Record (%.1f s)"), arguments, locale));
}
BENCHMARK(BM_FormatWithArguments);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
