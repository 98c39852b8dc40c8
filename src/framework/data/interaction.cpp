/*
 * Sends messages and questions to one process-wide service, and implements the recording service
 * that answers them from a queue. Every kind of answer shares that one queue, so answers must be
 * queued in the order the code under test will ask. A question looks only at the front entry: if
 * its type fits, it is consumed, otherwise the call throws and the queue stays as it was. Messages
 * and typed or button questions are also recorded; pick lists and file names are not.
 */
#include "interaction.h"

#include "clientdataset.h"
#include "errors.h"

#include <algorithm>

namespace adv {

namespace {

Interaction* installed = nullptr;

RecordingInteraction& builtIn()
{
    // Created on first use and kept from then on, so its records and queued answers survive while
    // another service is installed.
    static RecordingInteraction service;
    return service;
}

} // namespace

Interaction& interaction()
{
    return installed ? *installed : builtIn();
}

void setInteraction(Interaction* service)
{
    installed = service;
}

int MessageDlg(const QString& text, MessageKind kind, unsigned buttons, int)
{
    // Only these exact values make a plain message: mbOK | mbCancel (12) still goes to ask().
    if (buttons == 0 || buttons == mbOK) {
        interaction().showMessage(kind, text);
        return mrOk;
    }
    return interaction().ask(kind, text, buttons);
}

QStringList RecordingInteraction::messageTexts() const
{
    QStringList out;
    for (const RecordedMessage& m : m_messages)
        out << m.text;
    return out;
}

QStringList RecordingInteraction::takeMessageTexts()
{
    QStringList out = messageTexts();
    m_messages.clear();
    return out;
}

void RecordingInteraction::showMessage(MessageKind kind, const QString& text)
{
    m_messages.push_back({kind, text, false, {}});
    // A message box waits for OK; an OK queued for it is its answer. Anything else in
    // front belongs to a later question or list.
    if (!m_answers.empty()) {
        // The variant's type decides, not the number: a queued PickRow{1} is left alone although
        // mrOk is also 1.
        const int* result = std::get_if<int>(&m_answers.front());
        if (result && *result == mrOk)
            m_answers.pop_front();
    }
}

int RecordingInteraction::ask(MessageKind kind, const QString& text, unsigned,
                              const AskOptions& options)
{
    // Recorded before the queue is checked, so a question that throws for lack of an answer still
    // appears in the messages.
    m_messages.push_back({kind, text, true, options});
    const int* result = m_answers.empty() ? nullptr : std::get_if<int>(&m_answers.front());
    if (!result)
        throw Error(QStringLiteral("Pergunta sem resposta na fila: %1").arg(text));
    // Copied out first, because pop_front destroys the element that `result` points to.
    const int answer = *result;
    m_answers.pop_front();
    return answer;
}

std::optional<QString> RecordingInteraction::askText(const QString& title, const QString& prompt,
                                                     const QString&)
{
    m_messages.push_back({MessageKind::Confirmation, prompt, true, {}});
    const auto* answer = m_answers.empty() ? nullptr : std::get_if<TextAnswer>(&m_answers.front());
    if (!answer)
        throw Error(QStringLiteral("Pergunta de texto sem resposta na fila: %1").arg(title));
    // An empty optional here is a queued answer, closing without text; only a missing or different
    // entry throws.
    std::optional<QString> text = answer->text;
    m_answers.pop_front();
    return text;
}

std::optional<int> RecordingInteraction::pickOne(ClientDataSet& data, const QString& title)
{
    const auto* pick = m_answers.empty() ? nullptr : std::get_if<PickRow>(&m_answers.front());
    if (!pick)
        throw Error(QStringLiteral("Lista sem escolha na fila: %1").arg(title));
    const int row = pick->row;
    const int count = data.recordCount();
    // Rows count from 1, so a list of 3 accepts 0 to 3, and an empty list only 0.
    if (row < 0 || row > count)
        throw Error(QStringLiteral("Escolha %1 fora da lista %2, que tem %3 linhas.")
                        .arg(row)
                        .arg(title)
                        .arg(count));
    m_answers.pop_front();
    if (row == 0)
        return std::nullopt;
    return row;
}

std::optional<QStringList> RecordingInteraction::pickMany(ClientDataSet& data,
                                                          const QString& keyField,
                                                          const QString& title, const QStringList&)
{
    const auto* pick = m_answers.empty() ? nullptr : std::get_if<PickKeys>(&m_answers.front());
    if (!pick)
        throw Error(QStringLiteral("Lista sem escolha na fila: %1").arg(title));
    // A cancel returns before the dataset is read, so `keyField` is not looked up.
    if (!pick->keys) {
        m_answers.pop_front();
        return std::nullopt;
    }
    // The queued keys are the marks at confirmation; they come back in the list's order.
    QStringList listKeys;
    Field* key = data.fieldByName(keyField);
    for (int r = 0; r < data.recordCount(); ++r) {
        // `key` is fetched once; the row selected here decides which value it gives in this pass.
        ClientDataSet::DisplayRow at(data, r);
        listKeys.append(key->asString());
    }
    QStringList unknown;
    for (const QString& k : *pick->keys)
        if (!listKeys.contains(k))
            unknown.append(k);
    if (!unknown.isEmpty())
        throw Error(QStringLiteral("Chaves fora da lista %1: %2")
                        .arg(title, unknown.join(QStringLiteral(", "))));
    // Walking the list gives its order and drops repeats: rows A, B, B, C with C, B queued return
    // B, C. An empty queued list returns an empty list, not a cancel.
    QStringList chosen;
    for (const QString& k : listKeys)
        if (pick->keys->contains(k) && !chosen.contains(k))
            chosen.append(k);
    m_answers.pop_front();
    return chosen;
}

std::optional<QString> RecordingInteraction::askSaveFileName(const QString& title, const QString&,
                                                             const QString&)
{
    const auto* file = m_answers.empty() ? nullptr : std::get_if<SaveFile>(&m_answers.front());
    if (!file)
        throw Error(QStringLiteral("Nome de arquivo sem resposta na fila: %1").arg(title));
    // Returned exactly as queued; the suggested name and filters play no part.
    const std::optional<QString> path = file->path;
    m_answers.pop_front();
    return path;
}

} // namespace adv
