#pragma once
// A line edit whose typing follows an edit mask (see editmask.h). The line shows the edit
// text, one character per mask position with the blank character where nothing was typed;
// text() is the value as the mask stores it. Typing overwrites: a character goes to the
// next position that accepts it, in the case the mask asks for; a typed literal skips to
// just past that literal. The blanks after the last entry hold no text yet: typing,
// erasing or pasting with the cursor among them acts where the entry goes on, as in a
// plain edit. Without a mask it is a plain line edit bounded by MaxLength.

#include "advsale_widgets_export.h"

#include "editmask.h"

#include <QLineEdit>

#include <functional>

namespace adv {

class ADVSALE_WIDGETS_EXPORT TMaskEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString EditMask READ editMask WRITE setEditMask)
    Q_PROPERTY(int MaxLength READ maxLength WRITE setMaxLength)
    // Redeclared so that the property reads the stored value, not the shown one.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed USER true)
    Q_PROPERTY(QString EditText READ editText)
public:
    explicit TMaskEdit(QWidget* parent = nullptr, const QString& componentName = {});

    QString editMask() const { return m_maskText; }
    void setEditMask(const QString& mask); // keeps the current value, laid into the new mask
    const EditMask& mask() const { return m_mask; }

    // 0 = no limit. With a mask, positions from MaxLength on take no input.
    int maxLength() const { return m_maxLength; }
    void setMaxLength(int length);

    QString text() const;               // the stored value
    void setText(const QString& value); // shows `value` through the mask
    QString editText() const;           // the shown text, blanks included
    void clear() { setText(QString()); }

    // Runs on every change of the text, typed or set by code.
    std::function<void()> onChange;

Q_SIGNALS:
    void changed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Typing on the shown text; each returns false when the input was refused.
    bool typeChar(QChar c);
    void eraseBackward();
    void eraseForward();
    void typeText(const QString& text);
    // Blanks the placeholders in [from, to) of `buffer`.
    void blankRange(QString& buffer, int from, int to) const;
    // Blanks the selected placeholders of `buffer`; returns where the selection starts, or -1
    // without a selection.
    int blankSelection(QString& buffer) const;
    void display(const QString& buffer, int cursor);
    bool acceptsAt(int pos, QChar c) const;
    // Just past the last entered position of `buffer` (0 when nothing is entered).
    int entryEnd(const QString& buffer) const;
    // Where typing at cursor `pos` lands: never among the blanks after the entry.
    int typingPosition(const QString& buffer, int pos) const;

    QString m_maskText;
    EditMask m_mask;
    int m_maxLength = 0;
    // Where a typed literal left the cursor, on which text.
    int m_typedCursor = -1;
    QString m_typedText;
};

} // namespace adv
