#include "Fakes/FakeKeychain.h"
#include "Fakes/ManualScheduler.h"
#include "Features/FileTranscription/FileTranscriptionService.h"
#include "Features/History/VoiceHistoryStore.h"
#include "Features/History/VoiceHistorySyncClient.h"
#include "Features/Settings/SettingsWindow.h"
#include "Features/Speech/SpeechConfigurationStore.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace
{

// The services the settings window is made over, as the application holds them.
struct Services {
    QTemporaryDir dir;
    UserDefaults& defaults = UserDefaults::standard();
    ManualScheduler scheduler;
    ServiceHTTP http { scheduler };
    FakeKeychain& keychain;
    SpeechConfigurationStore speech { defaults, keychain };
    VoiceHistoryStore history { dir.filePath(QStringLiteral("voice-history-v1.json")) };
    VoiceHistorySyncClient sync { history,
        VoiceHistorySyncConfigurationStore { defaults, QStringLiteral("historySyncEnabled"),
            QStringLiteral("historySyncEndpoint"), QStringLiteral("historySyncKey"), keychain },
        http.session(), scheduler };
    FileTranscriptionService files { speech, history, defaults };

    explicit Services(FakeKeychain& keychain)
        : keychain(keychain)
    {
    }
};

// Up to the first frame of the window on the screen: the eleven pages built, the sidebar, the
// frame restored, the Overview page laid out and drawn.
void openTheWindow(benchmark::State& state)
{
    static FakeKeychain keychain;
    Keychain::installShared(&keychain);
    Services services(keychain);
    for (auto _ : state) {
        auto window = std::make_unique<SettingsWindow>(services.history, services.sync, services.files);
        window->show(std::nullopt);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(window->window().grab().cacheKey());
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(openTheWindow)->Unit(benchmark::kMillisecond)->MinTime(3);

// Every page brought up once after the window opened, as a person looking through them does.
void visitEveryPage(benchmark::State& state)
{
    static FakeKeychain keychain;
    Keychain::installShared(&keychain);
    Services services(keychain);
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<SettingsWindow>(services.history, services.sync, services.files);
        window->show(std::nullopt);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        for (SettingsWindow::Page page : SettingsWindow::allPages()) {
            window->show(page);
            QCoreApplication::processEvents();
            benchmark::DoNotOptimize(window->window().grab().cacheKey());
        }
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(visitEveryPage)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

int main(int argc, char** argv)
{
    // Settings, data and the autostart folder of this run only.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    UserDefaults::standard().setString(QStringLiteral("interfaceLanguage"), QStringLiteral("en"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
