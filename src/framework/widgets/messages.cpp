/*
 * Holds a screen's messages twice: as the original lines in order, and as a hash from key to text
 * that answers lookups. Additions update both together, so the list and the hash keep the same
 * keys. Showing a message looks up its text first, so an unknown key throws before any dialog
 * opens.
 */
#include "messages.h"

#include <QCoreApplication>

#include "errors.h"

namespace adv {

TMessages::TMessages(QObject* parent, const QString& componentName) : QObject(parent)
{
    setObjectName(componentName);
}

void TMessages::setMessages(const QStringList& lines)
{
    m_lines.clear();
    m_texts.clear();
    addMessages(lines);
}

void TMessages::addMessages(const QStringList& lines)
{
    for (const QString& line : lines) {
        const qsizetype bar = line.indexOf(QLatin1Char('|'));
        const QString key = bar < 0 ? line : line.left(bar);
        if (key.isEmpty())
            continue;
        const QString text = bar < 0 ? QString() : line.mid(bar + 1);
        // A repeated key takes over its old line's place in the list. Comparing with the bar
        // included keeps "Erro" from replacing the line of "Erro2".
        if (m_texts.contains(key)) {
            for (QString& old : m_lines) {
                if (old == key || old.startsWith(key + QLatin1Char('|')))
                    old = line;
            }
        } else {
            m_lines.append(line);
        }
        m_texts.insert(key, text);
    }
}

QString TMessages::Msg(const QString& key) const
{
    auto it = m_texts.constFind(key);
    if (it == m_texts.constEnd())
        throw Error(
            QCoreApplication::translate("messages", "Mensagem '%1' não encontrada no catálogo.")
                .arg(key));
    return *it;
}

int TMessages::ShowMsg(const QString& key, MessageKind kind, unsigned buttons,
                       int helpContext) const
{
    return MessageDlg(Msg(key), kind, buttons, helpContext);
}

} // namespace adv
