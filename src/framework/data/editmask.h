#pragma once
// Edit masks, written "body;save;blank":
//   save  '0' = literals are not part of the stored value, '1' (default) = they are;
//   blank the character shown for an empty position (default '_').
// In the body: '>' upper case from here, '<' lower case, "<>" no case change, '!' short
// values are laid in from the right (see FormatMaskText), '\' makes the next character a
// literal; 'L' letter, 'A' letter or digit, 'C' any character, '0' digit (required), and
// their optional forms 'l', 'a', 'c', '9'; '#' digit or sign (optional). Every other
// character is a literal ('/', '.', '-', ...).
// A masked text has one character per position: literals at literal positions, the entered
// character or the blank character elsewhere (the "edit text").

#include "advsale_data_export.h"

#include <QChar>
#include <QList>
#include <QString>

namespace adv {

enum class MaskCase { None, Upper, Lower };

struct ADVSALE_DATA_EXPORT MaskPosition
{
    enum Kind { Literal, Letter, LetterOrDigit, AnyChar, Digit, DigitOrSign };
    Kind kind = Literal;
    bool required = false;
    QChar literal; // Literal positions only
    MaskCase letterCase = MaskCase::None;
};

class ADVSALE_DATA_EXPORT EditMask
{
public:
    EditMask() = default; // empty: no mask
    explicit EditMask(const QString& mask);

    bool isEmpty() const { return m_positions.isEmpty(); }
    int size() const { return static_cast<int>(m_positions.size()); }
    const MaskPosition& at(int pos) const { return m_positions.at(pos); }
    bool isLiteral(int pos) const { return m_positions.at(pos).kind == MaskPosition::Literal; }
    bool saveLiterals() const { return m_saveLiterals; }
    QChar blank() const { return m_blank; }
    bool fillFromRight() const { return m_fillFromRight; }

    // First placeholder position at or after `pos` (size() when none).
    int nextPlaceholder(int pos) const;
    // Last placeholder position before `pos` (-1 when none).
    int previousPlaceholder(int pos) const;

    // Whether `c` may be entered at placeholder position `pos`.
    bool accepts(int pos, QChar c) const;
    // `c` in the case the position asks for.
    QChar applyCase(int pos, QChar c) const;

    // The edit text with every position empty.
    QString blankText() const;
    // Whether the edit text's position `pos` holds an entry (not the blank character).
    bool isFilled(const QString& editText, int pos) const;
    // The value to store from an edit text: empty positions are left out, and literals
    // are kept only when the mask saves them; with nothing entered it is empty.
    QString storedValue(const QString& editText) const;
    // The edit text that shows a stored value (see FormatMaskText).
    QString format(const QString& value) const;

private:
    QList<MaskPosition> m_positions;
    bool m_saveLiterals = true;
    bool m_fillFromRight = false;
    QChar m_blank = QLatin1Char('_');
};

// Lays an unformatted value into the mask: its characters fill the placeholders from the
// left (from the right when the mask starts with '!'), a value that saves literals may
// carry them and they are matched, surplus characters are dropped, and positions the value
// does not reach show the blank character. An empty mask returns the value unchanged.
// "000.000.000-00;0;_" with "12345678901" gives "123.456.789-01", with "123" gives
// "123.___.___-__".
ADVSALE_DATA_EXPORT QString FormatMaskText(const QString& mask, const QString& value);

} // namespace adv
