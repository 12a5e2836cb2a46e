#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

// Reads one JSON text (RFC 8259) from memory and reports what it finds, value by value, to a
// handler, without building a tree. Strict: the text must be valid UTF-8, strings may not hold
// control characters or lone surrogates, and nothing but white space may follow the value; a
// zero-padded or torn file is an error, not a document. A byte-order mark before the text is
// skipped, as QJsonDocument skips it (some editors write one). It keeps its own stack of open containers,
// so deep nesting never grows the call stack; the handler decides how deep it accepts.
//
// The handler answers each event with false to stop the reading (which then fails):
//   Null(), Bool(bool), Int64(int64_t), Uint64(uint64_t) (beyond Int64's range), Double(double),
//   String(const char*, size_t), Key(const char*, size_t), StartObject(), EndObject(),
//   StartArray(), EndArray().
// Texts passed to String and Key are valid only during the call. position() is the offset of the
// byte being read: at StartArray/StartObject the opening bracket, at EndArray/EndObject the closing one.
template <typename Handler> class StrictJsonReader {
public:
    StrictJsonReader(const char* data, size_t size)
        : begin(data)
        , cursor(data)
        , end(data + size)
    {
    }

    bool read(Handler& handler)
    {
        // What may come next inside the innermost open container.
        enum class Expect { value, firstValueOrEnd, keyOrEnd, key, colon, commaOrEnd };
        std::vector<char> open; // '{' or '['
        Expect expect = Expect::value;
        if (end - cursor >= 3 && std::memcmp(cursor, "\xEF\xBB\xBF", 3) == 0)
            cursor += 3;
        skipSpace();
        for (;;) {
            if (cursor == end)
                return false;
            const char c = *cursor;
            switch (expect) {
            case Expect::keyOrEnd:
            case Expect::key:
                if (c == '}' && expect == Expect::keyOrEnd) {
                    if (!handler.EndObject())
                        return false;
                    ++cursor;
                    open.pop_back();
                    break;
                }
                if (c != '"' || !readString(handler, true))
                    return false;
                expect = Expect::colon;
                skipSpace();
                continue;
            case Expect::colon:
                if (c != ':')
                    return false;
                ++cursor;
                expect = Expect::value;
                skipSpace();
                continue;
            case Expect::commaOrEnd:
                if (c == ',') {
                    ++cursor;
                    expect = open.back() == '{' ? Expect::key : Expect::value;
                    skipSpace();
                    continue;
                }
                if (c != (open.back() == '{' ? '}' : ']'))
                    return false;
                if (!(open.back() == '{' ? handler.EndObject() : handler.EndArray()))
                    return false;
                ++cursor;
                open.pop_back();
                break;
            case Expect::firstValueOrEnd:
                if (c == ']') {
                    if (!handler.EndArray())
                        return false;
                    ++cursor;
                    open.pop_back();
                    break;
                }
                [[fallthrough]];
            case Expect::value:
                if (c == '{' || c == '[') {
                    if (!(c == '{' ? handler.StartObject() : handler.StartArray()))
                        return false;
                    ++cursor;
                    open.push_back(c);
                    expect = c == '{' ? Expect::keyOrEnd : Expect::firstValueOrEnd;
                    skipSpace();
                    continue;
                }
                if (!readScalar(handler))
                    return false;
                break;
            }
            // A value is complete.
            skipSpace();
            if (open.empty())
                return cursor == end;
            expect = Expect::commaOrEnd;
        }
    }

    size_t position() const { return size_t(cursor - begin); }

private:
    void skipSpace()
    {
        while (cursor != end && (*cursor == ' ' || *cursor == '\n' || *cursor == '\r' || *cursor == '\t'))
            ++cursor;
    }

    bool literal(const char* word)
    {
        const size_t length = std::strlen(word);
        if (size_t(end - cursor) < length || std::memcmp(cursor, word, length) != 0)
            return false;
        cursor += length;
        return true;
    }

    bool readScalar(Handler& handler)
    {
        switch (*cursor) {
        case '"':
            return readString(handler, false);
        case 't':
            return literal("true") && handler.Bool(true);
        case 'f':
            return literal("false") && handler.Bool(false);
        case 'n':
            return literal("null") && handler.Null();
        default:
            return readNumber(handler);
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool readNumber(Handler& handler)
    {
        const char* start = cursor;
        const char* p = cursor;
        if (p != end && *p == '-')
            ++p;
        if (p == end || !isDigit(*p))
            return false;
        if (*p == '0')
            ++p;
        else
            while (p != end && isDigit(*p))
                ++p;
        bool whole = true;
        if (p != end && *p == '.') {
            whole = false;
            ++p;
            if (p == end || !isDigit(*p))
                return false;
            while (p != end && isDigit(*p))
                ++p;
        }
        if (p != end && (*p == 'e' || *p == 'E')) {
            whole = false;
            ++p;
            if (p != end && (*p == '+' || *p == '-'))
                ++p;
            if (p == end || !isDigit(*p))
                return false;
            while (p != end && isDigit(*p))
                ++p;
        }
        cursor = p;
        if (whole) {
            int64_t value = 0;
            if (std::from_chars(start, p, value).ec == std::errc())
                return handler.Int64(value);
            uint64_t unsignedValue = 0;
            if (*start != '-' && std::from_chars(start, p, unsignedValue).ec == std::errc())
                return handler.Uint64(unsignedValue);
        }
        // A number out of a double's range is refused, as QJsonDocument refuses it: one too large to
        // hold, and one too small to tell from zero though its digits say it is not zero. Read as 0
        // either would pass for a number the file does not hold (a huge pull cursor as the start).
        double value = 0;
        const auto [last, error] = std::from_chars(start, p, value);
        if (last != p || error != std::errc() || !std::isfinite(value))
            return false;
        return handler.Double(value);
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool readHex4(uint32_t& out)
    {
        if (end - cursor < 4)
            return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(cursor[i]);
            if (digit < 0)
                return false;
            out = out * 16 + uint32_t(digit);
        }
        cursor += 4;
        return true;
    }

    void appendUtf8(uint32_t code)
    {
        if (code < 0x80) {
            buffer += char(code);
        } else if (code < 0x800) {
            buffer += char(0xC0 | (code >> 6));
            buffer += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            buffer += char(0xE0 | (code >> 12));
            buffer += char(0x80 | ((code >> 6) & 0x3F));
            buffer += char(0x80 | (code & 0x3F));
        } else {
            buffer += char(0xF0 | (code >> 18));
            buffer += char(0x80 | ((code >> 12) & 0x3F));
            buffer += char(0x80 | ((code >> 6) & 0x3F));
            buffer += char(0x80 | (code & 0x3F));
        }
    }

    // The length of the well-formed UTF-8 sequence at p (not ASCII), or 0.
    size_t utf8SequenceLength(const char* p) const
    {
        const auto byte = [&](size_t i) { return uint8_t(p[i]); };
        const size_t left = size_t(end - p);
        const uint8_t lead = byte(0);
        const auto continuation = [&](size_t i) { return i < left && (byte(i) & 0xC0) == 0x80; };
        if (lead >= 0xC2 && lead <= 0xDF)
            return continuation(1) ? 2 : 0;
        if (lead >= 0xE0 && lead <= 0xEF) {
            if (!continuation(1) || !continuation(2))
                return 0;
            // No overlong forms, no surrogates.
            if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F))
                return 0;
            return 3;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            if (!continuation(1) || !continuation(2) || !continuation(3))
                return 0;
            // No overlong forms, nothing beyond U+10FFFF.
            if ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F))
                return 0;
            return 4;
        }
        return 0;
    }

    bool readString(Handler& handler, bool isKey)
    {
        ++cursor; // the opening quote
        const char* start = cursor;
        bool escaped = false;
        buffer.clear();
        for (;;) {
            if (cursor == end)
                return false;
            const auto c = uint8_t(*cursor);
            if (c == '"')
                break;
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (!escaped) {
                    buffer.assign(start, cursor);
                    escaped = true;
                }
                if (!readEscape())
                    return false;
                continue;
            }
            size_t length = 1;
            if (c >= 0x80) {
                length = utf8SequenceLength(cursor);
                if (length == 0)
                    return false;
            }
            if (escaped)
                buffer.append(cursor, length);
            cursor += length;
        }
        const char* text = escaped ? buffer.data() : start;
        const size_t length = escaped ? buffer.size() : size_t(cursor - start);
        ++cursor; // the closing quote
        return isKey ? handler.Key(text, length) : handler.String(text, length);
    }

    bool readEscape()
    {
        ++cursor; // the backslash
        if (cursor == end)
            return false;
        const char c = *cursor++;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            buffer += c;
            return true;
        case 'b':
            buffer += '\b';
            return true;
        case 'f':
            buffer += '\f';
            return true;
        case 'n':
            buffer += '\n';
            return true;
        case 'r':
            buffer += '\r';
            return true;
        case 't':
            buffer += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        uint32_t code = 0;
        if (!readHex4(code))
            return false;
        if (code >= 0xDC00 && code <= 0xDFFF)
            return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            uint32_t low = 0;
            if (end - cursor < 2 || cursor[0] != '\\' || cursor[1] != 'u')
                return false;
            cursor += 2;
            if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(code);
        return true;
    }

    const char* begin;
    const char* cursor;
    const char* end;
    std::string buffer;
};
