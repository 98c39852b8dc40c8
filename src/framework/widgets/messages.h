#pragma once
// A screen's message catalogue: one entry per line, the key, a vertical bar, the text.
// Keys are exact and case-sensitive; a missing key is a programming error named to the user.

#include "advsale_widgets_export.h"

#include "interaction.h"

#include <QHash>
#include <QObject>
#include <QStringList>

namespace adv {

class ADVSALE_WIDGETS_EXPORT TMessages : public QObject
{
    Q_OBJECT
public:
    explicit TMessages(QObject* parent = nullptr,
                       const QString& componentName = QStringLiteral("msgPadrao"));

    // Replaces the catalogue. A line without a bar is a key with an empty text.
    void setMessages(const QStringList& lines);
    // Adds or replaces entries, keeping the others (a derived screen extends its base's).
    void addMessages(const QStringList& lines);
    QStringList Messages() const { return m_lines; }

    bool contains(const QString& key) const { return m_texts.contains(key); }
    // The text of `key`; throws adv::Error naming an unknown key.
    QString Msg(const QString& key) const;
    // Shows the text of `key` and returns the modal result (mrOk for a plain message).
    int ShowMsg(const QString& key, MessageKind kind, unsigned buttons, int helpContext = 0) const;

private:
    QStringList m_lines;
    QHash<QString, QString> m_texts;
};

} // namespace adv
