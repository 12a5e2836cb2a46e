// libFuzzer harness for the Markdown renderer, built by scripts/fuzz-markdown with clang and
// AddressSanitizer and UndefinedBehaviorSanitizer. Each input is an answer that arrives in pieces:
// the renderer sees every growing prefix (pieces of 1 to 8 characters, from the first byte), now
// and then an earlier character rewritten, and at the end the whole text; the result must look
// exactly as the whole text rendered at once.

#include "Features/Markdown/DocumentShape.h"
#include "Features/Markdown/MarkdownRenderer.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const MarkdownRenderer::Colors colors{Qt::black, Qt::blue, QColor(0, 0, 0, 26)};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int step = 1 + data[0] % 8;
    const bool edits = data[1] & 1;
    // Odd bytes after the two control bytes read as UTF-16, so unpaired surrogates and the document's
    // own structure marks come in as well as UTF-8 text.
    const QString text = (data[1] & 2)
        ? QString(reinterpret_cast<const QChar*>(data + 2), qsizetype((size - 2) / 2))
        : QString::fromUtf8(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    QTextDocument streamed;
    MarkdownRenderer renderer(streamed, colors);
    for (qsizetype length = step; length < text.size(); length += step) {
        QString prefix = text.left(length);
        if (edits && length > 2 && (length / step) % 5 == 0)
            prefix[length / 3] = text[length - 1];
        renderer.render(prefix);
    }
    renderer.render(text);

    QTextDocument once;
    MarkdownRenderer whole(once, colors);
    whole.render(text);
    if (documentShape(streamed) != documentShape(once)) {
        std::fprintf(stderr, "streamed and whole renders differ\n");
        std::abort();
    }
    return 0;
}
