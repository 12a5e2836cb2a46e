#include "App/VoiceCommand.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <numeric>
#include <vector>

namespace
{

using Characters = QStringList;

const QStringList commandWords { QStringLiteral("命令"), QStringLiteral("指令"), QStringLiteral("command") };

Characters graphemes(const QString& text)
{
    Characters characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start)
            characters.append(text.mid(start, end - start));
        start = end;
    }
    return characters;
}

char32_t firstCodePoint(const QString& character)
{
    const QList<uint> points = character.toUcs4();
    return points.isEmpty() ? 0 : points.first();
}

bool isSeparator(const QString& character)
{
    static const QString extra = QStringLiteral(",，:：。");
    return QChar::isSpace(firstCodePoint(character)) || extra.contains(character);
}

bool isLatinWord(const QString& word)
{
    return !word.isEmpty() && word.back().script() == QChar::Script_Latin;
}

// The Chinese command words are matched as a mere beginning, as Chinese is written without spaces.
// The English one must be a word of its own, or every dictation of "Commander Lee arrived" or
// "Commands are queued" would be taken for a command. A hyphen joins words ("command-line tools"),
// although the word breaking rules put a boundary before it.
bool endsWordAt(const QString& text, qsizetype position)
{
    if (position >= text.size())
        return true;
    const QChar next = text[position];
    if (next == u'-' || next == QChar(0x2010) || next == QChar(0x2011))
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

QString trimmedOfSeparators(const Characters& characters, qsizetype from = 0)
{
    qsizetype begin = from;
    qsizetype end = characters.size();
    while (begin < end && isSeparator(characters[begin]))
        ++begin;
    while (end > begin && isSeparator(characters[end - 1]))
        --end;
    return characters.mid(begin, end - begin).join(QString());
}

// Full-width letters, digits and signs (and the ideographic space) become their ordinary forms;
// half-width katakana become full-width ones.
QString foldWidth(const QString& text)
{
    QString folded;
    folded.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x3000 || (u >= 0xFF01 && u <= 0xFFEE))
            folded += QString(c).normalized(QString::NormalizationForm_KC);
        else
            folded += c;
    }
    return folded;
}

Characters normalize(const QString& text)
{
    Characters kept;
    for (const QString& character : graphemes(foldWidth(text).toCaseFolded())) {
        const char32_t first = firstCodePoint(character);
        if (QChar::isSpace(first) || QChar::isPunct(first) || QChar::isSymbol(first))
            continue;
        kept.append(character);
    }
    return kept;
}

bool beginsWith(const Characters& text, const Characters& prefix)
{
    return prefix.size() <= text.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
}

QString remainder(const QString& text, qsizetype count)
{
    const Characters characters = graphemes(text);
    qsizetype index = 0;
    for (qsizetype sum = 0; sum < count && index < characters.size(); ++index)
        sum += normalize(characters[index]).size();
    return trimmedOfSeparators(characters, index);
}

qsizetype editDistance(const Characters& a, const Characters& b)
{
    std::vector<qsizetype> previous(b.size() + 1);
    std::iota(previous.begin(), previous.end(), 0);
    std::vector<qsizetype> current(b.size() + 1);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({ previous[j] + 1, current[j - 1] + 1, substitution });
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// How well the beginning of spoken resembles phrase, allowing the spoken phrase to be up to two
// characters shorter or longer than the written one.
double similarity(const Characters& spoken, const Characters& phrase)
{
    const qsizetype length = phrase.size();
    std::optional<qsizetype> best;
    for (const qsizetype k :
        { std::max<qsizetype>(length - 2, 1), std::max<qsizetype>(length - 1, 1), length, length + 1, length + 2 }) {
        if (k > spoken.size())
            continue;
        const qsizetype d = editDistance(phrase, spoken.mid(0, k));
        best = best ? std::min(*best, d) : d;
    }
    if (!best)
        return 0;
    return 1.0 - double(*best) / double(std::max(spoken.size(), length));
}

} // namespace

VoiceCommand::Match VoiceCommand::Match::direct(Action action, QString payload)
{
    Match match;
    match.kind = Kind::direct;
    match.action = action;
    match.payload = std::move(payload);
    return match;
}

VoiceCommand::Match VoiceCommand::Match::choose(QString transcript, QString payload, QList<Action> actions)
{
    Match match;
    match.kind = Kind::choose;
    match.transcript = std::move(transcript);
    match.payload = std::move(payload);
    match.actions = std::move(actions);
    return match;
}

const QList<VoiceCommand::Action>& VoiceCommand::allActions()
{
    static const QList<Action> actions { Action::chat, Action::selection, Action::agent };
    return actions;
}

const QStringList& VoiceCommand::phrases(Action action)
{
    static const QStringList chat {
        QStringLiteral("打开聊天面板"),
        QStringLiteral("打开对话面板"),
        QStringLiteral("打开聊天窗口"),
        QStringLiteral("打开对话窗口"),
        QStringLiteral("唤起聊天面板"),
        QStringLiteral("进入聊天面板"),
        QStringLiteral("打开Chat面板"),
        QStringLiteral("打开Chat"),
        QStringLiteral("打开聊天"),
        QStringLiteral("打开对话"),
    };
    static const QStringList selection {
        QStringLiteral("帮我处理选中的文字"),
        QStringLiteral("帮我处理选中的内容"),
        QStringLiteral("处理我选中的文字"),
        QStringLiteral("处理选中的文字"),
        QStringLiteral("处理所选文字"),
        QStringLiteral("处理所选内容"),
        QStringLiteral("处理选择内容"),
        QStringLiteral("处理一下选区"),
        QStringLiteral("处理选中文字"),
        QStringLiteral("打开选区助手"),
        QStringLiteral("打开选择助手"),
        QStringLiteral("选区助手"),
        QStringLiteral("处理选区"),
    };
    static const QStringList agent {
        QStringLiteral("打开智能体工作台"),
        QStringLiteral("打开代理工作台"),
        QStringLiteral("打开Agent工作台"),
        QStringLiteral("进入Agent工作台"),
        QStringLiteral("开始Agent任务"),
        QStringLiteral("Agent任务"),
        QStringLiteral("打开Agent"),
        QStringLiteral("打开工作台"),
    };
    switch (action) {
    case Action::chat:
        return chat;
    case Action::selection:
        return selection;
    case Action::agent:
        return agent;
    }
    return chat;
}

std::optional<VoiceCommand::Match> VoiceCommand::match(const QString& transcript)
{
    const QString text = transcript.trimmed();
    const QString lowered = text.toLower();
    const auto word = std::find_if(commandWords.begin(), commandWords.end(), [&](const QString& w) {
        return lowered.startsWith(w.toLower()) && (!isLatinWord(w) || endsWordAt(text, w.size()));
    });
    if (word == commandWords.end())
        return std::nullopt;

    const QString rest = trimmedOfSeparators(graphemes(text), graphemes(*word).size());
    const Characters spoken = normalize(rest);
    if (spoken.isEmpty())
        return Match::choose(rest, QString(), allActions());

    struct PhraseMatch {
        Action action;
        qsizetype phraseLength;
    };
    std::vector<PhraseMatch> found;
    for (const Action action : allActions())
        for (const QString& phrase : phrases(action)) {
            const Characters normalized = normalize(phrase);
            if (beginsWith(spoken, normalized))
                found.push_back({ action, normalized.size() });
        }
    std::stable_sort(found.begin(), found.end(),
        [](const PhraseMatch& a, const PhraseMatch& b) { return a.phraseLength > b.phraseLength; });
    if (!found.empty())
        return Match::direct(found.front().action, remainder(rest, found.front().phraseLength));

    struct Score {
        Action action;
        double score;
    };
    std::vector<Score> scores;
    for (const Action action : allActions()) {
        double best = 0;
        for (const QString& phrase : phrases(action))
            best = std::max(best, similarity(spoken, normalize(phrase)));
        scores.push_back({ action, best });
    }
    std::stable_sort(scores.begin(), scores.end(), [](const Score& a, const Score& b) { return a.score > b.score; });
    QList<Action> ordered;
    for (const Score& score : scores)
        ordered.append(score.action);
    return Match::choose(rest, rest, ordered);
}
