#include "Platform/Linux/UnansweredPastes.h"

#include <algorithm>

namespace
{

// Server times wrap around after 49 days; the earlier of two is the one a signed difference says.
bool isBefore(std::uint32_t time, std::uint32_t reference)
{
    return static_cast<std::int32_t>(time - reference) < 0;
}

} // namespace

void UnansweredPastes::add(qint64 pid, std::uint32_t client, const QString& text, std::uint32_t writtenAt)
{
    for (Program& program : programs) {
        if (program.pid == pid || (client != 0 && program.client == client)) {
            program.texts.push_back(text);
            if (program.client == 0)
                program.client = client;
            return;
        }
    }
    if (programs.size() >= maximumPrograms)
        programs.erase(programs.begin());
    programs.push_back(Program { pid, client, { text }, writtenAt, std::nullopt });
}

std::optional<UnansweredPastes::Answer> UnansweredPastes::answer(
    const Requestor& requestor, bool contents, std::uint32_t time, double now)
{
    expire(now);
    const auto program = std::find_if(programs.begin(), programs.end(), [&](const Program& program) {
        return (requestor.pid && *requestor.pid == program.pid)
            || (requestor.client != 0 && requestor.client == program.client);
    });
    if (program == programs.end())
        return std::nullopt;
    // Stamped before the text was even written: it answers something the program was sent earlier.
    if (time != 0 && isBefore(time, program->since))
        return std::nullopt;
    Answer answer { program->texts.front(), false };
    if (contents && !program->answeringSince) {
        program->answeringSince = now;
        answer.first = true;
    }
    return answer;
}

bool UnansweredPastes::isEmpty(double now)
{
    expire(now);
    return programs.empty();
}

void UnansweredPastes::expire(double now)
{
    for (Program& program : programs) {
        if (program.answeringSince && now - *program.answeringSince >= burst) {
            program.texts.pop_front();
            program.answeringSince.reset();
        }
    }
    programs.erase(std::remove_if(programs.begin(), programs.end(), [](const Program& p) { return p.texts.empty(); }),
        programs.end());
}
