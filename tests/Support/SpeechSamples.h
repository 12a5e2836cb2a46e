#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Speech recordings for recogniser tests, spoken by flite (its voices suit the recogniser's
// English model far better than espeak-ng's).
namespace SpeechSamples {

// Writes the text spoken by the "slt" voice as a 16 kHz mono 16-bit WAV file; false on failure.
bool speak(const QString& text, const QString& path);
// Writes a JSGF grammar that accepts exactly these phrases.
bool writeGrammar(const QStringList& phrases, const QString& path);
// How many words of expected appear, in order, in recognised.
int wordsFound(const QString& expected, const QString& recognised);

} // namespace SpeechSamples
