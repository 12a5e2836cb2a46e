// Records utterances into a voice history file until it is killed. After each record call that
// returns stored, prints the utterance's text on its own line, so a test knows which saves completed.
//   voice_history_writer <history file> <tag>

#include "Features/History/VoiceHistoryStore.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    VoiceHistoryStore store(QString::fromLocal8Bit(argv[1]));
    const QString tag = QString::fromLocal8Bit(argv[2]);
    for (long n = 0;; ++n) {
        const QString text = QStringLiteral("%1 utterance %2").arg(tag).arg(n);
        if (store.recordPersistently(text, QStringLiteral("en-US"), 1.5, QStringLiteral("org.example.editor"),
                QStringLiteral("Editor"), VoiceHistoryRecordKind::voiceInput)) {
            std::printf("%s\n", text.toUtf8().constData());
            std::fflush(stdout);
        }
    }
}
