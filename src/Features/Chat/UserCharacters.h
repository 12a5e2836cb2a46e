#pragma once

#include <QString>

// Lengths as people count them: user-perceived characters (extended grapheme clusters), so an
// emoji with its modifiers or a letter with combining marks is one character.
class UserCharacters
{
public:
    UserCharacters() = delete;

    static qsizetype count(const QString& text);
    // The first count characters of text, or all of it.
    static QString prefix(const QString& text, qsizetype count);
};
