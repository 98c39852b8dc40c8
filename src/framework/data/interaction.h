#pragma once
// Everything that a person answers goes through this one service: messages, questions
// and pick lists. The product installs the dialog-based implementation of the widgets
// part; tests and the scenario runner install RecordingInteraction, which records every
// message and takes queued answers (and fails loudly when none is queued).

#include "advsale_data_export.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <variant>
#include <vector>

namespace adv {

class ClientDataSet;

enum class MessageKind { Error, Warning, Information, Confirmation };

// Button sets and modal results keep the classic numbering so that screens can compare
// with the values they are written against (mrYes = 6, mrNo = 7, ...).
enum Buttons : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
enum ModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// How a question is put besides its text: the button that Enter takes (0: the first one)
// and a second line that says what the question is about (the row a delete would remove).
struct ADVSALE_DATA_EXPORT AskOptions
{
    unsigned defaultButton = 0;
    QString detail;
};

class ADVSALE_DATA_EXPORT Interaction
{
public:
    virtual ~Interaction() = default;
    // A message with one OK button (errors, information).
    virtual void showMessage(MessageKind kind, const QString& text) = 0;
    // A question; returns the modal result of the button chosen.
    virtual int ask(MessageKind kind, const QString& text, unsigned buttons,
                    const AskOptions& options = {}) = 0;
    // A line of text asked for under `title` with `prompt`, starting from `initial`.
    // Returns what was entered, or nullopt when the question was closed without it.
    virtual std::optional<QString> askText(const QString& title, const QString& prompt,
                                           const QString& initial) = 0;
    // Single-choice list of the dataset's visible fields. Returns the chosen row's
    // 1-based number in the dataset's current order, or nullopt when closed without choice.
    virtual std::optional<int> pickOne(ClientDataSet& data, const QString& title) = 0;
    // Multiple-choice list with a mark column. `marked` are the key values marked
    // beforehand. Returns the key values marked at confirmation (in the list's order),
    // or nullopt when cancelled.
    virtual std::optional<QStringList> pickMany(ClientDataSet& data, const QString& keyField,
                                                const QString& title,
                                                const QStringList& marked) = 0;
    // The name of a file to write. `filters` as Qt's file dialogs take them ("PDF (*.pdf)",
    // ";;" between kinds); `suggested` is the name offered. nullopt when cancelled.
    virtual std::optional<QString> askSaveFileName(const QString& title, const QString& filters,
                                                   const QString& suggested) = 0;
};

// The installed service (never null: a RecordingInteraction until one is installed).
ADVSALE_DATA_EXPORT Interaction& interaction();
// Installs `service` (not owned); nullptr restores the built-in recording one.
ADVSALE_DATA_EXPORT void setInteraction(Interaction* service);

// The library's message dialog through the installed service: with no buttons or OK alone
// a message (the result is mrOk), otherwise a question. There is no help system: the help
// context is kept for the callers' form only.
ADVSALE_DATA_EXPORT int MessageDlg(const QString& text, MessageKind kind, unsigned buttons,
                                   int helpContext = 0);

struct ADVSALE_DATA_EXPORT RecordedMessage
{
    MessageKind kind;
    QString text;
    bool question = false;
    AskOptions options; // questions only
};

// Records and answers from queues, for tests and the scenario runner.
class ADVSALE_DATA_EXPORT RecordingInteraction : public Interaction
{
public:
    // Pick row N (1-based); 0 = close without choice.
    struct PickRow
    {
        int row;
    };
    // The keys to pick; nullopt = cancel.
    struct PickKeys
    {
        std::optional<QStringList> keys;
    };
    // The file name to give; nullopt = cancel.
    struct SaveFile
    {
        std::optional<QString> path;
    };
    // The text to enter; nullopt = close without entering.
    struct TextAnswer
    {
        std::optional<QString> text;
    };
    using Answer = std::variant<int /*modal result*/, PickRow, PickKeys, SaveFile, TextAnswer>;

    void queueAnswer(int modalResult) { m_answers.emplace_back(modalResult); }
    void queuePick(int row) { m_answers.emplace_back(PickRow{row}); }
    void queuePickKeys(std::optional<QStringList> keys)
    {
        m_answers.emplace_back(PickKeys{std::move(keys)});
    }
    void queueSaveFile(std::optional<QString> path)
    {
        m_answers.emplace_back(SaveFile{std::move(path)});
    }
    void queueText(std::optional<QString> text)
    {
        m_answers.emplace_back(TextAnswer{std::move(text)});
    }
    std::vector<RecordedMessage>& messages() { return m_messages; }
    // The texts of the recorded messages, oldest first.
    QStringList messageTexts() const;
    // The same, and they are forgotten.
    QStringList takeMessageTexts();
    std::deque<Answer>& pendingAnswers() { return m_answers; }
    // Forgets the recorded messages and the queued answers.
    void reset()
    {
        m_messages.clear();
        m_answers.clear();
    }

    void showMessage(MessageKind kind, const QString& text) override;
    int ask(MessageKind kind, const QString& text, unsigned buttons,
            const AskOptions& options = {}) override;
    std::optional<QString> askText(const QString& title, const QString& prompt,
                                   const QString& initial) override;
    std::optional<int> pickOne(ClientDataSet& data, const QString& title) override;
    std::optional<QStringList> pickMany(ClientDataSet& data, const QString& keyField,
                                        const QString& title, const QStringList& marked) override;
    std::optional<QString> askSaveFileName(const QString& title, const QString& filters,
                                           const QString& suggested) override;

private:
    std::vector<RecordedMessage> m_messages;
    std::deque<Answer> m_answers;
};

} // namespace adv
