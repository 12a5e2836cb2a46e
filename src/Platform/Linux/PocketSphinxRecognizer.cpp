#include "Platform/Linux/PocketSphinxRecognizer.h"

#include "Platform/AudioConverter.h"
#include "Platform/AudioFile.h"
#include "Platform/SerialQueue.h"

#include <pocketsphinx.h>

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace {

QString modelFolder()
{
    return QStringLiteral(POCKETSPHINX_MODEL_DIR);
}

// A loaded decoder with its configuration.
struct Decoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder()
    {
        if (ps)
            ps_free(ps);
        if (config)
            cmd_ln_free_r(config);
    }
};

QString modelKey(const PocketSphinxRecognizer::Model& model)
{
    return model.acousticModel + '\n' + model.languageModel + '\n' + model.dictionary + '\n' + model.grammar +
           '\n' + QLatin1Char(model.passes.flatLexicon ? '1' : '0') + QLatin1Char(model.passes.bestPath ? '1' : '0');
}

// Loading a model takes most of a second, so decoders that finished a recognition wait here for
// the next one. A few are kept per model, enough for a recognition and a test running at once.
class DecoderPool {
public:
    static DecoderPool& shared()
    {
        // Never destroyed: a recognition's thread may still be giving its decoder back while the
        // process exits, and must not find the pool gone.
        static DecoderPool* const pool = new DecoderPool;
        return *pool;
    }

    std::unique_ptr<Decoder> take(const PocketSphinxRecognizer::Model& model)
    {
        const QString key = modelKey(model);
        {
            std::lock_guard guard(mutex);
            auto& idle = decoders[key];
            if (!idle.empty()) {
                auto decoder = std::move(idle.back());
                idle.pop_back();
                return decoder;
            }
        }
        // The library's logging set-up is process-wide; one load at a time keeps it consistent.
        std::lock_guard loading(loadMutex);
        auto decoder = std::make_unique<Decoder>();
        const QByteArray hmm = QFile::encodeName(model.acousticModel);
        const QByteArray dict = QFile::encodeName(model.dictionary);
        const QByteArray search = QFile::encodeName(model.grammar.isEmpty() ? model.languageModel : model.grammar);
        // The flat-lexicon pass runs over the whole utterance again once the audio has ended, which
        // made most of the wait for the final text after the key went up; by default the words come
        // from the pass that decodes while the user speaks, rescored over its lattice, and are as
        // accurate on our recordings. The model files are mapped where the library can map them.
        decoder->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(),
                                      model.grammar.isEmpty() ? "-lm" : "-jsgf", search.constData(), "-fwdflat",
                                      model.passes.flatLexicon ? "yes" : "no", "-bestpath",
                                      model.passes.bestPath ? "yes" : "no", "-mmap", "yes", "-logfn", "/dev/null",
                                      nullptr);
        if (!decoder->config)
            return nullptr;
        decoder->ps = ps_init(decoder->config);
        if (!decoder->ps)
            return nullptr;
        return decoder;
    }

    void give(const PocketSphinxRecognizer::Model& model, std::unique_ptr<Decoder> decoder)
    {
        std::lock_guard guard(mutex);
        auto& idle = decoders[modelKey(model)];
        if (idle.size() < 2)
            idle.push_back(std::move(decoder));
    }

private:
    std::mutex mutex;
    std::mutex loadMutex;
    std::map<QString, std::vector<std::unique_ptr<Decoder>>> decoders;
};

// One recognition, worked on a thread of its own: the decoder is loaded there, so a task can be
// created and fed at once while the model loads; audio waits in the thread's queue meanwhile.
class PocketSphinxTask final : public SystemSpeechRecognizer::Task,
                               public std::enable_shared_from_this<PocketSphinxTask> {
public:
    using Request = SystemSpeechRecognizer::Request;
    using Handler = SystemSpeechRecognizer::ResultHandler;

    PocketSphinxTask(PocketSphinxRecognizer::Model model, Request request, Handler handler)
        : model(std::move(model)), request(std::move(request)), handler(std::move(handler))
    {
    }

    void begin()
    {
        worker->async([self = shared_from_this()] {
            if (self->request.source == Request::Source::file)
                self->recognizeFile();
            else
                self->open();
        });
    }

    void append(const AudioPCMBuffer& buffer) override
    {
        if (request.source != Request::Source::liveAudio)
            return;
        // Samples of its own: the caller refills its buffer meanwhile, and bytes shared with it would
        // be released under an atomic count inside Qt that ThreadSanitizer cannot see.
        auto samples = AudioPCMBuffer::fromBytes(
            buffer.format(), QByteArray::fromRawData(buffer.data(), qsizetype(buffer.byteLength())));
        if (!samples)
            return;
        worker->async([self = shared_from_this(), samples = std::move(*samples)] { self->feed(samples); });
    }

    void endAudio() override
    {
        if (request.source != Request::Source::liveAudio)
            return;
        worker->async([self = shared_from_this()] { self->finish(); });
    }

    void cancel() override
    {
        cancelled = true;
        worker->async([self = shared_from_this()] { self->close(); });
    }

private:
    static constexpr int partialInterval = 1600; // samples: a partial result at most every 100 ms

    bool open()
    {
        if (done)
            return false;
        decoder = DecoderPool::shared().take(model);
        if (!decoder || ps_start_utt(decoder->ps) < 0) {
            decoder.reset();
            fail(SystemSpeechRecognizer::modelFailed);
            return false;
        }
        return true;
    }

    void feed(const AudioPCMBuffer& buffer)
    {
        if (done || cancelled || !decoder)
            return;
        if (!converter)
            converter = AudioConverter::make(buffer.format(), AudioFormat::speech());
        if (!converter || converter->inputFormat() != buffer.format()) {
            fail(SystemSpeechRecognizer::audioFailed);
            return;
        }
        const int capacity =
            int(std::ceil(buffer.frameLength() * 16000.0 / buffer.format().sampleRate)) + 256;
        auto out = AudioPCMBuffer::make(AudioFormat::speech(), capacity);
        if (!out || !converter->convert(&buffer, *out)) {
            fail(SystemSpeechRecognizer::audioFailed);
            return;
        }
        decode(*out);
    }

    void decode(const AudioPCMBuffer& speech)
    {
        if (speech.frameLength() == 0)
            return;
        ps_process_raw(decoder->ps, speech.int16Samples(), size_t(speech.frameLength()), FALSE, FALSE);
        sinceHypothesis += speech.frameLength();
        if (sinceHypothesis < partialInterval || !request.shouldReportPartialResults)
            return;
        sinceHypothesis = 0;
        const QString text = hypothesis();
        if (!text.isEmpty() && text != lastPartial) {
            lastPartial = text;
            report(SystemSpeechRecognizer::Result{text, false}, std::nullopt);
        }
    }

    void finish()
    {
        if (done || cancelled || !decoder)
            return;
        if (converter) {
            auto out = AudioPCMBuffer::make(AudioFormat::speech(), 4096);
            if (out && converter->convert(nullptr, *out))
                decode(*out);
        }
        ps_end_utt(decoder->ps);
        const QString text = hypothesis();
        done = true;
        DecoderPool::shared().give(model, std::move(decoder));
        report(SystemSpeechRecognizer::Result{text, true}, std::nullopt);
    }

    void recognizeFile()
    {
        QString path = request.url.isLocalFile() ? request.url.toLocalFile() : request.url.toString();
        if (request.url.scheme() == QLatin1String("qrc"))
            path = QLatin1Char(':') + request.url.path();
        auto file = AudioFile::open(path);
        if (!file) {
            fail(SystemSpeechRecognizer::audioFailed);
            return;
        }
        auto block = AudioPCMBuffer::make(file->processingFormat(), 4096);
        if (!block || !open())
            return;
        while (!cancelled && !done) {
            if (!file->read(*block)) {
                fail(SystemSpeechRecognizer::audioFailed);
                return;
            }
            if (block->frameLength() == 0)
                break;
            feed(*block);
        }
        if (cancelled) {
            close();
            return;
        }
        finish();
    }

    QString hypothesis() const
    {
        int32 score = 0;
        const char* text = ps_get_hyp(decoder->ps, &score);
        return text ? QString::fromUtf8(text).simplified() : QString();
    }

    void fail(int code)
    {
        done = true;
        close();
        report(std::nullopt, SystemSpeechRecognizer::Error{SystemSpeechRecognizer::errorDomain, code});
    }

    void close()
    {
        if (!decoder)
            return;
        ps_end_utt(decoder->ps);
        DecoderPool::shared().give(model, std::move(decoder));
    }

    void report(const std::optional<SystemSpeechRecognizer::Result>& result,
                const std::optional<SystemSpeechRecognizer::Error>& error)
    {
        if (!cancelled && handler)
            handler(result, error);
    }

    const PocketSphinxRecognizer::Model model;
    const Request request;
    const Handler handler;
    std::atomic<bool> cancelled{false};
    const std::shared_ptr<SerialQueue> worker = std::make_shared<SerialQueue>(QStringLiteral("Tolvane.pocketsphinx"));

    // Worker thread only.
    bool done = false;
    std::unique_ptr<Decoder> decoder;
    std::unique_ptr<AudioConverter> converter;
    QString lastPartial;
    int sinceHypothesis = 0;
};

bool filesExist(const PocketSphinxRecognizer::Model& model)
{
    return QFileInfo(model.acousticModel).isDir() && QFileInfo::exists(model.dictionary) &&
           QFileInfo::exists(model.grammar.isEmpty() ? model.languageModel : model.grammar);
}

} // namespace

std::optional<PocketSphinxRecognizer::Model> PocketSphinxRecognizer::installedModel(const QLocale& locale)
{
    const QDir root(modelFolder());
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QLocale modelLocale(name);
        if (modelLocale.language() == QLocale::C || modelLocale.name() != locale.name())
            continue;
        const QDir folder(root.filePath(name));
        const QStringList dictionaries = folder.entryList({QStringLiteral("*.dict")}, QDir::Files, QDir::Name);
        if (dictionaries.isEmpty())
            continue;
        Model model{folder.filePath(name), folder.filePath(name + QStringLiteral(".lm.bin")),
                    folder.filePath(dictionaries.first()), {}, {}};
        if (filesExist(model))
            return model;
    }
    return std::nullopt;
}

std::shared_ptr<SystemSpeechRecognizer> SystemSpeechRecognizer::make(const QLocale& locale)
{
    if (auto model = PocketSphinxRecognizer::installedModel(locale))
        return std::make_shared<PocketSphinxRecognizer>(*model);
    return nullptr;
}

QList<QLocale> SystemSpeechRecognizer::installedLocales()
{
    QList<QLocale> locales;
    for (const QString& name : QDir(modelFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QLocale locale(name);
        if (locale.language() != QLocale::C && PocketSphinxRecognizer::installedModel(locale))
            locales.append(locale);
    }
    return locales;
}

PocketSphinxRecognizer::PocketSphinxRecognizer(Model model) : model(std::move(model)) {}

bool PocketSphinxRecognizer::isAvailable() const
{
    return filesExist(model);
}

std::shared_ptr<SystemSpeechRecognizer::Task> PocketSphinxRecognizer::recognize(const Request& request,
                                                                                ResultHandler handler)
{
    auto task = std::make_shared<PocketSphinxTask>(model, request, std::move(handler));
    task->begin();
    return task;
}
