#include "maskedit.h"

#include "guard.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace adv {

namespace {
constexpr int unlimited = 32767; // QLineEdit's own default
}

TMaskEdit::TMaskEdit(QWidget* parent, const QString& componentName) : QLineEdit(parent)
{
    if (!componentName.isEmpty())
        setObjectName(componentName);
    connectGuarded(this, &QLineEdit::textChanged, this, [this](const QString& shown) {
        // Text set through the plain line edit's own setter is laid into the mask first.
        if (!m_mask.isEmpty() && shown.size() != m_mask.size()) {
            setText(shown);
            return;
        }
        Q_EMIT changed();
        if (onChange)
            onChange();
    });
}

void TMaskEdit::setEditMask(const QString& mask)
{
    const QString value = text();
    m_maskText = mask;
    m_mask = EditMask(mask);
    // The mask fixes the shown length; the base limit must not cut the blanks off.
    QLineEdit::setMaxLength(m_mask.isEmpty() && m_maxLength > 0 ? m_maxLength : unlimited);
    // Text edited by hand outside the mask rules (drag, context menu, undo) is not offered.
    setDragEnabled(m_mask.isEmpty());
    setAcceptDrops(m_mask.isEmpty());
    setContextMenuPolicy(m_mask.isEmpty() ? Qt::DefaultContextMenu : Qt::NoContextMenu);
    setText(value);
}

void TMaskEdit::setMaxLength(int length)
{
    m_maxLength = qMax(0, length);
    if (m_mask.isEmpty())
        QLineEdit::setMaxLength(m_maxLength > 0 ? m_maxLength : unlimited);
}

QString TMaskEdit::text() const
{
    return m_mask.isEmpty() ? QLineEdit::text() : m_mask.storedValue(QLineEdit::text());
}

void TMaskEdit::setText(const QString& value)
{
    if (m_mask.isEmpty()) {
        QLineEdit::setText(value);
        return;
    }
    QString shown = m_mask.format(value);
    if (m_maxLength > 0)
        blankRange(shown, m_maxLength, m_mask.size());
    // Typing goes on after the last entry, as it would after typing the value.
    display(shown, m_mask.nextPlaceholder(entryEnd(shown)));
}

QString TMaskEdit::editText() const
{
    return QLineEdit::text();
}

bool TMaskEdit::acceptsAt(int pos, QChar c) const
{
    return (m_maxLength == 0 || pos < m_maxLength) && m_mask.accepts(pos, c);
}

void TMaskEdit::blankRange(QString& buffer, int from, int to) const
{
    for (int pos = qMax(0, from); pos < to && pos < m_mask.size(); ++pos) {
        if (!m_mask.isLiteral(pos))
            buffer[pos] = m_mask.blank();
    }
}

int TMaskEdit::blankSelection(QString& buffer) const
{
    if (!hasSelectedText())
        return -1;
    const int from = selectionStart();
    blankRange(buffer, from, from + static_cast<int>(selectedText().size()));
    return from;
}

void TMaskEdit::display(const QString& buffer, int cursor)
{
    if (buffer != QLineEdit::text())
        QLineEdit::setText(buffer);
    setCursorPosition(qBound(0, cursor, m_mask.size()));
}

int TMaskEdit::entryEnd(const QString& buffer) const
{
    int end = m_mask.size();
    while (end > 0 && !m_mask.isFilled(buffer, end - 1))
        --end;
    return end;
}

int TMaskEdit::typingPosition(const QString& buffer, int pos) const
{
    // The blanks after the last entry are no text yet: a cursor put among them (a click
    // into the empty part, Right past a selection) types where the entry goes on, as a
    // plain edit would.
    // Where typing itself left the cursor (past a typed literal) it stays.
    const int end = entryEnd(buffer);
    if (pos <= end || (pos == m_typedCursor && buffer == m_typedText))
        return pos;
    return m_mask.nextPlaceholder(end);
}

bool TMaskEdit::typeChar(QChar c)
{
    QString buffer = QLineEdit::text();
    int pos = cursorPosition();
    if (const int from = blankSelection(buffer); from >= 0)
        pos = from;
    pos = typingPosition(buffer, pos);
    const int slot = m_mask.nextPlaceholder(pos);
    if (acceptsAt(slot, c)) {
        buffer[slot] = m_mask.applyCase(slot, c);
        display(buffer, m_mask.nextPlaceholder(slot + 1));
        return true;
    }
    // A literal typed just after the same literal was skipped is taken as already typed;
    // one that the mask has further on skips the positions before it, so "1/3/2026" can
    // be typed into a date.
    if (pos > 0 && m_mask.isLiteral(pos - 1) && m_mask.at(pos - 1).literal == c)
        return true;
    for (int lit = pos; lit < m_mask.size(); ++lit) {
        if (m_mask.isLiteral(lit)) {
            if (m_mask.at(lit).literal != c)
                break;
            display(buffer, lit + 1);
            m_typedCursor = lit + 1;
            m_typedText = buffer;
            return true;
        }
    }
    return false;
}

void TMaskEdit::eraseBackward()
{
    QString buffer = QLineEdit::text();
    if (const int from = blankSelection(buffer); from >= 0) {
        display(buffer, from);
        return;
    }
    const int slot = m_mask.previousPlaceholder(qMin(cursorPosition(), entryEnd(buffer)));
    if (slot < 0)
        return;
    buffer[slot] = m_mask.blank();
    display(buffer, slot);
}

void TMaskEdit::eraseForward()
{
    QString buffer = QLineEdit::text();
    if (const int from = blankSelection(buffer); from >= 0) {
        display(buffer, from);
        return;
    }
    // The characters after the deleted one close up, up to the next literal.
    const int at = cursorPosition();
    int slot = m_mask.nextPlaceholder(at);
    if (slot >= m_mask.size())
        return;
    for (; slot + 1 < m_mask.size() && !m_mask.isLiteral(slot + 1); ++slot)
        buffer[slot] =
            m_mask.isFilled(buffer, slot + 1) && m_mask.accepts(slot, buffer.at(slot + 1))
                ? m_mask.applyCase(slot, buffer.at(slot + 1))
                : m_mask.blank();
    buffer[slot] = m_mask.blank();
    display(buffer, at);
}

void TMaskEdit::typeText(const QString& text)
{
    for (QChar c : text)
        typeChar(c);
}

void TMaskEdit::keyPressEvent(QKeyEvent* event)
{
    if (m_mask.isEmpty() || isReadOnly()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        typeText(QApplication::clipboard()->text());
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Cut)) {
        copy();
        eraseForward();
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier || mods == Qt::ShiftModifier) {
        if (event->key() == Qt::Key_Backspace) {
            eraseBackward();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Delete) {
            eraseForward();
            event->accept();
            return;
        }
    }
    static const QKeySequence::StandardKey refused[] = {QKeySequence::Undo,
                                                        QKeySequence::Redo,
                                                        QKeySequence::DeleteStartOfWord,
                                                        QKeySequence::DeleteEndOfWord,
                                                        QKeySequence::DeleteEndOfLine,
                                                        QKeySequence::DeleteCompleteLine};
    for (QKeySequence::StandardKey key : refused) {
        if (event->matches(key)) {
            event->accept();
            return;
        }
    }
    const QString typed = event->text();
    if (!typed.isEmpty() && typed.at(0).isPrint() &&
        !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        typeText(typed);
        event->accept();
        return;
    }
    // Everything else (moving, selecting, Enter, copy) is the line edit's. Should one of its
    // remaining keys still edit the text, the change is undone: it would break the positions.
    const QString before = QLineEdit::text();
    const int cursor = cursorPosition();
    QLineEdit::keyPressEvent(event);
    if (QLineEdit::text() != before)
        display(before, cursor);
}

void TMaskEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    // A click into the blanks after the entry puts the cursor where typing goes on.
    if (!m_mask.isEmpty() && !hasSelectedText()) {
        const QString buffer = QLineEdit::text();
        const int pos = typingPosition(buffer, cursorPosition());
        if (pos != cursorPosition())
            setCursorPosition(qMin(pos, m_mask.size()));
    }
}

void TMaskEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // Entering the edit selects its text, so typing replaces it.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        selectAll();
}

void TMaskEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (m_mask.isEmpty()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    typeText(event->commitString());
    event->accept();
}

} // namespace adv
