#include "editmask.h"

namespace adv {

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Position of the first unescaped ';' at or after `from` (-1 when none).
qsizetype fieldSeparator(const QString& mask, qsizetype from)
{
    for (qsizetype i = from; i < mask.size(); ++i) {
        if (mask.at(i) == QLatin1Char('\\'))
            ++i;
        else if (mask.at(i) == QLatin1Char(';'))
            return i;
    }
    return -1;
}

} // namespace

EditMask::EditMask(const QString& mask)
{
    const qsizetype bodyEnd = fieldSeparator(mask, 0);
    const QString body = bodyEnd < 0 ? mask : mask.left(bodyEnd);
    if (bodyEnd >= 0) {
        const qsizetype saveEnd = fieldSeparator(mask, bodyEnd + 1);
        const QString save = mask.mid(bodyEnd + 1, saveEnd < 0 ? -1 : saveEnd - bodyEnd - 1);
        m_saveLiterals = save.trimmed() != QLatin1String("0");
        if (saveEnd >= 0 && saveEnd + 1 < mask.size())
            m_blank = mask.at(saveEnd + 1);
    }

    MaskCase letterCase = MaskCase::None;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        MaskPosition p;
        p.letterCase = letterCase;
        switch (c.unicode()) {
        case '>':
            letterCase = MaskCase::Upper;
            continue;
        case '<':
            if (i + 1 < body.size() && body.at(i + 1) == QLatin1Char('>')) {
                ++i;
                letterCase = MaskCase::None;
            } else {
                letterCase = MaskCase::Lower;
            }
            continue;
        case '!':
            m_fillFromRight = true;
            continue;
        case '\\':
            if (i + 1 >= body.size())
                continue; // a trailing escape has nothing to escape
            p.literal = body.at(++i);
            break;
        case 'L':
            p.kind = MaskPosition::Letter;
            p.required = true;
            break;
        case 'l':
            p.kind = MaskPosition::Letter;
            break;
        case 'A':
            p.kind = MaskPosition::LetterOrDigit;
            p.required = true;
            break;
        case 'a':
            p.kind = MaskPosition::LetterOrDigit;
            break;
        case 'C':
            p.kind = MaskPosition::AnyChar;
            p.required = true;
            break;
        case 'c':
            p.kind = MaskPosition::AnyChar;
            break;
        case '0':
            p.kind = MaskPosition::Digit;
            p.required = true;
            break;
        case '9':
            p.kind = MaskPosition::Digit;
            break;
        case '#':
            p.kind = MaskPosition::DigitOrSign;
            break;
        default:
            p.literal = c;
            break;
        }
        m_positions.append(p);
    }
}

int EditMask::nextPlaceholder(int pos) const
{
    while (pos < size() && isLiteral(pos))
        ++pos;
    return pos;
}

int EditMask::previousPlaceholder(int pos) const
{
    --pos;
    while (pos >= 0 && isLiteral(pos))
        --pos;
    return pos;
}

bool EditMask::accepts(int pos, QChar c) const
{
    if (pos < 0 || pos >= size())
        return false;
    switch (at(pos).kind) {
    case MaskPosition::Literal:
        return false;
    case MaskPosition::Letter:
        return c.isLetter();
    case MaskPosition::LetterOrDigit:
        return c.isLetter() || isAsciiDigit(c);
    case MaskPosition::AnyChar:
        return c.isPrint();
    case MaskPosition::Digit:
        return isAsciiDigit(c);
    case MaskPosition::DigitOrSign:
        return isAsciiDigit(c) || c == QLatin1Char('+') || c == QLatin1Char('-');
    }
    return false;
}

QChar EditMask::applyCase(int pos, QChar c) const
{
    switch (at(pos).letterCase) {
    case MaskCase::Upper:
        return c.toUpper();
    case MaskCase::Lower:
        return c.toLower();
    case MaskCase::None:
        break;
    }
    return c;
}

QString EditMask::blankText() const
{
    QString text;
    text.reserve(size());
    for (const MaskPosition& p : m_positions)
        text.append(p.kind == MaskPosition::Literal ? p.literal : m_blank);
    return text;
}

bool EditMask::isFilled(const QString& editText, int pos) const
{
    return !isLiteral(pos) && pos < editText.size() && editText.at(pos) != m_blank;
}

QString EditMask::storedValue(const QString& editText) const
{
    if (isEmpty())
        return editText;
    // Nothing entered is an empty value, also where literals are stored.
    bool any = false;
    for (int pos = 0; pos < size() && !any; ++pos)
        any = isFilled(editText, pos);
    if (!any)
        return {};
    QString value;
    for (int pos = 0; pos < size(); ++pos) {
        if (isLiteral(pos)) {
            if (m_saveLiterals)
                value.append(at(pos).literal);
        } else if (isFilled(editText, pos)) {
            value.append(editText.at(pos));
        }
    }
    return value;
}

QString EditMask::format(const QString& value) const
{
    if (isEmpty())
        return value;
    QString text = blankText();
    // A space in the value is an empty position (stored texts may hold them for blanks).
    auto place = [&](int pos, QChar c) {
        text[pos] = c == QLatin1Char(' ') ? m_blank : applyCase(pos, c);
    };

    if (!m_saveLiterals) {
        QList<int> slots;
        for (int pos = 0; pos < size(); ++pos) {
            if (!isLiteral(pos))
                slots.append(pos);
        }
        const qsizetype n = qMin(value.size(), slots.size());
        const qsizetype offset = m_fillFromRight ? slots.size() - n : 0;
        for (qsizetype i = 0; i < n; ++i)
            place(slots.at(offset + i), value.at(i));
        return text;
    }

    // Literals may be part of the value: a matching character is consumed by its literal.
    if (!m_fillFromRight) {
        qsizetype i = 0;
        for (int pos = 0; pos < size() && i < value.size(); ++pos) {
            if (isLiteral(pos)) {
                if (value.at(i) == at(pos).literal)
                    ++i;
            } else {
                place(pos, value.at(i++));
            }
        }
    } else {
        qsizetype i = value.size() - 1;
        for (int pos = size() - 1; pos >= 0 && i >= 0; --pos) {
            if (isLiteral(pos)) {
                if (value.at(i) == at(pos).literal)
                    --i;
            } else {
                place(pos, value.at(i--));
            }
        }
    }
    return text;
}

QString FormatMaskText(const QString& mask, const QString& value)
{
    return EditMask(mask).format(value);
}

} // namespace adv
