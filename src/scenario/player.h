#pragma once
// The child side: plays one scenario of a file on a real host, a real server and a fresh
// SQLite database, reporting to the parent over standard output (see supervisor.h).

#include "script.h"

#include <frmdadosgerrel.h>
#include <interaction.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QWidget;

namespace adv {
class AppServer;
class Host;
} // namespace adv

namespace adv::scenario {

class Relay;

// A step that did not hold: the text after "file:line: ".
class StepFailure : public std::runtime_error
{
public:
    explicit StepFailure(const QString& text) : std::runtime_error(text.toStdString()), text(text)
    {
    }
    QString text;
};

struct PlayOptions
{
    QString file;
    int scenario = 0;
    bool visible = false;
    int delayMs = 0;
};

class Player;

// Takes the queued answers; a question or pick list that finds none fails the scenario at
// once instead of reaching the application's error handling.
class ScenarioInteraction : public RecordingInteraction
{
public:
    explicit ScenarioInteraction(Player& player) : m_player(player) {}
    void showMessage(MessageKind kind, const QString& text) override;
    int ask(MessageKind kind, const QString& text, unsigned buttons,
            const AskOptions& options = {}) override;
    std::optional<QString> askText(const QString& title, const QString& prompt,
                                   const QString& initial) override;
    std::optional<int> pickOne(ClientDataSet& data, const QString& title) override;
    std::optional<QStringList> pickMany(ClientDataSet& data, const QString& keyField,
                                        const QString& title, const QStringList& marked) override;

private:
    Player& m_player;
};

class Player : public QObject
{
public:
    explicit Player(PlayOptions options);
    ~Player() override;

    // Runs the event loop until the scenario ends; never returns (the process exits with
    // the result reported).
    [[noreturn]] void play();
    // Ends the scenario now with a failure at the current line.
    [[noreturn]] void failNow(const QString& text);

private:
    void schedule(int delayMs);
    void pump();
    void runStep(const Command& c);
    void prepare();          // database, setup and data lines, before anything plays
    void buildEnvironment(); // server and host, at the first line that plays
    void startServer(quint16 port);
    void setupLine(const Command& c);
    void checkLine(const Command& c);
    void watchReports();
    void actionLine(const Command& c);
    // Runs work; any error it raises ends the scenario as failed with its text.
    void failOnError(const std::function<void()>& work);
    [[noreturn]] void finish(bool passed, const QString& text);

    PlayOptions m_options;
    ScriptFile m_file;
    std::vector<Command> m_steps;
    size_t m_next = 0;
    int m_line = 0;
    int m_depth = 0; // steps under way (more than one while a modal window runs)
    std::vector<QPointer<QWidget>> m_modalAtStart;
    bool m_scheduled = false;

    QTemporaryDir m_dir;
    QString m_dbPath;
    QString m_db; // "sqlite:PATH"
    QString m_token;
    QString m_operator;
    QString m_branch;
    bool m_perBranch = false;
    QDate m_date;
    QString m_reports;
    int m_callTimeout = 30; // seconds
    bool m_signInDialog = false;
    QHash<QString, QString> m_passwords; // fixture operators' passwords, by upper-case code
    QString m_language;                  // "en" or "pt"; empty for the built-in texts
    quint16 m_port = 0;                  // the server's; the host's is the relay's
    std::unique_ptr<AppServer> m_server;
    std::unique_ptr<Relay> m_relay;
    std::unique_ptr<Host> m_host;
    ScenarioInteraction m_interaction;
    size_t m_checkedMessages = 0;
    QHash<QString, QStringList> m_faults; // operation -> texts of its next failing calls
    bool m_reportRan = false;
    TReportParams m_reportParams; // as the last report run got them
};

} // namespace adv::scenario
