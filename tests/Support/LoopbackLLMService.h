#pragma once

#include "Fakes/FakeKeychain.h"
#include "Fakes/ManualScheduler.h"
#include "Features/Refinement/LLMRefiner.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/UserDefaults.h"
#include "Support/LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// A language-model client over a loopback chat-completions server: in-memory settings and
// keychain, time-outs in virtual time. Test fixtures derive from it.
struct LoopbackLLMService {
    // One server-sent event of a streamed answer, with its blank line.
    static QByteArray event(const QString& content, const QJsonValue& finishReason = QJsonValue::Null)
    {
        const QJsonObject choice { { "delta", QJsonObject { { "content", content } } },
            { "finish_reason", finishReason } };
        return "data: "
            + QJsonDocument(QJsonObject { { "choices", QJsonArray { choice } } }).toJson(QJsonDocument::Compact)
            + "\n\n";
    }

    UserDefaults defaults;
    FakeKeychain keychain;
    ManualScheduler scheduler;
    ServiceHTTP http { scheduler };
    LoopbackHttpServer server;
    LLMRefiner refiner { defaults, keychain, http.session() };
};
