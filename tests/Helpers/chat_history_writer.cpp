// Saves chat conversations into a history until it is killed: new conversations and longer versions
// of recent ones. After each save has reached the disk, prints the conversation's id on its own line,
// so a test knows which saves completed.
//   chat_history_writer <index file>

#include "Features/Chat/ChatHistory.h"

#include <QDateTime>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    ChatHistory history(QString::fromLocal8Bit(argv[1]));
    QList<ChatRecord> recent;
    for (long n = 0;; ++n) {
        if (recent.isEmpty() || n % 3 == 0) {
            recent.append({ QUuid::createUuid(), QStringLiteral("Conversation %1").arg(n), {}, {} });
            if (recent.size() > 4)
                recent.removeFirst();
        }
        ChatRecord& record = recent[n % recent.size()];
        record.updatedAt = QDateTime::currentDateTimeUtc();
        record.messages.append({ ChatMessage::Role::user, QStringLiteral("Question %1").arg(n) });
        record.messages.append({ ChatMessage::Role::assistant, QString(200, QLatin1Char('a' + n % 26)) });
        history.save(record);
        history.flush();
        std::printf("%s\n", record.id.toByteArray(QUuid::WithoutBraces).constData());
        std::fflush(stdout);
    }
}
