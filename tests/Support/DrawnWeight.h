#pragma once

class QLabel;

// How heavy a label's text comes out on the screen: the ink of its text drawn in its font against
// the ink of the same text at the regular weight. A font that lacks the asked weight (Chinese text
// falls back to fonts with a regular face only) draws regular, whatever weight the label asks for.
class DrawnWeight
{
public:
    DrawnWeight() = delete;

    // 1 for text drawn regular; bold text comes out well above it.
    static double ofLabel(const QLabel& label);
};
